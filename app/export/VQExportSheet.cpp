/*
 * Takes a font from the export dialog to a plug-in's writeFont. generateFont makes the window
 * once, fills the tabs while there are none, and opens the dialog; the buttons finish it with 1 or
 * 0, and a nonzero code leads to _doGenerateFont. That method uses the current tab's index for
 * both active_ and activeMakers_, so the two lists must stay in step with the tabs.
 * generateAllFontsError needs no window: it works from its own cached format list and a page
 * number in the user defaults.
 */
#include "app/export/VQExportSheet.h"
#include "platform/ExceptionText.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

#include "kit/VQPrefsPanel.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportSheet", text); }


// Looks in the bundle of the format's class, trying the file types in the order listed, so an svg
// wins over a png of the same name. The icon theme is the last resort; without a format or a name
// the icon is null.
QIcon bundleImage(const MorvaneFileFormat* format, const QString& name) {
  if (!format || name.isEmpty()) return {};
  if (auto bundle = platform::Bundle::bundleForClass(format->className()))
    for (const char* type : {"svg", "png", "tiff", "icns"}) {
      const QString path = bundle->pathForResource(name, QString::fromLatin1(type));
      if (!path.isEmpty()) return QIcon(path);
    }
  return QIcon::fromTheme(name);
}

}  // namespace

// A hook may be left empty, since the methods below test each one before calling it.
VQExportSheet::VQExportSheet(Hooks hooks) : hooks_(std::move(hooks)) {}

VQExportSheet::~VQExportSheet() {
  // The pointer is a QPointer: if a parent window has already destroyed the dialog it reads null
  // here, and nothing is deleted twice.
  if (exportWindow_) delete exportWindow_.data();
}

bool VQExportSheet::writesDocuments(const QVariantMap& info) {
  const QVariantList types = info.value(QStringLiteral("CFBundleDocumentTypes")).toList();
  if (types.isEmpty()) return false;
  // Only the first document type counts. A list with a Viewer first and an Editor second gives
  // false.
  const QString role = types.first().toMap().value(QStringLiteral("CFBundleTypeRole")).toString();
  return role == QLatin1String("Editor") || role == QLatin1String("Writer");
}

