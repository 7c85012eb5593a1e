#pragma once
// One running instance per user session. The first process owns the application's name on the
// session bus and serves the desktop's application interface (org.freedesktop.Application) at the
// object path made from that name; a later process hands it the files of its command line and
// ends, as documents opened from the desktop reach the running application elsewhere.
// Files travel as file URLs and are taken only from peers of the same user; what arrives is only
// ever a path to open, never an option.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <memory>

namespace platform {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    Primary,    // this process owns the name and serves the interface
    Secondary,  // another process owns it: hand off and end
    Alone,      // no session bus: run on its own
  };

  // applicationId: a reverse-domain name ("com.kestrova.Morvane").
  explicit SingleInstance(const QString& applicationId,
                          const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~SingleInstance() override;

  Role claim();
  // From a secondary process: asks the running instance to open the files (absolute paths), or
  // only to come forward when there are none. False, with the reason, when it did not answer.
  bool handOff(const QStringList& absolutePaths, QString* error = nullptr, int timeoutMs = 10000);

  // The object path served: "/" and the name's parts ("/com/kestrova/Morvane").
  static QString objectPath(const QString& applicationId);
  // The files a command line names, as absolute paths: every argument after the program's name
  // that is not an option ("--" ends the options); "file:" URLs become their local paths.
  static QStringList filesFromArguments(const QStringList& arguments, const QString& currentFolder);
  // The files a received message names: local absolute paths of file URLs; anything else is
  // refused and reported in `refused`.
  static QStringList pathsFromUris(const QStringList& uris, QStringList* refused = nullptr);

 Q_SIGNALS:
  void openRequested(const QStringList& paths);
  void activateRequested();

 private:
  QString id_;
  QDBusConnection bus_;
  std::unique_ptr<QObject> adaptor_;
  bool registered_ = false, primary_ = false;
};

}  // namespace platform
