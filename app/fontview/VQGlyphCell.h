#pragma once
// One tile of the font tab's grid: a controller whose represented object is the glyph, and its
// view, which draws the glyph for the window's master fitted into the tile, the name in an
// editable field along the bottom, the Unicode value, colour labels, the change tint and the
// selection, and takes SVG and image files dropped on it.
#include "app/window/views/VQTextFields.h"
#include "kit/VQCollectionView.h"
#include "platform/Error.h"

#include <QPointer>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class VQGlyph;
class VQFont;
class VQLayer;
class VQCollectionViewItemController;

// What a tile asks of the tab that shows it: the window's master and where errors go.
class VQGlyphCellHost {
 public:
  virtual ~VQGlyphCellHost();
  virtual quint64 masterIndex() const = 0;
  virtual void presentError(const platform::Error& error) = 0;
  // The modal "Import Error" alert of a failed import without an error record.
  virtual void presentImportFailure(const QString& fileName);
  virtual bool isDarkMode() const;
  // Whether the grid is the window's first responder in the key window.
  virtual bool isEmphasised() const { return false; }
  // Tiles made and gone: the host lets go of glyphs that left the font before a tile touches them.
  virtual void cellWasMade(VQCollectionViewItemController*) {}
  virtual void cellWillGo(VQCollectionViewItemController*) {}
};

class VQCollectionViewItemView : public QWidget, public views::VQAutoCompleteTextFieldDelegate {
 public:
  explicit VQCollectionViewItemView(QWidget* parent = nullptr);

  bool selected() const { return isSelected_; }
  void setSelected(bool s);
  bool activeSeleted() const { return isActiveSeleted_; }
  void setActiveSeleted(bool s);
  bool drawLabelColor() const { return drawLabelColor_; }
  void setDrawLabelColor(bool d) { drawLabelColor_ = d; }
  bool drawUnicode() const { return drawUnicode_; }
  void setDrawUnicode(bool d);
  bool drawChangeState() const { return drawChangeState_; }
  void setDrawChangeState(bool d) { drawChangeState_ = d; }
  bool drawExtraInfo() const { return drawExtraInfo_; }
  void setDrawExtraInfo(bool d) { drawExtraInfo_ = d; }
  VQCollectionViewItemController* delegate() const { return theDelegate_; }
  void setDelegate(VQCollectionViewItemController* d) { theDelegate_ = d; }
  bool hasUnicode() const { return hasUnicode_; }
  bool highlighted() const { return highlighted_; }

  // Resizes the tile: the name field shows from a height of 50 on.
  void setFrameSize(QSize size);
  void _updateDrawUnicode();
  // Draws the tile into a painter over its bounds (Qt's coordinates; the drawing flips itself).
  void drawTile(QPainter* painter);
  // The frame the glyph is fitted into, in the tile's own (y-up) coordinates.
  QRectF glyphFrame() const;
  // Where the Unicode text or the hidden-Unicode mark is drawn (y-up), with the text.
  std::pair<QPointF, QString> unicodeLabel() const;
  QRectF drawColorBackground(QPainter* p, const QColor& c, const QRectF& f, bool isLayer, bool hasGlyphColor);

  // File drops, by path list (the Qt drag handlers call these).
  bool draggingEntered(const QStringList& paths);
  void draggingExited();
  bool prepareForDragOperation(const QStringList& paths) const;
  bool performDragOperation(const QStringList& paths);
  static bool isImage(const QString& path);

  // The name field, its text brought up to the glyph's name first (the field is set only when
  // asked for or edited: setting a field's text lays it out, and a tile changes glyph often).
  QLineEdit* nameField() const;
  // The glyph or its name changed: the field's text is out of date.
  void nameDidChange();
  // Name field delegate: completions from the glyph database; Escape returns to the grid.
  QStringList textView(QLineEdit* textView, const QStringList& completions, std::pair<int, int> range,
                       int* indexOfSelectedItem) override;
  bool respondsToSelector(std::string_view selector) const override;
  QString description() const;
  // Something of the shown glyph changed (its observation): the name field follows the name,
  // anything else redraws this tile alone.
  void glyphDidChange(const QString& key);
  // The name field is being edited.
  bool isEditingName() const;
  // Asks for the tile to be drawn again: by itself while it is shown, else by the grid that
  // draws it.
  void setNeedsDisplay();
  // Lays out the name field for the current size when it changed while the tile was hidden
  // (a hidden widget hears of no resize).
  void layoutIfResized();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragLeaveEvent(QDragLeaveEvent*) override;
  void dropEvent(QDropEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  VQGlyph* glyph() const;
  VQGlyphCellHost* host() const;
  VQLayer* targetLayer() const;
  void commitName();
  // The name as the tile draws it while the field is not being edited: elided in the middle to
  // the field's width, shaped once per name, width and font.
  void drawName(QPainter* p);
  QStaticText nameText_;
  QString nameTextSource_;
  int nameTextWidth_ = -1;
  QSize laidOutSize_;
  bool nameFieldStale_ = true;
  QStaticText unicodeText_;
  QString unicodeTextSource_;
  double unicodeAscent_ = 0;
  bool isSelected_ = false;
  bool isActiveSeleted_ = false;
  bool highlighted_ = false;
  bool hasUnicode_ = false;
  bool drawLabelColor_ = false, drawUnicode_ = false, drawChangeState_ = false, drawExtraInfo_ = false;
  VQCollectionViewItemController* theDelegate_ = nullptr;
  views::VQAutoCompleteTextField* nameField_ = nullptr;
};

class VQCollectionViewItemController : public VQCollectionViewItem {
 public:
  explicit VQCollectionViewItemController(VQGlyphCellHost* host = nullptr);
  ~VQCollectionViewItemController() override;

  QWidget* view() override { return view_; }
  // Tiles are drawn by the grid; the view shows only while its name is edited.
  bool drawsInGrid() const override { return true; }
  void drawInGrid(QPainter* painter) override;
  bool dragEntered(const QMimeData* mime) override;
  void dragExited() override;
  bool dropped(const QMimeData* mime) override;
  VQCollectionViewItemView* itemView() const { return view_; }
  void* representedObject() const override { return glyph_; }
  void setRepresentedObject(void* glyph) override;
  VQGlyph* glyph() const { return glyph_; }
  VQGlyphCellHost* host() const { return host_; }
  QLineEdit* nameTextField() const { return view_->nameField(); }
  void updateDrawUnicode();
  // Drops the glyph without touching it: it has left its font and may be gone.
  void forgetGlyph();
  // The glyph's name when it was last seen (what tells whether it is still in its font).
  const QString& glyphName() const { return glyphName_; }

 private:
  VQCollectionViewItemView* view_;
  VQGlyphCellHost* host_;
  VQGlyph* glyph_ = nullptr;
  int glyphObserver_ = 0;
  // Observers left on a glyph the tile had to let go of (it may live on, in an undo step) must not
  // act: they hold the tile weakly and the binding they were made for.
  std::shared_ptr<quint64> binding_ = std::make_shared<quint64>(0);
  // The glyph's layers the tile watches, with their tokens.
  std::vector<std::pair<VQLayer*, int>> layerObservers_;
  void observeLayers();
  void stopObservingLayers();
  QString glyphName_;
  QMetaObject::Connection defaultsObserver_;
};
