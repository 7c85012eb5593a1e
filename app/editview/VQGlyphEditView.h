#pragma once
// The canvas of an edit tab: owns the edit text and its layout, keeps the caret and the selection
// in characters and in laid-out layers, knows the active layer, hands events to the current tool,
// draws the text with the tool and the reporters around it, and takes typed and composed text.
//
// Canvas coordinates are the editor's: y upwards, the origin at the top left corner of the
// laid-out text (the top right one for right-to-left text).
#include <QColor>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/editview/VQLayoutManager.h"
#include "app/editview/VQTextStorage.h"
#include "core/model/VQBadge.h"
#include "core/model/VQUndoManager.h"
#include "app/window/VQTabViewController.h"
#include "platform/Event.h"
#include "platform/Responder.h"

class VQEditViewController;
class VQMasterUndoManager;
class VQFrameView;
class MorvaneToolEvent;
class MorvaneToolDraw;

class VQGlyphEditView : public VQGlyphEditViewBase, public VQLayoutContainer {
  Q_OBJECT
 public:
  explicit VQGlyphEditView(QWidget* parent = nullptr);
  ~VQGlyphEditView() override;
  void awakeFromNib();

  VQEditViewControllerBase* controller() const override;
  VQEditViewController* tabController() const { return controller_; }
  void setController(VQEditViewController* c);
  VQTextStorage* textStorage() const override { return textStorage_.get(); }
  VQLayoutManager* layoutManager() const { return layoutManager_.get(); }
  const VQAttributedString& attributedString() const { return textStorage_->text(); }
  QString string() const { return QStringLiteral("String"); }

  // Tool hosting: the tool (or its event handler) is the canvas's next responder.
  platform::Object* delegate() const override { return delegate_; }
  void setDelegate(platform::Object* d) override;
  Responder* nextResponder() const override;
  bool acceptsFirstResponder() const { return true; }
  bool acceptsFirstMouse(const platform::Event&) const { return true; }
  void mouseDown(const platform::Event& e) override;
  void mouseMoved(const platform::Event& e) override;
  bool keyDown(const platform::Event& e) override;
  bool keyUp(const platform::Event& e) override;
  // Passes a mouse or key message along the chain after the canvas: the first responder that
  // takes it handles it. False when nobody did.
  bool passOn(const char* message, const platform::Event& e);

  // What the document window asks of an edit tab's canvas.
  void setTextWithLayerIds(const QString& text, const QStringList& layerIds) override;
  void setLayerIdForRange(const QString& layerId, qsizetype location, qsizetype length) override;
  qsizetype textLength() const override { return textStorage_->text().length(); }
  void setSelectedRange(qsizetype location, qsizetype length) override {
    setSelectedRange(VQRange{quint64(std::max<qsizetype>(0, location)), quint64(std::max<qsizetype>(0, length))});
  }
  std::pair<qsizetype, qsizetype> selectedRange() const override {
    return {qsizetype(selectedRange_.location), qsizetype(selectedRange_.length)};
  }
  void interpretKeyEvents(const std::vector<platform::Event>& events) override;

  // Active layer.
  VQLayer* activeLayer() const override { return activeLayer_; }
  void setActiveLayer(VQLayer* layer) override;
  std::uint64_t activeIndex() const override { return activeIndex_; }
  void setActiveIndex(quint64 i) override { activeIndex_ = i; }
  QPointF activePosition() const override { return activePosition_; }
  void setActivePosition(QPointF p) override { activePosition_ = p; }

  // Selection.
  VQRange selectedCharacterRange() const { return selectedRange_; }
  void setSelectedRange(VQRange r);
  VQRange selectedLayerRange() override;
  void setSelectedLayerRange(VQRange r);
  VQRange cachedLayerSelectionRange() { return selectedLayerRange(); }
  quint64 selectionAnchorLayerIndex() const { return selectionAnchorLayerIndex_; }
  void setSelectionAnchorLayerIndex(quint64 i) { selectionAnchorLayerIndex_ = i; }
  bool updatingSelectedLayerRange() const { return updatingSelectedLayerRange_; }
  void setUpdatingSelectedLayerRange(bool u) { updatingSelectedLayerRange_ = u; }

