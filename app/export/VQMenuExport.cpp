// The application delegate's share of exporting: the export sheet, and the actions through which
// the menu and the file-format plug-ins reach it.
#include <QApplication>

#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/export/VQExportSheet.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Bundle.h"
#include "platform/DocumentController.h"

namespace {

// A font's parent is the document that holds it.
VQDocument* documentOfFont(VQFont* font) { return font ? static_cast<VQDocument*>(font->parent()) : nullptr; }

// The document whose window is active wins. If none matches, for instance because another window
// is in front or none is active, the first font document in the controller's order is taken. The
// result is null when there is no such document.
VQDocument* keyFontDocument() {
  auto* controller = platform::DocumentController::sharedDocumentController();
  if (!controller) return nullptr;
  QWidget* key = QApplication::activeWindow();
  VQDocument* fallback = nullptr;
  for (platform::Document* d : controller->documents()) {
    // Documents of other kinds give null here and are passed over.
    auto* document = dynamic_cast<VQDocument*>(d);
    if (!document) continue;
    if (key && document->windowForSheet() == key) return document;
    if (!fallback) fallback = document;
  }
  return fallback;
}

}  // namespace

void VQMenu::installExportActions() {
  // The document window's export command, when the window itself does not take it.
  setAction("exportFont:", [this](const platform::ActionSender&) {
    // The document is looked up when the action fires, not when it is installed; without one the
    // action does nothing.
    if (VQDocument* document = keyFontDocument()) generateFont(document->sharedFont());
  });
  setAction("okExportWindow:", [this](const platform::ActionSender& s) { okExportWindow(s); });
  setAction("cancelDialog:", [this](const platform::ActionSender& s) { cancelDialog(s); });
  // Plug-ins store values that live until the application quits: (value, key).
  setAction("setTempData:forKey:", [this](const platform::ActionSender& s) {
    // The pointer form of any_cast gives null for a different type instead of throwing, so a
    // sender that is not exactly this pair is ignored.
    if (const auto* pair = std::any_cast<std::pair<QVariant, QString>>(&s)) setTempData(pair->first, pair->second);
  });
}

// Makes the sheet on first use and returns the same one afterwards, so the forwarding methods
// below share its window, tabs and cached formats.
VQExportSheet& VQMenu::exportSheet() {
  if (!exportSheet_) {
    VQExportSheet::Hooks hooks;
    // Captures this, so the menu must live as long as the hook can be called. The plug-in host is
    // read when the hook runs, not when the sheet is made.
    hooks.fileFormats = [this] {
      std::vector<VQExportSheet::FileFormat> out;
      for (const auto& instance : pluginHost_->makeFileFormatInstances()) {
        VQExportSheet::FileFormat format;
        format.instance = instance;
        // Without a bundle the information stays empty, and writesDocuments then refuses the
        // format a tab. The make member is left unset here, so the sheet falls back to creating
        // instances by class name.
        if (auto bundle = platform::Bundle::bundleForClass(instance->className())) format.info = bundle->infoDictionary();
        out.push_back(std::move(format));
      }
      return out;
    };
    hooks.documentFonts = [] {
      std::vector<std::shared_ptr<VQFont>> fonts;
      if (auto* controller = platform::DocumentController::sharedDocumentController())
        for (platform::Document* d : controller->documents())
          if (auto* document = dynamic_cast<VQDocument*>(d)) fonts.push_back(document->sharedFont());
      return fonts;
    };
    hooks.presentErrorOnDocument = [](VQFont* font, const platform::Error& error) {
      // A font without a parent document has no window for the error, so it goes to the
      // application instead.
      if (VQDocument* document = documentOfFont(font))
        document->presentErrorModalForWindow(error, document->windowForSheet());
      else if (auto* app = platform::Application::shared())
        app->presentError(error);
    };
    hooks.presentError = [](const platform::Error& error) {
      if (auto* app = platform::Application::shared()) app->presentError(error);
    };
    hooks.windowForFont = [](VQFont* font) -> QWidget* {
      VQDocument* document = documentOfFont(font);
      // On null the sheet keeps the parent it has, since generateFont changes it only for a real
      // window.
      return document ? document->windowForSheet() : nullptr;
    };
    exportSheet_ = std::make_shared<VQExportSheet>(std::move(hooks));
  }
  return *exportSheet_;
}

void VQMenu::generateFont(std::shared_ptr<VQFont> font) { exportSheet().generateFont(std::move(font)); }
void VQMenu::_doGenerateFont(std::shared_ptr<VQFont> font) { exportSheet()._doGenerateFont(std::move(font)); }
bool VQMenu::generateAllFontsError(platform::Error* error) { return exportSheet().generateAllFontsError(error); }
// Harmless before the dialog was ever opened: the sheet is created, finds no window and does
// nothing. The same holds for cancelDialog.
void VQMenu::okExportWindow(const platform::ActionSender&) { exportSheet().okExportWindow(); }
void VQMenu::cancelDialog(const platform::ActionSender&) { exportSheet().cancelDialog(); }
VQPrefsPanel* VQMenu::exportPrefsPanel() { return exportSheet().exportPrefsPanel(); }
