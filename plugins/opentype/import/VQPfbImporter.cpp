#include "plugins/opentype/import/VQPfbImporter.h"
#include "core/model/VQImportSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <cstdlib>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQFontAFM.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/import/TXDumpReader.h"
#include "plugins/opentype/import/VQType1Metrics.h"

namespace {

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

// The metrics file beside the font: its name with the last three characters replaced (Font.pfb
// -> Font.afm), in lower or upper case as it was written.
QString companion(const QString& fontPath, const QString& extension) {
  const QString base = fontPath.chopped(std::min<qsizetype>(3, fontPath.size()));
  for (const QString& candidate : {base + extension, base + extension.toUpper()}) {
    const QFileInfo info(candidate);
    if (info.exists() && !info.isDir()) return candidate;
  }
  return {};
}

// Kerning amounts beyond this are damage.
constexpr int kMaxKerning = 3999;

}  // namespace

VQPfbImporter::VQPfbImporter(std::shared_ptr<VQFont> font, const QUrl& url) : VQOtfImporter(std::move(font), url) {}

VQPfbImporter::~VQPfbImporter() = default;

bool VQPfbImporter::failStep(platform::Error* error, const QString& description, const QString& reason) const {
  if (!error) return false;
  platform::Error e = platform::Error::withDescription(platform::kMorvaneDomain, 11, description, reason);
  e.userInfo().insert(platform::kFilePathErrorKey, localPath(fileURL_));
  *error = e;
  return false;
}

bool VQPfbImporter::readInfoError(platform::Error*) { return true; }

bool VQPfbImporter::readMetricsError(platform::Error* error) {
  const QString path = localPath(fileURL_);
  const QString afm = companion(path, QStringLiteral("afm"));
  if (!afm.isEmpty()) {
    QFile file(afm);
    if (!file.open(QIODevice::ReadOnly))
      return failStep(error, QObject::tr("Problem reading the metrics file at: %1.").arg(afm), file.errorString());
    afmString_ = QString::fromLatin1(file.readAll());
    hasAfm_ = true;
    // Told why, the user can mend or move the file aside.
    platform::Error afmError;
    if (!importAFM(*font_, afmString_, nullptr, true, false, &afmError))
      return failStep(error, QObject::tr("Problem reading the metrics file at: %1.").arg(afm),
                      afmError.localizedRecoverySuggestion());
    return true;
  }
  const QString pfm = companion(path, QStringLiteral("pfm"));
  if (!pfm.isEmpty()) return readPfm(pfm, error);
  return true;
}

bool VQPfbImporter::readPfm(const QString& path, platform::Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return failStep(error, QObject::tr("Problem reading the metrics file at: %1.").arg(path), file.errorString());
  // A PFM file is a few kilobytes; one that claims to be more is no PFM file.
  if (file.size() > (qint64(16) << 20))
    return failStep(error, QObject::tr("Problem reading the metrics file at: %1.").arg(path),
                    QObject::tr("The PFM file is far too large."));
  pfmData_ = file.readAll();
  hasPfm_ = true;
  type1::PfmHeader header;
  QString problem;
  if (!type1::readPfmHeader(pfmData_, &header, &problem))
    return failStep(error, QObject::tr("Problem reading the metrics file at: %1.").arg(path), problem);
  dfPairKernTable_ = header.dfPairKernTable;
  pfmCharSet_ = header.dfCharSet;
  VQFontMaster* master = font_->fontMasterAtIndex(0);
  if (!master) return true;
  master->setAscender(header.dfAscent);
  master->setDescender(-double(header.dfInternalLeading));
  if (header.hasExtendedMetrics) {
    // Values below 11 are left unset by the tools that write PFM files.
    if (header.etmLowerCaseAscent >= 11) {
      master->setCustomParameter(master->ascender(), QStringLiteral("typoAscender"));
      master->setAscender(header.etmLowerCaseAscent);
    }
    if (header.etmLowerCaseDescent >= 11) {
      master->setCustomParameter(master->descender(), QStringLiteral("typoDescender"));
      master->setDescender(-double(header.etmLowerCaseDescent));
    }
    if (header.etmCapHeight >= 11) master->setCapHeight(header.etmCapHeight);
    if (header.etmXHeight >= 11) master->setXHeight(header.etmXHeight);
    if (header.etmKernPairs >= 11) etmKernPairs_ = header.etmKernPairs;
  }
  return true;
}

