#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>
#include <QtDebug>

#include "platform/PropertyList.h"

namespace platform {

struct NotificationCenter::Observer {
  ObserverToken token = 0;
  QString name;
  void* object = nullptr;
  NotificationCallback callback;
  QPointer<QObject> context;
  bool hasContext = false;
  std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const QString& name, void* object,
                                              NotificationCallback callback, QObject* context) {
  auto obs = std::make_shared<Observer>();
  obs->name = name;
  obs->object = object;
  obs->callback = std::move(callback);
  obs->context = context;
  obs->hasContext = context != nullptr;
  QMutexLocker l(&mutex_);
  obs->token = nextToken_++;
  observers_.push_back(obs);
  return obs->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  QMutexLocker l(&mutex_);
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if ((*it)->token == token) {
      (*it)->removed = true;
      observers_.erase(it);
      return;
    }
  }
}

void NotificationCenter::post(const QString& name, void* object, const QVariantMap& userInfo) {
  Notification n;
  n.name = name;
  n.object = object;
  n.userInfo = userInfo;
  post(n);
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    QMutexLocker l(&mutex_);
    for (const auto& o : observers_)
      if ((o->name.isEmpty() || o->name == n.name) && (!o->object || o->object == n.object))
        matching.push_back(o);
  }
  for (const auto& o : matching) {
    if (o->removed) continue;
    if (o->hasContext && !o->context) {
      removeObserver(o->token);
      continue;
    }
    o->callback(n);
  }
}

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
  auto obs = std::make_shared<Observer>();
  obs->name = name;
  obs->object = object;
  obs->callback = std::move(callback);
  obs->context = context;
  obs->hasContext = context != nullptr;
  QMutexLocker l(&mutex_);
  obs->token = nextToken_++;
  observers_.push_back(obs);
  return obs->token;
}

void DistributedNotificationCenter::removeObserver(ObserverToken token) {
  QMutexLocker l(&mutex_);
  std::erase_if(observers_, [token](const auto& o) { return o->token == token; });
}

void DistributedNotificationCenter::postNotificationName(const QString& name, const QString& object,
                                                         const QVariantMap& userInfo, bool) {
  Notification n;
  n.name = name;
  n.objectString = object;
  n.userInfo = userInfo;
  deliverLocally(n);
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
  deliverLocally(n);
}

void DistributedNotificationCenter::deliverLocally(const Notification& n) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    QMutexLocker l(&mutex_);
    for (const auto& o : observers_)
      if ((o->name.isEmpty() || o->name == n.name) &&
          (o->object.isEmpty() || o->object == n.objectString))
        matching.push_back(o);
  }
  for (const auto& o : matching) {
    if (o->hasContext && !o->context) continue;
    o->callback(n);
  }
}

}  // namespace platform
