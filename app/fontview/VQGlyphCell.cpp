/*
 * Shows one glyph as a tile: draws its outline, label colours, code point and name, lets the name
 * be edited in place, and takes a dropped SVG as outlines or another image as the layer's
 * background. The controller owns the view and holds the glyph and host; the view asks it for both
 * at each use and does nothing useful without a glyph. Changes travel from glyph and layer
 * observers to the view, which asks the grid, or itself when it has no grid, for a repaint. Both
 * painting routes end in drawTile. A represented glyph must stay alive until it is replaced or
 * forgetGlyph is called.
 */
#include "app/fontview/VQGlyphCell.h"

#include "core/fontview/VQGlyphFiltering.h"
#include "core/fontview/VQLayerDrawing.h"
#include "core/fontview/VQNameCompletion.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/fontview/VQSVGtoPath.h"
#include "core/model/VQModel.h"
#include "platform/UserDefaults.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

const QString kHideUnicode = QStringLiteral("VQHideUnicodeInFontView");

// Mixes each channel linearly, alpha included: fraction 0 gives from, 1 gives to, and a channel
// going from 1 to 0 at 0.16 becomes 0.84. The fraction is not clamped, so callers keep it within 0
// to 1.
QColor blended(const QColor& from, const QColor& to, double fraction) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * fraction,
                          from.greenF() + (to.greenF() - from.greenF()) * fraction,
                          from.blueF() + (to.blueF() - from.blueF()) * fraction,
                          from.alphaF() + (to.alphaF() - from.alphaF()) * fraction);
}

QFont smallSystemFont() {
  QFont f;
  f.setPixelSize(10);
  return f;
}

// URLs that are not local files are left out before callers count the paths, so one web link plus
// one file counts as a single file. Null data gives an empty list.
QStringList filePaths(const QMimeData* mime) {
  QStringList out;
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& u : mime->urls())
    if (u.isLocalFile()) out << u.toLocalFile();
  return out;
}

}  // namespace

VQGlyphCellHost::~VQGlyphCellHost() = default;

void VQGlyphCellHost::presentImportFailure(const QString& fileName) {
  QMessageBox box(QMessageBox::Warning, QObject::tr("Import Error"), QObject::tr("The %1 file failed to import.").arg(fileName),
                  QMessageBox::Ok);
  box.exec();
}

bool VQGlyphCellHost::isDarkMode() const { return false; }

// ---------------------------------------------------------------------------------------------
VQCollectionViewItemView::VQCollectionViewItemView(QWidget* parent) : QWidget(parent) {
  setAcceptDrops(true);
  nameField_ = new views::VQAutoCompleteTextField(this);
  // For the initial 120 pixel tile this puts the field at y 105, with one pixel left below it.
  // _updateDrawUnicode works it out again from the real size once there is a glyph.
  nameField_->setGeometry(3, 120 - 1 - 14, 114, 14);
  nameField_->setFrame(false);
  nameField_->setAlignment(Qt::AlignCenter);
  nameField_->setFont(smallSystemFont());
  nameField_->setAttribute(Qt::WA_TranslucentBackground);
  // A transparent base through the palette: a style sheet per field made every tile slow to
  // make and to draw.
  QPalette pal = nameField_->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  nameField_->setPalette(pal);
  nameField_->setDelegate(this);
  // The filter keeps the idle field from painting, follows its focus and catches Escape.
  nameField_->installEventFilter(this);
  // Clicks on the name select the tile like clicks anywhere on it; the field takes the mouse
  // only while it is being edited (Return gives it the focus).
  nameField_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // editingFinished comes with Return and also when the focus is lost, so commitName has to cope
  // with a name that was not changed.
  connect(nameField_, &QLineEdit::editingFinished, this, [this] { commitName(); });
}

VQGlyph* VQCollectionViewItemView::glyph() const { return theDelegate_ ? theDelegate_->glyph() : nullptr; }
VQGlyphCellHost* VQCollectionViewItemView::host() const { return theDelegate_ ? theDelegate_->host() : nullptr; }

void VQCollectionViewItemView::setSelected(bool s) {
  if (s == isSelected_) return;
  isSelected_ = s;
  setNeedsDisplay();
}

void VQCollectionViewItemView::setActiveSeleted(bool s) {
  isActiveSeleted_ = s;
  setNeedsDisplay();
}

