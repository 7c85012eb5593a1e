#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>


namespace platform {

namespace detail {

struct ObserverList::Entry {
  ObserverToken token = 0;
  QString name;
  void* object = nullptr;
  QString objectString;
  NotificationCallback callback;
  QPointer<QObject> context;
  bool hasContext = false;
  std::atomic<bool> removed{false};
};

ObserverList::ObserverList() = default;
ObserverList::~ObserverList() = default;

ObserverToken ObserverList::add(const QString& name, void* object, const QString& objectString,
                                NotificationCallback callback, QObject* context) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->object = object;
  e->objectString = objectString;
  e->callback = std::move(callback);
  e->context = context;
  e->hasContext = context != nullptr;
  QMutexLocker l(&mutex_);
  e->token = nextToken_++;
  entries_.push_back(e);
  return e->token;
}

void ObserverList::remove(ObserverToken token) {
  QMutexLocker l(&mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->token == token) {
      (*it)->removed = true;
      entries_.erase(it);
      return;
    }
  }
}

void ObserverList::deliver(const Notification& n) {
  // Call outside the lock: observers may post, add or remove observers.
  std::vector<std::shared_ptr<Entry>> matching;
  {
    QMutexLocker l(&mutex_);
    for (const auto& e : entries_)
      if ((e->name.isEmpty() || e->name == n.name) && (!e->object || e->object == n.object) &&
          (e->objectString.isEmpty() || e->objectString == n.objectString))
        matching.push_back(e);
  }
  for (const auto& e : matching) {
    if (e->removed) continue;
    if (e->hasContext && !e->context) {
      remove(e->token);
      continue;
    }
    e->callback(n);
  }
}

}  // namespace detail

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const QString& name, void* object,
                                              NotificationCallback callback, QObject* context) {
  return observers_.add(name, object, {}, std::move(callback), context);
}

void NotificationCenter::removeObserver(ObserverToken token) { observers_.remove(token); }

void NotificationCenter::post(const QString& name, void* object, const QVariantMap& userInfo) {
  Notification n;
  n.name = name;
  n.object = object;
  n.userInfo = userInfo;
  post(n);
}

void NotificationCenter::post(const Notification& n) { observers_.deliver(n); }

void NotificationCenter::postOnMainThread(const Notification& n, bool waitUntilDone) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    post(n);
    return;
  }
  QMetaObject::invokeMethod(app, [this, n] { post(n); },
                            waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

}  // namespace platform
