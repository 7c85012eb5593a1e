#include "plugins/filters/CornerRound/MorvaneFilterCornerRound.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "core/filters/VQFilterArguments.h"
#include "core/geometry/VQGeometry.h"
#include "core/model/VQFont.h"
#include "kit/VQCollectionViewNibLoading.h"
#include "platform/ClassRegistry.h"

MORVANE_REGISTER_CLASS(MorvaneFilterCornerRound);

namespace {

constexpr double kNoCorner = 9223372036854775808.0;
const QString kRadiusKey = QStringLiteral("VQCornerRadius");

VQPoint vp(QPointF p) { return {p.x(), p.y()}; }
QPointF qp(VQPoint p) { return {p.x, p.y}; }

// Distances compared with thresholds: the squared sum in single precision, then its root.
double fdist(QPointF a, QPointF b) {
  const double dx = a.x() - b.x(), dy = a.y() - b.y();
  return double(std::sqrt(float(dx * dx + dy * dy)));
}
double fdist(VQPoint a, VQPoint b) { return fdist(qp(a), qp(b)); }
double angleOf(QPointF v) { return VQAngleOfVector(v.x(), v.y()); }
double roundHalfAway(double v) { return std::round(v); }
bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

bool isSelected(const VQNode* n) {
  const VQPath* p = n->parent();
  const VQLayer* l = p ? p->parent() : nullptr;
  return l && l->isSelected(VQElement(const_cast<VQNode*>(n)));
}

// The dialog's layout: a radius field and the visual-correction box.
const bool kDialogRegistered = NSBundle_NibLoading::registerNib(
    QStringLiteral("VQCornerRoundDialog"), [](platform::Object* owner, QList<QObject*>* top) {
      auto* filter = dynamic_cast<MorvaneFilterCornerRound*>(owner);
      if (!filter) return false;
      auto* view = new QWidget;
      auto* form = new QFormLayout(view);
      auto* field = new QLineEdit(view);
      field->setObjectName(QStringLiteral("radiusField"));
      auto* box = new QCheckBox(QCoreApplication::translate("CornerRound", "Visual Correction"), view);
      box->setObjectName(QStringLiteral("visualCorrect"));
      form->addRow(QCoreApplication::translate("CornerRound", "Radius"), field);
      form->addRow(QString(), box);
      filter->setControls(view, field, box);
      if (top) top->append(view);
      return true;
    });

// The value a number field shows, read as typed here (the user's locale) or as a plain number.
std::optional<double> fieldNumber(const QString& text) {
  bool ok = false;
  double v = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok) v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return v;
}

// Moves a grid-snapped cut point and its handle: the cut point to whole units, the handle to the
// whole-unit offset from it that keeps the handle's direction best.
void snapToGrid(QPointF& c, QPointF& h) {
  const QPointF v = h - c;
  const QPointF cr(roundHalfAway(c.x()), roundHalfAway(c.y()));
  const double len = double(std::sqrt(float(v.x() * v.x() + v.y() * v.y())));
  if (!(len > 0) || !std::isfinite(len)) {
    c = cr;
    h = cr;
    return;
  }
  const QPointF u = v * (0.4 / len);
  auto rounded = [](QPointF p) { return QPointF(roundHalfAway(p.x()), roundHalfAway(p.y())); };
  const QPointF c0 = rounded(v), cA = rounded(v + u), cB = rounded(v - u);
  auto e = [&](QPointF k) { return k.x() * v.y() - k.y() * v.x(); };
  const double e0 = e(c0), eA = e(cA), eB = e(cB);
  QPointF chosen;
  if (v.x() * v.y() > 0) {
    if (e0 < eA && e0 < eB) chosen = c0;
    else if (eA < e0 && eA < eB) chosen = cA;
    else chosen = cB;
  } else {
    if (e0 > eA && e0 > eB) chosen = c0;
    else if (eA > e0 && eA > eB) chosen = cA;
    else chosen = cB;
  }
  c = cr;
  h = cr + chosen;
}

std::unique_ptr<VQNode> newNode(QPointF p, uint8_t type, uint8_t connection) {
  return std::make_unique<VQNode>(p, type, connection);
}

}  // namespace

MorvaneFilterCornerRound::MorvaneFilterCornerRound() = default;
MorvaneFilterCornerRound::~MorvaneFilterCornerRound() = default;

