#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/ExceptionText.h"
#include "platform/InstallLayout.h"
#include "platform/PropertyList.h"

namespace platform {

namespace {

std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<QString, std::shared_ptr<Bundle>>& cache() {
  static std::unordered_map<QString, std::shared_ptr<Bundle>> c;
  return c;
}

// One library load at a time in the process.
std::recursive_mutex& loadMutex() {
  static std::recursive_mutex m;
  return m;
}

// The thread whose load saw an initialiser throw, if any.
std::optional<std::thread::id>& threwOn() {
  static std::optional<std::thread::id> id;
  return id;
}

// Loads the library in a forked child and reports how that went: true when the child loaded it
// or could not say (the load here then tells), false with the child's last words when it died.
bool initialisersSucceedInChild(const QString& library, QString* why) {
  const QByteArray file = QFile::encodeName(library);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return true;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return true;
  }
  if (pid == 0) {
    // Only the loader runs here, and the child leaves without running anything of the parent's.
    dup2(fds[1], 2);
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    _exit(handle ? 0 : 3);
  }
  close(fds[1]);
  QByteArray output;
  QElapsedTimer clock;
  clock.start();
  bool timedOut = false;
  for (;;) {
    struct pollfd p = {fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      if (output.size() < 65536) output.append(buffer, n);
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
    if (clock.elapsed() > 30000) {
      timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || WIFEXITED(status)) return true;
  // The runtime's last words name the exception: "what():  <message>".
  const qsizetype what = output.lastIndexOf("what():");
  if (what >= 0)
    *why = QString::fromLocal8Bit(output.mid(what + 7)).trimmed();
  else if (!output.trimmed().isEmpty())
    *why = QString::fromLocal8Bit(output.trimmed().split('\n').last());
  else
    *why = QStringLiteral("the trial load ended with signal %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return false;
}

}  // namespace

Bundle::Bundle(QString path) : path_(std::move(path)) { readInfoDictionary(path_, &info_); }

Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::bundleWithPath(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isDir()) return nullptr;
  const QString key = QDir::cleanPath(path);
  std::lock_guard lock(cacheMutex());
  auto& slot = cache()[key];
  if (!slot) slot.reset(new Bundle(key));
  return slot;
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  return bundleWithPath(InstallLayout::running().bundleFolder);
}

std::shared_ptr<Bundle> Bundle::bundleForClass(const QString& className) {
  const ClassInfo info = ClassRegistry::shared().classNamed(className);
  if (info.name.isEmpty()) return nullptr;
  if (info.bundlePath.isEmpty()) return mainBundle();
  return bundleWithPath(info.bundlePath);
}

bool Bundle::readInfoDictionary(const QString& bundlePath, QVariantMap* info, Error* error) {
  info->clear();
  QFile file(bundlePath + QStringLiteral("/Contents/Info.plist"));
  if (!file.open(QIODevice::ReadOnly)) {
    return setError(error, kCocoaErrorDomain, 260,
                    QStringLiteral("The file \"Info.plist\" couldn't be opened because there is no such file."));
  }
  const QVariant value = PropertyList::read(file.readAll(), nullptr, error);
  if (value.typeId() != QMetaType::QVariantMap) {
    if (value.isValid())
      setError(error, kCocoaErrorDomain, 3840, QStringLiteral("The information list does not hold a dictionary."));
    return false;
  }
  *info = value.toMap();
  return true;
}

QString Bundle::bundleIdentifier() const { return info_.value(QStringLiteral("CFBundleIdentifier")).toString(); }

QString Bundle::executablePath() const {
  QString name = QFileInfo(path_).completeBaseName();
  const QVariant executable = info_.value(QStringLiteral("CFBundleExecutable"));
  if (executable.isValid()) {
    name = executable.toString();
    // The information list comes with the bundle: it names a file beside it and nothing else.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u".." ||
        name.contains(QChar(0)))
      return {};
  }
  const QString file = name.endsWith(QLatin1String(".so")) ? name : QStringLiteral("lib") + name + QStringLiteral(".so");
  return path_ + QStringLiteral("/Contents/Linux/") + file;
}

QString Bundle::resourcePath() const { return path_ + QStringLiteral("/Contents/Resources"); }

QString Bundle::builtInPlugInsPath() const { return path_ + QStringLiteral("/PlugIns"); }

QString Bundle::pathForResource(const QString& name, const QString& type) const {
  if (name.isEmpty() || name.contains(u'/') || type.contains(u'/') || name == u".." || name == u".")
    return {};
  const QString file = resourcePath() + u'/' + (type.isEmpty() ? name : name + u'.' + type);
  return QFileInfo(file).isFile() ? file : QString();
}

bool Bundle::load(Error* error) {
  if (loaded_) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    bool ok = false;
    Error e;
    QMetaObject::invokeMethod(app, [&] { ok = loadHere(&e); }, Qt::BlockingQueuedConnection);
    if (!ok) setError(error, e);
    return ok;
  }
  return loadHere(error);
}

