#include "platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>
#include <QtDebug>
#include <functional>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";

// The desktop's application interface, served on the main thread.
class ApplicationAdaptor : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationAdaptor(SingleInstance* owner) : owner_(owner) {}

 public Q_SLOTS:
  void Activate(const QVariantMap&) {
    if (fromOwnUser()) later([owner = owner_] { Q_EMIT owner->activateRequested(); });
  }

  void Open(const QStringList& uris, const QVariantMap&) {
    if (!fromOwnUser()) return;
    QStringList refused;
    const QStringList paths = SingleInstance::pathsFromUris(uris, &refused);
    for (const QString& r : refused)
      qWarning().noquote() << QStringLiteral("Morvane: not opened, not a local file: %1").arg(r.left(200));
    later([owner = owner_, paths] {
      if (!paths.isEmpty()) Q_EMIT owner->openRequested(paths);
      Q_EMIT owner->activateRequested();
    });
  }

  void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    if (fromOwnUser()) sendErrorReply(QDBusError::NotSupported, QStringLiteral("The application has no actions."));
  }

 private:
  // A session bus belongs to one user, but its policy can be widened: the caller is checked.
  bool fromOwnUser() {
    if (!calledFromDBus()) return true;
    QDBusConnectionInterface* bus = connection().interface();
    const QDBusReply<uint> uid = bus ? bus->serviceUid(message().service()) : QDBusReply<uint>();
    if (uid.isValid() && uid.value() == uint(::getuid())) return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user running the application may use it."));
    return false;
  }

  // The caller has its answer before anything opens: an open that asks the user something
  // never holds the other process.
  void later(std::function<void()> work) {
    QMetaObject::invokeMethod(owner_, std::move(work), Qt::QueuedConnection);
  }

  SingleInstance* owner_;
};

}  // namespace

SingleInstance::SingleInstance(const QString& applicationId, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), id_(applicationId), bus_(bus), adaptor_(std::make_unique<ApplicationAdaptor>(this)) {}

SingleInstance::~SingleInstance() {
  if (registered_) bus_.unregisterObject(objectPath(id_));
  if (primary_ && bus_.isConnected() && bus_.interface()) bus_.interface()->unregisterService(id_);
}

QString SingleInstance::objectPath(const QString& applicationId) {
  QString path = QLatin1Char('/') + applicationId;
  path.replace(QLatin1Char('.'), QLatin1Char('/'));
  path.replace(QLatin1Char('-'), QLatin1Char('_'));
  return path;
}

SingleInstance::Role SingleInstance::claim() {
  if (!bus_.isConnected() || !bus_.interface()) return Role::Alone;
  // Served before the name is owned, so that a hand-off arriving right after finds the object.
  registered_ = bus_.registerObject(objectPath(id_), adaptor_.get(), QDBusConnection::ExportAllSlots);
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
      id_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  primary_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered && registered_;
  if (primary_) return Role::Primary;
  if (registered_) bus_.unregisterObject(objectPath(id_));
  registered_ = false;
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
    bus_.interface()->unregisterService(id_);
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered ? Role::Secondary
                                                                                              : Role::Alone;
}

bool SingleInstance::handOff(const QStringList& absolutePaths, QString* error, int timeoutMs) {
  QDBusMessage call = QDBusMessage::createMethodCall(id_, objectPath(id_), QLatin1String(kInterface),
                                                     absolutePaths.isEmpty() ? QStringLiteral("Activate")
                                                                             : QStringLiteral("Open"));
  if (!absolutePaths.isEmpty()) {
    QStringList uris;
    for (const QString& p : absolutePaths) uris << QString::fromUtf8(QUrl::fromLocalFile(p).toEncoded());
    call << uris;
  }
  call << QVariantMap();
  const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  if (error) *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  return false;
}

QStringList SingleInstance::filesFromArguments(const QStringList& arguments, const QString& currentFolder) {
  QStringList files;
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (options && a == QLatin1String("--")) {
      options = false;
      continue;
    }
    if (options && a.startsWith(QLatin1Char('-'))) continue;
    if (a.isEmpty()) continue;
    const QUrl url(a, QUrl::StrictMode);
    const QString path = a.startsWith(QLatin1String("file:")) && url.isLocalFile() ? url.toLocalFile() : a;
    files << QDir::cleanPath(QDir(currentFolder).absoluteFilePath(path));
  }
  return files;
}

QStringList SingleInstance::pathsFromUris(const QStringList& uris, QStringList* refused) {
  QStringList paths;
  for (const QString& text : uris) {
    const QUrl url(text, QUrl::StrictMode);
    const QString path = url.isValid() && url.isLocalFile() && url.host().isEmpty() ? url.toLocalFile() : QString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) {
      if (refused) *refused << text;
      continue;
    }
    paths << QDir::cleanPath(path);
  }
  return paths;
}

}  // namespace platform

#include "SingleInstance.moc"