void VQExportSheet::makeWindow() {
  auto* window = new QDialog;
  window->setObjectName(QStringLiteral("exportWindow"));
  auto* layout = new QVBoxLayout(window);
  auto* tabs = new QTabWidget(window);
  tabs->setObjectName(QStringLiteral("exportTabView"));
  auto* buttons = new QDialogButtonBox(window);
  QPushButton* ok = buttons->addButton(tr("Next"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("okExportWindow"));
  QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancelDialog"));
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  // The window is the context object, so these connections, which capture this, end when the
  // window is deleted.
  QObject::connect(ok, &QPushButton::clicked, window, [this] { okExportWindow(); });
  QObject::connect(cancel, &QPushButton::clicked, window, [this] { cancelDialog(); });
  exportWindow_ = window;
  exportTabView_ = tabs;
}

std::function<std::shared_ptr<MorvaneFileFormat>()> VQExportSheet::makerFor(const MorvaneFileFormat* instance) const {
  // The name is copied into the closure, so the maker does not depend on the instance staying
  // alive.
  const QString name = instance->className();
  return [name]() { return platform::ClassRegistry::shared().createAs<MorvaneFileFormat>(name); };
}

void VQExportSheet::buildTabs() {
  active_.clear();
  activeMakers_.clear();
  std::vector<FileFormat> formats;
  try {
    if (hooks_.fileFormats) formats = hooks_.fileFormats();
  } catch (...) {
    // The list stays empty after a failure, so no tab is added. generateFont then finds a tab
    // count of 0 the next time and tries again.
    platform::log(QStringLiteral("Problem loading export plugin: %1 (%2)").arg(platform::exceptionText(std::current_exception()), QString()));
  }
  for (FileFormat& format : formats) {
    if (!format.instance || !writesDocuments(format.info)) continue;
    // The try block is inside the loop so that one failing plug-in is logged and skipped while the
    // others still get their tabs.
    try {
      auto* page = new QWidget;
      const QString identifier = format.instance->toolbarIconName();
      // This is the same string that the image provider further down compares its identifier with.
      page->setObjectName(identifier);
      auto* layout = new QVBoxLayout(page);
      layout->setContentsMargins(0, 0, 0, 0);  // the settings view fills the tab
      // The font is set before the view is asked for, so a plug-in can already use it when it
      // builds its settings.
      format.instance->setFont(sheetFont_);
      if (QWidget* view = format.instance->exportSettingsView()) {
        layout->addWidget(view);
      } else {
        // A plug-in without settings still gets a tab, because the tab is how it is chosen.
        auto* empty = new QWidget(page);
        empty->setFixedSize(100, 20);
        layout->addWidget(empty);
      }
      // The title is fetched before addTab runs, so an exception from it leaves neither a tab nor
      // a list entry. From here the three additions belong together: tab i, active_[i] and
      // activeMakers_[i] mean the same format.
      exportTabView_->addTab(page, format.instance->toolbarTitle());
      active_.push_back(format.instance);
      activeMakers_.push_back(format.make ? format.make : makerFor(format.instance.get()));
    } catch (...) {
      platform::log(QStringLiteral("Problem loading export plugin: %1 (%2)")
                        .arg(platform::exceptionText(std::current_exception()), format.instance->className()));
    }
  }
  // Two or more tabs are switched through the panel's toolbar. With one tab or none there is
  // nothing to switch, so just the tab bar is hidden.
  if (exportTabView_->count() > 1) {
    VQPrefsPanel* panel = exportPrefsPanel();
    panel->setAutosaveName(QString::fromLatin1(kAutosaveName));
    panel->setTabView(exportTabView_);
    // The provider gets its own copy of the list, which keeps the instances alive for as long as
    // the panel holds the closure.
    std::vector<std::shared_ptr<MorvaneFileFormat>> active = active_;
    panel->setImageProvider([active](const QString& identifier) {
      for (const auto& format : active)
        if (format->toolbarIconName() == identifier) return bundleImage(format.get(), identifier);
      return QIcon();
    });
    panel->mapTabsToToolbar();
  } else {
    exportTabView_->tabBar()->hide();
  }
}

void VQExportSheet::generateFont(std::shared_ptr<VQFont> font) {
  sheetFont_ = std::move(font);
  if (!exportWindow_) makeWindow();
  if (exportTabView_->count() == 0) {
    buildTabs();
  } else {
    // The tabs are kept between openings, so their instances must be told about the new font.
    for (const auto& format : active_) format->setFont(sheetFont_);
  }
  QWidget* parent = hooks_.windowForFont ? hooks_.windowForFont(sheetFont_.get()) : nullptr;
  if (parent && exportWindow_->parentWidget() != parent) exportWindow_->setParent(parent, Qt::Sheet | Qt::Dialog);
  // Each opening connects a new handler. Without dropping the old one, the second opening would
  // export twice, the first time with the earlier font.
  QObject::disconnect(exportWindow_, &QDialog::finished, nullptr, nullptr);
  std::shared_ptr<VQFont> target = sheetFont_;
  // The handler owns a reference to its font, so a later change of sheetFont_ cannot redirect this
  // export. The dialog is hidden before the export starts, and code 0, from Cancel, ends there.
  QObject::connect(exportWindow_, &QDialog::finished, exportWindow_, [this, target](int code) {
    exportWindow_->hide();
    if (code != 0) _doGenerateFont(target);
  });
  exportWindow_->open();
}

void VQExportSheet::okExportWindow() {
  // done() emits finished, whose handler runs at once, so the export has already taken place when
  // this call returns.
  if (exportWindow_) exportWindow_->done(1);
}

void VQExportSheet::cancelDialog() {
  if (exportWindow_) exportWindow_->done(0);
}

VQPrefsPanel* VQExportSheet::exportPrefsPanel() {
  if (!prefsPanel_) prefsPanel_ = std::make_unique<VQPrefsPanel>();
  return prefsPanel_.get();
}

void VQExportSheet::closeProgressWindow(MorvaneFileFormat* format) {
  if (!format) return;
  if (QWidget* progress = format->progressWindow()) {
    progress->hide();
    progress->close();
  }
}

void VQExportSheet::_doGenerateFont(std::shared_ptr<VQFont> font) {
  if (!exportTabView_) return;
  const int index = exportTabView_->currentIndex();
  // The index is -1 when there are no tabs, so it is tested for that before the cast to an
  // unsigned type.
  if (index < 0 || size_t(index) >= active_.size()) return;
  const std::shared_ptr<MorvaneFileFormat>& tabInstance = active_[size_t(index)];
  // Declared outside the try block so that the handler can close its progress window. It is still
  // null if the maker threw, which closeProgressWindow accepts.
  std::shared_ptr<MorvaneFileFormat> fresh;
  try {
    fresh = activeMakers_[size_t(index)]();
    if (!fresh) return;
    // The settings live in the tab's instance, whose view the user edited, so they are carried
    // over to the fresh one, provided the plug-in answers to this selector.
    if (tabInstance->respondsToSelector("exportOptions")) fresh->setExportOptions(tabInstance->exportOptions());
    fresh->setFont(font);
    platform::Error error;
    // A false result with a null error is not reported; the method just ends.
    if (!fresh->writeFont(font.get(), &error) && !error.isNull()) {
      closeProgressWindow(fresh.get());
      if (hooks_.presentErrorOnDocument) hooks_.presentErrorOnDocument(font.get(), error);
    }
  } catch (...) {
    const QString reason = platform::exceptionText(std::current_exception());
    platform::log(QStringLiteral("Something went wrong while exporting: %1").arg(reason));
    closeProgressWindow(fresh.get());
    if (hooks_.presentError)
      hooks_.presentError(platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneDomain), 100,
                                                           tr("Something went wrong while exporting: %1").arg(reason)));
  }
}

