#pragma once
// Notifications within the process, delivered synchronously on the posting thread. Between
// processes: platform/DistributedNotificationCenter.h.
#include <QObject>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

struct Notification {
  QString name;
  // The sender, compared by identity; never dereferenced by the centre.
  void* object = nullptr;
  QVariantMap userInfo;
  // Distributed notifications name their sender by a string ("com.kestrova.Morvane").
  QString objectString;
};

using NotificationCallback = std::function<void(const Notification&)>;
using ObserverToken = quint64;  // 0 is never a valid token

namespace detail {
// The observers of one centre. An observer matches by name (empty: any) and by sender, either
// the pointer (null: any) or the string (empty: any).
class ObserverList {
 public:
  ObserverList();
  ~ObserverList();
  ObserverToken add(const QString& name, void* object, const QString& objectString,
                    NotificationCallback callback, QObject* context);
  void remove(ObserverToken token);
  // Calls the matching observers in the order they were added; one removed meanwhile is skipped.
  void deliver(const Notification& n);

 private:
  struct Entry;
  QMutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  quint64 nextToken_ = 1;
};
}  // namespace detail

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // An empty name observes every notification; a null object observes every sender. When a
  // context is given, the observer is removed when the context is destroyed.
  ObserverToken addObserver(const QString& name, void* object, NotificationCallback callback,
                            QObject* context = nullptr);
  void removeObserver(ObserverToken token);

  // Delivers to every matching observer, in the order they were added, before returning. An
  // observer removed during delivery is not called afterwards.
  void post(const Notification& notification);
  void post(const QString& name, void* object = nullptr, const QVariantMap& userInfo = {});
  // Posts on the main thread: at once when already there, otherwise queued (or, with
  // waitUntilDone, blocking until delivered).
  void postOnMainThread(const Notification& notification, bool waitUntilDone = false);

 private:
  detail::ObserverList observers_;
};

}  // namespace platform
