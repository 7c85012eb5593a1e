/*
 * Answers glyph lookups by code point, hexadecimal text or name, from a user's entries first and
 * the built-in table second. The built-in file is opened once per process and shared by every
 * database made here, while user data belongs to the one database that read it. Name lookups that
 * miss the user's names are turned into a code point and go through the code point lookup, so both
 * routes give the same precedence. If the built-in file cannot be opened, databases are still made
 * and answer from user entries alone.
 */
#include "core/glyphdata/VADuvivoVeze.h"

#include "platform/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>
#include <dlfcn.h>

#include "core/glyphdata/GlyphDataFile.h"
#include "platform/InstallLayout.h"

namespace {

// `file` is null when opening failed, and `error` then tells why.
struct SharedData {
  std::shared_ptr<const glyphdata::GlyphDataFile> file;
  platform::Error error;
};

// The static is initialised once, even with several threads calling. A failure is kept as well: it
// is logged a single time and the file is not tried again.
const SharedData& sharedData() {
  static const SharedData data = [] {
    SharedData d;
    const QString path = VADuvivoVeze::builtInDataPath();
    d.file = glyphdata::GlyphDataFile::open(path, &d.error);
    if (!d.file) qWarning().noquote() << "Morvane:" << d.error.localizedDescription();
    return d;
  }();
  return data;
}

// Asks the dynamic loader which file holds this very function, which gives the library's folder
// even when the program lives elsewhere. Empty when the loader cannot tell.
QString folderOfThisLibrary() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&folderOfThisLibrary), &info) && info.dli_fname) {
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
  }
  return {};
}

}  // namespace

// The folder around this library comes before that of the running program. When neither has the
// file, the first candidate is returned all the same, so the caller has a path to try; the result
// is empty only without candidates.
QString VADuvivoVeze::builtInDataPath() {
  const QString relative = QStringLiteral("/GlyphData.bin");
  QStringList candidates;
  const QString lib = folderOfThisLibrary();
  if (!lib.isEmpty()) candidates << platform::InstallLayout::aroundFolder(lib).resourceFolder + relative;
  if (QCoreApplication::instance()) candidates << platform::InstallLayout::running().resourceFolder + relative;
  for (const QString& c : candidates) {
    if (QFileInfo::exists(c)) return c;
  }
  return candidates.isEmpty() ? QString() : candidates.first();
}

// Opens the built-in data if nothing has done so yet.
platform::Error VADuvivoVeze::builtInDataError() { return sharedData().error; }

std::shared_ptr<VADuvivoVeze> VADuvivoVeze::sharedManager() {
  static const std::shared_ptr<VADuvivoVeze> shared = [] {
    std::shared_ptr<VADuvivoVeze> db(new VADuvivoVeze);
    db->builtIn_ = sharedData().file;
    return db;
  }();
  return shared;
}

std::shared_ptr<VADuvivoVeze> VADuvivoVeze::initWithLocalFile(const QUrl& fileUrl,
                                                             platform::Error* error) {
  // A URL that is not local is passed on as its full text, and is then treated like any other
  // path.
  return initWithLocalFile(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString(), error);
}

// Takes a file or a folder. A folder is searched for GlyphData.xml and then Info/GlyphData.xml;
// one with neither is no error and gives a database with the built-in data only.
std::shared_ptr<VADuvivoVeze> VADuvivoVeze::initWithLocalFile(const QString& path,
                                                             platform::Error* error) {
  // Without an `error` to fill, the message goes to the log, so the failure leaves a trace either
  // way.
  auto fail = [&](platform::Error e) -> std::shared_ptr<VADuvivoVeze> {
    if (error) *error = std::move(e);
    else qWarning().noquote() << "Morvane:" << e.localizedDescription();
    return nullptr;
  };
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) {
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneErrorDomain, glyphdata::kErrorCannotRead,
        QStringLiteral("The glyph data file “%1” does not exist.").arg(path));
    e.userInfo().insert(platform::kFilePathErrorKey, path);
    return fail(e);
  }
  QString file = path;
  if (info.isDir()) {
    file.clear();
    for (const char* name : {"GlyphData.xml", "Info/GlyphData.xml"}) {
      const QString candidate = QDir(path).filePath(QLatin1String(name));
      if (QFileInfo(candidate).isFile()) {
        file = candidate;
        break;
      }
    }
  }

  std::shared_ptr<VADuvivoVeze> db(new VADuvivoVeze);
  // Must be set before the parse below, whose callbacks read it to find base entries.
  db->builtIn_ = sharedData().file;
  if (file.isEmpty()) return db;

  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneErrorDomain, glyphdata::kErrorCannotRead,
        QStringLiteral("The glyph data file “%1” could not be read: %2.").arg(file, f.errorString()));
    e.userInfo().insert(platform::kFilePathErrorKey, file);
    return fail(e);
  }
  const QByteArray xml = f.readAll();
  platform::Error e;
  // A plain pointer is enough, as the callbacks are used only during this call, while `db` is
  // held. They ask the built-in data alone, so one user entry never serves as the base of another.
  const VADuvivoVeze* self = db.get();
  if (!glyphdata::parseUserGlyphData(
          xml, file,
          [self](char32_t cp, VQGlyphInfo* out) { return self->builtInForCodePoint(cp, out); },
          [self](const QString& n, VQGlyphInfo* out) { return self->builtInForName(n, out); },
          &db->user_, &e)) {
    return fail(e);
  }
  // Set only after a successful parse; it stays unset for a folder without a data file.
  db->localFilePath_ = file;
  return db;
}

