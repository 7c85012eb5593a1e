#pragma once
// The tabs of the document window, as the window reaches them: the font tab and the edit tabs are
// made by class name ("VQFontViewController", "VQEditViewController") and seen only through these
// abstract classes. Each is a view controller whose represented object is the document's font; its
// view is a VQContentView, which links the controller into the responder chain.
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Event.h"
#include "platform/KeyedArchiver.h"
#include "platform/View.h"
#include "platform/Window.h"

class VQEditViewControllerBase;
class VQUndoManager;
class VQWindowController;

class VQTabViewController : public platform::ViewController, public VQGlyphViewControllerProtocol {
 public:
  ~VQTabViewController() override;
  std::shared_ptr<VQFont> representedObject() const override { return font_; }
  // Null detaches the tab from its font (closing).
  virtual void setRepresentedObject(std::shared_ptr<VQFont> font) { font_ = std::move(font); }
  VQWindowController* windowController() const { return windowController_; }
  void setWindowController(VQWindowController* w) { windowController_ = w; }

  // The tab's own restorable state under its own keys.
  virtual void encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const = 0;
  virtual void restoreStateWithCoder(platform::KeyedUnarchiver& coder) = 0;
  // Sent when another tab takes the selection.
  virtual void didUnselect() {}
  bool respondsToSelector(std::string_view selector) const override;

 private:
  std::shared_ptr<VQFont> font_;
  VQWindowController* windowController_ = nullptr;
};

// The font tab: always tab 0.
class VQFontViewControllerBase : public VQTabViewController {
 public:
  ~VQFontViewControllerBase() override;
  // 0 the glyph grid, 1 the list.
  virtual int listViewMode() const = 0;
  virtual void setListViewMode(int mode) = 0;
  // The font tab's glyph array controller, when it has one.
  virtual QObject* vezozuArrayController() const { return nullptr; }
  // The vezozu as the font tab lists them now (filtered and sorted); edit tabs step through them.
  virtual QList<VQGlyph*> arrangedVezozu() const { return {}; }
};

// The canvas of an edit tab. What tools ask of a canvas has neutral answers here; the edit view's
// canvas gives the real ones.
class VQGlyphEditViewBase : public platform::View, public VQGlyphEditViewProtocol {
 public:
  using platform::View::View;
  ~VQGlyphEditViewBase() override;
  VQLayer* activeLayer() const override { return nullptr; }
  void setActiveLayer(VQLayer* layer) override { (void)layer; }
  QPointF activePosition() const override { return QPointF(); }
  std::uint64_t activeIndex() const override { return 0; }
  double scale() const override { return 1; }
  QPointF getLocation(const platform::Event& event) const override;
  QPointF getActiveLocation(const platform::Event& event) const override { return getLocation(event); }
  std::uint64_t cachedLayerCount() const override { return 0; }
  VQLayer* cachedGlyphAtIndex(std::uint64_t index) const override { (void)index; return nullptr; }
  QPointF cachedPositionAtIndex(std::uint64_t index) const override { (void)index; return QPointF(); }
  std::uint64_t layerIndexForPoint(QPointF point) const override { (void)point; return std::uint64_t(-1); }
  std::uint64_t characterIndexForPoint(QPointF point) const override { (void)point; return std::uint64_t(-1); }
  void redraw() override { setNeedsDisplay(); }
  void setCursor(const QCursor& cursor) override;
  QPainter* currentPainter() const override { return nullptr; }
  VQUndoManager* undoManager() override { return nullptr; }
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override {
    (void)layer, (void)atPoint, (void)asActive, (void)attributes;
  }
  // The tool (or its event handler) that sees the canvas's events first; it sits in the responder
  // chain between the canvas and its superview when it is a responder.
  virtual void setDelegate(platform::Object* delegate) = 0;
  virtual platform::Object* delegate() const = 0;
  virtual VQEditViewControllerBase* controller() const = 0;
  // The edit text as a display string; save YES is the form stored with the font.
  virtual QString displayStringSave(bool save) const = 0;
  virtual void setDisplayString(const QString& string) = 0;
  // Replaces the edit text by characters each pinned to a layer ("VQLayerIdAttrib"); an empty id
  // leaves its character unpinned.
  virtual void setTextWithLayerIds(const QString& text, const QStringList& layerIds) = 0;
  // Pins a range of the edit text to a layer, announcing the change of the text storage's "text".
  virtual void setLayerIdForRange(const QString& layerId, qsizetype location, qsizetype length) = 0;
  virtual qsizetype textLength() const = 0;
  virtual void reflow() = 0;
  virtual void setSelectedRange(qsizetype location, qsizetype length) = 0;
  virtual std::pair<qsizetype, qsizetype> selectedRange() const = 0;
  // The canvas's own key handling of keys nobody else took.
  virtual void interpretKeyEvents(const std::vector<platform::Event>& events) = 0;
};

// An edit tab.
class VQEditViewControllerBase : public VQTabViewController {
 public:
  ~VQEditViewControllerBase() override;
  VQGlyphEditViewBase* graphicView() const override = 0;
  virtual void setWritingDirection(qint8 direction) = 0;
  virtual void setFrameSize_previewHeight_previewVisible(QSizeF size, double previewHeight, bool previewVisible) = 0;
  // Centres the canvas; the window schedules it after opening a tab.
  virtual void initialZoom() = 0;
  virtual VQUndoManager* activeMasterUndoManager() const { return nullptr; }
  // A coalesced refresh of the format bar.
  virtual void updateFormatBar() {}
};

// Class names the window creates its tabs by; the stand-ins answer until the real tabs register.
inline constexpr const char* kFontViewControllerClass = "VQFontViewController";
inline constexpr const char* kEditViewControllerClass = "VQEditViewController";
std::shared_ptr<VQFontViewControllerBase> makeFontViewController();
std::shared_ptr<VQEditViewControllerBase> makeEditViewController();
