#pragma once
// The importer of classic Macintosh PostScript outline fonts (LWFN), whose outlines live in the
// file's resource fork, and of suitcases that hold no OpenType or TrueType font. "tx" reads the
// resources itself: it is given the file when the file's data fork is the resource file, or a
// copy of the fork found elsewhere (an AppleDouble companion, a MacBinary wrapper).
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "plugins/opentype/import/VQFontImporter.h"

class VQFontMaster;

class VQMacT1Importer : public VQFontImporter {
 public:
  VQMacT1Importer(std::shared_ptr<VQFont> font, const QUrl& url);
  ~VQMacT1Importer() override;

  bool readGlyphDataError(platform::Error* error) override;
  bool readPostReadError(platform::Error* error) override;

  // The "tx" program: the bundle's resource, else the installed tool. Tests point it elsewhere.
  QString txPath() const;
  void setTxPath(const QString& path) { txPath_ = path; }
  // The file "tx" reads for this font; empty, with *error filled, when there is none.
  QString outlineSource(platform::Error* error);

 private:
  bool failStep(platform::Error* error, const QString& reason) const;

  QStringList glyphOrder_;
  VQFontMaster* fontMaster_ = nullptr;
  QString txPath_;
  std::unique_ptr<QTemporaryDir> folder_;
};
