// The temporary font of a VQFont: its vezozu, empty, and its feature code, compiled by the
// export's temporary operation (reached by class name) so that edit texts can be shaped.
#include "core/format/DocumentFormat.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQExportOperation.h"
#include "core/shaping/VQTempFontState.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/sfnt/Table.h"
#include "platform/ClassRegistry.h"
#include "platform/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <condition_variable>
#include <thread>

namespace {

// A compile that runs longer than this is stopped: feature code is outside input.
constexpr int kCompileTimeLimitMs = 60000;

// The feature tags of a GSUB table's FeatureList, in order, each once, without "aalt". Offsets
// and counts are checked against the data before they are followed.
QStringList gsubFeatureTags(const std::vector<uint8_t>& d) {
  QStringList tags;
  auto u16 = [&d](size_t at) -> int { return at + 2 <= d.size() ? (d[at] << 8) | d[at + 1] : -1; };
  if (d.size() < 10) return tags;
  const int featureListOffset = u16(6);
  if (featureListOffset <= 0) return tags;
  const int count = u16(size_t(featureListOffset));
  for (int i = 0; i < count; ++i) {
    const size_t rec = size_t(featureListOffset) + 2 + size_t(i) * 6;
    if (rec + 6 > d.size()) break;
    const QString tag = QString::fromLatin1(reinterpret_cast<const char*>(&d[rec]), 4);
    if (tag != QLatin1String("aalt") && !tags.contains(tag)) tags << tag;
  }
  return tags;
}

class CollectingDelegate : public VQExportOperationDelegate {
 public:
  bool respondsToSelector(std::string_view selector) const override { return selector == "collectResults:"; }
  void collectResults(const std::variant<platform::Error, QString>& result) override {
    if (const auto* e = std::get_if<platform::Error>(&result)) errors.push_back(*e);
  }
  std::vector<platform::Error> errors;
};

// The compiler's complaint, with what the error record of the font carries: a glyph named in it,
// the line of the feature file, and the feature or class that line lies in.
platform::Error describeCompileError(const platform::Error& e, const VQFont& font, const QString& featureFile) {
  platform::Error out = e;
  QVariantMap& info = out.userInfo();
  const QString text = e.localizedDescription() + u'\n' + e.localizedFailureReason() + u'\n' +
                       e.userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
  static const QRegularExpression glyphRe(QStringLiteral("[Gg]lyph [\"'<]([^\"'>]+)[\"'>]"));
  if (auto m = glyphRe.match(text); m.hasMatch() && !info.contains(QStringLiteral("GlyphError")))
    info.insert(QStringLiteral("GlyphError"), m.captured(1));
  static const QRegularExpression lineRe(QStringLiteral("\\[[^\\]\\s]*fea[^\\]\\s]* (\\d+)\\]|[Ll]ine (\\d+)"));
  int line = -1;
  if (auto m = lineRe.match(text); m.hasMatch()) {
    line = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toInt();
    info.insert(QStringLiteral("LineNumber"), line);
  }
  // The block the line lies in: the last feature opened and not closed before it, or a class.
  QFile f(featureFile);
  if (line > 0 && f.open(QIODevice::ReadOnly)) {
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    static const QRegularExpression openRe(QStringLiteral("^\\s*feature\\s+([A-Za-z0-9_ ]{1,4}?)\\s*\\{"));
    static const QRegularExpression closeRe(QStringLiteral("^\\s*\\}\\s*([A-Za-z0-9_]{1,4})\\s*;"));
    static const QRegularExpression classRe(QStringLiteral("^\\s*@([A-Za-z0-9_.\\-]+)\\s*="));
    QString open;
    for (int i = 0; i < std::min<int>(line, int(lines.size())); ++i) {
      if (auto m = openRe.match(lines[i]); m.hasMatch()) open = m.captured(1);
      else if (closeRe.match(lines[i]).hasMatch()) open.clear();
    }
    if (!open.isEmpty()) info.insert(QStringLiteral("FeatureTag"), open);
    if (auto m = classRe.match(lines.value(line - 1)); m.hasMatch() && font.classForTag(m.captured(1)))
      info.insert(QStringLiteral("ClassTag"), m.captured(1));
  }
  const QVariantList descriptors = info.value(QStringLiteral("errorDescriptors")).toList();
  for (const QVariant& d : descriptors) {
    const QVariantMap m = d.toMap();
    for (const char* key : {"GlyphError", "FeatureTag", "ClassTag", "LineNumber"})
      if (m.contains(QLatin1String(key)) && !info.contains(QLatin1String(key))) info.insert(QLatin1String(key), m.value(QLatin1String(key)));
  }
  return out;
}

}  // namespace

