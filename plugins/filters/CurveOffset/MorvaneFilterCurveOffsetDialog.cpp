// The curve-offset filter's dialog, settings, parameter string and layer step.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "core/filters/VQFilterArguments.h"
#include "core/geometry/VQNumberFormat.h"
#include "core/model/VQFont.h"
#include "core/model/VQImportSupport.h"
#include "platform/ClassRegistry.h"
#include "plugins/filters/CurveOffset/MorvaneFilterCurveOffset.h"

MORVANE_REGISTER_CLASS(MorvaneFilterCurveOffset);

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CurveOffset", text); }

// Reads the user's locale first, then the C locale: with French settings "1,5" is read by the
// first and "1.5" by the second. Unreadable or non-finite text gives no value. The result is cut
// to float precision, as setup() and parse() also do.
std::optional<double> fieldNumber(const QString& text) {
  bool ok = false;
  double v = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok) v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return double(float(v));
}

QString number(double v) { return QString::fromStdString(VQFloatToStringWithPrecision(3, v)); }

}  // namespace

MorvaneFilterCurveOffset::MorvaneFilterCurveOffset() = default;

QString MorvaneFilterCurveOffset::title() const { return tr("Curve Offset"); }
QString MorvaneFilterCurveOffset::actionName() const { return tr("Offset"); }

// Announces the three optional entry points this class implements; other selectors are left to the
// base class.
bool MorvaneFilterCurveOffset::respondsToSelector(std::string_view s) const {
  if (s == "customParameterString" || s == "processFont:withArguments:" || s == "processLayer:withArguments:") return true;
  return VQFilterPlugin::respondsToSelector(s);
}

// Builds the controls once and returns the same widget afterwards. They are children of the view,
// and the members pointing to them are QPointers, which turn null if the view is destroyed.
QWidget* MorvaneFilterCurveOffset::view() {
  if (_view) return _view;
  auto* view = new QWidget;
  auto* form = new QFormLayout(view);
  auto field = [&](const char* name, const char* label) {
    auto* f = new QLineEdit(view);
    f->setObjectName(QLatin1String(name));
    form->addRow(tr(label), f);
    return f;
  };
  auto box = [&](const char* name, const char* label) {
    auto* b = new QCheckBox(tr(label), view);
    b->setObjectName(QLatin1String(name));
    form->addRow(QString(), b);
    return b;
  };
  offsetXField_ = field("offsetXField", "Horizontal");
  offsetYField_ = field("offsetYField", "Vertical");
  proportionalBox_ = box("proportionalButton", "Proportional");
  makeStrokeBox_ = box("makeStrokeButton", "Make Stroke");
  autoStrokeBox_ = box("autoStrokeButton", "Auto Stroke");
  positionField_ = field("positionTextField", "Position");
  capStyleBox_ = box("capStyleButton", "Round Caps");
  keepBox_ = box("keepCompatibeCheckbox", "Keep Compatible");
  // editingFinished comes on Enter or loss of focus, not at each keystroke, so half-typed numbers
  // are not processed. Text that is no number leaves the setting as it was.
  auto onNumber = [this](QLineEdit* f, void (MorvaneFilterCurveOffset::*set)(double)) {
    QObject::connect(f, &QLineEdit::editingFinished, f, [this, f, set] {
      if (const auto v = fieldNumber(f->text())) (this->*set)(*v);
    });
  };
  onNumber(offsetXField_, &MorvaneFilterCurveOffset::setOffsetX);
  onNumber(offsetYField_, &MorvaneFilterCurveOffset::setOffsetY);
  onNumber(positionField_, &MorvaneFilterCurveOffset::setPosition);
  QObject::connect(proportionalBox_, &QCheckBox::toggled, view, [this](bool on) { setProportional(on); });
  QObject::connect(makeStrokeBox_, &QCheckBox::toggled, view, [this](bool on) { setMakeStroke(on); });
  QObject::connect(autoStrokeBox_, &QCheckBox::toggled, view, [this](bool on) { setAutoStroke(on); });
  QObject::connect(capStyleBox_, &QCheckBox::toggled, view, [this](bool on) { setCapStyle(on); });
  QObject::connect(keepBox_, &QCheckBox::toggled, view, [this](bool on) { setKeepCompatible(on); });
  _view = view;
  return _view;
}

