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

class VQFont;
class VQFontMaster;
class VQInstance;
class VQCustomParameterList;

namespace morvane::features {

class VQFeatureFileWriter {
 public:
  // `font` is the interpolated one-master font of `instance`.
  VQFeatureFileWriter(VQFont* font, const VQInstance* instance);
  virtual ~VQFeatureFileWriter() = default;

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

  // First value found: each key in turn, for each key each object in turn.
  static QVariant customValueForKeys(std::initializer_list<const char*> keys,
                                     std::initializer_list<const VQCustomParameterList*> objects);

  static long defaultWeightClassValue(const QString& weightClass);
  static int defaultWidthClassValue(const QString& widthClass);

 protected:
  VQFont* font_;
  const VQInstance* instance_;
  const VQFontMaster* fontMaster_;
};

}  // namespace morvane::features
