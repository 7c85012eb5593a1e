#pragma once
// The export sheet: one tab per file-format plug-in that can write, each holding the plug-in's
// settings view; confirming hands the font to a fresh instance of the shown tab's plug-in. Also
// the export of every open font with the plug-in whose tab was shown last.
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Error.h"

class MorvaneFileFormat;
#include <QDialog>
#include <QTabWidget>
class VQFont;
class VQPrefsPanel;

class VQExportSheet {
 public:
  static constexpr const char* kAutosaveName = "com.kestrova.de.exportTab";

  // A file-format instance with its bundle's information list and a way to make a fresh one.
  struct FileFormat {
    QVariantMap info;
    std::shared_ptr<MorvaneFileFormat> instance;
    std::function<std::shared_ptr<MorvaneFileFormat>()> make;
  };
  // The application's file-format instances, ascending by group id; may throw when they cannot
  // be made.
  using FileFormatSource = std::function<std::vector<FileFormat>()>;
  // The fonts of the open documents, in the document controller's order.
  using DocumentFontSource = std::function<std::vector<std::shared_ptr<VQFont>>()>;
  struct Hooks {
    FileFormatSource fileFormats;
    DocumentFontSource documentFonts;
    // Presents an error on the font's document (a sheet on its window).
    std::function<void(VQFont* font, const platform::Error& error)> presentErrorOnDocument;
    // Presents an error through the application.
    std::function<void(const platform::Error& error)> presentError;
    // The window the sheet attaches to.
    std::function<QWidget*(VQFont* font)> windowForFont;
  };

  explicit VQExportSheet(Hooks hooks);
  ~VQExportSheet();

  // Opens the sheet for the font.
  void generateFont(std::shared_ptr<VQFont> font);
  // Exports with the shown tab's plug-in.
  void _doGenerateFont(std::shared_ptr<VQFont> font);
  bool generateAllFontsError(platform::Error* error);
  void okExportWindow();
  void cancelDialog();
  VQPrefsPanel* exportPrefsPanel();

  QDialog* exportWindow() const { return exportWindow_; }
  QTabWidget* exportTabView() const { return exportTabView_; }
  const std::vector<std::shared_ptr<MorvaneFileFormat>>& activeFileFormatInstances() const { return active_; }

  // Whether a bundle with this information list gets an export tab.
  static bool writesDocuments(const QVariantMap& info);

 private:
  void makeWindow();
  void buildTabs();
  std::function<std::shared_ptr<MorvaneFileFormat>()> makerFor(const MorvaneFileFormat* instance) const;
  static void closeProgressWindow(MorvaneFileFormat* format);

  Hooks hooks_;
  QPointer<QDialog> exportWindow_;
  QPointer<QTabWidget> exportTabView_;
  std::vector<std::shared_ptr<MorvaneFileFormat>> active_;
  std::vector<std::function<std::shared_ptr<MorvaneFileFormat>()>> activeMakers_;
  std::unique_ptr<VQPrefsPanel> prefsPanel_;
  std::shared_ptr<VQFont> sheetFont_;
  std::vector<FileFormat> allFormats_;
  bool allFormatsMade_ = false;
};
