#include "plugins/opentype/import/VQMacT1Importer.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <cmath>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "platform/ResourceFork.h"
#include "plugins/opentype/import/TXDumpReader.h"

namespace {

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

}  // namespace

VQMacT1Importer::VQMacT1Importer(std::shared_ptr<VQFont> font, const QUrl& url) : VQFontImporter(std::move(font), url) {}

VQMacT1Importer::~VQMacT1Importer() = default;

QString VQMacT1Importer::txPath() const { return txPath_.isEmpty() ? outlineToolPath() : txPath_; }

bool VQMacT1Importer::failStep(platform::Error* error, const QString& reason) const {
  if (!error) return false;
  const QString path = localPath(fileURL_);
  platform::Error e = platform::Error::withDescription(
      platform::kMorvaneDomain, 11, QObject::tr("Problem reading font at: %1.").arg(path), reason);
  e.userInfo().insert(platform::kFilePathErrorKey, path);
  *error = e;
  return false;
}

QString VQMacT1Importer::outlineSource(platform::Error* error) {
  const QString path = QFileInfo(localPath(fileURL_)).absoluteFilePath();
  platform::ResourceFork::Source source = platform::ResourceFork::Source::None;
  platform::Error forkError;
  const auto fork = platform::ResourceFork::forFile(path, &forkError, &source);
  if (fork && source == platform::ResourceFork::Source::DataFork) return path;
  if (fork) {
    // The tool reads files only: the fork found elsewhere goes into a folder of this import.
    folder_ = std::make_unique<QTemporaryDir>();
    const QString copy = folder_->isValid() ? folder_->filePath(QStringLiteral("font.rsrc")) : QString();
    QFile out(copy);
    if (copy.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(fork->data()) != fork->data().size()) {
      failStep(error, QObject::tr("The font's resources could not be copied to a temporary folder."));
      return {};
    }
    return copy;
  }
  // No resources: a file whose data fork holds the font itself.
  if (QFileInfo(path).size() > 0) return path;
  failStep(error, forkError.isNull() ? QObject::tr("The file has no resource fork.")
                                     : forkError.localizedDescription() + u' ' + forkError.localizedRecoverySuggestion());
  return {};
}

bool VQMacT1Importer::readGlyphDataError(platform::Error* error) {
  VQFontMaster* master = font_->fontMasterAtIndex(0);
  glyphOrder_.clear();
  const QString tool = txPath();
  // Without the tool there are no outlines to read.
  if (tool.isEmpty()) {
    if (error) {
      *error = platform::Error::withDescription(platform::kMorvaneDomain, 11,
                                                QObject::tr("Problem reading font at: %1.").arg(localPath(fileURL_)),
                                                QObject::tr("Could not locate library."));
    }
    return false;
  }
  const QString source = outlineSource(error);
  if (source.isEmpty()) return false;
  TXDumpReader reader(this, master, TXDumpReader::Route::LWFN);
  QString problem;
  if (!readOutlineDump(tool, {QStringLiteral("-3"), source}, reader, &problem)) return failStep(error, problem);
  if (font_->countOfVezozu() == 0) return failStep(error, QObject::tr("The font has no glyphs."));
  return true;
}

bool VQMacT1Importer::readPostReadError(platform::Error*) {
  const auto catalogue = VADuvivoVeze::sharedManager();
  for (const auto& glyph : font_->vezozu()) {
    const QString name = glyph->name();
    // What the dump said wins over the catalogue.
    const QStringList unicodes = unicodesWithoutCharacterMap(*glyph);
    if (catalogue) glyph->applyGlyphInfo(catalogue->glyphInfoForName(name).get(), niceNames_, false);
    glyph->setUnicodes(unicodes);
    if (glyph->name().isEmpty()) glyph->setName(name);
    for (const auto& layer : glyph->layerList()) layer->enableFutureUpdates();
  }
  font_->resetCache();
  if (!fontMaster_) fontMaster_ = font_->fontMasterAtIndex(0);
  if (fontMaster_ && font_->unitsPerEm() >= 1501 && std::abs(fontMaster_->capHeight() - 700) < 0.01) {
    // The master's defaults are made for 1000 units.
    const double scale = font_->unitsPerEm() / 1000.0;
    fontMaster_->setCapHeight(fontMaster_->capHeight() * scale);
    fontMaster_->setAscender(fontMaster_->ascender() * scale);
    fontMaster_->setDescender(fontMaster_->descender() * scale);
    fontMaster_->setXHeight(fontMaster_->xHeight() * scale);
  }
  return true;
}
