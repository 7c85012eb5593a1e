#pragma once
// The importer of PostScript Type 1 fonts, as PFA (text) or PFB (segments) files. The outlines
// and the font's dictionary values come from the outline dump of "tx"; vertical metrics and
// kerning from a metrics file of the same name beside the font: an AFM file when there is one,
// else a PFM file, whose kerning pairs name character codes of the font's own encoding.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

#include "plugins/opentype/import/VQOtfImporter.h"

class VQPfbImporter : public VQOtfImporter {
 public:
  VQPfbImporter(std::shared_ptr<VQFont> font, const QUrl& url);
  ~VQPfbImporter() override;

  bool readInfoError(platform::Error* error) override;
  bool readMetricsError(platform::Error* error) override;
  bool readGlyphDataError(platform::Error* error) override;
  // The post-read step is the OpenType importer's: without a table reader, Unicode values come
  // from the glyph names through the glyph catalogue.
  bool readKerningError(platform::Error* error) override;

  // Loads and reads a PFM file: false, with *error filled, when it is too short or of another
  // version.
  bool readPfm(const QString& path, platform::Error* error = nullptr);
  // The font's own encoding vector from its clear text into encoding(); always true. A font
  // file that cannot be read leaves it unset and says why in *error, as a warning.
  bool readEncodingError(platform::Error* error);

  const std::optional<QMap<int, QString>>& encoding() const { return encoding_; }
  int64_t dfPairKernTable() const { return dfPairKernTable_; }
  int64_t etmKernPairs() const { return etmKernPairs_; }

 private:
  bool failStep(platform::Error* error, const QString& description, const QString& reason) const;
  void readPfmKerning();

  int64_t dfPairKernTable_ = 0;
  int64_t etmKernPairs_ = 0;
  QByteArray pfmData_;
  bool hasPfm_ = false;
  int pfmCharSet_ = 0;
  QString afmString_;
  bool hasAfm_ = false;
  std::optional<QMap<int, QString>> encoding_;
};
