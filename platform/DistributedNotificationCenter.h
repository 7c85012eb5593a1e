#pragma once
// Notifications between processes, over the session D-Bus when one runs. Kept apart from the
// process's own centre so that code posting only locally needs no D-Bus.
#include <QDBusMessage>
#include <QObject>

#include "platform/NotificationCenter.h"

namespace platform {

// Posts locally and to other processes. Incoming notifications from other processes reach local
// observers on the main thread; our own are not delivered twice.
class DistributedNotificationCenter : public QObject {
  Q_OBJECT
 public:
  static DistributedNotificationCenter& defaultCenter();
  explicit DistributedNotificationCenter(QObject* parent = nullptr);
  ~DistributedNotificationCenter() override;

  // An empty name or object matches every name or sender.
  ObserverToken addObserver(const QString& name, const QString& object,
                            NotificationCallback callback, QObject* context = nullptr);
  void removeObserver(ObserverToken token);

  // deliverImmediately: the notification goes out at once (D-Bus signals are never held back
  // here, so the flag is kept for the callers' sake).
  void postNotificationName(const QString& name, const QString& object,
                            const QVariantMap& userInfo = {}, bool deliverImmediately = true);

  // True when connected to a session bus and listening.
  bool isConnected() const { return connected_; }

 private Q_SLOTS:
  void onSignal(const QString& name, const QString& object, const QString& userInfo,
                const QDBusMessage& message);

 private:
  detail::ObserverList observers_;
  bool connected_ = false;
  QString ownBusName_;
};

inline constexpr const char* kDistributedNotificationPath = "/org/morvane/Notifications";
inline constexpr const char* kDistributedNotificationInterface = "org.morvane.DistributedNotification";
inline constexpr const char* kDistributedNotificationSignal = "Notification";

}  // namespace platform