QString VQFont::tempOTFFont() const {
  if (!tempFont_) return {};
  std::lock_guard<std::mutex> lock(tempFont_->lock);
  return tempFont_->generation == shapingGeneration() ? tempFont_->path : QString();
}

std::shared_ptr<fonttools::TTFont> VQFont::compositorFont() const {
  if (!tempFont_) return nullptr;
  std::lock_guard<std::mutex> lock(tempFont_->lock);
  return tempFont_->generation == shapingGeneration() ? tempFont_->compositorFont : nullptr;
}

QStringList VQFont::compositorFeatureTags() const {
  if (!tempFont_) return {};
  std::lock_guard<std::mutex> lock(tempFont_->lock);
  return tempFont_->generation == shapingGeneration() ? tempFont_->featureTags : QStringList();
}

namespace {

// Starts a compile of the current generation: whatever was compiled before is out of date from
// here on. False when a compile of this generation already failed (its error in *error).
bool beginCompile(VQTempFontState& state, quint64 generation, platform::Error* error) {
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.generation == generation && state.failed) {
    if (error) *error = state.error;
    return false;
  }
  if (state.generation != generation || !state.compositorFont) {
    state.path.clear();
    state.compositorFont.reset();
    state.featureTags.clear();
    state.shaper.reset();
    state.generation = generation;
    state.failed = false;
    state.error = platform::Error();
  }
  return true;
}

void recordFailure(VQTempFontState& state, quint64 generation, const platform::Error& error) {
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.generation == generation && !state.failed) {
    state.failed = true;
    state.error = error;
  }
}

// The compile itself, from `source` (the font, or a copy of its names and features) into
// `state`. Compiles of one font run one after the other: they share its folder.
bool compileInto(VQFont& source, VQTempFontState& state, quint64 generation, platform::Error* error) {
  std::lock_guard<std::mutex> serial(state.compileLock);
  {
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.generation != generation) return true;  // a newer compile follows
    if (state.compositorFont) return true;          // done meanwhile
    if (!state.folder || !state.folder->isValid()) {
      state.folder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("morvane-shaping-XXXXXX")));
      if (!state.folder->isValid())
        return platform::setError(error, platform::kMorvaneDomain, 513,
                                  QCoreApplication::translate("Shaping", "The folder for the temporary font could not be made: %1")
                                      .arg(state.folder->errorString()));
    }
  }
  auto op = platform::ClassRegistry::shared().createAs<VQExportOperation>(QStringLiteral("VQExportTempOperation"));
  if (!op)
    return platform::setError(error, platform::kMorvaneDomain, 1,
                              QCoreApplication::translate("Shaping", "The OpenType plug-in is not loaded: features cannot be compiled."));
  const QString base = state.folder->path();
  const QString out = QDir(base).filePath(QStringLiteral("font"));
  QDir(out).removeRecursively();
  QDir().mkpath(out);
  // The operation runs now, on this thread; it only borrows the font.
  op->initTempWithFont(std::shared_ptr<VQFont>(std::shared_ptr<VQFont>(), &source));
  auto delegate = std::make_shared<CollectingDelegate>();
  op->setDelegate(delegate);
  op->setTempPath(QDir(base).filePath(QStringLiteral("sources")));
  op->setInstallFontURL(QUrl::fromLocalFile(out));
  op->setAutohint(false);
  op->setRemoveOverlap(false);

  // A watchdog stops a compile that does not end in time.
  std::mutex m;
  std::condition_variable cv;
  bool done = false, timedOut = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::milliseconds(kCompileTimeLimitMs), [&] { return done; })) {
      timedOut = true;
      op->cancel();
    }
  });
  op->main();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  // The feature file, for the place of a compiler error.
  QString featureFile;
  {
    QDirIterator it(QDir(base).filePath(QStringLiteral("sources")), {QStringLiteral("features.fea")}, QDir::Files,
                     QDirIterator::Subdirectories);
    if (it.hasNext()) featureFile = it.next();
  }
  struct Cleanup {
    QString folder;
    ~Cleanup() { QDir(folder).removeRecursively(); }
  } cleanup{QDir(base).filePath(QStringLiteral("sources"))};

  if (timedOut)
    return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                              QCoreApplication::translate("Shaping", "Compiling the features took too long and was stopped."));
  if (!delegate->errors.empty()) {
    if (error) *error = describeCompileError(delegate->errors.front(), source, featureFile);
    return false;
  }
  QString path = op->finalFontPath();
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    // The installed copy in our folder.
    const QStringList found = QDir(out).entryList({QStringLiteral("*.otf")}, QDir::Files);
    path = found.isEmpty() ? QString() : QDir(out).filePath(found.first());
  }
  if (path.isEmpty())
    return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                              QCoreApplication::translate("Shaping", "The features could not be compiled."));
  // Kept in the font's own folder; the compiler's sources go.
  const QString kept = QDir(out).filePath(QStringLiteral("temp.otf"));
  if (QFileInfo(path).absoluteFilePath() != QFileInfo(kept).absoluteFilePath()) {
    QFile::remove(kept);
    if (!QFile::copy(path, kept))
      return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                                QCoreApplication::translate("Shaping", "The compiled features could not be kept."));
    path = kept;
  }
  platform::Error readError;
  std::shared_ptr<fonttools::TTFont> tt(fonttools::TTFont::initWithPath(path, &readError));
  if (!tt) {
    if (error) *error = readError;
    return false;
  }
  QStringList tags;
  if (fonttools::TTable* gsub = tt->tableForKey("GSUB")) tags = gsubFeatureTags(gsub->data());
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.generation != generation) return true;  // changed meanwhile: the next layout compiles again
  state.path = path;
  state.compositorFont = std::move(tt);
  state.featureTags = tags;
  return true;
}

