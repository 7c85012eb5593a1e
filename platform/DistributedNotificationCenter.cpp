/*
 * Carries notifications to observers in this process and, when a session bus is reachable, to
 * other processes. A post is delivered to the local observers first and then sent as a D-Bus
 * signal with three strings: name, object and user information as XML. onSignal takes the opposite
 * path, turning a signal from another process back into a Notification for the same observer list.
 * The bus also returns our own signals, which are recognised by the connection's bus name and
 * dropped.
 */
#include "platform/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QtDebug>

#include "platform/PropertyList.h"

namespace platform {

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  // Created on first use and never deleted, so its destructor does not run for this instance at
  // exit.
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
  // The connection's unique name on the bus; onSignal compares senders with it.
  ownBusName_ = bus.baseService();
  // The empty service name accepts the signal from any sender. The slot is looked up by its text
  // signature, so a change to onSignal's parameters must be repeated here and in the destructor.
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
  // Local delivery comes before the connection check, so observers here are served without a bus
  // too.
  observers_.deliver(n);
  if (!connected_) return;
  // User information travels as an XML property list: readable by any peer, and parsed by a
  // reader that refuses damaged input.
  QString info;
  // Empty information is sent as an empty string, which onSignal takes to mean none. If writing
  // the list fails, the string stays empty as well and the notification still goes out.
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
  // The order and types of these arguments must match the first three parameters of onSignal.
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
    // Only a dictionary is accepted. For other content the observers still get the notification,
    // with empty user information.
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
