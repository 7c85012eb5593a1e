/*
 * Shows a document in a window and links the closing of the two. makeDocumentWindow() uses the
 * installed factory or falls back to a plain window that lists the font's vezozu. A user's close
 * goes through CloseGuard, which asks the document and then has it close itself. A close from the
 * program goes through VQDocumentWindow::close(), which the guard lets pass. The plain window also
 * carries view state from decoding to the next encoding.
 */
#include "app/document/VQDocumentWindow.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include "platform/Alert.h"

#include "app/VQWindow.h"
#include "app/document/VQDocument.h"
#include "core/model/VQFont.h"

VQDocumentWindow::~VQDocumentWindow() = default;

void VQDocumentWindow::showWindow() {
  if (platform::Window* w = window()) {
    w->show();
    w->raise();
    w->activateWindow();
  }
}

void VQDocumentWindow::close() {
  if (platform::Window* w = window()) {
    // The links are cut before w->close(), because the close event reaches CloseGuard during that
    // call and must find that the controller no longer holds this window; otherwise the document
    // would be asked. A second call finds no window and does nothing.
    setWindow(nullptr);
    w->setWindowController(nullptr);
    w->close();
    w->deleteLater();
  }
}

namespace {
// Closing the window closes the document, after asking about unsaved changes.
class CloseGuard : public QObject {
 public:
  CloseGuard(VQDocument* d, QObject* parent) : QObject(parent), doc_(d) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || !doc_) return false;
    // The document closing its own window.
    if (!doc_->windowController() || doc_->windowController()->window() != watched) return false;
    if (!doc_->shouldCloseAfterAsking()) {
      event->ignore();
      return true;
    }
    QPointer<VQDocument> doc = doc_;
    // Closing the document can take down the window whose event is still being delivered, so it
    // waits for the event loop. The QPointer covers a document deleted by then.
    QTimer::singleShot(0, [doc] {
      if (doc) doc->close();
    });
    return false;
  }

 private:
  QPointer<VQDocument> doc_;
};

VQDocumentWindowFactory& windowFactory() {
  static VQDocumentWindowFactory f;
  return f;
}
}  // namespace

// An empty factory brings back the plain window, and the returned one lets the caller restore the
// earlier state.
VQDocumentWindowFactory setDocumentWindowFactory(VQDocumentWindowFactory factory) {
  VQDocumentWindowFactory old = std::move(windowFactory());
  windowFactory() = std::move(factory);
  return old;
}

void installDocumentCloseGuard(VQDocument* document, platform::Window* window) {
  // The window is the filter's parent, so the guard is deleted together with it.
  if (window) window->installEventFilter(new CloseGuard(document, window));
}

std::unique_ptr<VQDocumentWindow> makeDocumentWindow(VQDocument* document) {
  if (windowFactory()) return windowFactory()(document);
  return std::make_unique<VQPlainDocumentWindow>(document);
}

VQPlainDocumentWindow::VQPlainDocumentWindow(VQDocument* document) : document_(document) {
  auto* w = new VQWindow;
  // close() calls deleteLater() itself, so Qt must not delete the window on closing as well.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  list_ = new QListWidget;
  w->setCentralWidget(list_);
  w->resize(700, 600);
  w->attachMainMenu();
  w->setWindowController(this);
  w->installEventFilter(new CloseGuard(document, w));
  QObject::connect(document, &platform::Document::editedChanged, w, [w](bool edited) { w->setWindowModified(edited); });
  QObject::connect(document, &platform::Document::fileURLChanged, w, [this] { fontDidChange(); });
  setWindow(w);
  fontDidChange();
}

VQPlainDocumentWindow::~VQPlainDocumentWindow() { close(); }

void VQPlainDocumentWindow::fontDidChange() {
  // Qt shows the modified mark set by setWindowModified() at the place of [*] in the title.
  if (platform::Window* w = window()) w->setWindowTitle(document_->displayName() + QStringLiteral("[*]"));
  if (!list_) return;
  list_->clear();
  for (const auto& g : document_->font()->vezozu())
    list_->addItem(g->unicode().isEmpty() ? g->name() : g->name() + QStringLiteral("  U+") + g->unicode());
}

void VQPlainDocumentWindow::restoreDisplayStrings(const QVariantList& strings) {
  for (const QVariant& v : strings) {
    const QString s = v.toString();
    // Empty strings are dropped, so they do not count in countOfTabItems().
    if (!s.isEmpty()) displayStrings_ << s;
  }
}

void VQPlainDocumentWindow::window_willEncodeRestorableState(platform::Window*, platform::KeyedArchiver& coder) {
  if (!editViews_.isEmpty()) coder.encodeObject(QVariant(editViews_), QStringLiteral("VQEditViews"));
  coder.encodeObject(QVariant(fontView_), QStringLiteral("VQFontView"));
  coder.encodeInt(selectedTab_, QStringLiteral("VQSelectedTab"));
  coder.encodeBool(showSidebar_, QStringLiteral("ShowSidebar"));
  if (viewMode_ != 0) coder.encodeInt(viewMode_, QStringLiteral("VQFontViewViewModeTabviewIndex"));
}

void VQPlainDocumentWindow::window_didDecodeRestorableState(platform::Window*, platform::KeyedUnarchiver& coder) {
  fontView_ = coder.decodeObjectForKey(QStringLiteral("VQFontView")).toByteArray();
  // The stored tab index is read only when edit views were stored with it; otherwise selectedTab_
  // keeps its value.
  if (coder.containsValueForKey(QStringLiteral("VQEditViews"))) {
    editViews_ = coder.decodeObjectForKey(QStringLiteral("VQEditViews")).toList();
    selectedTab_ = coder.decodeInt32ForKey(QStringLiteral("VQSelectedTab"));
  }
  showSidebar_ = coder.decodeBoolForKey(QStringLiteral("ShowSidebar"));
  viewMode_ = coder.decodeIntForKey(QStringLiteral("VQFontViewViewModeTabviewIndex"));
}