// Stands in for the font's document while a copy compiles: only its path is asked for.
class PathOnlyDocument : public platform::Document {
 public:
  bool readFromURL(const QString&, const QString&, platform::Error*) override { return false; }
  bool writeToURL(const QString&, const QString&, platform::SaveOperation, const QString&, platform::Error*) override {
    return false;
  }
};

bool compileAndRecord(VQFont& source, VQTempFontState& state, quint64 generation, platform::Error* error) {
  platform::Error own;
  platform::Error* e = error ? error : &own;
  const bool ok = compileInto(source, state, generation, e);
  if (!ok) recordFailure(state, generation, *e);
  return ok;
}

}  // namespace

bool VQFont::compileTempFontError(platform::Error* error) { return compileTempFontOnce(error); }

bool VQFont::compileTempFontOnce(platform::Error* error) {
  if (!tempFont_) tempFont_ = std::make_shared<VQTempFontState>();
  tempFont_->owner = this;
  const quint64 generation = shapingGeneration();
  if (!beginCompile(*tempFont_, generation, error)) return false;
  return compileAndRecord(*this, *tempFont_, generation, error);
}

bool VQFont::compileTempFontInBackground() {
  if (!tempFont_) tempFont_ = std::make_shared<VQTempFontState>();
  std::shared_ptr<VQTempFontState> state = tempFont_;
  state->owner = this;
  const quint64 generation = shapingGeneration();
  {
    std::lock_guard<std::mutex> lock(state->lock);
    if (state->generation == generation && (state->compositorFont || state->compiling > 0)) return true;
  }
  if (!beginCompile(*state, generation, nullptr)) return false;
  {
    std::lock_guard<std::mutex> lock(state->lock);
    ++state->compiling;
  }
  // The worker must not touch the live font, which the designer goes on editing: it gets the
  // names, codes and features as text and reads them back into a font of its own.
  auto text = std::make_shared<QByteArray>(vqformat::writeDocumentBytes(*this, false));
  QString documentPath;
  if (parent()) documentPath = static_cast<platform::Document*>(parent())->fileURL();
  std::thread([state, text, generation, documentPath] {
    std::unique_ptr<VQFont> source = vqformat::readDocument(text->constData(), size_t(text->size()), QString(), nullptr);
    // Include statements resolve against the document's folder, as in the font itself.
    std::unique_ptr<PathOnlyDocument> document;
    platform::Error error;
    if (source) {
      if (!documentPath.isEmpty()) {
        document = std::make_unique<PathOnlyDocument>();
        document->setFileURL(documentPath);
        source->setParent(document.get());
      }
      compileAndRecord(*source, *state, generation, &error);
      source.reset();
      document.reset();
    } else {
      platform::setError(&error, platform::kMorvaneErrorDomain, 126,
                         QCoreApplication::translate("Shaping", "The features could not be compiled."));
      recordFailure(*state, generation, error);
    }
    {
      std::lock_guard<std::mutex> lock(state->lock);
      --state->compiling;
    }
    // Told on the main thread, where the font lives; a font closed meanwhile is not told.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app,
          [state] {
            if (state->owner) state->owner->didChange(QStringLiteral("tempOTFFont"));
          },
          Qt::QueuedConnection);
    }
  }).detach();
  return true;
}

bool VQFont::isCompilingTempFont() const {
  if (!tempFont_) return false;
  std::lock_guard<std::mutex> lock(tempFont_->lock);
  return tempFont_->compiling > 0;
}