QString MorvaneFilterCornerRound::title() const { return QCoreApplication::translate("CornerRound", "Corner Rounds"); }

bool MorvaneFilterCornerRound::respondsToSelector(std::string_view s) const {
  if (s == "customParameterString" || s == "processFont:withArguments:" || s == "processLayer:withArguments:") return true;
  return VQFilterPlugin::respondsToSelector(s);
}

QWidget* MorvaneFilterCornerRound::view() {
  if (!_view) NSBundle_NibLoading::loadNibNamed(QStringLiteral("VQCornerRoundDialog"), this, nullptr);
  return _view;
}

void MorvaneFilterCornerRound::setControls(QWidget* view, QLineEdit* field, QCheckBox* box) {
  _view = view;
  radiusField_ = field;
  visualCorrectBox_ = box;
  box->setChecked(visualCorrect_);
  QObject::connect(field, &QLineEdit::editingFinished, field, [this, field] {
    if (const auto v = fieldNumber(field->text())) setRadius(*v);
  });
  QObject::connect(box, &QCheckBox::toggled, box, [this](bool on) { setVisualCorrect(on); });
}

void MorvaneFilterCornerRound::showRadius() {
  if (radiusField_) radiusField_->setText(QLocale().toString(radius_, 'g', 8));
}

void MorvaneFilterCornerRound::setRadius(double value) {
  const double v = double(float(value));
  if (v == radius_ || v <= 1 || !std::isfinite(v)) return;
  radius_ = v;
  setNeedsProcess();
}

void MorvaneFilterCornerRound::setVisualCorrect(bool on) {
  if (on == visualCorrect_) return;
  visualCorrect_ = on;
  if (visualCorrectBox_ && visualCorrectBox_->isChecked() != on) visualCorrectBox_->setChecked(on);
  setNeedsProcess();
}

platform::Error MorvaneFilterCornerRound::setup() {
  VQFilterPlugin::setup();
  radius_ = 15;
  if (_fontMaster) {
    const QVariant stored = _fontMaster->userDataForKey(kRadiusKey);
    bool ok = false;
    const double v = double(float(stored.toDouble(&ok)));
    if (stored.isValid() && ok && std::isfinite(v)) radius_ = v;
  }
  view();
  showRadius();
  if (visualCorrectBox_) visualCorrectBox_->setChecked(visualCorrect_);
  process(nullptr);
  return {};
}

void MorvaneFilterCornerRound::process(QObject*) {
  VQFont* font = _fontMaster ? _fontMaster->font() : nullptr;
  const bool grid = !font || font->gridLength() >= 1;
  for (size_t i = 0; i < _shadowLayers.size() && i < _layers.size(); ++i) {
    const VQLayer& shadow = *_shadowLayers[i];
    VQLayer* layer = _layers[i];
    const bool suspend = !layer->areUpdatesDisabeld();
    if (suspend) layer->setDisableUpdates();
    std::vector<std::unique_ptr<VQPath>> paths;
    for (const auto& p : shadow.paths()) paths.push_back(p->copy());
    layer->setPaths(std::move(paths));
    // Hints follow the nodes of the fresh copies, as they stood.
    while (!layer->hints().empty()) layer->removeHintAtIndex(layer->hints().size() - 1);
    for (const auto& h : shadow.hints()) layer->addHint(h->copy());
    layer->clearSelection();
    if (!shadow.selection().empty() && _checkSelection) vq::filters::copySelectionByPlace(shadow, *layer);
    roundLayer(layer, radius_, _checkSelection, visualCorrect_, grid);
    layer->clearSelection();
    if (suspend) layer->setEnableUpdates();
    stepProgress(i + 1);
  }
  if (_fontMaster) _fontMaster->setUserData(QVariant(radius_), kRadiusKey);
  VQFilterPlugin::process(nullptr);
}

void MorvaneFilterCornerRound::final() {
  if (_fontMaster) _fontMaster->setUserData(QVariant(radius_), kRadiusKey);
}

QString MorvaneFilterCornerRound::customParameterString() const {
  QString s = QString::asprintf("CornerRound;%.1f;%s", radius_, visualCorrect_ ? "1;" : "");
  return s.replace(QStringLiteral(".0"), QString());
}

