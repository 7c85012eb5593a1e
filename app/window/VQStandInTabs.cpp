/*
 * Backs the window's two kinds of tab with plain Qt widgets: a list filled with vezozu names, and
 * a canvas that paints its text. Layers are not stored but looked up in the font on request, from
 * the names in the list or from the canvas's characters and layer ids. loadView builds the
 * widgets, and the methods that read them cope with being called earlier. Drawing and mouse moves
 * ask the window controller for the current tool.
 */
#include "app/window/VQStandInTabs.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QListWidget>
#include <QPainter>

#include "app/window/VQContentView.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFont.h"
#include "core/plugin/VQToolPlugin.h"
#include "platform/Appearance.h"

namespace {
// The layout makes the child a child widget of the content view, so both are deleted together. The
// content view has no parent yet, and its link to the owner is a bare pointer that the owner's
// destructor must clear.
VQContentView* makeContent(platform::ViewController* owner, QWidget* child) {
  auto* content = new VQContentView;
  auto* layout = new QGridLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child, 0, 0);
  content->setViewController(owner);
  return content;
}
// An index past the last master, or without a font, becomes 0. With three masters 2 stays 2 and 3
// becomes 0, so the window can step off the end and land on the first master.
quint64 inRange(quint64 index, const std::shared_ptr<VQFont>& font) {
  return font && index < font->countOfFontMasters() ? index : 0;
}
}  // namespace

// Font tab.

VQStandInFontViewController::VQStandInFontViewController() = default;

// The view may live on inside a parent widget, so its link back is cut first. A view with a parent
// is left for that parent to delete.
VQStandInFontViewController::~VQStandInFontViewController() {
  if (content_) {
    content_->setViewController(nullptr);
    if (!content_->parentWidget()) delete content_;
  }
}

void VQStandInFontViewController::loadView() {
  if (content_) return;
  list_ = new QListWidget;
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setViewMode(QListView::IconMode);
  list_->setAccessibleName(QStringLiteral("Vezozu"));
  content_ = makeContent(this, list_);
  setView(content_);
  // newEditPage reads the selection of the window's active tab, so the new tab gets the selected
  // vezozu, not just the clicked one.
  QObject::connect(list_, &QListWidget::itemDoubleClicked, list_, [this] {
    if (windowController()) windowController()->newEditPage();
  });
  // A font set before the view existed found no list to fill, so it is listed now.
  reload();
}

QWidget* VQStandInFontViewController::contentView() const { return list_ ? static_cast<QWidget*>(list_) : content_; }

// Reading the index also corrects it: the checked value is written back, so an index found past
// the last master, or read without a font, is 0 from then on.
quint64 VQStandInFontViewController::masterIndex() const {
  auto* self = const_cast<VQStandInFontViewController*>(this);
  self->masterIndex_ = inRange(masterIndex_, representedObject());
  return masterIndex_;
}

// The comparison must come before the base class takes the font. Setting the same font again keeps
// the list and its selection; a null font empties the list.
void VQStandInFontViewController::setRepresentedObject(std::shared_ptr<VQFont> font) {
  const bool changed = font != representedObject();
  VQFontViewControllerBase::setRepresentedObject(std::move(font));
  if (changed) reload();
}

void VQStandInFontViewController::reload() {
  if (!list_) return;
  list_->clear();
  auto font = representedObject();
  if (!font) return;
  // A long font lists its first vezozu only; the real grid pages through them.
  const size_t n = std::min<size_t>(font->countOfVezozu(), 2000);
  for (size_t i = 0; i < n; ++i) list_->addItem(font->glyphAtIndex(i)->name());
}

namespace {
// Names without a vezozu, and vezozu that give no layer for the master, are skipped, so the result
// can be shorter than the names.
QList<VQLayer*> layersOf(const std::shared_ptr<VQFont>& font, const QStringList& names, quint64 master) {
  QList<VQLayer*> out;
  if (!font) return out;
  VQFontMaster* m = font->fontMasterAtIndex(master);
  if (!m) return out;
  for (const QString& name : names)
    if (VQGlyph* g = font->glyphForName(name))
      if (VQLayer* l = g->layerForKey(m->id())) out << l;
  return out;
}
}  // namespace

QList<VQLayer*> VQStandInFontViewController::selectedLayers() const {
  QStringList names;
  if (list_)
    for (QListWidgetItem* item : list_->selectedItems()) names << item->text();
  // Keep the list's order, not the click order.
  if (list_) {
    QStringList ordered;
    for (int i = 0; i < list_->count(); ++i)
      if (names.contains(list_->item(i)->text())) ordered << list_->item(i)->text();
    names = ordered;
  }
  return layersOf(representedObject(), names, masterIndex());
}

