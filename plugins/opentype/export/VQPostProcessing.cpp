// After compilation: the table writers, the TrueType autohinter, and the delivery of the finished
// font into the destination folder (or to the web-font plug-in).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQWebFontWriting.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/OS2/OS2.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/post/post.h"
#include "platform/ClassRegistry.h"
#include "platform/NotificationCenter.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Export", text); }

// Options of the TrueType autohinter that an instance may set. Options that read or write files
// (control and reference files), print and exit, or change the program's mode are refused.
const QSet<QString>& acceptedAutohintFlags() {
  static const QSet<QString> flags = {
      "-c", "--composites", "-d", "--dehint", "-i", "--ignore-restrictions", "-I", "--detailed-info",
      "-n", "--no-info", "-p", "--adjust-subglyphs", "-s", "--symbol", "-S", "--fallback-scaling",
      "-t", "--ttfa-table", "-W", "--windows-compatibility", "--debug"};
  return flags;
}
const QSet<QString>& acceptedAutohintValueOptions() {
  static const QSet<QString> options = {
      "-a", "--stem-width-mode", "-D", "--default-script", "-f", "--fallback-script", "-F", "--family-suffix",
      "-G", "--hinting-limit", "-H", "--fallback-stem-width", "-l", "--hinting-range-min", "-r",
      "--hinting-range-max", "-x", "--increase-x-height", "-X", "--x-height-snapping-exceptions", "-w",
      "--strong-stem-width"};
  return options;
}

// The first option of the list the export refuses, or a null string.
QString refusedAutohintOption(const QStringList& options) {
  for (qsizetype i = 0; i < options.size(); ++i) {
    const QString& o = options[i];
    if (acceptedAutohintFlags().contains(o)) continue;
    const qsizetype eq = o.indexOf(u'=');
    if (o.startsWith(QLatin1String("--")) && eq > 0 && acceptedAutohintValueOptions().contains(o.left(eq))) continue;
    if (acceptedAutohintValueOptions().contains(o) && i + 1 < options.size() && !options[i + 1].startsWith(u'-')) {
      ++i;
      continue;
    }
    return o;
  }
  return {};
}

bool callWriter(const VQTableWriters::Writer& writer, VQExportInstanceOperation& op, platform::Error* error) {
  return !writer || writer(op, error);
}

// The feature file names code pages by number, and some bits have none ("bit 29"): when the
// instance asks for such a bit, the compiled OS/2 table gets exactly the bits it asks for.
bool setAskedCodePageBits(VQExportInstanceOperation& op, platform::Error* error) {
  const QVariant value = VQExportInstanceOperation::customValueForKeys(
      {QStringLiteral("codePageRanges"), QStringLiteral("openTypeOS2CodePageRanges")}, {op.instance(), op.font().get()});
  const QVariantList items = value.toList();
  uint64_t bits = 0;
  bool unnamed = false;
  for (const QVariant& item : items) {
    const int bit = VADuvivoVeze::bitForCodePage(item);
    if (bit < 0) continue;
    bits |= uint64_t(1) << bit;
    unnamed |= item.typeId() == QMetaType::QString && item.toString().startsWith(QLatin1String("bit "));
  }
  if (!unnamed) return true;
  fonttools::TTFont* font = op.openOTFFont(error);
  if (!font) return false;
  auto* os2 = font->table<fonttools::table_O_S_2f_2>("OS/2");
  if (!os2 || os2->version() < 1) return true;
  os2->setUlCodePageRange1(uint32_t(bits));
  os2->setUlCodePageRange2(uint32_t(bits >> 32));
  return true;
}

