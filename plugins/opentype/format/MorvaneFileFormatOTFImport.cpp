// The import entry of the OpenType plug-in: a compiled font file becomes a new font, read by the
// importer that fits its extension or type.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <memory>

#include "core/VQFunctions.h"
#include "core/model/VQModel.h"
#include "core/ui/VQDialogController.h"
#include "platform/FileUtils.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/import/VQImportTidy.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/VQSelectFontViewController.h"

namespace {

const char* kSuitcaseType = "com.apple.font-suitcase";
const char* kLWFNType = "com.adobe.postscript-lwfn-font";

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

uint32_t be32(const QByteArray& d, qsizetype at) {
  if (at < 0 || at + 4 > d.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const QByteArray& d, qsizetype at) {
  if (at < 0 || at + 2 > d.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
  return uint16_t(p[0] << 8 | p[1]);
}

// A suitcase keeps its resources in the resource fork; copied to this system they usually sit in
// the data fork (a data-fork suitcase), which has the same layout.
QByteArray resourceForkOf(const QString& path) {
  QFile fork(path + QStringLiteral("/..namedfork/rsrc"));
  if (fork.open(QIODevice::ReadOnly)) return fork.readAll();
  QFile data(path);
  if (data.open(QIODevice::ReadOnly)) return data.readAll();
  return {};
}

// The data of the 'sfnt' resource with the lowest number; empty when there is none or the fork
// is damaged. Every offset is checked against the fork's size before it is followed.
QByteArray firstSfntResource(const QByteArray& fork) {
  if (fork.size() < 16) return {};
  const qint64 dataOffset = be32(fork, 0), mapOffset = be32(fork, 4);
  if (mapOffset + 28 > fork.size()) return {};
  const qint64 typeList = mapOffset + be16(fork, mapOffset + 24);
  if (typeList + 2 > fork.size()) return {};
  const int types = be16(fork, typeList) + 1;
  for (int t = 0; t < types; ++t) {
    const qint64 entry = typeList + 2 + 8 * qint64(t);
    if (entry + 8 > fork.size()) return {};
    if (fork.mid(entry, 4) != "sfnt") continue;
    const int count = be16(fork, entry + 4) + 1;
    const qint64 refs = typeList + be16(fork, entry + 6);
    bool found = false;
    int bestID = 0;
    qint64 bestData = 0;
    for (int r = 0; r < count; ++r) {
      const qint64 ref = refs + 12 * qint64(r);
      if (ref + 12 > fork.size()) return {};
      const int id = int16_t(be16(fork, ref));
      const qint64 offset = be32(fork, ref + 4) & 0xFFFFFF;
      if (!found || id < bestID) found = true, bestID = id, bestData = offset;
    }
    if (!found) return {};
    const qint64 at = dataOffset + bestData;
    const qint64 length = be32(fork, at);
    if (at + 4 > fork.size() || length <= 0 || at + 4 + length > fork.size()) return {};
    return fork.mid(at + 4, length);
  }
  return {};
}

platform::Error notSupported(const QString& path) {
  platform::Error e = platform::Error::withDescription(
      platform::kMorvaneDomain, 11, QObject::tr("Problem reading font at: %1.").arg(path),
      QObject::tr("Importing Type 1 fonts (PFA, PFB and Mac outline fonts) is not supported yet."));
  e.userInfo().insert(platform::kFilePathErrorKey, path);
  return e;
}

}  // namespace

std::shared_ptr<VQFont> MorvaneFileFormatOTF::fontFromURL(const QUrl& url, const QString& ofType,
                                                          platform::Error* error) {
  const QString extension = QFileInfo(localPath(url)).suffix().toLower();
  static const QStringList accepted = {"otf", "ttf", "ttc", "pfb", "pfa"};
  if (!accepted.contains(extension) && ofType != QLatin1String(kSuitcaseType) && ofType != QLatin1String(kLWFNType))
    return nullptr;

  auto font = std::make_shared<VQFont>();
  const platform::UserDefaults& defaults = platform::UserDefaults::standard();
  font->setDisablesNiceNames(defaults.boolForKey(QStringLiteral("ImportKeepVezozuNames")));
  if (defaults.boolForKey(QStringLiteral("ImportDisableAutomaticAlignment"))) font->setDisablesAutomaticAlignment(true);
  font->disableUpdateInterface();

  if (!_importInto(font.get(), url, ofType, extension, error)) {
    font->enableUpdateInterface();
    return nullptr;
  }

  VQImportTidy::tidyVezozu(*font);
  font->enableUpdateInterface();
  // The font opens all the same; the document shows the warning.
  if (error) VQImportTidy::checkVerticalMetrics(*font, error);
  return font;
}

bool MorvaneFileFormatOTF::_importInto(VQFont* font, const QUrl& url, const QString& typeName,
                                       const QString& extension, platform::Error* error) {
  QUrl fileURL = url;
  QString type = typeName;
  QString ext = extension;
  if (type == QLatin1String(kSuitcaseType)) {
    if (be32(resourceForkOf(localPath(url)), 0) == 256) {
      const QUrl unpacked = getFontFromResourceFork(url);
      if (!unpacked.isEmpty()) {
        fileURL = unpacked;
        ext = QFileInfo(localPath(unpacked)).suffix().toLower();
        if (ext == QLatin1String("ttf")) type = QStringLiteral("public.truetype-ttf-font");
      }
    }
  }

  // The font object is shared with the importer for the length of the import only.
  std::shared_ptr<VQFont> shared(font, [](VQFont*) {});
  std::unique_ptr<VQFontImporter> importer;
  if (ext == QLatin1String("otf") || ext == QLatin1String("ttf") || ext == QLatin1String("ttc")) {
    auto otf = std::make_unique<VQOtfImporter>(shared, fileURL);
    if (ext == QLatin1String("ttc")) {
      const QStringList names = otf->readFontNames(error);
      if (!names.isEmpty()) {
        VQSelectFontViewController chooser;
        VQDialogController dialog(chooser.view());
        dialog.setTitle(QObject::tr("Import TrueType Collection"));
        chooser.fontListController().setContent(names);
        const int answer = dialog.runDialog();
        if (answer != 1) return false;
        const int position = chooser.fontListController().selectionIndex();
        otf->setFontIndex(otf->faceIndexAtListPosition(position));
      }
    }
    importer = std::move(otf);
  } else if (ext == QLatin1String("pfb") || ext == QLatin1String("pfa") || type == QLatin1String(kLWFNType) ||
             type == QLatin1String(kSuitcaseType)) {
    // The Type 1 importers are not built yet: say so rather than open an empty font.
    if (error) *error = notSupported(localPath(url));
    return false;
  }
  if (!importer) return false;
  return importer->readInfoError(error) && importer->readMetricsError(error) && importer->readGlyphDataError(error) &&
         importer->readPostReadError(error) && importer->readKerningError(error);
}

QUrl MorvaneFileFormatOTF::getFontFromResourceFork(const QUrl& url) {
  const QString path = localPath(url);
  const QByteArray data = firstSfntResource(resourceForkOf(path));
  if (data.isEmpty()) return {};
  QString extension;
  const uint32_t tag = be32(data, 0);
  if (tag == 0x4F54544F) extension = QStringLiteral("otf");
  else if (tag == 0x00010000) extension = QStringLiteral("ttf");
  else return {};
  // Only the suitcase's own file name goes into the temporary path.
  const QString target = pathForTemporaryFileWithPrefix(QStringLiteral("com.kestrova.morvane/") + QFileInfo(path).fileName());
  if (target.isEmpty()) return {};
  const QString file = target + u'.' + extension;
  QDir().mkpath(QFileInfo(file).absolutePath());
  if (!platform::FileUtils::writeFileAtomically(file, data)) return {};
  return QUrl::fromLocalFile(file);
}