bool MorvaneFilterCornerRound::parseArguments(const QVariantList& arguments, double* radius, bool* visualCorrect) {
  const QStringList args = vq::filters::argumentTexts(arguments);
  if (args.size() < 2) return false;
  *radius = double(float(vq::filters::leadingNumber(args[1])));
  if (!std::isfinite(*radius)) *radius = 0;
  *visualCorrect = args.size() >= 3 ? vq::filters::truthValue(args[2]) : true;
  return true;
}

void MorvaneFilterCornerRound::processFont(VQFont* font, const QVariantList& arguments) {
  double radius = 0;
  bool visual = true;
  if (!font || !parseArguments(arguments, &radius, &visual)) return;
  {
    // The object keeps the last values; each call works with its own.
    std::lock_guard<std::mutex> lock(exportLock_);
    radius_ = radius;
    visualCorrect_ = visual;
    _checkSelection = false;
  }
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  if (!master) return;
  const QString masterId = master->id();
  const bool grid = font->gridLength() >= 1;
  bool include = false;
  const auto list = getIncludeExcludeGlyphList(arguments, &include);
  for (const auto& glyph : font->vezozu()) {
    if (list && list->contains(glyph->name()) != include) continue;
    if (!glyph->exports()) continue;
    if (VQLayer* layer = glyph->layerForKey(masterId)) roundLayer(layer, radius, false, visual, grid);
  }
}

void MorvaneFilterCornerRound::processLayer(VQLayer* layer, const QVariantList& arguments) {
  double radius = 0;
  bool visual = true;
  if (!layer || !parseArguments(arguments, &radius, &visual)) return;
  {
    std::lock_guard<std::mutex> lock(exportLock_);
    radius_ = radius;
    visualCorrect_ = visual;
  }
  const VQFont* font = layer->font();
  roundLayer(layer, radius, false, visual, !font || font->gridLength() >= 1);
}

void MorvaneFilterCornerRound::roundLayer(VQLayer* layer) {
  if (!layer) return;
  const VQFont* font = layer->font();
  roundLayer(layer, radius_, _checkSelection, visualCorrect_, font && font->gridLength() >= 1);
}

// --- the rounding ----------------------------------------------------------------------------

void MorvaneFilterCornerRound::roundLayer(VQLayer* layer, double radius, bool checkSelection, bool visualCorrect, bool grid) {
  if (!layer || !std::isfinite(radius)) return;
  const bool onlySelected = checkSelection && !layer->selection().empty();
  vq::filters::VQHintNodes hints(*layer);
  for (size_t p = 0; p < layer->countOfPaths(); ++p) {
    VQPath* path = layer->pathAtIndex(p);
    const long n = long(path->countOfNodes());
    if (n < 3) continue;
    // From the last node to the first: a corner inserts after itself, so the nodes still to come
    // keep their places.
    for (long i = n - 1; i >= 0; --i) {
      if (i >= long(path->countOfNodes())) continue;
      VQNode* node = path->nodes()[size_t(i)].get();
      if (node->type() == OFFCURVE || node->connection() == SMOOTH) continue;
      const bool selected = layer->isSelected(VQElement(node));
      if (onlySelected && !selected) continue;
      macheEckeAtNode(node, radius, selected, visualCorrect, grid);
    }
  }
  hints.restore();
}

