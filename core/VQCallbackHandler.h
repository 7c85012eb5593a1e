#pragma once
// The registry of reporter instances, the active reporters and the font checkers. Readers get
// snapshots, so a reporter switched off while the list is walked does no harm.
#include <QString>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Object.h"

#include <QMap>

// Operations that callbacks are registered under.
inline constexpr const char* kVQDrawBackgroundCallback = "DrawBackground";
inline constexpr const char* kVQDrawInactiveCallback = "DrawInactive";
inline constexpr const char* kVQDrawForegroundCallback = "DrawForeground";
inline constexpr const char* kVQInspectorViewControllersCallback = "VQInspectorViewControllersCallback";
inline constexpr const char* kVQContextMenuCallbackName = "VQContextMenuCallbackName";
// Objects that take processFont of every exported font: before overlap removal, and after it.
inline constexpr const char* kVQPreFilterCallbackName = "VQPreFilterCallbackName";
inline constexpr const char* kVQFilterCallbackName = "VQFilterCallbackName";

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

  // Callbacks by operation, each list in registration order. The lists handed out are copies: a
  // callback removed while a caller walks one does not disturb the walk.
  static QMap<QString, ObjectList> activeCallbacks();
  static ObjectList callbacksForType(const QString& operation);
  // Adding a callback already registered for the operation changes nothing.
  static void addCallback(const std::shared_ptr<platform::Object>& callback, const QString& operation);
  static void removeCallback(const platform::Object* callback, const QString& operation);

  // Font checkers in registration order.
  static void registerFontChecker(const std::shared_ptr<platform::Object>& checker);
  static ObjectList fontCheckers();

 private:
  mutable std::mutex mutex_;
  ReporterInstances reporterInstances_;
  ObjectList activeReporters_;
  ObjectList fontCheckers_;
  QMap<QString, ObjectList> callbacks_;
};