QList<VQLayer*> VQStandInFontViewController::allLayers() const {
  QStringList names;
  if (list_)
    for (int i = 0; i < list_->count(); ++i) names << list_->item(i)->text();
  return layersOf(representedObject(), names, masterIndex());
}

void VQStandInFontViewController::selectVezozuNamed(const QStringList& names) {
  if (!list_) return;
  list_->clearSelection();
  for (int i = 0; i < list_->count(); ++i)
    if (names.contains(list_->item(i)->text())) list_->item(i)->setSelected(true);
}

// Stores the index without the range check of masterIndex(). The list view mode is archived by the
// window under its own key.
void VQStandInFontViewController::encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeInt(qint64(masterIndex_), QStringLiteral("masterIndex"));
}

// A negative number would become a huge unsigned index, so -1 is read as 0. An index too large for
// the font is kept until masterIndex() checks it.
void VQStandInFontViewController::restoreStateWithCoder(platform::KeyedUnarchiver& coder) {
  masterIndex_ = quint64(std::max<qint64>(0, coder.decodeIntForKey(QStringLiteral("masterIndex"))));
}

// Canvas.

VQStandInGlyphEditView::VQStandInGlyphEditView(VQStandInEditViewController* controller) : controller_(controller) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Edit view"));
}

// The old delegate is unlinked before the new one is linked. The other way round, setting the same
// delegate twice would leave its next responder null and cut the chain above the tool.
void VQStandInGlyphEditView::setDelegate(platform::Object* delegate) {
  if (auto* old = dynamic_cast<platform::Responder*>(delegate_)) old->setNextResponder(nullptr);
  delegate_ = delegate;
  // The tool sits between the canvas and its superview.
  if (auto* r = dynamic_cast<platform::Responder*>(delegate)) {
    setNextResponder(r);
    r->setNextResponder(parentWidget() ? dynamic_cast<platform::Responder*>(parentWidget()) : nullptr);
  } else {
    setNextResponder(nullptr);
  }
}

VQEditViewControllerBase* VQStandInGlyphEditView::controller() const { return controller_; }

QString VQStandInGlyphEditView::displayStringSave(bool) const { return text_; }

// Gives each UTF-16 unit an empty id, which drops earlier pins. layerIds_ runs parallel to text_
// and must not be shorter.
void VQStandInGlyphEditView::setDisplayString(const QString& string) {
  text_ = string;
  layerIds_ = QStringList();
  for (qsizetype i = 0; i < text_.size(); ++i) layerIds_ << QString();
  setNeedsDisplay();
}

void VQStandInGlyphEditView::setTextWithLayerIds(const QString& text, const QStringList& layerIds) {
  text_ = text;
  layerIds_ = layerIds;
  while (layerIds_.size() < text_.size()) layerIds_ << QString();
  setNeedsDisplay();
}

// The range is cut at the end of the ids: location 2 with length 5 on four ids pins units 2 and 3.
void VQStandInGlyphEditView::setLayerIdForRange(const QString& layerId, qsizetype location, qsizetype length) {
  for (qsizetype i = location; i < location + length && i < layerIds_.size(); ++i) layerIds_[i] = layerId;
  setNeedsDisplay();
}

void VQStandInGlyphEditView::setSelectedRange(qsizetype location, qsizetype length) { selection_ = {location, length}; }

void VQStandInGlyphEditView::interpretKeyEvents(const std::vector<platform::Event>& events) {
  for (const auto& e : events) interpreted_.push_back(e);
}

// Asks the window rather than delegate_, so a temporary tool or a tool's own event handler gets
// the move.
void VQStandInGlyphEditView::mouseMoved(const platform::Event& event) {
  VQWindowController* w = controller_ ? controller_->windowController() : nullptr;
  if (!w) return;
  if (auto* tool = dynamic_cast<VQToolPlugin*>(w->toolEventHandler())) tool->mouseMoved(event);
}