  // Layout.
  void reflow() override;
  // Runs f now, or once the text being changed has been laid out anew (scrolling to the caret
  // must see the new positions).
  void whenLaidOut(std::function<void()> f);
  qint64 maxWidth() const override { return qint64(maxWidth_); }
  void setMaxWidth(double w) { maxWidth_ = w; }
  void setContentSize(QSizeF s);
  VQLayer* cachedGlyphAtIndex(std::uint64_t i) const override;
  QPointF cachedPositionAtIndex(std::uint64_t i) const override;
  std::uint64_t cachedLayerCount() const override { return layoutManager_->cachedVezozu().size(); }
  std::uint64_t characterIndexForPoint(QPointF p) const override { return layoutManager_->characterIndexForPoint(p); }
  std::uint64_t layerIndexForPoint(QPointF p) const override { return layoutManager_->layerIndexForPoint(p); }
  QPointF getLocation(const platform::Event& e) const override;
  QPointF getActiveLocation(const platform::Event& e) const override;
  bool doKerning() const { return doKerning_; }
  void setDoKerning(bool k) { doKerning_ = k; }
  bool doSpacing() const { return doSpacing_; }
  void setDoSpacing(bool s) { doSpacing_ = s; }
  quint8 kerningMode() const { return kerningMode_; }
  void setKerningMode(quint8 m) { kerningMode_ = m; }
  const QVariantMap& currentAttributes() const { return currentAttributes_; }
  void setCurrentAttributes(const QVariantMap& a) { currentAttributes_ = a; }
  quint64 replaceOccurrencesOfString(const QString& t, const QString& r) { return textStorage_->replaceOccurrencesOfString(t, r); }
  qint8 checkVerticalWritingDirction(qint8 d) const;
  void redraw() override { update(); }
  // The cursor of the scroll view around the frame view.
  void setCursor(const QCursor& cursor) override;
  // The painter of the drawing pass under way (canvas coordinates), or null outside drawing.
  QPainter* currentPainter() const override;
  void scrollViewDidScroll();
  VQUndoManager* undoManager() override;
  void updateUndoManager(const VQUndoManager* sender);

  // Display string.
  QString displayStringSave(bool save) const override;
  QString displayString() const { return displayStringSave(true); }
  void setDisplayString(const QString& s) override;

  // Zoom, through the frame view.
  double scale() const override;
  void setScale(double s);
  void zoomViewToAbsoluteScale(double s) { setScale(s); }
  void zoomIn(const platform::ActionSender& sender = {});
  void zoomOut(const platform::ActionSender& sender = {});
  void zoomFitInWindow(const platform::ActionSender& sender = {});
  bool scrollRectToVisible(QRectF r);
  QPointF visibleOrigin() const override;
  void scrollToVisibleOrigin(QPointF origin) override;
  void zoomViewToRect(QRectF canvasRect) override;
  void zoomViewToFitRect(QRectF canvasRect) override;
  // A canvas point in the frame view's coordinates.
  QPointF framePointFromCanvas(QPointF c) const;
  bool validateScale(const QVariant& value, platform::Error* error) const;

