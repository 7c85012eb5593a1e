#pragma once
// Writes "features.fea" for one exported instance: the header table blocks first, then the
// section writers in their fixed order, stopping early when the instance exports no OpenType
// features or the export is cancelled.
#include "platform/Error.h"

#include <QIODevice>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <optional>
#include <QMap>
#include <QStringList>
#include <QVariantList>

class VQFont;
class VQFontMaster;
class VQInstance;
class VQCustomParameterList;

namespace morvane::features {

// What the sections of one feature file share with each other and with the export operation.
struct VQFeatureContext {
  // In and out: kerning lookups (and every later kerning and mark lookup) become extension
  // lookups once set; the kerning writer sets it for a large lookup or "Use Extension Kerning".
  bool useExtension = false;
  // In and out: bytes of the plain (not extension) lookups the generated sections wrote so far;
  // the compiler reaches all plain subtables of a table through 16-bit offsets.
  long plainLookupBytes = 0;
  // Out: a feature prefix defines its own GDEF table; the mark writer then writes none.
  bool hasCustomGDEF = false;
  // In: the export makes TrueType outlines.
  bool saveTTF = false;
  // In: the CID resource name of a CID-keyed font ("Adobe-Japan1-6"); empty for a name-keyed one.
  QString CIDRescoureName;
  // In: the file of the document holding the exported font (empty when never saved), and further
  // folders the user allows feature files to be included from.
  QString documentPath;
  QStringList allowedIncludeFolders;
  // In: the folder of the plug-in's resources (CID substitution files).
  QString resourcesFolder;
  // Out: the pairs of a kern table, each a list of left glyph name, right glyph name and value;
  // set only when `flatKerningPairsSet`.
  QVariantList flatKerningPairs;
  bool flatKerningPairsSet = false;
};

class VQFeatureFileWriter {
 public:
  // `font` is the interpolated one-master font of `instance`.
  VQFeatureFileWriter(VQFont* font, const VQInstance* instance);
  virtual ~VQFeatureFileWriter() = default;

  VQFeatureContext context;

  // Asked between sections; a cancelled run ends with success and a partial file.
  std::function<bool()> isCancelled;
  // OS/2 weight and width class numbers of the instance; the defaults use the standard names.
  std::function<long(const VQInstance*)> weightClassValue;
  std::function<int(const QString& widthClass)> widthClassValue;

  bool writeFeatureToPath(const QString& path, bool doHeader, platform::Error* error);

  // Sections. The header is written here; the others are written by the feature-code, kerning,
  // mark and metrics writers, which override these.
  virtual bool writeFeatureHeader(QIODevice& out, platform::Error* error);
  virtual bool writeNameTable(QIODevice& out, platform::Error* error);
  virtual bool writeFeatureCode(QIODevice& out, platform::Error* error);
  virtual bool writeFeatureKerning(QIODevice& out, platform::Error* error);
  virtual bool writeFeatureMarkAttachment(QIODevice& out, platform::Error* error);
  virtual bool writeOtherMetrics(QIODevice& out, platform::Error* error);

  // Lookup registration per script for the kerning and mark features: `lookups` maps a script tag
  // to the statements registered under it, `customScriptDict` a script tag to hand-written code.
  void writeRegisterLookupsWithScript(QIODevice& out, const QMap<QString, QStringList>& lookups,
                                      const QMap<QString, QString>* customScriptDict) const;
  // The hand-written code before and after the automatic part of a mark feature, split by script.
  // False when the feature's code holds neither automatic-code marker.
  bool customFeatureCodeAroundAutomatic(const QString& tag, QMap<QString, QString>* prefix,
                                        QMap<QString, QString>* suffix) const;
  // Hand-written code of the feature `tag` ("kern", "dist") by script; nothing when there is none.
  std::optional<QMap<QString, QString>> customFeaturePerScript(const QString& tag) const;
  static QMap<QString, QString> parseCustomFeatureCodePerScript(const QString& code);

  // First value found: each key in turn, for each key each object in turn.
  static QVariant customValueForKeys(std::initializer_list<const char*> keys,
                                     std::initializer_list<const VQCustomParameterList*> objects);

  static long defaultWeightClassValue(const QString& weightClass);
  static int defaultWidthClassValue(const QString& widthClass);

 protected:
  // The size feature from the instance's "Optical Size" value.
  bool writeOpticalSize(QIODevice& out);
  // The language system statements the font's prefixes declare, without comments.
  QString languageSystemCode() const;

  VQFont* font_;
  const VQInstance* instance_;
  const VQFontMaster* fontMaster_;
};

}  // namespace morvane::features