void VQStandInGlyphEditView::drawRect(platform::GraphicsContext& context, const QRectF&) {
  QPainter* p = context.painter();
  if (!p) return;
  const bool dark = platform::isDarkMode(this);
  p->fillRect(bounds(), dark ? QColor::fromRgbF(0.08f, 0.08f, 0.08f) : QColor(Qt::white));
  QFont f = font();
  f.setPixelSize(72);
  p->setFont(f);
  p->setPen(platform::labelColor(dark));
  p->drawText(bounds().adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  // The window's draw tool draws each layer; the stand-in canvas only asks it to.
  VQWindowController* w = controller_ ? controller_->windowController() : nullptr;
  if (w && w->toolDrawDelegate()) {
    VQLayer* active = controller_->activeLayer();
    if (active) w->toolDrawDelegate()->drawLayer(active, QPointF(0, 0), true, {});
  }
}

// Edit tab.

VQStandInEditViewController::VQStandInEditViewController() = default;

VQStandInEditViewController::~VQStandInEditViewController() {
  if (content_) {
    content_->setViewController(nullptr);
    if (!content_->parentWidget()) delete content_;
  }
}

void VQStandInEditViewController::loadView() {
  if (content_) return;
  canvas_ = new VQStandInGlyphEditView(this);
  content_ = makeContent(this, canvas_);
  setView(content_);
}

QWidget* VQStandInEditViewController::contentView() const { return content_; }

quint64 VQStandInEditViewController::masterIndex() const {
  auto* self = const_cast<VQStandInEditViewController*>(this);
  self->masterIndex_ = inRange(masterIndex_, representedObject());
  return masterIndex_;
}

// Takes, for each UTF-16 unit, the first vezozu whose unicode matches. A pinned layer id wins; if
// the vezozu has no such layer, or nothing is pinned, the layer of the current master is used.
// Units without a match add nothing.
QList<VQLayer*> VQStandInEditViewController::allLayers() const {
  QList<VQLayer*> out;
  auto font = representedObject();
  if (!font || !canvas_) return out;
  VQFontMaster* m = font->fontMasterAtIndex(masterIndex());
  const QString text = canvas_->displayStringSave(false);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QString layerId = i < canvas_->layerIds().size() ? canvas_->layerIds()[i] : QString();
    for (const auto& g : font->vezozu()) {
      // The unicode is hexadecimal text: 0041 reads as 65 and matches the letter A.
      if (g->unicode().isEmpty() || g->unicode().toUInt(nullptr, 16) != text.at(i).unicode()) continue;
      VQLayer* l = !layerId.isEmpty() ? g->existingLayerForKey(layerId) : nullptr;
      if (!l && m) l = g->layerForKey(m->id());
      if (l) out << l;
      break;
    }
  }
  return out;
}

// A length of 0 is a caret and stands for the layer at its location, so location 0 gives the first
// layer. A longer range is cut at the end: location 1 and length 5 of three layers give the last
// two.
QList<VQLayer*> VQStandInEditViewController::selectedLayers() const {
  QList<VQLayer*> all = allLayers();
  if (!canvas_) return {};
  auto [loc, len] = canvas_->selectedRange();
  if (len == 0) {
    if (loc < all.size()) return {all[loc]};
    return {};
  }
  return all.mid(loc, len);
}

VQLayer* VQStandInEditViewController::activeLayer() const {
  QList<VQLayer*> s = selectedLayers();
  return s.isEmpty() ? nullptr : s.first();
}

void VQStandInEditViewController::setWritingDirection(qint8 direction) { writingDirection_ = direction; }

void VQStandInEditViewController::setFrameSize_previewHeight_previewVisible(QSizeF size, double, bool) {
  if (content_) content_->resize(size.toSize());
}

void VQStandInEditViewController::encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObject(QVariant(canvas_ ? canvas_->displayStringSave(true) : QString()), QStringLiteral("displayString"));
  coder.encodeInt(qint64(masterIndex_), QStringLiteral("masterIndex"));
  coder.encodeInt(writingDirection_, QStringLiteral("writingDirection"));
  coder.encodeDouble(scale_, QStringLiteral("scale"));
}

// The canvas must exist before the text is set, hence loadView, which does nothing on a loaded
// tab. Layer ids are not archived, so restored text is unpinned. A scale of 0 or less leaves the
// current one.
void VQStandInEditViewController::restoreStateWithCoder(platform::KeyedUnarchiver& coder) {
  loadView();
  const QVariant text = coder.decodeObjectForKey(QStringLiteral("displayString"));
  if (text.metaType().id() == QMetaType::QString) canvas_->setDisplayString(text.toString());
  masterIndex_ = quint64(std::max<qint64>(0, coder.decodeIntForKey(QStringLiteral("masterIndex"))));
  writingDirection_ = qint8(coder.decodeIntForKey(QStringLiteral("writingDirection")));
  const double s = coder.decodeDoubleForKey(QStringLiteral("scale"));
  if (s > 0) scale_ = s;
}