  // Drawing.
  void viewWillDraw();
  using VQGlyphEditViewBase::drawRect;
  void drawRect(QRectF dirty);
  QTransform zoomTransformerForPosition(QPointF position, bool doOffset) const;
  void bezierPathToViewSpace(QPainterPath* path, QPointF atPoint, bool doOffset = true) const;
  QColor backgroundColor() const { return backgroundColor_; }
  QColor foregroundColor() const { return foregroundColor_; }
  QColor foregroundStrokeColor() const { return foregroundStrokeColor_; }
  QColor backgroundStrokeColor() const;
  QColor otherLayersStrokeColor() const;
  bool drawDark() const override { return drawDark_; }
  void setDrawDark(bool d) { drawDark_ = d; }
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawLayer(VQLayer* layer, QPointF atPoint, const QVariantMap& attributes, bool filled);
  void drawLayerOutlines(VQLayer* layer, QPointF aPoint, const QColor& color, bool fill);
  // The layer's background image, or for a colour-bitmap glyph the bitmap of its largest strike.
  void drawLayerImage(VQLayer* layer, QPointF atPoint);
  // Badges and text labels for tools, in view space (the core draws them; a nil badge or an
  // empty text draws nothing and answers the zero rectangle).
  void drawBadge(const VQBadge* badge, QPointF atPoint) { drawBadge(badge, atPoint, 4); }
  void drawBadge(const VQBadge* badge, QPointF atPoint, quint8 alignment) {
    drawBadge(badge, atPoint, alignment, VQOpenVisibleRect);
  }
  QRectF drawBadge(const VQBadge* badge, QPointF atPoint, quint8 alignment, const QRectF& visibleInRect);
  QRectF drawText(const QString* text, QPointF atPoint, const QColor& color);
  QRectF drawText(const QString* text, QPointF atPoint, const QColor& color, quint8 alignment);
  QRectF drawText(const QString* text, QPointF atPoint, const QColor& color, quint8 alignment, const QRectF& visibleInRect);
  // Without a colour (the names keep them apart from the colour forms).
  QRectF drawText_atPoint_alignment(const QString* text, QPointF atPoint, quint8 alignment);
  QRectF drawText_atPoint_alignment(const QString* text, QPointF atPoint, quint8 alignment, const QRectF& visibleInRect);
  // Canvas coordinates of a widget pixel, and the other way round.
  QPointF canvasPointFromWidget(QPointF w) const { return {w.x() - origin_.x(), origin_.y() - w.y()}; }
  QPointF widgetPointFromCanvas(QPointF c) const { return {c.x() + origin_.x(), origin_.y() - c.y()}; }

  // Text editing and input.
  void insertText(const std::variant<QString, VQAttributedString>& text);
  void insertText(const std::variant<QString, VQAttributedString>& text, VQRange replacementRange);
  void setMarkedText(const std::variant<QString, VQAttributedString>& text, VQRange selected, VQRange replacement);
  void setMarkedText(const std::variant<QString, VQAttributedString>& text, VQRange selected);
  void unmarkText();
  bool hasMarkedText() const { return markedText_ && !markedText_->isEmpty(); }
  VQRange markedRange() const;
  const std::optional<VQAttributedString>& markedText() const { return markedText_; }
  VQRange markedTextSelectionRange() const { return markedTextSelectionRange_; }
  VQAttributedString attributedSubstringFromRange(VQRange r) const;
  VQAttributedString attributedSubstringForProposedRange(VQRange r, VQRange* actual) const;
  QRectF firstRectForCharacterRange(VQRange r) const { return layoutManager_->firstRectForCharacterRange(r); }
  double fractionOfDistanceThroughGlyphForPoint(QPointF) const { return 0.5; }
  VQAttributedString displayText() const;
  std::optional<QVariantMap> attributesNearCaret() const;
  void replaceCharactersInRange(VQRange r, const VQTextStorage::Replacement& s);
  void insertLayersWithVezozu(const QList<VQGlyph*>& vezozu);
  void replaceActiveLayersWithVezozu(const QList<VQGlyph*>& vezozu);
  void setSelectedLayerId(const QString& id);
  QString selectedLayerId() const;
  uint charAtIndex(quint64 i) const;
  void showPreviousGlyph(const platform::ActionSender& = {}) { switchToNextGlyph(-1); }
  void showNextGlyph(const platform::ActionSender& = {}) { switchToNextGlyph(+1); }
  void scrollToBeginningOfDocument(const platform::ActionSender& = {}) { switchToNextGlyph(-1); }
  void scrollToEndOfDocument(const platform::ActionSender& = {}) { switchToNextGlyph(+1); }
  // Steps through the font tab's glyph list as it is filtered and sorted: previous beeps at the
  // first glyph or when the glyph is not listed; next does nothing at the end.
  void moveToBeginningOfDocumentAndModifySelection(const platform::ActionSender& = {}) { switchToListGlyph(-1); }
  void moveToEndOfDocumentAndModifySelection(const platform::ActionSender& = {}) { switchToListGlyph(+1); }
  void switchToListGlyph(int step);
  // The font tab's shown vezozu: the window's glyph list controller when it is a font tab, else
  // the window's first tab.
  QList<VQGlyph*> fontTabVezozu() const;
  void checkAllVezozu();
  // Turns a key event into the commands of the standard key bindings (moveLeft:, deleteBackward:,
  // insertNewline:...) and typed text, and performs them on the canvas.
  void interpretKeyEvent(const platform::Event& e);
  void moveBy(int step, bool extend);
  void deleteBy(int step);
  // Services (no Linux counterpart): kept as entry points, they answer that nothing was done.
  bool writeSelectionToPasteboard() const { return false; }
  bool readSelectionFromPasteboard() { return false; }
  // Seams of the later commands (format bar, inspector).
  void updateInspector() {}
  void updateInspectorPosition() {}

