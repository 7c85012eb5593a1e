/*
 * Loads a generator plug-in, gives it contexts to draw on and writes the first flushed drawing to
 * a new PNG or PDF file. Generator::load goes from the bundle's information list to a factory
 * function, an instance and finally the callbacks table it keeps. A FileRequest then serves the
 * plug-in's calls: createContext scales the canvas to the target size, and flushContext encodes
 * the result and saves it through writeNewFile. The time and memory limits cover whatever runs
 * after they are set, and reaching either one ends the process at once.
 */
#include "quicklook/thumbnailer/Thumbnailer.h"

#include "platform/Bundle.h"
#include "platform/InstallLayout.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLibrary>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace qlhost {

QString defaultGeneratorPath() {
  return platform::InstallLayout::running().bundleFolder + QStringLiteral("/QuickLook/MorvaneQuickLook.qlgenerator");
}

namespace {

// Runs as a signal handler, so it uses only write and _exit, which are async-signal-safe. _exit
// also skips exit handlers and static destructors, which could hang on the interrupted work.
void timeLimitReached(int) {
  static const char line[] = "morvane-thumbnailer: gave up: the time limit was reached\n";
  (void)!::write(STDERR_FILENO, line, sizeof line - 1);
  ::_exit(1);
}

// A new-handler that returned would make operator new try again, so this one must not return. The
// message is static because no memory can be counted on here.
[[noreturn]] void memoryLimitReached() {
  static const char line[] = "morvane-thumbnailer: gave up: the memory limit was reached\n";
  (void)!::write(STDERR_FILENO, line, sizeof line - 1);
  ::_exit(1);
}

}  // namespace

void armTimeLimit(double seconds) {
  struct sigaction action {};
  action.sa_handler = timeLimitReached;
  ::sigaction(SIGALRM, &action, nullptr);
  // At least one microsecond, since a zero it_value would disarm the timer. For example, 1.5
  // seconds gives 1500000, split below into 1 second and 500000 microseconds. The interval stays
  // zero, so the alarm fires once.
  const long micros = std::max(1L, long(std::lround(seconds * 1e6)));
  itimerval timer{};
  timer.it_value.tv_sec = micros / 1000000;
  timer.it_value.tv_usec = micros % 1000000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void liftTimeLimit() {
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
}

bool limitMemory(qint64 megabytes) {
  // The shift turns megabytes into bytes: 512 becomes 536870912.
  const rlim_t bytes = rlim_t(megabytes) << 20;
  rlimit limit{};
  // Reading the current limits first keeps the hard limit as it was; only the soft one changes.
  // The handlers below are installed only once the limit is in force.
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  // Never above a limit the process was started with.
  if (limit.rlim_max != RLIM_INFINITY && bytes > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  else limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
  // A failed allocation, in our code or in Qt's (which throws), ends the run cleanly.
  std::set_new_handler(memoryLimitReached);
  std::set_terminate([] {
    // Rethrowing is how the handler learns the exception's type: bad_alloc gets the memory
    // message, and anything else, or no exception at all, falls through to the general one.
    if (std::exception_ptr e = std::current_exception()) try {
        std::rethrow_exception(e);
      } catch (const std::bad_alloc&) {
        memoryLimitReached();
      } catch (...) {
      }
    static const char line[] = "morvane-thumbnailer: gave up: an unexpected error\n";
    (void)!::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(1);
  });
  return true;
}

// Replaces a regular file at the path but refuses links, directories and other kinds. The old file
// is removed before writing starts, and a failed write or close removes the partial new one, so
// either failure leaves nothing there.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // lstat looks at the link itself, where stat would report on its target.
  if (::lstat(name.constData(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(QStringLiteral("a link is in its place"));
    if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("something other than a file is in its place"));
    if (::unlink(name.constData()) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  }
  // A new file only: O_EXCL does not follow a link that appears meanwhile, and fails on it.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  qsizetype done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop continues from the count done so far. An
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a full disk.
      const QString why = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
      ::close(fd);
      ::unlink(name.constData());
      return fail(why);
    }
    done += n;
  }
  // Some file systems report a delayed write error only on close, so success is not known before
  // this.
  if (::close(fd) != 0) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(name.constData());
    return fail(why);
  }
  return true;
}

Generator::Generator() = default;

Generator::~Generator() {
  if (interface_) (*interface_)->Release(interface_);
  // The library stays loaded: the instance's table lives in it until the process ends.
}

