// The import entry of the OpenType plug-in: a compiled font file becomes a new font, read by the
// importer that fits its extension or type.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "core/VQFunctions.h"
#include "core/model/VQModel.h"
#include "core/ui/VQDialogController.h"
#include "platform/FileUtils.h"
#include "platform/ResourceFork.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/import/VQImportTidy.h"
#include "plugins/opentype/import/VQMacT1Importer.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/VQPfbImporter.h"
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
  // The font of a suitcase is read from a copy in a folder of this import alone (mode 0700), removed
  // with everything in it when the import ends.
  std::unique_ptr<QTemporaryDir> unpackFolder;
  if (type == QLatin1String(kSuitcaseType)) {
    // The fork as the platform reader finds it: in the data fork, an AppleDouble companion or a
    // MacBinary wrapper.
    const auto fork = platform::ResourceFork::forFile(localPath(url));
    if (fork && be32(fork->data(), 0) == 256) {
      unpackFolder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("morvane-suitcase-XXXXXX")));
      const QUrl unpacked = unpackFolder->isValid() ? getFontFromResourceFork(url, unpackFolder->path()) : QUrl();
      if (!unpacked.isEmpty()) {
        // Images of colour tables belong beside the suitcase, not in the folder that goes away.
        if (font->tempData().value(QStringLiteral("DefaultImagePath")).toString().size() < 5)
          font->tempData().insert(QStringLiteral("DefaultImagePath"),
                                  QFileInfo(localPath(url)).absoluteDir().filePath(QStringLiteral("Images")));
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
  } else if (ext == QLatin1String("pfb") || ext == QLatin1String("pfa")) {
    importer = std::make_unique<VQPfbImporter>(shared, fileURL);
  } else if (type == QLatin1String(kLWFNType) || type == QLatin1String(kSuitcaseType)) {
    importer = std::make_unique<VQMacT1Importer>(shared, fileURL);
  }
  if (!importer) return false;
  const bool read = importer->readInfoError(error) && importer->readMetricsError(error) &&
                    importer->readGlyphDataError(error) && importer->readPostReadError(error) &&
                    importer->readKerningError(error);
  importer.reset();  // lets go of the unpacked file before its folder is removed
  return read;
}

QUrl MorvaneFileFormatOTF::getFontFromResourceFork(const QUrl& url, const QString& folder) {
  const QString path = localPath(url);
  const auto fork = platform::ResourceFork::forFile(path);
  if (!fork) return {};
  const uint32_t sfnt = platform::ResourceFork::typeCode("sfnt");
  const QList<int16_t> ids = fork->resourceIDs(sfnt);
  if (ids.isEmpty()) return {};
  // The lowest number in use: the font a suitcase lists first.
  const QByteArray data = fork->resourceData(sfnt, *std::min_element(ids.begin(), ids.end()));
  if (data.isEmpty()) return {};
  QString extension;
  const uint32_t tag = be32(data, 0);
  if (tag == 0x4F54544F) extension = QStringLiteral("otf");
  else if (tag == 0x00010000) extension = QStringLiteral("ttf");
  else return {};
  // The folder is the import's own: the suitcase's file name (made safe) names the copy in it.
  if (folder.isEmpty()) return {};
  QString name = QFileInfo(path).fileName();
  name.replace(u'/', u'_');
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(u'_');
  const QString file = QDir(folder).filePath(name.left(200) + u'.' + extension);
  if (!platform::FileUtils::writeFileAtomically(file, data)) return {};
  return QUrl::fromLocalFile(file);
}
