// AAT tables: the font's "morx…" and "kerx…" prefix code, compiled by the external AAT compiler
// on a small TrueType font of our own; its name, feat and morx tables join the compiled font.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <mutex>

#include "fonttools/tables/name/name.h"
#include "fonttools/tables/post/post.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace vqpost {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Export", text); }

bool aatError(platform::Error* error, const QString& description, const QString& suggestion = {}) {
  return platform::setError(error, QString::fromLatin1(platform::kMorvaneErrorDomain), 954, description, suggestion);
}

// The AAT source: enabled morx prefixes (each after the first with its comment), then the
// enabled kerx prefixes, each with its comment.
QString aatSource(const VQFont& font) {
  QString source;
  int morx = 0, kerx = 0;
  for (const auto& prefix : font.featurePrefixes()) {
    const QString name = prefix->name();
    if (!name.startsWith(QLatin1String("morx"))) continue;
    const int number = morx++;
    if (prefix->disabled()) continue;
    if (number > 0) source += QStringLiteral("// %1 (%2)").arg(name).arg(number);
    source += prefix->code();
  }
  for (const auto& prefix : font.featurePrefixes()) {
    const QString name = prefix->name();
    if (!name.startsWith(QLatin1String("kerx"))) continue;
    const int number = kerx++;
    if (prefix->disabled()) continue;
    source += QStringLiteral("// %1 (%2)").arg(name).arg(number) + prefix->code();
  }
  return source;
}

bool writeMorxTable(VQExportInstanceOperation& op, platform::Error* error) {
  const VQFont* font = op.font().get();
  const VQInstance* instance = op.instance();
  if (!font) return true;
  if (font->customParameterForKey(QStringLiteral("Make morx table")) &&
      !font->customBoolValueForKey(QStringLiteral("Make morx table")))
    return true;
  if (instance && instance->customParameterForKey(QStringLiteral("Export AAT")) &&
      !instance->customBoolValueForKey(QStringLiteral("Export AAT")))
    return true;
  static std::once_flag registered;
  std::call_once(registered, [] {
    platform::UserDefaults::standard().registerDefaults(
        QVariantMap{{QStringLiteral("VQAppleFontToolsPath"), QStringLiteral("/usr/local/bin")}});
  });
  const QString source = aatSource(*font);
  if (source.isEmpty()) return true;

  // The compiler folder of the instance; a font post-processed without one gets a folder of its
  // own for the step.
  QTemporaryDir ownFolder;
  const QString folder = !op.makeOTFFolderPath().isEmpty() ? op.makeOTFFolderPath()
                         : !op.exportFolderPath().isEmpty() ? op.exportFolderPath()
                                                            : ownFolder.path();
  if (folder.isEmpty())
    return platform::setError(error, QString::fromLatin1(platform::kCocoaErrorDomain), 513,
                              tr("No folder for the AAT source could be made."));
  const QString mifPath = QFileInfo(folder + QStringLiteral("/font.mif")).absoluteFilePath();
  {
    QSaveFile mif(mifPath);
    if (!mif.open(QIODevice::WriteOnly) || mif.write(source.toUtf8()) < 0 || !mif.commit())
      return platform::setError(error, QString::fromLatin1(platform::kCocoaErrorDomain), 513,
                                tr("The AAT source \u201C%1\u201D could not be written.").arg(mifPath), mif.errorString());
  }
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;

  // The tool works on a TrueType font with glyph names and the compiled font's names, kept in
  // the export's own folder and removed afterwards.
  const QString tempPath =
      QFileInfo(folder + QStringLiteral("/morxExport%1.ttf").arg(quintptr(&op), 0, 16)).absoluteFilePath();
  struct Remove {
    QString path;
    ~Remove() { QFile::remove(path); }
  } removeTemp{tempPath};
  {
    fonttools::TTFont temp;
    temp.setSfntVersion(0x00010000);
    std::vector<std::string> order;
    if (!op.originalGlyphOrder().isEmpty())
      for (const QString& n : op.originalGlyphOrder()) order.push_back(n.toStdString());
    else
      order = otf->glyphOrder();
    temp.setGlyphOrder(std::move(order));
    auto post = std::make_unique<fonttools::table__p_o_s_t>();
    post->setFormatType(0x00020000);
    temp.setTable(std::move(post), "post");
    // The compiled font's names; its header and glyph count too, which a font file needs.
    for (const char* tag : {"name", "head", "maxp"}) {
      fonttools::TTable* table = otf->tableForKey(tag);
      if (!table) continue;
      std::vector<uint8_t> bytes;
      if (!table->compile(otf, bytes, error)) return false;
      auto copy = std::make_unique<fonttools::DefaultTable>(tag);
      copy->setData(std::move(bytes));
      temp.setTable(std::move(copy), tag);
    }
    if (!temp.saveFont(tempPath, error)) return false;
  }

  const QString directory = platform::UserDefaults::standard().stringForKey(QStringLiteral("VQAppleFontToolsPath"));
  const QString tool = QFileInfo(directory + QStringLiteral("/ftxenhancer")).absoluteFilePath();
  const QFileInfo toolInfo(tool);
  if (!toolInfo.isFile() || !toolInfo.isExecutable())
    return aatError(error, tr("Could not find AAT compiler at path: %1").arg(tool));
  const VQCommandResult result = op.callCommand(tool, {QStringLiteral("-m"), mifPath, tempPath}, QString());
  QString output = result.started ? result.output : result.failure;
  if (!result.started || result.crashed || result.exitStatus != 0 || !output.isEmpty()) {
    if (output.isEmpty()) output = tr("The AAT compiler ended with status %1.").arg(result.exitStatus);
    if (output.size() > 1000) output = output.left(1000) + QStringLiteral("\n...");
    return aatError(error, tr("There was a problem compiling the ATT tables"), output);
  }
  auto compiled = fonttools::TTFont::initWithPath(tempPath, error);
  if (!compiled) return false;
  // Copied as bytes: nothing here edits them.
  for (const char* tag : {"name", "feat", "morx"}) {
    if (!compiled->has_key(tag)) continue;
    fonttools::TTable* table = compiled->tableForKey(tag, error);
    if (!table) return false;
    std::vector<uint8_t> bytes;
    if (!table->compile(compiled.get(), bytes, error)) return false;
    auto copy = fonttools::newTableForTag(tag);
    if (!copy->decompile(bytes, otf, error)) return false;
    copy->setTableModified(true);
    otf->setTable(std::move(copy), tag);
  }
  return true;
}

const bool installed = (VQTableWriters::shared().writeMorxTable = writeMorxTable, true);

}  // namespace
}  // namespace vqpost