// The compiler maps a glyph named after a code point ("uni2002") to that code point alone; the
// glyph's other Unicode values (U+2000 beside U+2002) join the compiled character map here, where
// no other glyph holds them yet.
bool mapEveryUnicodeValue(VQExportInstanceOperation& op, platform::Error* error) {
  const VQFont* font = op.font().get();
  if (!font) return true;
  QHash<QString, QString> finalNames;  // working name -> name in the compiled font
  for (auto it = op.production2NiceNames().cbegin(); it != op.production2NiceNames().cend(); ++it)
    finalNames.insert(it.value().toString(), it.key());
  std::vector<std::pair<uint32_t, std::string>> wanted;
  for (const auto& g : font->vezozu()) {
    if (!g->exports() || g->countOfUnicodes() < 2) continue;
    const std::string name = finalNames.value(g->name(), g->name()).toStdString();
    for (const QString& u : g->unicodes()) {
      bool ok = false;
      const uint32_t cp = u.toUInt(&ok, 16);
      if (ok && cp <= 0x10FFFF) wanted.push_back({cp, name});
    }
  }
  if (wanted.empty()) return true;
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  auto* cmap = otf->table<fonttools::table__c_m_a_p>("cmap");
  if (!cmap) return true;
  for (const auto& subtable : std::as_const(*cmap).tables()) {
    if (!subtable->isUnicode() || (subtable->format() != 4 && subtable->format() != 12)) continue;
    std::map<uint32_t, std::string> mapping = subtable->cmap();
    bool changed = false;
    for (const auto& [cp, name] : wanted)
      if ((subtable->format() == 12 || cp <= 0xFFFF) && otf->glyphIDForName(name) >= 0 && mapping.emplace(cp, name).second)
        changed = true;
    if (changed) {
      subtable->setCmap(std::move(mapping));
      cmap->tables();  // marks the table changed
    }
  }
  return true;
}

}  // namespace

