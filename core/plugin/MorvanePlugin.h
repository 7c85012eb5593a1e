#pragma once
// General plug-ins (`morvanePlugin` bundles): one instance made at launch, set up in loadPlugin.
#include "core/plugin/MorvanePluginTypes.h"

class MorvanePlugin : public virtual platform::Object {
 public:
  ~MorvanePlugin() override;
  // Sent once, right after the launch instance is made.
  virtual void loadPlugin() = 0;
  virtual quint64 interfaceVersion() const = 0;
};