void MorvaneFilterCurveOffset::showValues() {
  if (!_view) return;
  // Without the blockers, setChecked() would emit toggled and run the setters, asking for
  // processing while the values are merely being shown. The line edits need none, since setText()
  // does not emit editingFinished.
  const QSignalBlocker b1(proportionalBox_), b2(makeStrokeBox_), b3(autoStrokeBox_), b4(capStyleBox_), b5(keepBox_);
  // Eight significant digits hide the tail left by float precision: a stored 0.1 is shown as 0.1,
  // not 0.10000000149.
  offsetXField_->setText(QLocale().toString(offsetX_, 'g', 8));
  offsetYField_->setText(QLocale().toString(offsetY_, 'g', 8));
  offsetYField_->setEnabled(!proportional_);
  offsetYField_->setReadOnly(proportional_);
  proportionalBox_->setChecked(proportional_);
  makeStrokeBox_->setChecked(makeStroke_);
  autoStrokeBox_->setChecked(autoStroke_);
  positionField_->setText(QLocale().toString(position_, 'g', 8));
  capStyleBox_->setChecked(capStyle_ == 1);
  keepBox_->setChecked(keepCompatible_);
  updatePositionFieldState();
}

// The position counts only for a stroke that is not automatic, and auto stroke only when a stroke
// is made, so the controls follow both flags.
void MorvaneFilterCurveOffset::updatePositionFieldState() {
  if (!_view) return;
  positionField_->setEnabled(makeStroke_ && !autoStroke_);
  autoStrokeBox_->setEnabled(makeStroke_);
}

// The number setters have no check for an equal value, unlike most of the switches, so finishing
// an edit without a change also asks for processing.
void MorvaneFilterCurveOffset::setOffsetX(double v) {
  offsetX_ = v;
  setNeedsProcess();
}
void MorvaneFilterCurveOffset::setOffsetY(double v) {
  offsetY_ = v;
  setNeedsProcess();
}
void MorvaneFilterCurveOffset::setPosition(double v) {
  position_ = v;
  setNeedsProcess();
}
void MorvaneFilterCurveOffset::setProportional(bool on) {
  if (on == proportional_) return;
  proportional_ = on;
  // The field is null until view() has run, and the setter may be called before that.
  if (offsetYField_) offsetYField_->setEnabled(!on), offsetYField_->setReadOnly(on);
  setNeedsProcess();
}
void MorvaneFilterCurveOffset::setMakeStroke(bool on) {
  if (on == makeStroke_) return;
  makeStroke_ = on;
  setNeedsProcess();
  updatePositionFieldState();
}
void MorvaneFilterCurveOffset::setAutoStroke(bool on) {
  if (on == autoStroke_) return;
  autoStroke_ = on;
  setNeedsProcess();
  updatePositionFieldState();
}
void MorvaneFilterCurveOffset::setCapStyle(bool round) {
  capStyle_ = round ? 1 : 0;
  setNeedsProcess();
}
void MorvaneFilterCurveOffset::setKeepCompatible(bool on) {
  if (on == keepCompatible_) return;
  keepCompatible_ = on;
  setNeedsProcess();
}

// Starts from defaults, then lets the values final() stored in the master's user data replace
// them. The view must exist before showValues(), which does nothing without one; processing comes
// last so that the first preview uses the loaded settings.
platform::Error MorvaneFilterCurveOffset::setup() {
  VQFilterPlugin::setup();
  offsetX_ = 15, offsetY_ = 10, proportional_ = false, makeStroke_ = false, position_ = 0.5, capStyle_ = 0;
  if (_fontMaster) {
    auto value = [&](const char* key) { return _fontMaster->userDataForKey(QLatin1String(key)); };
    // A value that is missing, not a number or not finite leaves `into` at what it held before.
    auto num = [&](const char* key, double& into) {
      bool ok = false;
      const double v = value(key).toDouble(&ok);
      if (value(key).isValid() && ok && std::isfinite(v)) into = double(float(v));
    };
    auto flag = [&](const char* key, bool& into) {
      if (value(key).isValid()) into = value(key).toBool();
    };
    num("VQOffsetHorizontal", offsetX_);
    num("VQOffsetVertical", offsetY_);
    flag("VQOffsetProportional", proportional_);
    flag("VQOffsetMakeStroke", makeStroke_);
    flag("VQOffsetAutoStroke", autoStroke_);
    num("VQOffsetPosition", position_);
    if (value("VQOffsetCapStyle").isValid()) capStyle_ = value("VQOffsetCapStyle").toUInt();
    flag("VQOffsetKeepCompatible", keepCompatible_);
  }
  view();
  showValues();
  process(nullptr);
  return {};
}