double MorvaneFilterCornerRound::winkel(const VQNode* node, double rho) {
  const VQPath* path = node ? node->parent() : nullptr;
  if (!path) return kNoCorner;
  const long i = node->index();
  const QPointF P = node->position();
  long ai = i - 1, bi = i + 1;
  const VQNode* a = path->nodeAtIndex(ai);
  if (a && fdist(P, a->position()) < 2 && path->nodeAtIndex(i - 2)) a = path->nodeAtIndex(ai = i - 2);
  if (!a || fdist(P, a->position()) < 2) return kNoCorner;
  const VQNode* b = path->nodeAtIndex(bi);
  if (b && fdist(P, b->position()) < 2 && path->nodeAtIndex(i + 2)) b = path->nodeAtIndex(bi = i + 2);
  if (!b || fdist(P, b->position()) < 2) return kNoCorner;
  QPointF A = a->position(), B = b->position();
  const QPointF va = A - P, vb = B - P;
  const double c = (va.x() * vb.x() + va.y() * vb.y()) / (std::hypot(va.x(), va.y()) * std::hypot(vb.x(), vb.y()));
  double theta0;
  if (c < -0.9999999999999) theta0 = 180;
  else if (c > 0.9999999999999) theta0 = 0;
  else theta0 = std::acos(c) * 180 / M_PI;
  if (std::fabs(theta0 - 180) < 0.01 || !std::isfinite(theta0)) return kNoCorner;
  auto splitPoint = [&](long o1, long o2, long o3, double distance) -> std::optional<QPointF> {
    const VQNode* n1 = path->nodeAtIndex(o1);
    const VQNode* n2 = path->nodeAtIndex(o2);
    const VQNode* n3 = path->nodeAtIndex(o3);
    if (!n1 || !n2 || !n3) return std::nullopt;
    const double t = double(float(VQTForDistance(distance, vp(P), vp(n1->position()), vp(n2->position()), vp(n3->position()), 1.0)));
    VQPoint q[7];
    VQDividSegment(vp(P), vp(n1->position()), vp(n2->position()), vp(n3->position()), t, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &q[6]);
    return qp(q[3]);
  };
  if (a->type() == OFFCURVE) {
    rho = rho / std::tan(theta0 / 2 * M_PI / 180);
    const auto s = splitPoint(i - 1, i - 2, i - 3, rho);
    if (!s) return kNoCorner;
    A = *s;
  }
  if (b->type() == OFFCURVE) {
    rho = rho / std::tan(theta0 / 2 * M_PI / 180);
    const auto s = splitPoint(i + 1, i + 2, i + 3, rho);
    if (!s) return kNoCorner;
    B = *s;
  }
  const QPointF wa = A - P, wb = B - P;
  const double la = std::hypot(wa.x(), wa.y()), lb = std::hypot(wb.x(), wb.y());
  if (!(la > 0) || !(lb > 0)) return kNoCorner;
  const double cosine = std::clamp((wa.x() * wb.x() + wa.y() * wb.y()) / (la * lb), -1.0, 1.0);
  const double theta = std::acos(cosine) * 180 / M_PI;
  return std::isfinite(theta) ? theta : kNoCorner;
}

bool MorvaneFilterCornerRound::needsRoundingForNode(const VQNode* m, double rho) {
  const VQPath* path = m ? m->parent() : nullptr;
  if (!path) return false;
  const long i = m->index();
  const QPointF M = m->position();
  const VQNode* a = path->nodeAtIndex(i - 1);
  if (a && fdist(M, a->position()) < 1 && path->nodeAtIndex(i - 2)) a = path->nodeAtIndex(i - 2);
  if (!a || fdist(M, a->position()) < 1) return false;
  const VQNode* b = path->nodeAtIndex(i + 1);
  if (b && fdist(M, b->position()) < rho / 4 && path->nodeAtIndex(i + 2)) b = path->nodeAtIndex(i + 2);
  if (!b || fdist(M, b->position()) < rho / 4) return false;
  const double s = std::sin((angleOf(a->position() - M) - angleOf(b->position() - M)) * M_PI / 180);
  return std::fabs(s) >= 0.15;
}

