#pragma once
// Opening a plug-in bundle installs it: after asking, the bundle is copied (or, from a working
// copy, linked) into the Plugins folder of the support folder, where the next launch loads it.
// The document keeps no state and shows no window; it closes right after it was read.
#include "platform/Document.h"

class VQInstallPluginDocument : public platform::Document {
  Q_OBJECT
 public:
  static constexpr const char* kClassName = "VQInstallPluginDocument";
  static constexpr const char* kType = "com.kestrova.morvane.plugin-bundle";
  // The bundle extensions it opens, lower case as types are matched.
  static QStringList bundleExtensions();

  bool readFromURL(const QString& path, const QString& type, platform::Error* error) override;
  bool writeToURL(const QString&, const QString&, platform::SaveOperation, const QString&, platform::Error*) override {
    return false;
  }
  void makeWindowControllers() override;
  static bool canConcurrentlyReadDocumentsOfType(const QString&) { return false; }

  // A ".git" folder in the bundle's folder or up to two folders above it.
  static bool fileIsInRepository(const QString& bundlePath);
  // The support folder plug-ins go into ("Plugins" inside it); tests point it elsewhere.
  static QString applicationSupportFolder();
};