void MorvaneFilterCurveOffset::process(QObject*) {
  // Proportional mode borrows the horizontal distance without overwriting offsetY_, so switching
  // it off brings the old vertical distance back.
  const double vertical = proportional_ ? offsetX_ : offsetY_;
  for (size_t i = 0; i < _shadowLayers.size() && i < _layers.size(); ++i) {
    VQLayer* layer = _layers[i];
    std::vector<std::unique_ptr<VQPath>> paths;
    // Each run starts again from copies of the shadow layer's paths, so previews do not add up:
    // changing 15 to 20 gives an offset of 20, not 35. It also gives both layers the same path
    // order, which offsetLayer() needs to match them by index.
    for (const auto& p : _shadowLayers[i]->paths()) paths.push_back(p->copy());
    layer->setPaths(std::move(paths));
    offsetLayer(layer, offsetX_, vertical, makeStroke_, autoStroke_, position_, _shadowLayers[i].get(), capStyle_, keepCompatible_);
    stepProgress(i + 1);
  }
  VQFilterPlugin::process(nullptr);
}

// Settings at their default are passed as an invalid QVariant, which setup() ignores. A position
// within 0.01 of the middle counts as default, so 0.505 comes back as 0.5. The two distances are
// stored whatever their value.
void MorvaneFilterCurveOffset::final() {
  if (!_fontMaster) return;
  auto set = [&](const char* key, const QVariant& v) { _fontMaster->setUserData(v, QLatin1String(key)); };
  set("VQOffsetHorizontal", offsetX_);
  set("VQOffsetVertical", offsetY_);
  set("VQOffsetProportional", proportional_ ? QVariant(true) : QVariant());
  set("VQOffsetMakeStroke", makeStroke_ ? QVariant(true) : QVariant());
  set("VQOffsetAutoStroke", autoStroke_ ? QVariant(true) : QVariant());
  set("VQOffsetPosition", std::fabs(position_ - 0.5) > 0.01 ? QVariant(position_) : QVariant());
  set("VQOffsetCapStyle", capStyle_ != 0 ? QVariant(capStyle_) : QVariant());
  set("VQOffsetKeepCompatible", keepCompatible_ ? QVariant(true) : QVariant());
}

// Proportional mode has no mark of its own: the horizontal distance is written twice. "auto" takes
// the place of the position, so a stroke with auto and keep on ends in "1;auto;keep;". The cap
// style is not written, and the parameter-driven calls below use 0.
QString MorvaneFilterCurveOffset::customParameterString() const {
  QString s = QStringLiteral("CurveOffset;%1;%2;%3;%4;")
                  .arg(number(offsetX_), number(proportional_ ? offsetX_ : offsetY_))
                  .arg(makeStroke_ ? 1 : 0)
                  .arg(autoStroke_ ? QStringLiteral("auto") : number(position_));
  if (keepCompatible_) s += QStringLiteral("keep;");
  return s;
}

namespace {
struct Parsed {
  double x = 0, y = 0, position = 0.5;
  bool stroke = false, autoStroke = false, keep = false;
};
// Entry 0 is skipped and the distances start at entry 1; with fewer than two entries there is no
// result and the callers do nothing. A missing vertical distance copies the horizontal one, so a
// lone 15 means 15 both ways, no stroke, position 0.5. With "auto" the position also stays 0.5,
// and "keep" is found at any place.
std::optional<Parsed> parse(const QVariantList& arguments) {
  const QStringList a = vq::filters::argumentTexts(arguments);
  if (a.size() < 2) return std::nullopt;
  Parsed p;
  p.x = double(float(vq::filters::leadingNumber(a[1])));
  p.y = a.size() > 2 ? double(float(vq::filters::leadingNumber(a[2]))) : p.x;
  p.stroke = a.size() > 3 && vq::filters::truthValue(a[3]);
  if (a.size() > 4 && a[4] == QLatin1String("auto")) p.autoStroke = true;
  else p.position = a.size() > 4 ? double(float(vq::filters::leadingNumber(a[4]))) : 0.5;
  p.keep = a.contains(QStringLiteral("keep"));
  return p;
}
}  // namespace

