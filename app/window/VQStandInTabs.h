/*
 * Fills in the abstract tab and canvas classes so that the window can drive them without knowing
 * which kind it has. The font controller answers questions about layers from its list, the edit
 * controller from the text, layer ids and selection held by its canvas. Widgets appear with
 * loadView; until then the view pointers are null. The counters and recorded key events change
 * nothing on screen and can be read back through their getters.
 */
#pragma once
// Thin tabs the window uses while the font view and the edit view are not built in: a list of the
// font's vezozu, and a canvas that shows its text. They keep what the window hands them (master,
// text, writing direction) and their own state, so opening, stepping, saving and restoring tabs
// work end to end.
#include <QStringList>

#include "app/window/VQTabViewController.h"

class QListWidget;
class VQContentView;
class VQStandInEditViewController;

class VQStandInFontViewController : public VQFontViewControllerBase {
 public:
  VQStandInFontViewController();
  ~VQStandInFontViewController() override;
  void loadView() override;
  QWidget* contentView() const override;
  quint64 masterIndex() const override;
  // Stores the index unchecked; masterIndex() brings it into range when it is read.
  void setMasterIndex(quint64 index) override { masterIndex_ = index; }
  QList<VQLayer*> allLayers() const override;
  QList<VQLayer*> selectedLayers() const override;
  // With no active layer here, the window's layer commands beep and its undo manager is the
  // document's.
  VQLayer* activeLayer() const override { return nullptr; }
  VQLayer* shadowLayer() const override { return nullptr; }
  void setShadowLayer(VQLayer*) override {}
  double scale() const override { return 1; }
  void setScale(double) override {}
  void setRepresentedObject(std::shared_ptr<VQFont> font) override;
  int listViewMode() const override { return listViewMode_; }
  // Reduces the mode to 0 or 1, so 5 is kept as 1.
  void setListViewMode(int mode) override { listViewMode_ = mode ? 1 : 0; }
  void encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const override;
  void restoreStateWithCoder(platform::KeyedUnarchiver& coder) override;
  // Selects vezozu by name (the glyph grid's selection).
  void selectVezozuNamed(const QStringList& names);

 private:
  void reload();
  // Has no parent until it is placed in a window. While that is so the destructor deletes it;
  // after that the parent does.
  VQContentView* content_ = nullptr;
  QListWidget* list_ = nullptr;
  quint64 masterIndex_ = 0;
  int listViewMode_ = 0;
};

class VQStandInGlyphEditView : public VQGlyphEditViewBase {
  Q_OBJECT
 public:
  explicit VQStandInGlyphEditView(VQStandInEditViewController* controller);
  bool isFlipped() const override { return true; }
  void setDelegate(platform::Object* delegate) override;
  platform::Object* delegate() const override { return delegate_; }
  VQEditViewControllerBase* controller() const override;
  QString displayStringSave(bool save) const override;
  void setDisplayString(const QString& string) override;
  void setTextWithLayerIds(const QString& text, const QStringList& layerIds) override;
  void setLayerIdForRange(const QString& layerId, qsizetype location, qsizetype length) override;
  qsizetype textLength() const override { return text_.size(); }
  // Counts the call and asks for a repaint. The window calls it at the end of its own work when an
  // edit tab is selected.
  void reflow() override { ++reflows_; setNeedsDisplay(); }
  void setSelectedRange(qsizetype location, qsizetype length) override;
  std::pair<qsizetype, qsizetype> selectedRange() const override { return selection_; }
  void interpretKeyEvents(const std::vector<platform::Event>& events) override;
  // Holds an id for each UTF-16 unit of the text; an empty id means the unit follows the tab's
  // master.
  const QStringList& layerIds() const { return layerIds_; }
  const std::vector<platform::Event>& interpretedEvents() const { return interpreted_; }
  int reflows() const { return reflows_; }
  void drawRect(platform::GraphicsContext& context, const QRectF& dirtyRect) override;
  void mouseMoved(const platform::Event& event) override;

 private:
  // Not owned. It is the canvas's way to the window controller, and through that to the tools.
  VQStandInEditViewController* controller_;
  // Not retained. The next setDelegate still reads the old delegate to unlink it, so a tool has to
  // live until it has been replaced.
  platform::Object* delegate_ = nullptr;
  QString text_;
  QStringList layerIds_;
  // Location and length in UTF-16 units; a length of 0 is a caret.
  std::pair<qsizetype, qsizetype> selection_{0, 0};
  std::vector<platform::Event> interpreted_;
  int reflows_ = 0;
};

class VQStandInEditViewController : public VQEditViewControllerBase {
 public:
  VQStandInEditViewController();
  ~VQStandInEditViewController() override;
  void loadView() override;
  QWidget* contentView() const override;
  quint64 masterIndex() const override;
  void setMasterIndex(quint64 index) override { masterIndex_ = index; }
  QList<VQLayer*> allLayers() const override;
  QList<VQLayer*> selectedLayers() const override;
  VQLayer* activeLayer() const override;
  VQLayer* shadowLayer() const override { return nullptr; }
  void setShadowLayer(VQLayer*) override {}
  double scale() const override { return scale_; }
  void setScale(double s) override { scale_ = s; }
  // Null until loadView has run, so callers test it before use.
  VQGlyphEditViewBase* graphicView() const override { return canvas_; }
  void setWritingDirection(qint8 direction) override;
  int writingDirection() const override { return writingDirection_; }
  void setFrameSize_previewHeight_previewVisible(QSizeF size, double previewHeight, bool previewVisible) override;
  void initialZoom() override { ++initialZooms_; }
  int initialZooms() const { return initialZooms_; }
  void encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const override;
  void restoreStateWithCoder(platform::KeyedUnarchiver& coder) override;
  // The window sends this after the tools and the master are set up for the tab, and didUnselect
  // before another tab takes over.
  void didGetSelected() override { ++selections_; }
  void didUnselect() override { ++unselections_; }
  int selections() const { return selections_; }
  int unselections() const { return unselections_; }

 private:
  VQContentView* content_ = nullptr;
  VQStandInGlyphEditView* canvas_ = nullptr;
  quint64 masterIndex_ = 0;
  qint8 writingDirection_ = 0;
  double scale_ = 1;
  int initialZooms_ = 0, selections_ = 0, unselections_ = 0;
};
