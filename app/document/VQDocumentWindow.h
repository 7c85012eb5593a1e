#pragma once
// What the font document needs of its window controller. The full document window (tabs, font
// view, edit views) implements this; until it exists, VQPlainDocumentWindow shows the font's
// name and its vezozu and keeps the display state it was given so that saving loses none of it.
#include <QList>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/KeyedArchiver.h"
#include "platform/Window.h"

class QListWidget;
class VQDocument;
class VQLayer;

class VQDocumentWindow : public platform::WindowController {
 public:
  ~VQDocumentWindow() override;
  // One display string per edit tab, in tab order.
  virtual QStringList displayStrings() const = 0;
  // Opens one edit tab per string (entries that are not strings are turned into strings).
  virtual void restoreDisplayStrings(const QVariantList& strings) = 0;
  // Writes the window's state into the archiver / restores it from the unarchiver.
  virtual void window_willEncodeRestorableState(platform::Window* window, platform::KeyedArchiver& coder) = 0;
  virtual void window_didDecodeRestorableState(platform::Window* window, platform::KeyedUnarchiver& coder) = 0;
  // The tab bar's countOfTabItems.
  virtual int countOfTabItems() const = 0;
  virtual QList<VQLayer*> allLayers() const { return {}; }
  virtual QList<VQLayer*> selectedLayers() const { return {}; }
  virtual quint64 masterIndex() const { return 0; }
  // 1 masters, 2 instances.
  virtual void showFontInfoWindowWithTabSelected(int tab) { (void)tab; }
  // The font changed (read again): show the new one.
  virtual void fontDidChange() {}
  virtual void showWindow();
  virtual void close();
};

// Makes the window controller of a document; the document window replaces the default.
using VQDocumentWindowFactory = std::function<std::unique_ptr<VQDocumentWindow>(VQDocument* document)>;
VQDocumentWindowFactory setDocumentWindowFactory(VQDocumentWindowFactory factory);
std::unique_ptr<VQDocumentWindow> makeDocumentWindow(VQDocument* document);
// Closing the window closes the document, after asking about unsaved changes.
void installDocumentCloseGuard(VQDocument* document, platform::Window* window);

class VQPlainDocumentWindow : public VQDocumentWindow {
 public:
  explicit VQPlainDocumentWindow(VQDocument* document);
  ~VQPlainDocumentWindow() override;
  QStringList displayStrings() const override { return displayStrings_; }
  void restoreDisplayStrings(const QVariantList& strings) override;
  void window_willEncodeRestorableState(platform::Window* window, platform::KeyedArchiver& coder) override;
  void window_didDecodeRestorableState(platform::Window* window, platform::KeyedUnarchiver& coder) override;
  int countOfTabItems() const override { return 1 + int(displayStrings_.size()); }
  void fontDidChange() override;
  QListWidget* list() const { return list_; }

 private:
  VQDocument* document_;
  QListWidget* list_ = nullptr;
  QStringList displayStrings_;
  // The state read from the file, written back unchanged.
  QVariantList editViews_;
  QByteArray fontView_;
  qint64 selectedTab_ = 0;
  bool showSidebar_ = false;
  qint64 viewMode_ = 0;
};