bool Generator::load(const QString& bundlePath, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QVariantMap info;
  if (!platform::Bundle::readInfoDictionary(bundlePath, &info))
    return fail(QStringLiteral("no generator information list in %1").arg(bundlePath));
  // CFPlugInTypes maps a type ID to a list of factory IDs, and CFPlugInFactories maps each of
  // those to a function name. The first factory with a non-empty name wins. Map keys are compared
  // exactly, so the type ID must be spelled in upper case as in the constant.
  const QVariantList factories =
      info.value(QStringLiteral("CFPlugInTypes")).toMap().value(QString::fromLatin1(kQLGeneratorTypeID)).toList();
  const QVariantMap names = info.value(QStringLiteral("CFPlugInFactories")).toMap();
  QString factoryName;
  for (const QVariant& f : factories) {
    factoryName = names.value(f.toString()).toString();
    if (!factoryName.isEmpty()) break;
  }
  if (factoryName.isEmpty()) return fail(QStringLiteral("the generator names no factory for its type"));
  QString executable = QDir(bundlePath).absoluteFilePath(
      QStringLiteral("Contents/Linux/lib%1.so").arg(info.value(QStringLiteral("CFBundleExecutable")).toString()));
  library_ = std::make_unique<QLibrary>(executable);
  if (!library_->load()) return fail(library_->errorString());
  auto factory = reinterpret_cast<QLPlugInFactoryFunction>(library_->resolve(factoryName.toLatin1().constData()));
  if (!factory) return fail(QStringLiteral("the generator has no function %1").arg(factoryName));

  QLUUIDRef type = QLUUIDCreateFromString(kQLGeneratorTypeID);
  void* instance = factory(nullptr, type);
  QLUUIDRelease(type);
  if (!instance) return fail(QStringLiteral("the generator's factory made no instance"));
  // An instance is a pointer to a pointer to its function table, hence the double indirection. The
  // instance pointer itself is passed as the first argument of each call.
  auto** unknown = static_cast<QLGeneratorInterfaceStruct**>(instance);
  QLUUIDRef callbacks = QLUUIDCreateFromString(kQLGeneratorCallbacksInterfaceID);
  void* iface = nullptr;
  QLStatus status = (*unknown)->QueryInterface(instance, QLUUIDGetBytes(callbacks), &iface);
  QLUUIDRelease(callbacks);
  (*unknown)->Release(instance);  // the interface holds its own reference
  if (status != 0 || !iface) return fail(QStringLiteral("the generator has no callbacks interface"));
  interface_ = static_cast<QLGeneratorInterfaceStruct**>(iface);
  // Both generate entries are required. Without them the interface is released and cleared, so the
  // destructor does not release it a second time.
  if (!(*interface_)->GenerateThumbnailForURL || !(*interface_)->GeneratePreviewForURL) {
    (*interface_)->Release(interface_);
    interface_ = nullptr;
    return fail(QStringLiteral("the generator's callbacks are missing"));
  }
  return true;
}

namespace {

// Fits the canvas's longer side to longSide and keeps the proportions. A 200 by 100 canvas with
// 512 gives scale 2.56 and 512 by 256 pixels. A very thin canvas, 1000 by 1 with 256, would round
// to a height of 0, so each side is at least 1. The canvas sides must be positive, which
// createContext checks.
QSize deviceSize(QSizeF canvas, int longSide) {
  const double scale = longSide / std::max(canvas.width(), canvas.height());
  return QSize(std::max(1, int(std::lround(canvas.width() * scale))),
               std::max(1, int(std::lround(canvas.height() * scale))));
}

struct ImageContext : QLContext {
  QImage image;
  QPaintDevice* paintDevice() override { return &image; }
};

struct PdfContext : QLContext {
  // Declared before the writer so that it is destroyed after it; the writer holds a pointer to
  // this buffer.
  QBuffer buffer;
  std::unique_ptr<QPdfWriter> writer;
  QPaintDevice* paintDevice() override { return writer.get(); }
};

}  // namespace

template <typename Base>
QLContext* FileRequest<Base>::createContext(QSizeF size, bool) {
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
  if (!(size.width() > 0) || !(size.height() > 0) || target_.size <= 0) return nullptr;
  const QSize dev = deviceSize(size, target_.size);
  if (target_.pdf) {
    auto* c = new PdfContext;
    c->size = size;
    c->buffer.open(QIODevice::WriteOnly);
    c->writer = std::make_unique<QPdfWriter>(&c->buffer);
    // At 72 dots per inch one device pixel equals one point, so the page below measures exactly
    // dev in both units.
    c->writer->setResolution(72);
    c->writer->setPageLayout(QPageLayout(QPageSize(QSizeF(dev), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    c->writer->setCreator(QStringLiteral("Morvane"));
    return c;
  }
  auto* c = new ImageContext;
  c->size = size;
  c->image = QImage(dev, QImage::Format_ARGB32_Premultiplied);
  // QImage reports a failed allocation as a null image, and the caller then gets no context.
  if (c->image.isNull()) {
    delete c;
    return nullptr;
  }
  // A new QImage holds uninitialized memory, so areas the plug-in leaves unpainted need this to
  // come out transparent.
  c->image.fill(Qt::transparent);
  return c;
}

template <typename Base>
void FileRequest<Base>::flushContext(QLContext* context) {
  if (flushed_) return;
  // Set before encoding, so only the first flush counts, even if it fails; later ones are ignored.
  flushed_ = true;
  QByteArray bytes;
  // The context must come from createContext, since whatever is not a PdfContext is cast to
  // ImageContext unchecked. For a PDF, painting must have ended by now, because QPdfWriter
  // completes the document when its painter ends.
  if (auto* pdf = dynamic_cast<PdfContext*>(context)) {
    bytes = pdf->buffer.data();
  } else {
    QBuffer png(&bytes);
    png.open(QIODevice::WriteOnly);
    if (!static_cast<ImageContext*>(context)->image.save(&png, "PNG")) bytes.clear();
  }
  if (bytes.isEmpty()) {
    writeError_ = QStringLiteral("could not encode the picture");
    return;
  }
  // Lifted before the old file is removed, so the alarm cannot end the process with the output
  // half written.
  liftTimeLimit();
  written_ = writeNewFile(target_.path, bytes, &writeError_);
}

// The template's methods are defined in this source file, so both request kinds are instantiated
// here for other sources to link against.
template class FileRequest<QLThumbnailRequest>;
template class FileRequest<QLPreviewRequest>;

}  // namespace qlhost