  // Restorable state.
  void encodeRestorableState(QVariantMap& coder) const;
  void restoreState(const QVariantMap& coder);

  // VQLayoutContainer.
  VQLayoutController* layoutController() const override;
  std::optional<bool> doKerningAnswer() const override { return doKerning_; }
  QRectF visibleRect() const override;
  VQWindowControllerProtocol* windowController() const override;
  VQGlyphViewControllerProtocol* glyphViewController() const override;

 Q_SIGNALS:
  void selectedRangeChanged(VQRange oldRange, VQRange newRange);
  void textChanged();
  void hasMarkedTextChanged();
  void activeLayerChanged();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery q) const override;

 private:
  void reflowReaction(bool textChange);
  void switchToNextGlyph(int step);
  void observeActiveLayer(VQLayer* l);
  void loadColours();
  bool textToolIsDrawTool(bool exactClass) const;

  std::unique_ptr<VQTextStorage> textStorage_;
  std::unique_ptr<VQLayoutManager> layoutManager_;
  VQEditViewController* controller_ = nullptr;
  platform::Object* delegate_ = nullptr;
  VQGlyph* activeGlyph_ = nullptr;
  std::weak_ptr<void> activeGlyphLife_;
  std::weak_ptr<void> activeLayerLife_;
  std::vector<std::function<void()>> afterLayout_;
  VQLayer* activeLayer_ = nullptr;
  int activeLayerObserver_ = 0;
  quint64 activeIndex_ = VQNotFound;
  // The scale of the last layout: a layout at another scale (a zoom) keeps nothing in place.
  double layoutScale_ = 0;
  QPointF activePosition_;
  quint64 selectionAnchorLayerIndex_ = VQNotFound;
  VQRange selectedRange_{0, 0};
  VQRange selectedLayerRange_{VQNotFound, 0};
  bool updatingSelectedLayerRange_ = false;
  qint64 reflowRecursionCounter_ = 0;
  bool doKerning_ = true, doSpacing_ = true;
  quint8 kerningMode_ = 1;
  double maxWidth_ = 8500;
  int handleSize_ = 1;
  bool fillPreview_ = true;
  bool isDarkMode_ = false, drawDark_ = false;
  QColor backgroundColor_, backgroundDefaultColor_, foregroundColor_{Qt::black}, foregroundStrokeColor_{Qt::black};
  QColor backgroundStrokeColor_, otherLayersStrokeColor_;
  QVariantMap currentAttributes_;
  std::optional<VQAttributedString> markedText_;
  VQRange markedTextSelectionRange_{0, 0};
  std::shared_ptr<VQMasterUndoManager> activeUndoManager_;
  QPointF origin_;  // widget pixel of the canvas origin
  int textObserver_ = 0;
  // While an edit is under way, layouts asked for are gathered into one at its end.
  int batchDepth_ = 0;
  bool pendingReflow_ = false;
  struct Batch;
  // Code point to the id of the glyph last seen for it, so a glyph that moved to another code
  // point is followed.
  QHash<uint, QString> seenGlyphIds_;
};

Q_DECLARE_METATYPE(VQRange)
