#pragma once
// Principal class of the OpenType file-format bundle: the OpenType pane of the export sheet, the
// batch export of a font's instances, and the import entry for compiled font files.
#include <QUrl>
#include <memory>

#include "core/plugin/MorvaneFileFormat.h"

class MorvaneFileFormatOTF : public MorvaneFileFormat {
 public:
  MorvaneFileFormatOTF();
  ~MorvaneFileFormatOTF() override;

  bool respondsToSelector(std::string_view selector) const override;

  // Export.
  bool writeFont(VQFont* font, platform::Error* error) override;
  bool writeFont(VQFont* font, const QUrl& toURL, platform::Error* error) override;
  QWidget* progressWindow() override;
  QWidget* exportSettingsView() override;
  std::shared_ptr<VQFont> font() const override;
  void setFont(std::shared_ptr<VQFont> font) override;

  // Import.
  std::shared_ptr<VQFont> fontFromURL(const QUrl& url, const QString& ofType,
                                      platform::Error* error) override;
  // Runs the importer that fits the extension or type on a fresh font.
  bool _importInto(VQFont* font, const QUrl& url, const QString& typeName, const QString& extension,
                   platform::Error* error);
  // Writes the first 'sfnt' resource of a suitcase to a temporary file; an empty URL when none.
  QUrl getFontFromResourceFork(const QUrl& url);

  quint64 interfaceVersion() const override;
  QString title() const override;
  quint64 groupID() const override;
  QString toolbarTitle() const override;
  QString toolbarIconName() const override;

 private:
  std::shared_ptr<VQFont> font_;
};