// Full asks for everything and Brief leaves out the description and alternative names. Names are
// made for every detail but Classes, Unicode values only for Full and Brief.
bool VADuvivoVeze::builtInForCodePoint(char32_t codePoint, VQGlyphInfo* out, Detail detail) const {
  return builtIn_ && builtIn_->lookup(codePoint, out, detail == Detail::Full,
                                      detail == Detail::Full || detail == Detail::Brief, detail != Detail::Classes);
}

bool VADuvivoVeze::builtInForName(const QString& name, VQGlyphInfo* out) const {
  char32_t cp = 0;
  return builtIn_ && builtIn_->codePointForGlyphName(name, &cp) && builtIn_->lookup(cp, out);
}

// The pointer leads into user_.entries, so it must not outlive this database. Callers here copy
// the entry at once.
const VQGlyphInfo* VADuvivoVeze::userEntryForCodePoint(char32_t codePoint) const {
  if (user_.byCodePoint.isEmpty()) return nullptr;
  const auto u = user_.byCodePoint.constFind(codePoint);
  return u != user_.byCodePoint.cend() ? &user_.entries[size_t(*u)] : nullptr;
}

// Fills the caller's entry without allocating one. A user entry is copied whole, whatever the
// detail asked for.
bool VADuvivoVeze::glyphInfoForCodePoint(char32_t codePoint, Detail detail, VQGlyphInfo* out) const {
  if (const VQGlyphInfo* user = userEntryForCodePoint(codePoint)) {
    *out = *user;
    return true;
  }
  return builtInForCodePoint(codePoint, out, detail);
}

std::shared_ptr<VQGlyphInfo> VADuvivoVeze::glyphInfoForCodePoint(char32_t codePoint, Detail detail) const {
  if (const VQGlyphInfo* user = userEntryForCodePoint(codePoint)) return std::make_shared<VQGlyphInfo>(*user);
  // Found before an entry is made: most values a font has that the data does not know cost no
  // allocation.
  if (!builtIn_) return nullptr;
  const glyphdata::GlyphDataFile::Place place = builtIn_->find(codePoint);
  if (place.kind == glyphdata::GlyphDataFile::Place::None) return nullptr;
  auto info = std::make_shared<VQGlyphInfo>();
  // These flags must stay the same as in builtInForCodePoint, or the two forms of this lookup
  // would give different detail.
  builtIn_->fill(place, codePoint, info.get(), detail == Detail::Full, detail == Detail::Full || detail == Detail::Brief,
                 detail != Detail::Classes);
  return info;
}

std::shared_ptr<VQGlyphInfo> VADuvivoVeze::glyphInfoForUnicode(const QString& hexText, Detail detail) const {
  char32_t cp = 0;
  if (!glyphdata::parseHexText(hexText, &cp)) return nullptr;
  return glyphInfoForCodePoint(cp, detail);
}

std::shared_ptr<VQGlyphInfo> VADuvivoVeze::glyphInfoForName(const QString& name, Detail detail) const {
  // Passes the string along as `whole`, so that the user table can be searched without building a
  // new QString.
  return glyphInfoForName(QStringView(name), detail, &name);
}

// `whole` is either null or the same text as `name`. User names, alternative ones included, win
// over the built-in index.
std::shared_ptr<VQGlyphInfo> VADuvivoVeze::glyphInfoForName(QStringView name, Detail detail, const QString* whole) const {
  if (name.isEmpty()) return nullptr;
  if (!user_.byName.isEmpty()) {
    const auto u = user_.byName.constFind(whole ? *whole : name.toString());
    if (u != user_.byName.cend()) return std::make_shared<VQGlyphInfo>(user_.entries[size_t(*u)]);
  }
  // Without built-in data only generated names can be read: "uni0041" gives 0x41, which then finds
  // an entry only if the user defined that code point.
  char32_t cp = 0;
  // A name the built-in data knows stands for its code point, which the user may have redefined.
  if (builtIn_ ? builtIn_->codePointForGlyphName(name, &cp) : glyphdata::codePointFromGeneratedName(name, &cp))
    return glyphInfoForCodePoint(cp, detail);
  return nullptr;
}

QString VADuvivoVeze::unicodeVersion() const { return builtIn_ ? builtIn_->unicodeVersion() : QString(); }

QString VADuvivoVeze::applicationSupportFolder() {
  // The XDG rule: a relative $XDG_DATA_HOME is ignored.
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // With XDG_DATA_HOME set to "/data" the result is "/data/Morvane"; with "data" it falls back to
  // .local/share/Morvane in the home folder.
  if (base.isEmpty() || QDir::isRelativePath(base)) {
    // HOME is tested first because QDir::homePath() gives the root folder when it is unset, which
    // would put the data under "/".
    base = qEnvironmentVariableIsEmpty("HOME") ? platform::FileUtils::privateFallbackFolder()
                                               : QDir::homePath() + QStringLiteral("/.local/share");
  }
  return QDir::cleanPath(base + QStringLiteral("/Morvane"));
}