bool VQExportInstanceOperation::postProcessFont(platform::Error* error) {
  const VQTableWriters& writers = VQTableWriters::shared();
  QFileInfo compiled(OTFPathDest_);
  if (!compiled.exists() || compiled.size() < 10) {
    finalFontPath_.clear();
    // The compiler's own words tell why it made nothing.
    return platform::setError(error, platform::kCocoaErrorDomain, 11, tr("No File was created."),
                              compilerOutput_.trimmed().left(1000));
  }
  if (!callWriter(writers.writeAppleColorTable, *this, error)) return false;
  if (!saveTTF_) {
    finalFontPath_ = OTFPathDest_;
  } else {
    if (!writers.writeTTInstructions)
      return platform::setError(error, platform::kMorvaneDomain, 1,
                                tr("TrueType fonts cannot be exported: the TrueType conversion is not available."),
                                tr("Export the instance with PostScript outlines (OTF)."));
    if (!writers.writeTTInstructions(*this, error)) return false;
  }
  if (!callWriter(writers.writeCMAP, *this, error)) return false;
  if (!mapEveryUnicodeValue(*this, error)) return false;
  if (!callWriter(writers.writeMetricsValues, *this, error)) return false;
  if (!setAskedCodePageBits(*this, error)) return false;
  if (!callWriter(writers.fixUpNameTable, *this, error)) return false;

  const int postType = instance_ ? instance_->customValueForKey(QStringLiteral("Post Table Type")).toInt() : 0;
  if (!((postType == 2 && saveTTF_) || (postType == 3 && !saveTTF_)) && postType >= 1 && postType <= 3) {
    fonttools::TTFont* font = openOTFFont(error);
    if (!font) return false;
    if (auto* post = font->table<fonttools::table__p_o_s_t>("post", error)) {
      static const int32_t formats[] = {0x00010000, 0x00020000, 0x00030000};
      post->setFormatType(formats[postType - 1]);
    }
  }
  if (!callWriter(writers.writeSTATTable, *this, error)) return false;
  if (!callWriter(writers.writeColrTable, *this, error)) return false;
  if (!callWriter(writers.writeSVGTable, *this, error)) return false;
  if (!callWriter(writers.writeKernTable, *this, error)) return false;
  if (!callWriter(writers.writeMorxTable, *this, error)) return false;

  if (OTFFont_) {
    const bool saved = OTFFont_->saveFont(finalFontPath_, error);
    OTFFont_.reset();
    if (!saved) return false;
  }
  if (!saveTTF_ || !autohint_) return true;

  // TrueType autohinting: the finished font moves aside and the autohinter writes it back.
  QFileInfo final(finalFontPath_);
  const QString folder = QFileInfo(OTFPathDest_).absolutePath() + u'/';
  const QString unhinted = folder + final.completeBaseName() + QStringLiteral("_unhinted.") + final.suffix().toLower();
  if (QFileInfo::exists(unhinted)) QFile::remove(unhinted);
  if (!QFile::rename(finalFontPath_, unhinted))
    return platform::setError(error, platform::kCocoaErrorDomain, 512,
                              tr("The font could not be moved to \u201C%1\u201D.").arg(unhinted));

  // The document may not choose the program: a path it names must be the autohinter itself.
  const QString standard = QStandardPaths::findExecutable(QStringLiteral("ttfautohint"));
  QString program = standard;
  const QString chosen = font_ ? font_->customValueForKey(QStringLiteral("TTFAutohint binary path")).toString() : QString();
  if (!chosen.isEmpty()) {
    const QString canonicalChosen = QFileInfo(chosen).canonicalFilePath();
    if (canonicalChosen.isEmpty() || canonicalChosen != QFileInfo(standard).canonicalFilePath())
      return platform::setError(
          error, platform::kMorvaneDomain, 1, tr("Problem with ttfautohint."),
          tr("The custom parameter \u201CTTFAutohint binary path\u201D names \u201C%1\u201D, which is not the installed "
             "ttfautohint. Remove the parameter to use the installed one.")
              .arg(chosen));
  }
  if (program.isEmpty())
    return platform::setError(error, platform::kMorvaneDomain, 1, tr("Problem with ttfautohint."),
                              tr("The program \u201Cttfautohint\u201D is not installed."));
  QStringList arguments;
  const QString options = instance_ ? instance_->customValueForKey(QStringLiteral("TTFAutohint options")).toString() : QString();
  arguments = options.isEmpty() ? QStringList{QStringLiteral("--no-info")} : options.split(u' ', Qt::SkipEmptyParts);
  const QString refused = refusedAutohintOption(arguments);
  if (!refused.isNull())
    return platform::setError(
        error, platform::kMorvaneDomain, 1, tr("Problem with ttfautohint."),
        tr("Please update 'TTFAutohint options' in Instance > Custom Parameter") + QStringLiteral("\n\n") +
            tr("The option \u201C%1\u201D is not accepted.").arg(refused));
  const QString control =
      instance_ ? instance_->customValueForKey(QStringLiteral("TTFAutohint control instructions")).toString() : QString();
  if (!control.isEmpty()) {
    const QString controlPath = folder + QStringLiteral("ttacontrol.txt");
    QFile f(controlPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(control.toUtf8());
    f.close();
    arguments << QStringLiteral("--control-file=") + controlPath;
  }
  arguments << QStringLiteral("--ignore-restrictions") << unhinted << finalFontPath_;
  VQCommandResult r = callCommand(program, arguments, QString());
  if (isCancelled()) return true;
  QString output = r.started ? r.output : r.failure;
  const bool failed = !r.started || r.crashed || r.exitStatus != 0 || !QFileInfo::exists(finalFontPath_);
  if (output.size() >= 11 || failed) {
    if (output.trimmed().isEmpty()) output = tr("ttfautohint ended with status %1.").arg(r.exitStatus);
    QString suggestion = output;
    if (output.startsWith(QStringLiteral("Warning: Option `-w'")))
      suggestion = tr("Please update 'TTFAutohint options' in Instance > Custom Parameter") + QStringLiteral("\n\n") + output;
    return platform::setError(error, platform::kMorvaneDomain, 1, tr("Problem with ttfautohint."), suggestion);
  }
  return true;
}

void VQExportInstanceOperation::setInstallFontURL(const QUrl& url) {
  installFontURL_ = url;
  const QString path = url.toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return;
  QFileInfo info(path);
  QString name = info.fileName();
  if (!format_.isEmpty() && info.suffix().toLower() != format_) {
    const QString base = info.suffix().isEmpty() ? name : name.left(name.size() - info.suffix().size() - 1);
    name = base + u'.' + format_;
  }
  destFileName_ = name;
  installFontURL_ = QUrl::fromLocalFile(info.absolutePath());
}

bool VQExportInstanceOperation::installFont(platform::Error* error) {
  if (!installFontURL_.isValid() || installFontURL_.isEmpty()) return true;
  // A relative folder ("out") is taken from the current folder, as the user typed it.
  const QString folder = QFileInfo(installFontURL_.toLocalFile()).absoluteFilePath();
  QFileInfo folderInfo(folder);
  if (folderInfo.exists() && !folderInfo.isDir())
    return platform::setError(error, platform::kMorvaneErrorDomain, 9062,
                              tr("The destination folder shouldn\u2019t be a file."));
  if (!folderInfo.exists())
    return platform::setError(error, platform::kMorvaneErrorDomain, 9062, tr("The destination folder doesn\u2019t exist."));
  // Every folder receives the font, short paths ("/tmp") included: an export never reports
  // success without its file.
  if (finalFontPath_.isEmpty() || !QFileInfo(finalFontPath_).isFile())
    return platform::setError(error, platform::kCocoaErrorDomain, 11, tr("No File was created."));
  // Plug-ins that read the finished font themselves give the temporary folder as destination:
  // the font then stays where it was made.
  const bool intoTemporaryFolder =
      !tempPath_.isEmpty() && QFileInfo(folder).canonicalFilePath() == QFileInfo(tempPath_).canonicalFilePath();
  const QString destination = intoTemporaryFolder ? finalFontPath_ : QDir(folder).filePath(destFileName_);

  QVariant formats = instance_ ? instance_->customValueForKey(QStringLiteral("Webfont Formats")) : QVariant();
  if (!formats.isValid() && containerFormats_.typeId() == QMetaType::QVariantList) formats = containerFormats_;
  QStringList list;
  if (formats.typeId() == QMetaType::QString)
    list = formats.toString().toLower().split(QStringLiteral(", "), Qt::SkipEmptyParts);
  else
    for (const QVariant& v : formats.toList()) list << v.toString().toLower();
  if (!list.isEmpty()) {
    QVariantMap options;
    QVariant removePost = instance_->customValueForKey(QStringLiteral("Remove post names for webfonts"));
    options["Remove post names for webfonts"] = removePost.isValid() ? removePost.toBool() : false;
    options["WebfontPluginSaveAsWOFF"] = list.contains(QStringLiteral("woff"));
    options["WebfontPluginSaveAsWOFF2"] = list.contains(QStringLiteral("woff2"));
    options["WebfontPluginSaveAsEOT"] = list.contains(QStringLiteral("eot"));
    options["WebfontPluginSaveAsPlain"] = list.contains(QStringLiteral("plain"));
    QVariant webOnly = instance_->customValueForKey(QStringLiteral("Webfont Only"));
    options["Webfont Only"] = webOnly.isValid() ? webOnly.toBool() : false;
    auto writer = platform::ClassRegistry::shared().createAs<VQWebFontWriting>(QStringLiteral("MorvaneFileFormatWebfont"));
    if (!writer)
      return platform::setError(error, platform::kMorvaneDomain, 1,
                                tr("Web fonts cannot be written: the web-font plug-in is not available."),
                                tr("Remove the custom parameter \u201CWebfont Formats\u201D to export the plain font."));
    return writer->writeWebFonts(finalFontPath_, folder, options, error);
  }

  if (QFileInfo(destination).absoluteFilePath() != QFileInfo(finalFontPath_).absoluteFilePath()) {
    // Written beside the destination and renamed over it, so that a failure or a cancellation
    // never leaves half a font where the user looks for it.
    QFile source(finalFontPath_);
    QSaveFile out(destination);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || out.write(source.readAll()) < 0 ||
        !out.commit()) {
      const QString why = source.error() != QFileDevice::NoError ? source.errorString() : out.errorString();
      return platform::setError(error, platform::kCocoaErrorDomain, 640,
                                tr("The font could not be copied to \u201C%1\u201D: %2").arg(destination, why));
    }
  }
  platform::NotificationCenter::defaultCenter().post(
      QStringLiteral("VQDocumentWasExportedNotification"), instance_,
      QVariantMap{{"fontFilePath", destination},
                  {"instance", QVariant::fromValue(static_cast<void*>(instance_))}});
  return true;
}
