#pragma once
// The document window's toolbar items: Font Info, icon or list mode of the font tab, the master
// selector ("Layers"), the tool selector, an adaptive space and the sidebar toggle.
#include <QPointer>
#include <QStringList>

#include "platform/Toolbar.h"

class VQWindowController;

class VQWindowToolbar : public platform::ToolbarDelegate {
 public:
  static const QString kFontInfo, kTools, kShowSidebar, kLayerSelect, kListMode, kAdaptiveSpace;

  explicit VQWindowToolbar(VQWindowController* controller);
  ~VQWindowToolbar() override;
  platform::Toolbar* toolbar() const { return toolbar_; }

  std::unique_ptr<platform::ToolbarItem> toolbar_itemForItemIdentifier(platform::Toolbar* toolbar, const QString& identifier,
                                                                       bool willBeInserted) override;
  QStringList toolbarDefaultItemIdentifiers(platform::Toolbar* toolbar) override;
  QStringList toolbarAllowedItemIdentifiers(platform::Toolbar* toolbar) override;
  bool validateToolbarItem(platform::ToolbarItem& item) override;
  bool toolbarShouldReload(platform::Toolbar* toolbar) override;

 private:
  VQWindowController* controller_;
  QPointer<platform::Toolbar> toolbar_;
  size_t toolsShown_ = 0;
  size_t mastersShown_ = 0;
};