void MorvaneFilterCornerRound::macheEckeAtNode(VQNode* node, double r, bool selected, bool visualCorrect, bool grid) {
  VQPath* path = node ? node->parent() : nullptr;
  if (!path || node->type() == OFFCURVE || !(std::fabs(r) >= 0.1) || !std::isfinite(r)) return;
  const long i = node->index();
  const QPointF P = node->position();
  if (!finite(P)) return;
  if (!path->nodeAtIndex(i + 1) || !path->nodeAtIndex(i - 1)) return;
  const double absR = std::fabs(r);
  // Neighbours far enough for a corner.
  const VQNode* a = path->nodeAtIndex(i - 1);
  if (fdist(P, a->position()) < 1 && path->nodeAtIndex(i - 2)) a = path->nodeAtIndex(i - 2);
  if (!(fdist(P, a->position()) >= 1)) return;
  const VQNode* b = path->nodeAtIndex(i + 1);
  if (fdist(P, b->position()) < absR / 4 && path->nodeAtIndex(i + 2)) b = path->nodeAtIndex(i + 2);
  if (!(fdist(P, b->position()) >= absR / 4)) return;
  const double s = std::sin((angleOf(a->position() - P) - angleOf(b->position() - P)) * M_PI / 180);
  if (!(std::fabs(s) >= 0.15)) return;
  // A positive radius rounds left turns only, a negative one right turns; a selected corner
  // either way.
  if (!selected && !(r > 0 ? s >= 0 : -s >= 0)) return;
  const double theta = winkel(node, absR);
  if (!(theta < kNoCorner) || !(theta > 0)) return;
  // A corner that cannot get its incoming handle stays sharp rather than half rounded.
  if (node->type() != LINE && node->type() != CURVE) return;
  if (node->type() == CURVE) {
    const VQNode* q3 = path->nodeAtIndex(i - 3);
    if (!q3 || !path->nodeAtIndex(i - 1) || !path->nodeAtIndex(i - 2) || path->nodeAtIndex(i - 1)->type() != OFFCURVE ||
        path->nodeAtIndex(i - 2)->type() != OFFCURVE || fdist(q3->position(), P) < 0.1)
      return;
  }
  const VQNode* next = path->nodeAtIndex(i + 1);
  if (next->type() == OFFCURVE) {
    const VQNode* n3 = path->nodeAtIndex(i + 3);
    if (!n3 || !path->nodeAtIndex(i + 2) || path->nodeAtIndex(i + 2)->type() != OFFCURVE || fdist(P, n3->position()) < 0.1) return;
  }

  const double k = 90 / theta;
  double d, h;
  if (visualCorrect) {
    d = absR * std::pow(k, 0.8);
    h = 0.35 * std::pow(k, 0.47);
  } else {
    d = (absR / std::tan(theta / 2 * M_PI / 180)) * double(1.02f) * std::pow(k, 0.5);
    h = 0.42 * std::pow(k, 0.5);
  }
  if (!std::isfinite(d) || !std::isfinite(h) || !(d > 0)) return;

  // --- outgoing side ---
  if (next->type() == OFFCURVE) {
    VQNode* n1 = path->nodeAtIndex(i + 1);
    VQNode* n2 = path->nodeAtIndex(i + 2);
    VQNode* n3 = path->nodeAtIndex(i + 3);
    const VQPoint p0 = vp(P), p1 = vp(n1->position()), p2 = vp(n2->position()), p3 = vp(n3->position());
    double t;
    bool consumed = false;
    if (n3->index() < node->index()) {
      t = VQTForDistance(d, p0, p1, p2, p3, 0.5);
    } else {
      t = VQTForDistance(d, p0, p1, p2, p3, 1.0);
      if (t >= 1) consumed = true, t = 1;
    }
    VQPoint q[7];
    VQDividSegment(p0, p1, p2, p3, t, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &q[6]);
    const VQPoint S = q[3];
    const double m = std::max(1.0, fdist(S, q[4]));
    const double L = VQLengthOfSegment(q[0], q[1], q[2], S);
    VQPoint G;
    // Both coordinates with the same length, so that the handle lies on the tangent at S and
    // the new smooth node is smooth indeed.
    G.x = S.x - L * (q[4].x - S.x) * (1 - h) / m;
    G.y = S.y - L * (q[4].y - S.y) * (1 - h) / m;
    if (!finite(qp(G)) || !finite(qp(S))) return;
    if (consumed) {
      n2->setPosition(qp(G));
      path->removeNodeAtIndex(size_t(n1->index()));
    } else {
      n1->setPosition(qp(q[4]));
      n2->setPosition(qp(q[5]));
      const size_t at = size_t(node->index() + 1);
      path->insertNode(newNode(qp(S), CURVE, SMOOTH), at);
      path->insertNode(newNode(qp(G), OFFCURVE, SMOOTH), at);
    }
  } else {
    VQNode* N = path->nodeAtIndex(i + 1);
    const QPointF B = N->position();
    const double l = fdist(P, B);
    double f;
    bool consumed = false;
    if (isSelected(N) == selected && N->index() < node->index() && 2 * d > l) f = 0.5;
    else if (d > l) f = 1, consumed = true;
    else f = double(float(d / l));
    QPointF C = P + f * (B - P);
    QPointF H = P + h * f * (B - P);
    if (grid) snapToGrid(C, H);
    if (!finite(C) || !finite(H)) return;
    const size_t at = size_t(node->index() + 1);
    if (!consumed) {
      path->insertNode(newNode(C, CURVE, SMOOTH), at);
      path->insertNode(newNode(H, OFFCURVE, SMOOTH), at);
    } else {
      N->setType(CURVE);
      path->insertNode(newNode(H, OFFCURVE, SHARP), at);
    }
  }

  // --- incoming side ---
  const long ci = node->index();
  if (node->type() == CURVE) {
    VQNode* q1n = path->nodeAtIndex(ci - 1);
    VQNode* q2n = path->nodeAtIndex(ci - 2);
    VQNode* q3n = path->nodeAtIndex(ci - 3);
    const VQPoint p0 = vp(P), p1 = vp(q1n->position()), p2 = vp(q2n->position()), p3 = vp(q3n->position());
    double t;
    bool consumed = false;
    if (ci >= q3n->index()) {
      t = double(float(VQTForDistance(d, p0, p1, p2, p3, 0.5)));
    } else {
      t = double(float(VQTForDistance(d, p0, p1, p2, p3, 1.0)));
      if (t >= 1) consumed = true, t = 1;
    }
    VQPoint q[7];
    VQDividSegment(p0, p1, p2, p3, t, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &q[6]);
    const VQPoint S = q[3];
    const double m = std::max(1.0, fdist(q[2], S));
    const double L = VQLengthOfSegment(q[0], q[1], q[2], S);
    VQPoint G;
    G.x = S.x - L * (S.x - q[2].x) * (1 - h) / m;
    G.y = S.y - L * (S.y - q[2].y) * (1 - h) / m;
    if (!finite(qp(G)) || !finite(qp(S))) return;
    node->setPosition(qp(S));
    node->setConnection(SMOOTH);
    q1n->setPosition(qp(q[4]));
    q2n->setPosition(qp(q[5]));
    if (!consumed) {
      path->insertNode(newNode(qp(G), OFFCURVE, SHARP), size_t(node->index() + 1));
    } else {
      // The whole incoming curve went into the arc, which now starts at Q3.
      for (VQNode* gone : {node, q1n, q2n}) path->removeNodeAtIndex(size_t(gone->index()));
      path->insertNode(newNode(qp(G), OFFCURVE, SHARP), size_t(q3n->index() + 1));
    }
  } else {
    VQNode* M = path->nodeAtIndex(ci - 1);
    const QPointF A = M->position();
    const double l = fdist(P, A);
    bool removed = false;
    if (l < 0.001) {
      path->removeNodeAtIndex(size_t(ci));
      removed = true;
    }
    // The removed corner counts as lying after M.
    const bool noWrap = removed || ci >= M->index();
    double f;
    bool consumed = false;
    if (noWrap) {
      if (selected && !isSelected(M)) f = d / l;
      else if (d > l / 2 && needsRoundingForNode(M, d)) f = 0.5;
      else f = d / l;
    } else if (d > l) {
      f = 1, consumed = true;
    } else {
      f = d / l;
    }
    if (f > 1 || !std::isfinite(f)) consumed = true;
    const double f1 = std::isfinite(f) ? std::min(1.0, f) : 1.0;
    QPointF H = P + h * f1 * (A - P);
    if (consumed) {
      H = QPointF(roundHalfAway(H.x()), roundHalfAway(H.y()));
      if (!finite(H)) return;
      if (removed) {
        path->insertNode(newNode(H, OFFCURVE, SHARP), size_t(M->index() + 1));
      } else {
        path->insertNode(newNode(H, OFFCURVE, SHARP), size_t(node->index() + 1));
        path->removeNodeAtIndex(size_t(node->index()));
      }
    } else {
      QPointF C = P + f1 * (A - P);
      if (grid) snapToGrid(C, H);
      if (!finite(C) || !finite(H)) return;
      if (removed) {
        path->insertNode(newNode(H, OFFCURVE, SHARP), size_t(M->index() + 1));
      } else {
        node->setPosition(C);
        node->setConnection(SMOOTH);
        path->insertNode(newNode(H, OFFCURVE, SHARP), size_t(node->index() + 1));
      }
    }
  }
}
