#include "plugins/opentype/export/VQExportTempOperation.h"

#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "platform/ClassRegistry.h"
#include "plugins/opentype/features/VQFeatureFileWriter.h"
#include "plugins/opentype/features/VQNameValidation.h"
#include "plugins/opentype/t1source/VQNameEncoders.h"
#include "plugins/opentype/t1source/VQT1SourceWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

std::unique_ptr<VQInstance> tempInstance(VQFont* font) {
  auto instance = std::make_unique<VQInstance>();
  instance->setName(QStringLiteral("temp"));
  if (font) {
    instance->setFont(font);
    instance->setCustomParameter(VQExportTempOperation::fontName(*font), QStringLiteral("postscriptFontName"));
    instance->setCustomParameter(QStringLiteral("temp"), QStringLiteral("preferredSubfamilyName"));
  }
  return instance;
}

// Features without the sections that need outlines or anchors.
class TempFeatureWriter : public morvane::features::VQFeatureFileWriter {
 public:
  using VQFeatureFileWriter::VQFeatureFileWriter;
  bool writeFeatureKerning(QIODevice&, platform::Error*) override { return true; }
  bool writeFeatureMarkAttachment(QIODevice&, platform::Error*) override { return true; }
  bool writeOtherMetrics(QIODevice&, platform::Error*) override { return true; }
};

}  // namespace

VQExportTempOperation::VQExportTempOperation() {
  ownInstance_ = tempInstance(nullptr);
  setInstance(ownInstance_.get());
}

VQExportTempOperation::VQExportTempOperation(std::shared_ptr<VQFont> font) {
  ownInstance_ = tempInstance(font.get());
  setFont(font);
  setParentFont(font);
  setInstance(ownInstance_.get());
}

VQExportTempOperation::~VQExportTempOperation() = default;

void VQExportTempOperation::initTempWithFont(std::shared_ptr<VQFont> font) {
  ownInstance_ = tempInstance(font.get());
  setFont(font);
  setParentFont(font);
  setInstance(ownInstance_.get());
}

QString VQExportTempOperation::fontName(const VQFont& font) {
  // A PostScript name, as the menu name file names its section after it.
  return VQPostScriptName(font.familyName()) + QStringLiteral("-temp");
}

QString VQExportTempOperation::tempFolder() const {
  return encodeForASCII((parentFont() ? parentFont()->familyName() : QString()) + QStringLiteral("-temp"));
}

QString VQExportTempOperation::destFileName() const {
  return encodeForASCII((parentFont() ? parentFont()->familyName() : QString()) + QStringLiteral("-temp.otf")).remove(u' ');
}

QString VQExportTempOperation::fontMenuNameDB() const { return VQExportInstanceOperation::fontMenuNameDB(); }

bool VQExportTempOperation::postProcessFont(platform::Error*) { return true; }

bool VQExportTempOperation::reorderGlyphs(platform::Error*) { return true; }

bool VQExportTempOperation::preprocessOutlinesError(platform::Error* error) {
  for (const auto& g : font()->vezozu())
    if (!morvane::features::checkValidGlyphName(g->name(), error)) return false;
  setAutohint(false);
  return true;
}

// A name-keyed CFF font gives every glyph name outside its 391 standard strings a 16-bit string
// id, shared with the font's other strings: some 65,100 names fit, and the compiler drops the
// rest. A font with more vezozu than this keeps only those its feature code names (the only ones
// substitutions can reach); the shaper maps the others through the document's font.
constexpr qsizetype kMaxNamedVezozu = 64000;

bool VQExportTempOperation::chooseVezozu(const QString& folder, platform::Error* error) {
  kept_.reset();
  qsizetype count = 0;
  for (const auto& g : font()->vezozu()) count += g->exports();
  if (count <= kMaxNamedVezozu) return true;
  const QString scratch = QDir(folder).filePath(QStringLiteral("names.fea"));
  if (!writeFeatureToPath(scratch, true, error)) return false;
  QFile file(scratch);
  if (!file.open(QIODevice::ReadOnly))
    return platform::setError(error, platform::kMorvaneErrorDomain, 23,
                              QCoreApplication::translate("Export", "The feature file could not be read: %1").arg(file.errorString()));
  static const QRegularExpression separators(QStringLiteral("[\\s\\[\\]{}();,'\"=<>\\\\@]+"));
  const QStringList tokens = QString::fromUtf8(file.readAll()).split(separators, Qt::SkipEmptyParts);
  file.close();
  QFile::remove(scratch);
  const QSet<QString> named(tokens.begin(), tokens.end());
  QSet<QString> kept{QStringLiteral(".notdef")};
  for (const auto& g : font()->vezozu())
    if (named.contains(g->name())) kept.insert(g->name());
  kept_ = std::move(kept);
  return true;
}