// Refreshes the field lazily: a rename only marks it stale, and the text is fetched when someone
// asks for the field. While it has the focus the typed text is left alone and the mark stays for
// later.
QLineEdit* VQCollectionViewItemView::nameField() const {
  if (nameFieldStale_ && !nameField_->hasFocus()) {
    auto* self = const_cast<VQCollectionViewItemView*>(this);
    self->nameFieldStale_ = false;
    if (VQGlyph* g = glyph()) nameField_->setText(g->name());
  }
  return nameField_;
}

// Needs no redraw of its own, since drawName reads the glyph's name directly rather than the
// field's text.
void VQCollectionViewItemView::nameDidChange() { nameFieldStale_ = true; }

void VQCollectionViewItemView::setNeedsDisplay() {
  if (VQCollectionView* grid = VQCollectionView::gridOfItemView(this))
    grid->setNeedsDisplayForItemView(this);
  else
    update();
}

// Qt holds back the resize event of a hidden widget until it is shown, so a tile painted by the
// grid catches up here before drawing. The size is recorded only when there is a glyph; without
// one this runs on each call.
void VQCollectionViewItemView::layoutIfResized() {
  if (size() == laidOutSize_) return;
  nameField_->setVisible(height() >= 50);
  _updateDrawUnicode();
}

void VQCollectionViewItemView::setDrawUnicode(bool d) {
  drawUnicode_ = d;
  _updateDrawUnicode();
}

// Lays out at once instead of relying on resizeEvent, which may be delayed while the tile is
// hidden.
void VQCollectionViewItemView::setFrameSize(QSize size) {
  resize(size);
  nameField_->setVisible(size.height() >= 50);
  _updateDrawUnicode();
}

void VQCollectionViewItemView::resizeEvent(QResizeEvent*) {
  nameField_->setVisible(height() >= 50);
  _updateDrawUnicode();
}

void VQCollectionViewItemView::_updateDrawUnicode() {
  VQGlyph* g = glyph();
  if (!g) return;
  laidOutSize_ = size();
  const QString u = g->unicode();
  // A code needs more than two characters and a tile at least 95 high to be shown. This flag also
  // decides whether unicodeLabel returns anything, so it must be worked out again whenever the
  // code or the size changes.
  hasUnicode_ = u.size() > 2 && height() >= 95;
  int reserve = 6;
  // Leaves room for the label at the right. In a 120 wide tile the name gets 82 with a four-digit
  // code, 75 with a longer one, 107 beside the small symbol and 114 with no label. The widths go
  // together with the offsets in unicodeLabel.
  if (hasUnicode_) reserve = drawUnicode_ ? (u.size() == 4 ? 38 : 45) : 13;
  // The field keeps its x and height and stays at the bottom edge (y 1 in the tile's y-up terms).
  nameField_->setGeometry(3, height() - 1 - 14, width() - reserve, 14);
}

QRectF VQCollectionViewItemView::glyphFrame() const {
  QRectF r(0, 0, width() - 1, height() - 1);
  // In y-up coordinates raising the top value of the rectangle frees the strip at the bottom,
  // where the name goes. A 120 high tile leaves the outline y 10 to 119.
  if (r.height() >= 50) r.adjust(0, 10, 0, 0);
  return r;
}

// Gives the label's point in y-up tile coordinates; an empty text means nothing is drawn. In a 120
// wide tile a four-digit code starts at x 86, and at 81 when a plus sign marks further code
// points.
std::pair<QPointF, QString> VQCollectionViewItemView::unicodeLabel() const {
  VQGlyph* g = glyph();
  if (!g || !hasUnicode_) return {};
  const double w = width() - 1;
  if (!drawUnicode_) return {QPointF(w - 12.5, 0), QString::fromUtf8("\U0001F184")};
  QString s = g->unicode();
  if (s.isEmpty()) return {};
  double offset = s.size() == 4 ? 33 : 40;
  if (g->countOfUnicodes() >= 2) {
    s += QLatin1Char('+');
    offset += 5;
  }
  return {QPointF(w - offset, 1), s};
}

