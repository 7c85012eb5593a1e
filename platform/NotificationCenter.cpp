#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>
#include <QtDebug>

#include "platform/PropertyList.h"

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

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  static DistributedNotificationCenter* center = [] {
    auto* c = new DistributedNotificationCenter();
    // Signals from the bus arrive through the main thread's event loop, whichever thread asked first.
    if (QCoreApplication* app = QCoreApplication::instance()) c->moveToThread(app->thread());
    return c;
  }();
  return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;  // no session bus: notifications stay in the process
  ownBusName_ = bus.baseService();
  connected_ = bus.connect(QString(), QLatin1String(kDistributedNotificationPath),
                           QLatin1String(kDistributedNotificationInterface),
                           QLatin1String(kDistributedNotificationSignal), this,
                           SLOT(onSignal(QString, QString, QString, QDBusMessage)));
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
  if (connected_)
    QDBusConnection::sessionBus().disconnect(QString(), QLatin1String(kDistributedNotificationPath),
                                             QLatin1String(kDistributedNotificationInterface),
                                             QLatin1String(kDistributedNotificationSignal), this,
                                             SLOT(onSignal(QString, QString, QString, QDBusMessage)));
}

ObserverToken DistributedNotificationCenter::addObserver(const QString& name, const QString& object,
                                                         NotificationCallback callback,
                                                         QObject* context) {
  return observers_.add(name, nullptr, object, std::move(callback), context);
}

void DistributedNotificationCenter::removeObserver(ObserverToken token) { observers_.remove(token); }

void DistributedNotificationCenter::postNotificationName(const QString& name, const QString& object,
                                                         const QVariantMap& userInfo, bool) {
  Notification n;
  n.name = name;
  n.objectString = object;
  n.userInfo = userInfo;
  observers_.deliver(n);
  if (!connected_) return;
  // User information travels as an XML property list: readable by any peer, and parsed by a
  // reader that refuses damaged input.
  QString info;
  if (!userInfo.isEmpty()) {
    Error error;
    QByteArray xml;
    if (PropertyList::write(userInfo, PropertyList::Format::XML, &xml, &error))
      info = QString::fromUtf8(xml);
    else
      qWarning().noquote() << QStringLiteral("Morvane: notification %1 sent without its user information: %2")
                                  .arg(name, error.toString());
  }
  QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kDistributedNotificationPath),
                                                   QLatin1String(kDistributedNotificationInterface),
                                                   QLatin1String(kDistributedNotificationSignal));
  signal << name << object << info;
  QDBusConnection::sessionBus().send(signal);
}

void DistributedNotificationCenter::onSignal(const QString& name, const QString& object,
                                             const QString& userInfo, const QDBusMessage& message) {
  // Our own signals come back from the bus; they were delivered when posted.
  if (message.service() == ownBusName_) return;
  Notification n;
  n.name = name;
  n.objectString = object;
  if (!userInfo.isEmpty()) {
    Error error;
    const QVariant info = PropertyList::read(userInfo.toUtf8(), nullptr, &error);
    if (info.metaType().id() == QMetaType::QVariantMap) {
      n.userInfo = info.toMap();
    } else {
      qWarning().noquote() << QStringLiteral("Morvane: ignored the user information of notification %1 from %2: %3")
                                  .arg(name, message.service(),
                                       info.isValid() ? QStringLiteral("not a dictionary") : error.toString());
    }
  }
  observers_.deliver(n);
}

}  // namespace platform