bool VQPfbImporter::readGlyphDataError(platform::Error* error) {
  glyphOrder_.clear();
  const QString path = QFileInfo(localPath(fileURL_)).absoluteFilePath();
  const QString description = QObject::tr("Problem reading font at: %1.").arg(path);
  const QString tool = txPath();
  if (tool.isEmpty())
    return failStep(error, description, QObject::tr("The outline tool “tx” was not found; Type 1 outlines cannot be read."));
  VQFontMaster* master = font_->fontMasterAtIndex(0);
  TXDumpReader reader(this, master, TXDumpReader::Route::Type1);
  // An absolute path: a file name beginning with "-" must not read as an option.
  QString problem;
  if (!readOutlineDump(tool, {QStringLiteral("-3"), path}, reader, &problem)) return failStep(error, description, problem);
  if (font_->countOfVezozu() == 0) return failStep(error, description, QObject::tr("The font has no glyphs."));
  return true;
}

bool VQPfbImporter::readEncodingError(platform::Error* error) {
  QFile file(localPath(fileURL_));
  if (!file.open(QIODevice::ReadOnly)) {
    if (error)
      *error = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneWarningDomain), 11,
                                                QObject::tr("The font's encoding could not be read."), file.errorString());
    return true;
  }
  QString problem;
  const QByteArray text = type1::clearText(file.readAll(), &problem);
  if (!problem.isEmpty()) {
    if (error)
      *error = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneWarningDomain), 11,
                                                QObject::tr("The font's encoding could not be read."), problem);
    return true;
  }
  encoding_ = type1::readEncoding(text);
  if (!encoding_) return true;
  // Vezozu the vector leaves out are numbered on from its size.
  QSet<QString> named;
  for (const QString& n : std::as_const(*encoding_)) named.insert(n);
  for (const auto& glyph : font_->vezozu()) {
    if (named.contains(glyph->name())) continue;
    encoding_->insert(int(encoding_->size()), glyph->name());
    named.insert(glyph->name());
  }
  return true;
}

void VQPfbImporter::readPfmKerning() {
  const QList<type1::PfmKernPair> pairs = type1::readPfmKernPairs(pfmData_, uint32_t(dfPairKernTable_));
  if (pairs.isEmpty()) return;
  QMap<int, QString> standard;
  if (!encoding_)
    for (auto it = TXDumpReader::standardEncoding().cbegin(); it != TXDumpReader::standardEncoding().cend(); ++it)
      standard.insert(it.key(), it.value());
  // A PFM file of the Windows ANSI character set gives its codes in that set, whatever the
  // font's own encoding.
  const QMap<int, QString>& encoding =
      pfmCharSet_ == 0 ? type1::winAnsiEncoding() : encoding_ ? *encoding_ : standard;
  const auto catalogue = font_->disablesNiceNames() ? nullptr : VADuvivoVeze::sharedManager();
  QHash<int, VQGlyph*> byCode;
  auto glyphForCode = [&](int code) -> VQGlyph* {
    auto it = byCode.constFind(code);
    if (it != byCode.constEnd()) return *it;
    QString name = encoding.value(code);
    VQGlyph* glyph = nullptr;
    if (!name.isEmpty()) {
      if (catalogue)
        if (auto info = catalogue->glyphInfoForName(name); info && !info->name().isEmpty())
          glyph = font_->glyphForName(info->name());
      // A nice name another glyph held already left this one with its own.
      if (!glyph) glyph = font_->glyphForName(name);
    }
    byCode.insert(code, glyph);
    return glyph;
  };
  VQFontMaster* master = font_->fontMasterAtIndex(0);
  if (!master) return;
  VQKerning all = font_->kerning();
  VQKerningTable& table = all[master->id()];
  for (const type1::PfmKernPair& pair : pairs) {
    if (std::abs(int(pair.amount)) > kMaxKerning) continue;
    VQGlyph* left = glyphForCode(pair.first);
    VQGlyph* right = glyphForCode(pair.second);
    if (left && right) table[left->id()][right->id()] = pair.amount;
  }
  font_->setKerning(all);
  importsupport::sortKerning(*font_);
}

bool VQPfbImporter::readKerningError(platform::Error* error) {
  if (hasAfm_) return importAFM(*font_, afmString_, fontMaster_, false, true, error);
  if (hasPfm_) {
    readEncodingError(error);
    readPfmKerning();
  }
  return true;
}