// Rectangles are painted over what lies below (the grid's background) rather than copied: a
// translucent copy would punch through the window's backing store.
QRectF VQCollectionViewItemView::drawColorBackground(QPainter* p, const QColor& c, const QRectF& f, bool isLayer,
                                                     bool hasGlyphColor) {
  if (!isLayer) {
    p->fillRect(f, c);
    return f;
  }
  if (hasGlyphColor) {
    // With both colours present the layer's takes the right half, and the returned left half is
    // where drawTile then puts the glyph's.
    p->fillRect(QRectF(f.x() + f.width() / 2, f.y(), f.width() / 2, f.height()), c);
    return {f.x(), f.y(), f.width() / 2, f.height()};
  }
  // A layer colour alone fills the tile except for a cut corner, at the top left once y grows
  // upwards. For a width of 119 the cut is 18.9 long. The shape tells it apart from a glyph
  // colour, which fills the whole rectangle.
  const double d = f.width() / 10 + 7;
  QPainterPath path;
  path.moveTo(f.x(), f.y());
  path.lineTo(f.x() + f.width(), f.y());
  path.lineTo(f.x() + f.width(), f.y() + f.height());
  path.lineTo(f.x() + d, f.y() + f.height());
  path.lineTo(f.x(), f.y() + f.height() - d);
  path.closeSubpath();
  p->fillPath(path, c);
  return f;
}

// Paints from back to front: frame or selection, label colours, plain fill, outline, code label
// and finally the name. A missing host, font, master or layer leaves out only what depends on it.
void VQCollectionViewItemView::drawTile(QPainter* p) {
  VQGlyph* g = glyph();
  VQFont* font = g ? g->parent() : nullptr;
  VQGlyphCellHost* h = host();
  p->save();
  // The tile's own coordinates grow upwards.
  p->translate(0, height());
  p->scale(1, -1);
  const bool dark = h && h->isDarkMode();
  const bool emphasised = h && h->isEmphasised();
  const QRectF r(0, 0, width() - 1, height() - 1);
  p->setRenderHint(QPainter::Antialiasing, true);

  VQFontMaster* master = font && h ? font->fontMasterAtIndex(size_t(h->masterIndex())) : nullptr;
  VQLayer* layer = master && g ? g->existingLayerForKey(master->id()) : nullptr;
  if (layer) layer->alignComponents();
  const QColor ink = dark ? Qt::white : Qt::black;
  std::optional<QColor> fill;
  // Changed glyphs get a faint wash, 8 percent black on light and white on dark.
  if (drawChangeState_ && g && g->changeCount() > 0) fill = QColor::fromRgbF(dark ? 1 : 0, dark ? 1 : 0, dark ? 1 : 0, 0.08);
  // Kept apart because a selection replaces fill below and still has to mix the wash in.
  const std::optional<QColor> tint = fill;
  // Decides only how to clip. An index beyond the colour table counts here though it paints
  // nothing later, which costs no more than the rounded clip.
  const bool labelled = drawLabelColor_ && g && (g->colorIndex() >= 0 || (layer && layer->colorIndex() >= 0));
  if (fill || labelled || isSelected_ || isActiveSeleted_ || highlighted_) {
    // The rounded corners are cut from what fills the tile; a clip path is costly, so a tile
    // that fills nothing is clipped to its rectangle alone.
    const double radius = r.width() * double(0.017f) + 2;
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p->setClipPath(clip, Qt::IntersectClip);
  } else {
    p->setClipRect(r, Qt::IntersectClip);
  }

  if (isActiveSeleted_ || highlighted_) {
    // The pen is 4 wide and the rectangle is inset by 2, so the frame's outer edge meets the
    // tile's edge instead of being clipped away.
    p->setPen(QPen(palette().color(QPalette::Highlight).darker(130), 4));
    p->drawRect(r.adjusted(2, 2, -2, -2));
  } else if (isSelected_) {
    QColor sel = emphasised ? palette().color(QPalette::Active, QPalette::Highlight)
                            : palette().color(QPalette::Inactive, QPalette::Highlight);
    // Some palettes use one highlight for active and inactive windows; lightening it keeps the two
    // states distinguishable.
    if (!emphasised && sel == palette().color(QPalette::Active, QPalette::Highlight)) sel = sel.lighter(150);
    fill = tint ? blended(sel, *tint, 0.08) : sel;
  }
  bool labelDrawn = false;
  if (drawLabelColor_ && g) {
    // A label over a selection is weaker, so the selection still shows through it.
    const double a = isSelected_ ? 0.16 : 0.4;
    const auto& labels = VQGlyphFiltering::labelColors();
    auto labelColor = [&](int i) -> std::optional<QColor> {
      if (i < 0 || i >= labels.size()) return std::nullopt;
      return labels[i];
    };
    const auto glyphColor = labelColor(g->colorIndex());
    const auto layerColor = layer ? labelColor(layer->colorIndex()) : std::nullopt;
    auto formed = [&](const QColor& label) {
      // With a fill below, the label is mixed into it and painted in one go; otherwise the label
      // is made translucent and the grid's background shows through.
      if (fill) return blended(*fill, label, a);
      QColor c = label;
      c.setAlphaF(a);
      return c;
    };
    QRectF r2 = r;
    if (layerColor) {
      // The layer's colour comes first because its return value tells which part is left for the
      // glyph's colour.
      r2 = drawColorBackground(p, formed(*layerColor), r, true, bool(glyphColor));
      labelDrawn = true;
    }
    if (glyphColor) {
      drawColorBackground(p, formed(*glyphColor), layerColor ? r2 : r, false, true);
      labelDrawn = true;
    }
  }
  // A label drawn above already contains the fill, and painting it again would cover the label.
  if (fill && !labelDrawn) {
    p->fillRect(r, *fill);
  }
  const QRectF gf = glyphFrame();
  VQGlyphMetrics m = VQLayerDrawing::glyphMetrics(layer);
  if (master) {
    m.descender = master->descender();
    const QVariant pd = master->customValueForKey(QStringLiteral("Preview Descender"));
    // Either sign is accepted: 250 and -250 both give -250, as the descender lies below the
    // baseline.
    if (pd.isValid() && !pd.isNull()) m.descender = -std::abs(pd.toDouble());
    const QVariant pa = master->customValueForKey(QStringLiteral("Preview Ascender"));
    bool ok = false;
    const double asc = pa.toDouble(&ok);
    // A value that is not a number leaves the ascender from glyphMetrics in place.
    if (pa.isValid() && ok) m.ascender = std::abs(asc);
  }
  if (layer) VQLayerDrawing::drawInFrame(layer, p, gf, &ink, m);

  const auto [at, text] = unicodeLabel();
  if (!text.isEmpty()) {
    p->save();
    // Text stands upright: back to downward y around its baseline.
    p->translate(at.x(), at.y());
    p->scale(1, -1);
    const QFont font = smallSystemFont();
    p->setFont(font);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(drawUnicode_ ? 0.55 : 0.3);
    p->setPen(c);
    // Shaped once per text: the baseline sits 2 above the label's point.
    if (text != unicodeTextSource_) {
      unicodeTextSource_ = text;
      unicodeText_.setTextFormat(Qt::PlainText);
      unicodeText_.setText(text);
      unicodeText_.prepare(QTransform(), font);
      unicodeAscent_ = QFontMetricsF(font).ascent();
    }
    // drawStaticText takes the top left corner of the text, not its baseline, hence the ascent is
    // subtracted.
    p->drawStaticText(QPointF(0, -2 - unicodeAscent_), unicodeText_);
    p->restore();
  }
  p->restore();
  // Comes after restore because the name is placed by the field's geometry, which is in the
  // widget's downward coordinates.
  drawName(p);
}