bool Bundle::loadHere(Error* error) {
  std::lock_guard lock(loadMutex());
  if (loaded_) return true;
  if (loadAttempted_) return setError(error, kCocoaErrorDomain, 3587, loadError_);
  loadAttempted_ = true;
  const QString executable = executablePath();
  if (executable.isEmpty()) {
    loadError_ = QStringLiteral("The bundle's executable name \"%1\" is not a file name.")
                     .arg(info_.value(QStringLiteral("CFBundleExecutable")).toString());
    return setError(error, kCocoaErrorDomain, 3587, loadError_);
  }
  // After an initialiser has thrown, the system's loader may still hold its lock for the thread
  // that loaded: a load from any other thread would wait for ever.
  if (threwOn().has_value() && *threwOn() != std::this_thread::get_id()) {
    loadError_ = QStringLiteral("%1: not loaded, because a plug-in's initialisers failed on another thread.").arg(executable);
    return setError(error, kCocoaErrorDomain, 3587, loadError_);
  }
  if (triesInChild_) {
    QString why;
    if (!initialisersSucceedInChild(executable, &why)) {
      loadThrew_ = true;
      loadError_ = QStringLiteral("%1: its initialisers failed: %2").arg(executable, why);
      return setError(error, kCocoaErrorDomain, 3587, loadError_);
    }
  }
  ClassRegistry& registry = ClassRegistry::shared();
  registry.setLoadingBundlePath(path_);
  void* handle = nullptr;
  QString thrown;
  try {
    // Every symbol now: a library with a missing dependency fails here, not in the middle of a call.
    handle = dlopen(QFile::encodeName(executable).constData(), RTLD_NOW | RTLD_LOCAL);
  } catch (...) {
    thrown = exceptionText(std::current_exception());
    threwOn() = std::this_thread::get_id();
  }
  registry.setLoadingBundlePath(QString());
  if (!thrown.isNull()) {
    // The library is half set up: none of its classes may be used. It stays mapped, as its
    // objects may already be referenced.
    registry.removeClassesRegisteredBy(path_);
    loadThrew_ = true;
    loadError_ = QStringLiteral("%1: its initialisers threw an exception: %2").arg(executable, thrown);
    return setError(error, kCocoaErrorDomain, 3587, loadError_);
  }
  if (!handle) {
    const char* why = dlerror();
    loadError_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1: the library could not be loaded.").arg(executable);
    return setError(error, kCocoaErrorDomain, 3587, loadError_);
  }
  handle_ = handle;
  for (const QString& name : registry.classNamesRegisteredBy(path_)) classes_[name] = registry.classNamed(name);
  loaded_ = true;
  return true;
}

QString Bundle::principalClassName() const { return info_.value(QStringLiteral("NSPrincipalClass")).toString(); }

QStringList Bundle::principalClassNames() const {
  QStringList names;
  for (const QVariant& v : info_.value(QStringLiteral("Principal Classes")).toList())
    if (v.typeId() == QMetaType::QString) names << v.toString();
  return names;
}

ClassInfo Bundle::principalClass() {
  const QString name = principalClassName();
  if (name.isEmpty()) return {};
  return classNamed(name);
}

ClassInfo Bundle::classNamed(const QString& name) {
  if (!load()) return {};
  auto it = classes_.find(name);
  return it == classes_.end() ? ClassInfo{} : it->second;
}

}  // namespace platform
