// The temporary font of a VQFont: its vezozu, empty, and its feature code, compiled by the
// export's temporary operation (reached by class name) so that edit texts can be shaped.
#include "core/model/VQModel.h"
#include "core/plugin/VQExportOperation.h"
#include "core/shaping/VQTempFontState.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/sfnt/Table.h"
#include "platform/ClassRegistry.h"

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

bool VQFont::compileTempFontError(platform::Error* error) {
  if (!tempFont_) tempFont_ = std::make_shared<VQTempFontState>();
  const quint64 generation = shapingGeneration();
  {
    std::lock_guard<std::mutex> lock(tempFont_->lock);
    if (!tempFont_->folder || !tempFont_->folder->isValid()) {
      tempFont_->folder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("morvane-shaping-XXXXXX")));
      if (!tempFont_->folder->isValid())
        return platform::setError(error, platform::kMorvaneDomain, 513,
                                  QCoreApplication::translate("Shaping", "The folder for the temporary font could not be made: %1")
                                      .arg(tempFont_->folder->errorString()));
    }
    // Whatever happens next, the font compiled before is out of date.
    tempFont_->path.clear();
    tempFont_->compositorFont.reset();
    tempFont_->featureTags.clear();
    tempFont_->shaper.reset();
    tempFont_->generation = generation;
  }
  auto op = platform::ClassRegistry::shared().createAs<VQExportOperation>(QStringLiteral("VQExportTempOperation"));
  if (!op)
    return platform::setError(error, platform::kMorvaneDomain, 1,
                              QCoreApplication::translate("Shaping", "The OpenType plug-in is not loaded: features cannot be compiled."));
  const QString base = tempFont_->folder->path();
  const QString out = QDir(base).filePath(QStringLiteral("font"));
  QDir(out).removeRecursively();
  QDir().mkpath(out);
  // The operation runs now, on this thread; it only borrows the font.
  op->initTempWithFont(std::shared_ptr<VQFont>(std::shared_ptr<VQFont>(), this));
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
    if (error) *error = describeCompileError(delegate->errors.front(), *this, featureFile);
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
  std::lock_guard<std::mutex> lock(tempFont_->lock);
  if (tempFont_->generation != generation) return true;  // changed meanwhile: the next layout compiles again
  tempFont_->path = path;
  tempFont_->compositorFont = std::move(tt);
  tempFont_->featureTags = tags;
  return true;
}