void VQCollectionViewItemView::drawName(QPainter* p) {
  VQGlyph* g = glyph();
  // isHidden asks about the field's own state. isVisible would also be false whenever the tile
  // widget itself is hidden, and tiles drawn by the grid would lose their names.
  if (!g || nameField_->isHidden() || nameField_->hasFocus()) return;
  const QRect f = nameField_->geometry();
  const int width = std::max(0, f.width() - 4);
  const QString& name = g->name();
  // Shortening and shaping are repeated only for a new name or width. The font is not part of this
  // check, so code that changes the field's font must also reset the cached text.
  if (name != nameTextSource_ || width != nameTextWidth_) {
    nameTextSource_ = name;
    nameTextWidth_ = width;
    nameText_.setTextFormat(Qt::PlainText);
    nameText_.setText(QFontMetrics(nameField_->font()).elidedText(name, Qt::ElideMiddle, width));
    nameText_.prepare(QTransform(), nameField_->font());
  }
  p->save();
  p->setFont(nameField_->font());
  p->setPen(nameField_->palette().color(QPalette::Text));
  const QSizeF s = nameText_.size();
  p->drawStaticText(QPointF(f.x() + (f.width() - s.width()) / 2, f.y() + (f.height() - s.height()) / 2), nameText_);
  p->restore();
}

