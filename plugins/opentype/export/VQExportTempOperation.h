#pragma once
// A quick, throw-away CFF font of a whole font: its glyph set, order, names, menu names and feature
// code, with every glyph empty and zero wide, no hints, kerning, mark attachment, metrics features,
// reordering or table rewriting. Registered by name ("VQExportTempOperation").
#include "plugins/opentype/export/VQExportInstanceOperation.h"

#include <QSet>
#include <optional>

namespace morvane::features {
class VQFeatureFileWriter;
}

class VQExportTempOperation : public VQExportInstanceOperation {
 public:
  VQExportTempOperation();
  explicit VQExportTempOperation(std::shared_ptr<VQFont> font);
  ~VQExportTempOperation() override;

  void initTempWithFont(std::shared_ptr<VQFont> font) override;
  QString tempFolder() const override;
  QString destFileName() const;
  // Family name and "-temp", without blanks.
  static QString fontName(const VQFont& font);
  static QString preferredSubfamilyName() { return QStringLiteral("temp"); }
  // The Type 1 header of the temporary font; `now` is the time in seconds since 1970.
  QByteArray header(qint64 now) const;

  QString fontMenuNameDB() const override;
  bool postProcessFont(platform::Error* error) override;

 protected:
  bool reorderGlyphs(platform::Error* error) override;
  bool preprocessOutlinesError(platform::Error* error) override;
  bool writeGOADBToPath(const QString& path, platform::Error* error) override;
  bool writeRawFontFileToPath(const QString& path, platform::Error* error) override;
  std::unique_ptr<morvane::features::VQFeatureFileWriter> makeFeatureWriter() const override;

 private:
  // Chooses the vezozu of a font too big for a name-keyed font (see the source); none chosen
  // means all.
  bool chooseVezozu(const QString& folder, platform::Error* error);
  bool keeps(const QString& name) const { return !kept_ || kept_->contains(name); }

  std::unique_ptr<VQInstance> ownInstance_;
  std::optional<QSet<QString>> kept_;
};