bool VQExportTempOperation::writeGOADBToPath(const QString& path, platform::Error* error) {
  if (!chooseVezozu(QFileInfo(path).path(), error)) return false;
  QByteArray text;
  QVariantMap production2Nice;
  const bool cid = isCIDKeyed();
  for (const auto& g : font()->vezozu()) {
    if (!keeps(g->name())) continue;
    const QString unicode = g->unicodes().isEmpty() ? QString() : QStringLiteral("\tuni") + g->unicodes().first();
    if (cid) {
      const QString cidName = name2CID().value(g->name(), g->name()).toString();
      text += (cidName + u'\t' + g->name() + unicode + u'\n').toUtf8();
      production2Nice.insert(cidName, g->name());
    } else if (!g->name().isEmpty()) {
      text += (g->name() + u'\t' + g->name() + unicode + u'\n').toUtf8();
    }
  }
  text += "Placeholder Placeholder uni0081\n";
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit())
    return platform::setError(error, platform::kMorvaneErrorDomain, 23,
                              QCoreApplication::translate("Export", "The glyph order file could not be written: %1")
                                  .arg(file.errorString()));
  if (cid && !production2Nice.isEmpty()) setProduction2NiceNames(production2Nice);
  return true;
}

QByteArray VQExportTempOperation::header(qint64 now) const {
  const VQFont& f = *font();
  if (instance() && instance()->name().isEmpty()) instance()->setName(QStringLiteral("Regular"));
  // The font's date, unless it is before 1970 or further than a day in the future.
  qint64 seconds = now;
  QDateTime date = QDateTime::fromString(f.date(), QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
  if (!date.isValid()) date = QDateTime::fromString(f.date(), Qt::ISODate);
  if (date.isValid() && date.toSecsSinceEpoch() >= 0 && date.toSecsSinceEpoch() <= now + 100000)
    seconds = date.toSecsSinceEpoch();
  const QString stamp = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        QStringLiteral(" +0000");
  const auto three = [](int v) { return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0')); };
  const QString version = three(f.versionMajor()) + u'.' + three(f.versionMinor());
  const QString scale = QString::number(1.0 / std::max(1, f.unitsPerEm()), 'f', 11);
  QString t;
  t += QStringLiteral("%!PS-AdobeFont-1.0: %1 %2\n").arg(VQPostScriptName(f.familyName()), version);
  t += QStringLiteral("%%CreationDate: %1\n").arg(stamp);
  t += QStringLiteral("%%VMusage: 120000 150000\n11 dict begin\n/FontInfo 13 dict dup begin\n");
  t += QStringLiteral("/version (%1) readonly def\n").arg(version);
  t += QStringLiteral("/Notice (copyright) readonly def\n/ItalicAngle 0 def\n/isFixedPitch false def\n"
                      "/UnderlinePosition -100 def\n/UnderlineThickness 50 def\n");
  t += QStringLiteral("/Weight (%1) readonly def\n")
           .arg(VQNameEncoders::encodeForPostScript(instance() ? instance()->weightClass() : QStringLiteral("Regular")));
  t += QStringLiteral("/Encoding StandardEncoding def\nend readonly def\n");
  t += QStringLiteral("/FontName /%1 def\n").arg(fontName(f));
  t += QStringLiteral("/FullName (%1) def\n")
           .arg(VQNameEncoders::encodeForPostScript(instance() ? VQInstanceFullName(*instance()) : fontName(f)));
  t += QStringLiteral("/PaintType 0 def\n/FontType 1 def\n");
  t += QStringLiteral("/FontMatrix [ %1 0 0 %1 0 0 ] readonly def\n").arg(scale);
  t += QStringLiteral("/FontBBox[0 0 1000 1000] def\ncurrentdict end\n%currentfile eexec\n");
  t += QStringLiteral("dup /Private 18 dict dup begin\n/RD { string currentfile exch readstring pop } executeonly def\n"
                      "/ND { noaccess def } executeonly def\n/NP { noaccess put } executeonly def\n");
  t += QStringLiteral("/BlueValues [  ] def\n/BlueScale 0.03700 def\n/BlueShift 0 def\n/BlueFuzz 0 def\n"
                      "/MinFeature { 16 16 } ND\n/ForceBold false def\n/password 5839 def\nND\n\n");
  return t.toUtf8();
}

bool VQExportTempOperation::writeRawFontFileToPath(const QString& path, platform::Error* error) {
  VQT1SourceOptions o;
  o.font = font().get();
  o.instance = instance();
  o.fontMaster = fontMaster();
  o.autohint = false;
  o.useSubroutines = false;
  o.cancelled = [this] { return isCancelled(); };
  o.headerText = [this] { return header(QDateTime::currentSecsSinceEpoch()); };
  const bool cid = isCIDKeyed();
  o.charStringEntry = [this, cid](const VQGlyph& g) {
    if (!keeps(g.name())) return QByteArray();
    const QString name = cid ? name2CID().value(g.name(), g.name()).toString() : g.name();
    return "/" + name.toUtf8() + " ## RD {\n 0 0 hsbw\nendchar\n} ND\n";
  };
  return VQT1SourceWriter::writeRawFontFileToPath(path, o, error);
}

std::unique_ptr<morvane::features::VQFeatureFileWriter> VQExportTempOperation::makeFeatureWriter() const {
  return std::make_unique<TempFeatureWriter>(font().get(), instance());
}

MORVANE_REGISTER_CLASS(VQExportTempOperation);
