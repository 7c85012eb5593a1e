#pragma once
// The registry of reporter instances, the active reporters and the font checkers. Readers get
// snapshots, so a reporter switched off while the list is walked does no harm.
#include <QString>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Object.h"

class VQCallbackHandler {
 public:
  // Reporter instances by bundle identifier, in insertion order.
  using ReporterInstances = std::vector<std::pair<QString, std::shared_ptr<platform::Object>>>;
  using ObjectList = std::vector<std::shared_ptr<platform::Object>>;

  static VQCallbackHandler& sharedHandler();

  void setReporterInstances(ReporterInstances instances);
  ReporterInstances reporterInstances() const;

  static void resetActiveReporters();
  static ObjectList activeReporters();
  // Adding a reporter that is already active changes nothing.
  static void activateReporter(const std::shared_ptr<platform::Object>& reporter);
  static void deactivateReporter(const platform::Object* reporter);

  // Font checkers in registration order.
  static void registerFontChecker(const std::shared_ptr<platform::Object>& checker);
  static ObjectList fontCheckers();

 private:
  mutable std::mutex mutex_;
  ReporterInstances reporterInstances_;
  ObjectList activeReporters_;
  ObjectList fontCheckers_;
};
