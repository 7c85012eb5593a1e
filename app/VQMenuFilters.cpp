// The Filter menu: one item per filter instance, each run on the selection of the front font
// document's active tab, and "Last Filter", which finds the filter that ran last by its title,
// also after a restart.
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <any>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/window/VQWindowController.h"
#include "core/plugin/MorvaneFilter.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/ExceptionText.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQMenu", text); }
const QString kRunAgainFilter = QStringLiteral("runAgainFilterIdentifier");

// Takes either a menu item pointer or a bare title. The pointer form of any_cast gives null on a
// type mismatch instead of throwing, so another kind of sender, or a null item, ends as an empty
// title.
QString senderTitle(const platform::ActionSender& sender) {
  if (const auto* item = std::any_cast<platform::MenuItem*>(&sender); item && *item) return (*item)->title();
  if (const auto* text = std::any_cast<QString>(&sender)) return *text;
  return {};
}

}  // namespace

void VQMenu::addFilterMenuItem(MorvaneFilter* filter) {
  if (!filter || !filterMenu_) return;
  // Built-in filters and the user's are set apart by one separator, before the first of the
  // user's that follows a built-in one.
  QString bundlePath;
  // The filter is traced to its bundle by class name, and the first bundle listing that class
  // wins. A filter found in no bundle keeps an empty path and counts as built-in below.
  for (const auto& bundle : pluginHost_->filterBundles()) {
    QStringList names = bundle->principalClassNames();
    names << bundle->principalClassName();
    if (names.contains(filter->className())) {
      bundlePath = bundle->bundlePath();
      break;
    }
  }
  const std::optional<QStringList>& custom = pluginHost_->customPluginBundles();
  const bool isCustom = custom && !bundlePath.isEmpty() && custom->contains(bundlePath);
  // Depends on the order of arrival: user filter A, built-in B, then user filters C and D give A,
  // B, separator, C, D. A comes too early for a separator, and D finds it already added.
  if (isCustom && builtInFilterSeen_ && !filterSeparatorAdded_) {
    filterMenu_->addSeparator();
    filterSeparatorAdded_ = true;
  }
  if (!isCustom) builtInFilterSeen_ = true;
  const QString key = filter->keyEquivalent();
  // The title is the only link back to the filter: executeFilter compares it with the filters'
  // titles, so changing the item's text alone would break the match.
  platform::MenuItem* item = filterMenu_->addItem(filter->title(), "runFilter:", key);
  if (!key.isEmpty()) item->setKeyEquivalentModifierMask(platform::CommandKeyMask);
}

// The identifier is the filter's title. The first match wins, and the returned pointer is still
// owned by the plug-in host.
MorvaneFilter* VQMenu::filterWithIdentifier(const QString& identifier) const {
  for (const auto& f : pluginHost_->filterInstances())
    if (f->title() == identifier) return f.get();
  return nullptr;
}

void VQMenu::executeFilter(const platform::ActionSender& sender) {
  const QString title = senderTitle(sender);
  for (const auto& f : pluginHost_->filterInstances()) {
    // The loop goes on after a match: filters sharing a title run in list order, and the last of
    // them stays remembered.
    if (f->title() != title) continue;
    runFilter(f.get());
    lastFilter_ = f.get();
    platform::UserDefaults::standard().setObject(f->title(), kRunAgainFilter);
  }
}

void VQMenu::runLastFilter(const platform::ActionSender&) {
  // After a restart lastFilter_ is null until this call looks up the stored title.
  validateLastFilterItem();
  if (lastFilter_) runFilter(lastFilter_);
}

void VQMenu::validateLastFilterItem() {
  // The stored title is read only while nothing is remembered. If no filter matches it,
  // lastFilter_ stays null and a later call tries again.
  if (!lastFilter_) {
    const QString identifier = platform::UserDefaults::standard().stringForKey(kRunAgainFilter);
    if (!identifier.isEmpty()) lastFilter_ = filterWithIdentifier(identifier);
  }
  if (!lastFilterMenuItem_) return;
  if (!lastFilter_) {
    lastFilterMenuItem_->setTitle(tr("Last Filter"));
    lastFilterMenuItem_->setEnabled(false);
  } else {
    lastFilterMenuItem_->setTitle(lastFilter_->title());
    lastFilterMenuItem_->setEnabled(true);
  }
}

// Returns true in every case, even after an exception; failures are shown to the user here, not
// reported to the caller.
bool VQMenu::runFilter(MorvaneFilter* filter) {
  if (!filter) return true;
  auto* app = VQApplication::sharedApplication();
  VQDocument* document = app ? app->currentFontDocument() : nullptr;
  auto present = [&](const platform::Error& error) {
    if (document) document->presentErrorModalForWindow(error, document->windowForSheet());
    else if (app) app->presentError(error);  // no document to show it on
  };
  try {
    // Each missing link (document, window, tab) yields null, and the filter still runs, with a
    // null controller and an empty layer list.
    auto* window = document ? dynamic_cast<VQWindowController*>(document->windowController()) : nullptr;
    auto* tab = window ? dynamic_cast<VQGlyphViewControllerProtocol*>(window->activeViewController()) : nullptr;
    filter->setController(tab);
    if (filter->respondsToSelector("setRerun:")) filter->setRerun(false);
    const QList<VQLayer*> layers = tab ? tab->selectedLayers() : QList<VQLayer*>();
    platform::Error error;
    bool ok;
    // The single-layer call needs both an active edit view and exactly one selected layer; zero or
    // two layers, or another kind of view, go through the list call.
    if (window && window->activeEditViewController() && layers.size() == 1) ok = filter->runFilterWithLayer(layers.front(), &error);
    else ok = filter->runFilterWithLayers(layers, &error);
    // A failed run that leaves the error null ends silently.
    if (!ok && !error.isNull()) present(error);
    // The window that ran the filter takes the keys again (Ctrl+Z undoes the run).
    if (QPointer<QWidget> w = window ? window->window() : nullptr) {
      w->activateWindow();
      // Activates once more when the event loop is reached again. With the window as context, the
      // call is dropped if the window is destroyed first.
      QTimer::singleShot(0, w, [w] {
        if (w) w->activateWindow();
      });
    }
  } catch (...) {
    present(platform::Error::withDescription(platform::kMorvaneDomain, 986, tr("Error with Filter: %1").arg(filter->title()),
                                             platform::exceptionText(std::current_exception())));
  }
  return true;
}