bool VQExportSheet::generateAllFontsError(platform::Error* error) {
  if (!allFormatsMade_) {
    try {
      allFormats_ = hooks_.fileFormats ? hooks_.fileFormats() : std::vector<FileFormat>{};
      // Set only after the list was made, so a call that failed with an exception is followed by a
      // new attempt next time.
      allFormatsMade_ = true;
    } catch (...) {
      return platform::setError(error, QString::fromLatin1(platform::kMorvaneDomain), 100,
                                tr("No Export Bundle found: %1").arg(platform::exceptionText(std::current_exception())));
    }
  }
  const qint64 position = platform::UserDefaults::standard().integerForKey(
      QString::fromLatin1(kAutosaveName) + QStringLiteral(".prefspanel.recentpage"));
  // With two formats the valid positions are 0 and 1; a stored 2 ends in this error before any
  // font is touched.
  if (position < 0 || size_t(position) >= allFormats_.size())
    return platform::setError(error, QString::fromLatin1(platform::kMorvaneDomain), 100,
                              tr("No Export Bundle found: %1").arg(tr("there is no file-format plug-in at this place")));
  const FileFormat& chosen = allFormats_[size_t(position)];
  auto make = chosen.make ? chosen.make : makerFor(chosen.instance.get());
  const std::vector<std::shared_ptr<VQFont>> fonts = hooks_.documentFonts ? hooks_.documentFonts()
                                                                          : std::vector<std::shared_ptr<VQFont>>{};
  for (const auto& font : fonts) {
    std::shared_ptr<MorvaneFileFormat> fresh;
    try {
      fresh = make();
      // A maker that yields nothing skips this font without an error, and the loop goes on.
      if (!fresh) continue;
      fresh->setFont(font);
      platform::Error e;
      if (!fresh->writeFont(font.get(), &e) && !e.isNull()) {
        closeProgressWindow(fresh.get());
        return platform::setError(error, e);  // the remaining documents are not exported
      }
    } catch (...) {
      const QString reason = platform::exceptionText(std::current_exception());
      platform::log(QStringLiteral("Something went wrong while exporting: %1").arg(reason));
      closeProgressWindow(fresh.get());
      // An exception also ends the run, but fonts written earlier in the loop stay exported.
      return platform::setError(error, QString::fromLatin1(platform::kMorvaneDomain), 100,
                                tr("Something went wrong while exporting: %1").arg(reason));
    }
  }
  // Also reached when there are no open fonts.
  return true;
}