void VQCollectionViewItemView::paintEvent(QPaintEvent*) {
  if (visibleRegion().isEmpty()) return;
  QPainter p(this);
  drawTile(&p);
}

// ---------------------------------------------------------------------------------------------
// Names and drops.

void VQCollectionViewItemView::commitName() {
  VQGlyph* g = glyph();
  if (!g) return;
  const QString typed = nameField_->text();
  // An unchanged name never reaches setName, so merely leaving the field neither edits the glyph
  // nor raises an error.
  if (typed != g->name() && !g->setName(typed)) {
    if (VQGlyphCellHost* h = host())
      h->presentError(platform::Error::withDescription(platform::kMorvaneDomain, 1,
                                                       tr("The name “%1” cannot be used.").arg(typed)));
  }
  // Shows what the glyph really holds, which after a refusal is the old name. It must precede the
  // focus change below: that may finish the edit once more, and the second pass then finds nothing
  // to commit.
  nameField_->setText(g->name());
  if (parentWidget()) parentWidget()->parentWidget() ? parentWidget()->parentWidget()->setFocus() : parentWidget()->setFocus();
}

bool VQCollectionViewItemView::eventFilter(QObject* watched, QEvent* event) {
  // The tile draws the name itself; the field draws only while it is being edited.
  if (watched == nameField_ && event->type() == QEvent::Paint && !nameField_->hasFocus()) return true;
  if (watched == nameField_ && event->type() == QEvent::FocusIn) nameField();
  if (watched == nameField_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    nameField_->setAttribute(Qt::WA_TransparentForMouseEvents, event->type() == QEvent::FocusOut);
    update();
    // A tile the grid draws was shown for the edit: it hides again when the edit ends.
    if (event->type() == QEvent::FocusOut && VQCollectionView::gridOfItemView(this) && theDelegate_ &&
        theDelegate_->drawsInGrid())
      QMetaObject::invokeMethod(
          this, [this] {
            // Queued so that the tile is not hidden in the middle of its own focus event. The
            // focus is checked again because it may have come back by then.
            if (!nameField_->hasFocus()) hide();
          },
          Qt::QueuedConnection);
  }
  if (watched == nameField_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape abandons the edit: the old name comes back and the grid takes the keys again.
    if (VQGlyph* g = glyph()) nameField_->setText(g->name());
    // The old name is put back before the focus moves, since losing the focus commits whatever the
    // field contains.
    QWidget* grid = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    if (grid) grid->setFocus(Qt::OtherFocusReason);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QStringList VQCollectionViewItemView::textView(QLineEdit* textView, const QStringList&, std::pair<int, int> range,
                                               int* indexOfSelectedItem) {
  // -1 means that no completion is selected beforehand.
  if (indexOfSelectedItem) *indexOfSelectedItem = -1;
  if (!glyph() || !textView) return {};
  const auto db = VADuvivoVeze::sharedManager();
  if (!db) return {};
  return VQNameCompletion::compleationsForName(*db, textView->text(), range);
}

bool VQCollectionViewItemView::respondsToSelector(std::string_view selector) const {
  return selector == "textView:completions:forPartialWordRange:indexOfSelectedItem:";
}

bool VQCollectionViewItemView::isImage(const QString& path) {
  const QByteArray ext = QFileInfo(path).suffix().toLower().toLatin1();
  // Goes by the suffix alone, in any case, without opening the file. SVG is left out even where Qt
  // can read it, because it is imported as outlines and not as a picture.
  return !ext.isEmpty() && QImageReader::supportedImageFormats().contains(ext) && ext != "svg" && ext != "svgz";
}

bool VQCollectionViewItemView::prepareForDragOperation(const QStringList& paths) const {
  return paths.size() == 1 && (isImage(paths[0]) || QFileInfo(paths[0]).suffix().toLower() == QLatin1String("svg"));
}

bool VQCollectionViewItemView::draggingEntered(const QStringList& paths) {
  if (!prepareForDragOperation(paths)) return false;
  highlighted_ = true;
  setNeedsDisplay();
  return true;
}

void VQCollectionViewItemView::draggingExited() {
  highlighted_ = false;
  setNeedsDisplay();
}

// The layer a drop changes: the one for the host's current master. Null when the glyph, font, host
// or master is missing.
VQLayer* VQCollectionViewItemView::targetLayer() const {
  VQGlyph* g = glyph();
  VQGlyphCellHost* h = host();
  VQFont* font = g ? g->parent() : nullptr;
  VQFontMaster* master = font && h ? font->fontMasterAtIndex(size_t(h->masterIndex())) : nullptr;
  return master ? g->layerForKey(master->id()) : nullptr;
}

// Returns true only when the layer was changed. A failed SVG import is reported through the host;
// a refused image just returns false.
bool VQCollectionViewItemView::performDragOperation(const QStringList& paths) {
  if (paths.size() != 1) return false;
  const QString path = paths[0];
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == QLatin1String("svg") || ext == QLatin1String("eps")) {
    highlighted_ = false;
    if (ext == QLatin1String("eps")) {
      // EPS is not among the image formats here, so such drops are refused before they land.
      setNeedsDisplay();
      return false;
    }
    VQLayer* layer = targetLayer();
    platform::Error error;
    if (layer && VQSVGtoPath().readFile(QUrl::fromLocalFile(path).toString(), layer, &error)) {
      setNeedsDisplay();
      return true;
    }
    if (VQGlyphCellHost* h = host()) {
      // The reader's own error says more, so the general message with the file name is used only
      // when there is none.
      if (!error.isNull())
        h->presentError(error);
      else
        h->presentImportFailure(QFileInfo(path).fileName());
    }
    setNeedsDisplay();
    return false;
  }
  if (isImage(path)) {
    highlighted_ = false;
    VQLayer* layer = targetLayer();
    if (!layer) return false;
    QImageReader reader(path);
    // The size is asked for before the picture is loaded. The 64-bit product avoids int overflow:
    // 16384 by 16384 is exactly the limit and passes, 20000 by 20000 does not. A file whose size
    // cannot be told is let through.
    if (reader.size().isValid() && qint64(reader.size().width()) * reader.size().height() > 256LL * 1024 * 1024)
      return false;  // larger than an image the allocation limit would read
    auto image = std::make_unique<VQBackgroundImage>();
    image->setImagePath(path);
    layer->setBackgroundImage(std::move(image));
    // This is a setting of the whole application, not of this tile or layer.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("showBackgroundImage"));
    setNeedsDisplay();
    return true;
  }
  return false;
}

void VQCollectionViewItemView::dragEnterEvent(QDragEnterEvent* e) {
  if (draggingEntered(filePaths(e->mimeData()))) e->acceptProposedAction();
  else e->ignore();
}
void VQCollectionViewItemView::dragLeaveEvent(QDragLeaveEvent*) { draggingExited(); }
void VQCollectionViewItemView::dropEvent(QDropEvent* e) {
  if (performDragOperation(filePaths(e->mimeData()))) e->acceptProposedAction();
}

bool VQCollectionViewItemView::isEditingName() const { return nameField_->hasFocus(); }

void VQCollectionViewItemView::glyphDidChange(const QString& key) {
  VQGlyph* g = glyph();
  if (!g) return;
  if (key == QLatin1String("name")) {
    // While the name is being edited the field is not marked stale, so what the user has typed
    // survives a rename from elsewhere.
    if (!isEditingName()) nameDidChange();
    setNeedsDisplay();
    return;
  }
  // The code's length decides how much room the name gets, so this change needs a new layout as
  // well as a repaint.
  if (key == QLatin1String("unicodes")) _updateDrawUnicode();
  setNeedsDisplay();
}

QString VQCollectionViewItemView::description() const {
  return QStringLiteral("VQCollectionViewItemView <%1>: %2 %3")
      .arg(quintptr(this), 0, 16)
      .arg(quintptr(theDelegate_), 0, 16)
      .arg(glyph() ? glyph()->name() : QStringLiteral("(null)"));
}

// ---------------------------------------------------------------------------------------------
VQCollectionViewItemController::VQCollectionViewItemController(VQGlyphCellHost* host)
    : view_(new VQCollectionViewItemView), host_(host) {
  view_->resize(120, 120);
  view_->setDelegate(this);
  updateDrawUnicode();
  view_->setDrawLabelColor(true);
  view_->setDrawExtraInfo(true);
  view_->setDrawChangeState(true);
  // Comes last, so that the host is handed a tile that is already set up.
  if (host_) host_->cellWasMade(this);
}

// The painter's origin must already be at the tile's top left corner, because drawTile works from
// 0, 0.
void VQCollectionViewItemController::drawInGrid(QPainter* painter) {
  view_->layoutIfResized();
  view_->drawTile(painter);
}

bool VQCollectionViewItemController::dragEntered(const QMimeData* mime) { return view_->draggingEntered(filePaths(mime)); }
void VQCollectionViewItemController::dragExited() { view_->draggingExited(); }
bool VQCollectionViewItemController::dropped(const QMimeData* mime) { return view_->performDragOperation(filePaths(mime)); }

// The host is told first, while glyph and view are still in place. The observers go next because
// their callbacks use the view, which is deleted last.
VQCollectionViewItemController::~VQCollectionViewItemController() {
  if (host_) host_->cellWillGo(this);
  stopObservingLayers();
  if (glyph_ && glyphObserver_) glyph_->removeObserver(glyphObserver_);
  if (defaultsObserver_) QObject::disconnect(defaultsObserver_);
  delete view_;
}

// Lets go of the glyph without calling it, so it also works when the glyph is being destroyed.
// Raising the binding number silences callbacks that are still registered.
void VQCollectionViewItemController::forgetGlyph() {
  ++*binding_;
  glyph_ = nullptr;
  glyphObserver_ = 0;
  layerObservers_.clear();
  glyphName_.clear();
}

// Layers come and go with the glyph's edits: a layer the glyph no longer holds may be gone, so
// only the layers it still holds are told to forget the tile.
void VQCollectionViewItemController::stopObservingLayers() {
  if (glyph_)
    for (const auto& [layer, token] : layerObservers_)
      for (const auto& l : glyph_->layerList())
        if (l.get() == layer) {
          // The stored pointer is only compared until it matches a layer the glyph holds, so one
          // to a deleted layer is not followed.
          layer->removeObserver(token);
          break;
        }
  layerObservers_.clear();
}

// Starts from nothing each time, so calling it again after the layers change does not register a
// layer twice.
void VQCollectionViewItemController::observeLayers() {
  stopObservingLayers();
  if (!glyph_) return;
  const std::weak_ptr<quint64> binding = binding_;
  const quint64 current = *binding_;
  for (const auto& l : glyph_->layerList())
    layerObservers_.emplace_back(l.get(), l->addObserver([this, binding, current](VQModelObject*, const QString& key) {
      const auto b = binding.lock();
      // The weak pointer fails once the controller is gone, and the number differs once another
      // glyph is set: a callback made under 3 does nothing after the count reaches 4. Both are
      // checked before view_ is touched. A selection change inside the layer alters nothing the
      // tile draws.
      if (b && *b == current && key != QLatin1String("selection")) view_->setNeedsDisplay();
    }));
}

void VQCollectionViewItemController::updateDrawUnicode() {
  view_->setDrawUnicode(!platform::UserDefaults::standard().boolForKey(kHideUnicode));
  view_->setNeedsDisplay();
}

// The object must be a VQGlyph or null, as the cast checks nothing. The old glyph's observers are
// removed while glyph_ still points to it, so that glyph must still be alive here.
void VQCollectionViewItemController::setRepresentedObject(void* object) {
  auto* g = static_cast<VQGlyph*>(object);
  stopObservingLayers();
  if (glyph_ && glyphObserver_) glyph_->removeObserver(glyphObserver_);
  glyphObserver_ = 0;
  glyph_ = g;
  glyphName_ = g ? g->name() : QString();
  if (!g) return;
  // The tile watches its own glyph (its name, change count, label...) and every change in one of
  // its layers.
  ++*binding_;
  const std::weak_ptr<quint64> binding = binding_;
  const quint64 current = *binding_;
  glyphObserver_ = g->addObserver([this, binding, current](VQModelObject*, const QString& key) {
    const auto b = binding.lock();
    if (!b || *b != current) return;
    if (key == QLatin1String("name") && glyph_) glyphName_ = glyph_->name();
    // The set of layers itself has changed, so the new ones must be watched before the tile is
    // refreshed.
    if (key == QLatin1String("layers")) observeLayers();
    view_->glyphDidChange(key);
  });
  observeLayers();
  view_->nameDidChange();
  // The constructor had no glyph to lay out for, so the name's geometry is worked out here.
  view_->_updateDrawUnicode();
  // Registered once and kept when the glyph changes, because the setting concerns the tile and not
  // the glyph.
  if (!defaultsObserver_)
    defaultsObserver_ = platform::UserDefaults::standard().observe(kHideUnicode, view_, [this](const QString&) { updateDrawUnicode(); });
}