void MorvaneFilterCurveOffset::processFont(VQFont* font, const QVariantList& arguments) {
  const std::optional<Parsed> p = parse(arguments);
  if (!font || !p) return;
  _checkSelection = false;
  // Only the layers belonging to the first master are processed; a glyph without such a layer is
  // passed over.
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  if (!master) return;
  bool include = false;
  const auto list = getIncludeExcludeGlyphList(arguments, &include);
  for (const auto& glyph : font->vezozu()) {
    // One comparison serves both kinds of list: an include list skips glyphs it lacks, an exclude
    // list skips those it holds. Without a list no glyph is skipped.
    if (list && list->contains(glyph->name()) != include) continue;
    if (VQLayer* layer = glyph->existingLayerForKey(master->id()))
      offsetLayer(layer, p->x, p->y, p->stroke, p->autoStroke, p->position, nullptr, 0, p->keep);
  }
}

void MorvaneFilterCurveOffset::processLayer(VQLayer* layer, const QVariantList& arguments) {
  const std::optional<Parsed> p = parse(arguments);
  if (!layer || !p) return;
  _checkSelection = false;
  offsetLayer(layer, p->x, p->y, p->stroke, p->autoStroke, p->position, nullptr, 0, false);
}

void MorvaneFilterCurveOffset::offsetLayer(VQLayer* target, double offsetX, double offsetY, bool makeStroke, bool autoStroke,
                                           double position, const VQLayer* source, unsigned capStyle, bool keep) {
  if (!target || !std::isfinite(offsetX) || !std::isfinite(offsetY) || !std::isfinite(position)) return;
  const VQLayer* s = source ? source : target;
  // Updates are switched back on at the end only if they were switched off here, so a caller that
  // had already suspended them keeps them suspended.
  const bool suspend = !target->areUpdatesDisabeld();
  if (suspend) target->setDisableUpdates();
  // Selected nodes of the source, by path and index (the target holds copies).
  std::vector<std::vector<bool>> selected;
  // The marks and the bounds are taken before any path is replaced, because the source may be the
  // target itself.
  const bool anySelected = !s->selection().empty();
  if (anySelected) {
    for (const auto& p : s->paths()) {
      std::vector<bool> marks(p->countOfNodes(), false);
      for (size_t k = 0; k < p->countOfNodes(); ++k) marks[k] = s->isSelected(VQElement(p->nodes()[k].get()));
      selected.push_back(std::move(marks));
    }
  }
  // Auto stroke narrows the outline about its vertical centre line first.
  std::optional<VQTransform> narrowing;
  const QRectF bounds = s->bounds();
  if (autoStroke && bounds.width() > offsetX && bounds.width() > 1.0) {
    // For bounds from 100 to 300 and offsetX 20, f is 190 / 200 = 0.95 and tX is 200 - 190 = 10,
    // so the edges move to 105 and 295 while the centre stays at 200. The width test above also
    // keeps the division away from zero.
    const double f = (bounds.width() - offsetX / 2) / bounds.width(), centre = bounds.left() + bounds.width() / 2;
    VQTransform t;
    t.m11 = f;
    t.tX = centre - f * centre;
    narrowing = t;
  }
  const VQFont* font = target->font();
  // A grid length of 10 still rounds to 1. Without a font the grid is 0, and grids of 0.1 or finer
  // leave the nodes unrounded below.
  const double grid = font ? std::min(font->gridLength(), 1.0) : 0;
  // Goes from the last path down, because one path may become two or none. That shifts only the
  // indexes above i, which are already done.
  for (size_t i = s->countOfPaths(); i-- > 0;) {
    if (i >= target->countOfPaths()) continue;
    // One selected node is enough for the whole path to be offset.
    if (anySelected && std::find(selected[i].begin(), selected[i].end(), true) == selected[i].end()) continue;
    // Works on a copy, so narrowing leaves the source alone and the path outlives its removal from
    // the target.
    std::unique_ptr<VQPath> p = s->pathAtIndex(i)->copy();
    if (makeStroke && autoStroke && narrowing) p->transformFast(*narrowing, 0);
    std::vector<std::unique_ptr<VQPath>> made = offsetPath(*p, offsetX, offsetY, makeStroke, position, capStyle, keep);
    target->removePathAtIndex(i);
    // Each result goes in at the same index, so later ones push earlier ones up: for a stroked
    // closed path the forward contour ends at i and the reverse one at i + 1. When nothing was
    // made, the path is simply gone.
    for (auto& n : made) {
      if (grid > 0.1)
        for (const auto& node : n->nodes()) node->setPositionFast(node->position(), grid);
      target->insertPath(std::move(n), i);
    }
  }
  // Runs once, after all replacements and rounding, so it sees the final node positions.
  importsupport::checkConnections(*target);
  target->setNeedUpdatePaths();
  if (suspend) target->setEnableUpdates();
}
