#include "quicklook/model/VQQLModel.h"
#include "platform/CNumbers.h"

#include "quicklook/model/VQQLException.h"
#include "quicklook/reader/VQQLPropertyList.h"
#include "platform/PropertyList.h"

#include <QRegularExpression>
#include <functional>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <limits>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace ql {

// --- Helpers ------------------------------------------------------------------------------------

Point qlPointFromString(const QString& s) {
  // "{x, y}": the two numbers, whatever surrounds them.
  static const QRegularExpression re(QStringLiteral("^\\s*\\{?\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)"));
  auto m = re.match(s);
  if (!m.hasMatch()) return {0, 0};
  bool okx, oky;
  double x = m.captured(1).toDouble(&okx);
  double y = m.captured(2).toDouble(&oky);
  return {okx ? x : 0, oky ? y : 0};
}

QString qlStringFromPoint(Point p) {
  return QStringLiteral("{%1, %2}").arg(QString::number(p.x, 'g', 17), QString::number(p.y, 'g', 17));
}

QString qlNewUUIDString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// --- Elements -----------------------------------------------------------------------------------

VQQLElement::~VQQLElement() = default;

void VQQLElement::initWithElementDict(const QVariantMap& dict) {
  auto it = dict.find(QStringLiteral("position"));
  position_ = it == dict.end() ? Point{0, 0} : qlPointFromString(it->toString());
}

void VQQLNode::setPosition(Point p) {
  if (std::isnan(p.x)) p.x = 21.0;
  if (std::isnan(p.y)) p.y = 21.0;
  position_ = p;
}

std::unique_ptr<VQQLNode> VQQLNode::initWithElementString(const QString& s) {
  auto n = std::make_unique<VQQLNode>();
  for (QChar ch : s)
    if (ch.unicode() > 0x7f) return n;  // not ASCII: (0, 0), no type
  QByteArray a = s.toLatin1();
  double x = 0, y = 0;
  char word[16] = {0};
  int got = platform::cnum::sscanf(a.constData(), "%lf %lf %15s", &x, &y, word);
  if (got >= 2) {
    if (std::isnan(x) || std::isnan(y)) n->position_ = {0, 0};
    else n->position_ = {x, y};
  }
  if (got >= 3) {
    switch (word[0]) {
      case 'O': n->type_ = OFFCURVE; break;
      case 'L': n->type_ = LINE; break;
      case 'C': n->type_ = CURVE; break;
      case 'Q': n->type_ = QCURVE; break;
      default: break;
    }
  }
  return n;
}

std::unique_ptr<VQQLNode> VQQLNode::copy() const {
  auto n = std::make_unique<VQQLNode>();
  n->type_ = type_;
  n->position_ = position_;
  return n;
}

QVariantMap VQQLAnchor::elementDict() const {
  QVariantMap d;
  if (!name_.isNull()) d.insert(QStringLiteral("name"), name_);
  d.insert(QStringLiteral("position"), qlStringFromPoint(position_));
  return d;
}

void VQQLAnchor::setElementDict(const QVariantMap& dict) {
  Point p{0, 0};
  auto it = dict.find(QStringLiteral("position"));
  if (it != dict.end()) p = qlPointFromString(it->toString());
  if (std::fabs(p.x) > 30000) p.x = 21.0;
  if (std::fabs(p.y) > 30000) p.y = 21.0;
  position_ = p;
  auto n = dict.find(QStringLiteral("name"));
  if (n == dict.end()) name_ = QStringLiteral("no name");
  else if (n->typeId() == QMetaType::QString) name_ = n->toString();
  else name_ = n->toString().isNull() ? QString::fromUtf8(n->typeName()) : n->toString();
}

QString VQQLAnchor::description() const {
  return QStringLiteral("VQQLAnchor <%1>: %2, %3")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), name_, qlStringFromPoint(position_));
}

std::unique_ptr<VQQLAnchor> VQQLAnchor::copy() const {
  auto a = std::make_unique<VQQLAnchor>(name_, position_);
  return a;
}

// --- Hints, parts, masters ----------------------------------------------------------------------

VQQLPartProperty::VQQLPartProperty()
    : bottomName(QStringLiteral("Low")), topName(QStringLiteral("High")), bottomValue(0), topValue(100),
      name_(QStringLiteral("new Property")), id_(qlNewUUIDString()) {}

VQQLPartProperty::VQQLPartProperty(const QString& name, int bottom, int top)
    : bottomName(QStringLiteral("Low")), topName(QStringLiteral("High")), bottomValue(bottom), topValue(top),
      name_(name), id_(name) {}

namespace {
// A document number as a 32-bit integer: out-of-range values saturate instead of being undefined.
std::int32_t toInt32(const QVariant& v) {
  double d = v.toDouble();
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}
}  // namespace

std::unique_ptr<VQQLPartProperty> VQQLPartProperty::initWithDict(const QVariantMap& d) {
  auto p = std::make_unique<VQQLPartProperty>();
  p->name_ = d.value(QStringLiteral("name")).toString();
  p->id_ = p->name_;
  p->bottomName = d.value(QStringLiteral("bottomName")).toString();
  p->topName = d.value(QStringLiteral("topName")).toString();
  p->bottomValue = toInt32(d.value(QStringLiteral("bottomValue")));
  p->topValue = toInt32(d.value(QStringLiteral("topValue")));
  return p;
}

std::unique_ptr<VQQLPartProperty> VQQLPartProperty::copy() const {
  auto p = std::make_unique<VQQLPartProperty>(*this);
  p->pieceComponent = nullptr;
  return p;
}

QString VQQLPartProperty::description() const {
  return QStringLiteral("<VQQLPartProperty: %1> %2 %3:%4 %5:%6")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), name_, bottomName)
      .arg(bottomValue)
      .arg(topName)
      .arg(topValue);
}

std::unique_ptr<VQQLFontMaster> VQQLFontMaster::init() {
  auto m = std::make_unique<VQQLFontMaster>();
  m->id = qlNewUUIDString();
  m->ascender = 800;
  m->descender = -200;
  return m;
}

std::unique_ptr<VQQLFontMaster> VQQLFontMaster::initWithFontMasterDict(const QVariantMap& d) {
  auto m = std::make_unique<VQQLFontMaster>();
  if (d.contains(QStringLiteral("id"))) m->id = d.value(QStringLiteral("id")).toString();
  m->descender = d.value(QStringLiteral("descender")).toFloat();
  m->ascender = d.value(QStringLiteral("ascender")).toFloat();
  return m;
}

QString VQQLFontMaster::description() const {
  return QStringLiteral("VQQLFontMaster <%1>: %2 %3")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), QString::number(ascender, 'f', 0),
           QString::number(descender, 'f', 0));
}

// --- Path ---------------------------------------------------------------------------------------

std::unique_ptr<VQQLPath> VQQLPath::initWithPathDict(const QVariantMap& d) {
  auto path = std::make_unique<VQQLPath>();
  path->closed_ = d.value(QStringLiteral("closed")).toBool();
  for (const QVariant& n : d.value(QStringLiteral("nodes")).toList())
    path->addNode(VQQLNode::initWithElementString(n.toString()));
  if (path->nodes_.empty()) return nullptr;
  if (!path->closed_ && path->nodes_.front()->type() == OFFCURVE) {
    auto start = std::make_unique<VQQLNode>(Point{10, 10}, LINE);
    start->setParent(path.get());
    path->nodes_.insert(path->nodes_.begin(), std::move(start));
  }
  return path;
}

std::unique_ptr<VQQLPath> VQQLPath::copy() const {
  auto p = std::make_unique<VQQLPath>();
  p->closed_ = closed_;
  p->nodes_.reserve(nodes_.size());
  for (const auto& n : nodes_) p->nodes_.push_back(n->copy());
  return p;
}

void VQQLPath::setClosed(bool c) {
  if (c == closed_) return;
  closed_ = c;
  if (parent_) parent_->updatePath();
}

void VQQLPath::addNode(std::unique_ptr<VQQLNode> n) {
  if (!n) return;
  n->setParent(this);
  nodes_.push_back(std::move(n));
}

VQQLNode* VQQLPath::nodeAtIndex(std::int64_t i) const {
  std::int64_t count = static_cast<std::int64_t>(nodes_.size());
  if (closed_) {
    if (i < 0) i += count;
    if (i >= count) i -= count;
  }
  if (i < 0 || i >= count) return nullptr;
  return nodes_[static_cast<size_t>(i)].get();
}

std::int64_t VQQLPath::indexOfNode(const VQQLNode* n) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].get() == n) return static_cast<std::int64_t>(i);
  return kNotFoundIndex;
}

bool VQQLPath::insertObjectInNodesAtIndex(std::unique_ptr<VQQLNode> n, std::int64_t index) {
  if (!n) return false;
  std::int64_t count = static_cast<std::int64_t>(nodes_.size());
  if (index > count) index -= count;
  if (index < 0 || index > count) return false;
  n->setParent(this);
  nodes_.insert(nodes_.begin() + index, std::move(n));
  return true;
}

VQQLNode* VQQLPath::startNode() const { return closed_ || nodes_.empty() ? nullptr : nodes_.front().get(); }
VQQLNode* VQQLPath::endNode() const { return closed_ || nodes_.empty() ? nullptr : nodes_.back().get(); }
VQQLGlyph* VQQLPath::glyph() const { return parent_ ? parent_->glyph() : nullptr; }

QString VQQLPath::description() const {
  return QStringLiteral("<VQQLPath 0x%1> nodes: %2")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16))
      .arg(nodes_.size());
}

namespace {
// Square root in single precision of a double-precision sum of squares.
double flen(double x, double y) { return static_cast<double>(std::sqrt(static_cast<float>(x * x + y * y))); }
}  // namespace

Point VQQLPath::unitVectorAtNodeAtIndex(std::int64_t index) const {
  const Point none{kNotFound, 0};
  if (index == kNotFoundIndex) return none;
  VQQLNode* n = nodeAtIndex(index);
  if (!n) return none;
  Point p = n->position();
  std::int64_t count = static_cast<std::int64_t>(nodes_.size());
  if (!closed_ && index == count - 1) {
    for (std::int64_t k = index - 1; k >= 0; --k) {
      Point q = nodes_[static_cast<size_t>(k)]->position();
      double dx = p.x - q.x, dy = p.y - q.y;
      if (dx * dx + dy * dy >= 1.0) {
        double l = flen(dx, dy);
        return {dx / l, dy / l};
      }
    }
    return none;
  }
  return unitVectorAtNodeAtIndex(index, 1);
}

Point VQQLPath::unitVectorAtNodeAtIndex(std::int64_t index, int direction) const {
  const Point none{kNotFound, 0};
  if (index == kNotFoundIndex) return none;
  VQQLNode* n = nodeAtIndex(index);
  if (!n) return none;
  Point p = n->position();
  std::int64_t step = direction >= 0 ? 1 : -1;
  for (std::int64_t k = 1; k <= 2; ++k) {
    VQQLNode* m = nodeAtIndex(index + step * k);
    if (!m) return none;
    double dx = m->position().x - p.x, dy = m->position().y - p.y;
    if (dx * dx + dy * dy >= 1.0) {
      double l = flen(dx, dy);
      return {dx / l, dy / l};
    }
  }
  return none;
}

void VQQLPath::reverse() {
  if (nodes_.size() < 2) return;
  std::reverse(nodes_.begin(), nodes_.end());
  if (closed_) std::rotate(nodes_.begin(), nodes_.begin() + 1, nodes_.end());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    VQQLNode* n = nodes_[i].get();
    if (n->type() == OFFCURVE) continue;
    VQQLNode* before = nodeAtIndex(static_cast<std::int64_t>(i) - 1);
    n->setType(before && before->type() == OFFCURVE ? CURVE : LINE);
  }
}

std::vector<Point> qlQuadraticRun(const VQQLPath& path, std::int64_t i) {
  std::vector<Point> pts;
  std::int64_t count = static_cast<std::int64_t>(path.countOfNodes());
  for (std::int64_t k = i - 1, steps = 0; steps < count - 1; --k, ++steps) {
    VQQLNode* n = path.nodeAtIndex(k);
    if (!n || n->type() != OFFCURVE) break;
    pts.insert(pts.begin(), n->position());
  }
  pts.push_back(path.nodeAtIndex(i)->position());
  return pts;
}

namespace {

// Draws the segment that ends at node i (nothing for an off-curve node).
void drawSegmentInto(const VQQLPath& path, std::int64_t i, VQQLPenProtocol& pen, bool skipLine) {
  VQQLNode* n = path.nodeAtIndex(i);
  switch (n->type()) {
    case QCURVE: {
      std::vector<Point> pts = qlQuadraticRun(path, i);
      if (pts.size() < 2) pen.lineTo(n->position());
      else pen.qCurveTo(pts);
      break;
    }
    case CURVE: {
      VQQLNode* c1 = path.nodeAtIndex(i - 2);
      VQQLNode* c2 = path.nodeAtIndex(i - 1);
      pen.curveTo(n->position(), c1 ? c1->position() : n->position(), c2 ? c2->position() : n->position());
      break;
    }
    case LINE:
      if (!skipLine) pen.lineTo(n->position());
      break;
    default:
      break;
  }
}

}  // namespace

void VQQLPath::drawSimpleInPen(VQQLPenProtocol& pen) {
  std::int64_t count = static_cast<std::int64_t>(nodes_.size());
  if (count < 2) return;
  std::int64_t from = 0;
  if (!closed_) {
    pen.moveTo(nodes_[0]->position());
    from = 1;
  } else {
    std::int64_t k = count - 1;
    while (k >= 0 && nodes_[static_cast<size_t>(k)]->type() == OFFCURVE) --k;
    if (k < 0) return;
    pen.moveTo(nodes_[static_cast<size_t>(k)]->position());
  }
  for (std::int64_t i = from; i < count; ++i) drawSegmentInto(*this, i, pen, false);
}

// --- Layer --------------------------------------------------------------------------------------

VQQLLayer::~VQQLLayer() = default;

VQQLFont* VQQLLayer::font() const { return parent_ ? parent_->parent() : nullptr; }

QString VQQLLayer::ownName() const {
  if (!associatedMasterId.isNull() && associatedMasterId == layerId_) return QString();
  return name;
}

std::unique_ptr<VQQLLayer> VQQLLayer::initWithLayerDict(const QVariantMap& d) {
  auto layer = std::make_unique<VQQLLayer>();
  layer->width = d.contains(QStringLiteral("width")) ? std::trunc(d.value(QStringLiteral("width")).toDouble()) : 100;
  layer->layerId_ = d.value(QStringLiteral("layerId")).toString();
  layer->associatedMasterId = d.contains(QStringLiteral("associatedMasterId"))
                                  ? d.value(QStringLiteral("associatedMasterId")).toString()
                                  : layer->layerId_;
  for (const QVariant& p : d.value(QStringLiteral("paths")).toList())
    if (auto path = VQQLPath::initWithPathDict(p.toMap())) layer->addPath(std::move(path));
  for (const QVariant& c : d.value(QStringLiteral("components")).toList())
    layer->addComponent(VQQLComponent::initWithElementDict(c.toMap()));
  layer->updatePath();
  return layer;
}

std::unique_ptr<VQQLLayer> VQQLLayer::copyThin(bool thin) const {
  auto l = std::make_unique<VQQLLayer>();
  l->name = name;
  l->layerId_ = layerId_;
  l->associatedMasterId = associatedMasterId;
  l->width = width;
  for (const auto& p : paths_) l->addPath(p->copy());
  for (const auto& c : components_) l->addComponent(c->copy());
  for (const auto& [k, a] : anchors_) l->addAnchor(a->copy());
  for (const auto& h : hints_) l->addHint(h->copy());
  if (!thin) l->userData = userData;
  return l;
}

void VQQLLayer::addPath(std::unique_ptr<VQQLPath> p) {
  if (!p) return;
  p->setParent(this);
  for (auto& n : p->nodes_) n->setParent(p.get());
  paths_.push_back(std::move(p));
}

std::int64_t VQQLLayer::indexOfPath(const VQQLPath* p) const {
  for (size_t i = 0; i < paths_.size(); ++i)
    if (paths_[i].get() == p) return static_cast<std::int64_t>(i);
  return kNotFoundIndex;
}

VQQLNode* VQQLLayer::nodeAtIndexPath(const VQQLIndexPath& ip) const {
  if (ip.path < 0) return nullptr;
  VQQLPath* p = objectInPathsAtIndex(static_cast<size_t>(ip.path));
  return p ? p->nodeAtIndex(ip.node) : nullptr;
}

// Searched by address, so that a node of another layer (or one already freed) is never read.
VQQLOptIndexPath VQQLLayer::indexPathOfNode(const VQQLNode* n) const {
  if (!n) return std::nullopt;
  if (nodeIndex_) {
    auto it = nodeIndex_->constFind(n);
    if (it == nodeIndex_->constEnd()) return std::nullopt;
    return *it;
  }
  for (size_t pi = 0; pi < paths_.size(); ++pi) {
    const auto& nodes = paths_[pi]->nodes();
    for (size_t ni = 0; ni < nodes.size(); ++ni)
      if (nodes[ni].get() == n) return VQQLIndexPath{static_cast<std::int64_t>(pi), static_cast<std::int64_t>(ni)};
  }
  return std::nullopt;
}

std::int64_t VQQLLayer::indexOfNode(const VQQLNode* n) const {
  if (!n) return kNotFoundIndex;
  std::int64_t before = 0;
  for (const auto& p : paths_) {
    const auto& nodes = p->nodes();
    for (size_t ni = 0; ni < nodes.size(); ++ni)
      if (nodes[ni].get() == n) return before + static_cast<std::int64_t>(ni);
    before += static_cast<std::int64_t>(nodes.size());
  }
  return kNotFoundIndex;
}

std::unique_ptr<VQQLHint> VQQLLayer::removeHint(VQQLHint* h) {
  auto it = std::find_if(hints_.begin(), hints_.end(), [&](auto& p) { return p.get() == h; });
  if (it == hints_.end()) return nullptr;
  std::unique_ptr<VQQLHint> out = std::move(*it);
  hints_.erase(it);
  out->parent = nullptr;
  return out;
}

std::array<double, 6> VQQLLayer::glyphMetrics() const {
  std::array<double, 6> m{width, 0, 0, 0, 0, 0};
  VQQLFont* f = font();
  if (VQQLFontMaster* master = f ? f->fontMasterForId(associatedMasterId) : nullptr) {
    m[1] = master->ascender;
    m[3] = master->descender;
  }
  return m;
}

QString VQQLLayer::description() const {
  return QStringLiteral("VQQLLayer <0x%1>: %2%3(%4)")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), name.isNull() ? QString() : name,
           name.isNull() ? QString() : QStringLiteral(" "), parent_ ? parent_->name() : QString());
}

void VQQLLayer::decomposeComponent(VQQLComponent* c) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
  if (it == components_.end()) return;
  VQQLFont* f = font();
  VQQLGlyph* g = f ? f->glyphForName(c->componentName()) : nullptr;
  VQQLLayer* source = g ? g->layerForKey(layerId_) : nullptr;
  if (source && source != this) {
    const TransformStruct t = c->transformStruct();
    const double det = t.m11 * t.m22 - t.m12 * t.m21;
    // Copies first: the source may be this layer's own glyph's layer list, which adding to this
    // layer does not touch, but its component list is read while this one grows.
    std::vector<std::unique_ptr<VQQLPath>> paths;
    for (const auto& p : source->paths_) {
      auto copy = p->copy();
      for (auto& n : copy->nodes_) {
        Point q = n->position();
        n->setPosition({t.m11 * q.x + t.m21 * q.y + t.tX, t.m12 * q.x + t.m22 * q.y + t.tY});
      }
      if (det < 0) copy->reverse();
      paths.push_back(std::move(copy));
    }
    std::vector<std::unique_ptr<VQQLComponent>> nested;
    for (const auto& sc : source->components_) {
      auto copy = sc->copy();
      const TransformStruct& m = sc->transformStruct();
      // The nested placement first, then this component's.
      copy->setTransformStruct({m.m11 * t.m11 + m.m12 * t.m21, m.m11 * t.m12 + m.m12 * t.m22,
                                m.m21 * t.m11 + m.m22 * t.m21, m.m21 * t.m12 + m.m22 * t.m22,
                                m.tX * t.m11 + m.tY * t.m21 + t.tX, m.tX * t.m12 + m.tY * t.m22 + t.tY});
      nested.push_back(std::move(copy));
    }
    for (auto& p : paths) addPath(std::move(p));
    for (auto& n : nested) addComponent(std::move(n));
  }
  removeComponent(c);
}

void VQQLLayer::decomposeComponents() {
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<VQQLComponent*> present;
    for (auto& c : components_) present.push_back(c.get());
    for (size_t i = present.size(); i-- > 0;) decomposeComponent(present[i]);
  }
}

void VQQLLayer::addAnchor(std::unique_ptr<VQQLAnchor> a) {
  if (!a) return;
  a->setParent(this);
  QString key = a->name();
  anchors_[key] = std::move(a);
}

VQQLAnchor* VQQLLayer::anchorForName(const QString& n) const {
  if (n.isNull()) return nullptr;
  auto it = anchors_.find(n);
  return it == anchors_.end() ? nullptr : it->second.get();
}

void VQQLLayer::addComponent(std::unique_ptr<VQQLComponent> c) {
  if (!c) return;
  c->setParent(this);
  components_.push_back(std::move(c));
}

void VQQLLayer::removeComponent(VQQLComponent* c) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
  if (it == components_.end()) return;
  (*it)->setParent(nullptr);
  components_.erase(it);
}

void VQQLLayer::addHint(std::unique_ptr<VQQLHint> h) {
  if (!h) return;
  h->parent = this;
  hints_.push_back(std::move(h));
}

void VQQLLayer::updateHints() {
  withNodeIndex([&] {
    for (auto& h : hints_) h->updateIndexes();
  });
}

void VQQLLayer::withNodeIndex(const std::function<void()>& work) {
  if (nodeIndex_) return work();
  QHash<const VQQLNode*, VQQLIndexPath> index;
  size_t count = 0;
  for (const auto& p : paths_) count += p->countOfNodes();
  index.reserve(static_cast<qsizetype>(count));
  for (size_t pi = 0; pi < paths_.size(); ++pi) {
    const auto& nodes = paths_[pi]->nodes();
    for (size_t ni = 0; ni < nodes.size(); ++ni)
      index.insert(nodes[ni].get(), {static_cast<std::int64_t>(pi), static_cast<std::int64_t>(ni)});
  }
  nodeIndex_ = &index;
  struct Reset {
    const QHash<const VQQLNode*, VQQLIndexPath>*& slot;
    ~Reset() { slot = nullptr; }
  } reset{nodeIndex_};
  work();
}

QString VQQLLayer::compareString() const {
  QString s;
  for (const auto& p : paths_) {
    for (const auto& n : p->nodes()) {
      switch (n->type()) {
        case LINE: s += QLatin1Char('l'); break;
        case OFFCURVE: s += QLatin1Char('o'); break;
        case CURVE: s += QLatin1Char('c'); break;
        default: s += QLatin1Char('x'); break;
      }
    }
    if (!p->closed()) s += QLatin1Char('|');
    s += QLatin1Char('_');
  }
  for (const auto& c : components_) s += c->storedComponentName() + QLatin1Char(' ');
  return s;
}

char VQQLLayer::specialLayerInfoAxes(double* axes, size_t* count) const {
  if (name.size() < 3 || layerId_ == associatedMasterId) return 0;
  QByteArray utf8 = name.toUtf8();
  const char* s = utf8.constData();
  size_t len = static_cast<size_t>(utf8.size());
  size_t limit = std::min<size_t>(len, 150);
  size_t i = 0;
  char kind = 0;
  for (; i < limit; ++i) {
    char c = s[i];
    if (c == '<' || c == '[' || c == ']' || c == '{') {
      kind = c;
      if (c == '[' && i + 1 < len && s[i + 1] == '<') {
        kind = ']';
        ++i;
      }
      ++i;
      break;
    }
  }
  if (!kind) return 0;
  size_t room = count ? *count : 0;
  size_t read = 0;
  char closer = 0;
  for (;;) {
    double v = readQLFloat(s, len, &i);
    if (read < room && axes) axes[read] = v;
    if (read < room) ++read;
    closer = i < len ? s[i] : 0;
    if (closer == ',' && i + 1 < len) {
      ++i;
      continue;
    }
    break;
  }
  if (kind == '[' || kind == ']') {
    if (closer != ']' || i != len - 1) return 0;
  } else if (kind == '{') {
    if (closer != '}') return 0;
  }
  if (count) *count = read;
  return kind;
}

double VQQLLayer::specialLayerInfo(char* kind, double* o1, double* o2, double* o3, double* o4, double* o5) const {
  char k = 0;
  if (kind) *kind = 0;
  if (name.size() < 3) return 20000.0;
  QByteArray utf8 = name.toUtf8();
  const char* s = utf8.constData();
  size_t len = static_cast<size_t>(utf8.size());
  size_t limit = std::min<size_t>(len, 44);
  size_t i = 0;
  for (; i < limit; ++i) {
    char c = s[i];
    if (c == '<' || c == '[' || c == ']' || c == '{') {
      k = c;
      if (c == '[' && i + 1 < len && s[i + 1] == '<') {
        k = ']';
        ++i;
      }
      ++i;
      break;
    }
  }
  if (!k) return 200000.0;
  double first = readQLFloat(s, len, &i);
  double* others[5] = {o1, o2, o3, o4, o5};
  for (double* out : others) {
    if (!(i < len && s[i] == ',')) break;
    ++i;
    double v = readQLFloat(s, len, &i);
    if (out) *out = v;
  }
  char closer = i < len ? s[i] : 0;
  bool ok = true;
  if (k == '[' || k == ']') ok = closer == ']' && i == len - 1;
  else if (k == '{') ok = closer == '}';
  if (!ok) return 200000.0;
  if (kind) *kind = k;
  return first;
}

void VQQLLayer::pathsBezierPath(VQQLBezierPath& closed, VQQLBezierPath& open) {
  // Every corner and cap hint is bound once, with the nodes indexed for this drawing: binding
  // each hint for each path, by a walk over all nodes, made a layer of many hints cubic.
  std::vector<std::vector<VQQLHint*>> cornerHints(paths_.size());
  if (std::any_of(hints_.begin(), hints_.end(), [](auto& h) { return h->isCornerOrCap(); })) {
    withNodeIndex([&] {
      for (auto& h : hints_) {
        if (!h->isCornerOrCap()) continue;
        h->updateIndexes();
        if (h->originIndex && h->originIndex->path >= 0 && static_cast<size_t>(h->originIndex->path) < paths_.size())
          cornerHints[static_cast<size_t>(h->originIndex->path)].push_back(h.get());
      }
    });
  }
  for (size_t pi = 0; pi < paths_.size(); ++pi) {
    VQQLBezierPath one;
    paths_[pi]->drawInPen(one, cornerHints[pi]);
    if (one.isEmpty()) continue;
    (paths_[pi]->closed() ? closed : open).appendBezierPath(one);
  }
}

const std::pair<VQQLBezierPath, VQQLBezierPath>& VQQLLayer::ownOutline() {
  if (!ownOutline_) {
    ownOutline_.emplace();
    pathsBezierPath(ownOutline_->first, ownOutline_->second);
  }
  return *ownOutline_;
}

void VQQLLayer::makeBezierPath() {
  VQQLBezierPath closed = ownOutline().first, open = ownOutline().second;
  VQQLFont* f = font();
  VQQLAssemblyBudget own;  // a layer outside any font has a budget of its own
  VQQLAssemblyBudget& budget = f ? f->assemblyBudget() : own;
  for (auto& c : components_) {
    std::set<QString> assembling;
    if (auto b = c->bezierPath(assembling, budget)) closed.appendBezierPath(*b);
    if (c->openBezierPath()) open.appendBezierPath(*c->openBezierPath());
  }
  bezierPath_ = std::move(closed);
  openBezierPath_ = std::move(open);
}

const VQQLBezierPath& VQQLLayer::bezierPath() {
  if (!bezierPath_) makeBezierPath();
  return *bezierPath_;
}

void VQQLTransformComponents(double* scaleX, double* scaleY, double* rotation, const TransformStruct& m) {
  double d = m.m11 * m.m22 - m.m12 * m.m21;
  double sx = std::sqrt(m.m11 * m.m11 + m.m12 * m.m12);
  double sy = std::sqrt(m.m21 * m.m21 + m.m22 * m.m22);
  if (d < 0) sy = -sy;
  double r = std::atan2(sy * m.m12, m.m11) / (M_PI / 180.0);
  // A mirrored placement turned by about half a turn reads better as a flip of the other axis.
  if (d < 0 && std::fabs(r) > 170) {
    sx = -sx;
    sy = -sy;
    r += r < 0 ? 180 : -180;
  }
  if (scaleX) *scaleX = sx;
  if (scaleY) *scaleY = sy;
  if (rotation) *rotation = r;
}

// --- Glyph --------------------------------------------------------------------------------------

VQQLGlyph::~VQQLGlyph() = default;

QString VQQLGlyph::description() const {
  return QStringLiteral("<VQQLGlyph: 0x%1> %2 (%3)")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), name_,
           QStringLiteral("%1").arg(unicode, 4, 16, QLatin1Char('0')).toUpper());
}

std::unique_ptr<VQQLGlyph> VQQLGlyph::initWithGlyphDict(const QVariantMap& d) {
  auto g = std::make_unique<VQQLGlyph>();
  g->name_ = d.contains(QStringLiteral("glyphname")) ? d.value(QStringLiteral("glyphname")).toString()
                                                      : QStringLiteral("no Name");
  QByteArray u = d.value(QStringLiteral("unicode")).toString().toUtf8();
  g->unicode = static_cast<std::uint32_t>(readQLHex(u.constData(), static_cast<size_t>(u.size()), nullptr));
  g->layersPresent_ = true;
  for (const QVariant& l : d.value(QStringLiteral("layers")).toList()) {
    QVariantMap ld = l.toMap();
    if (!ld.contains(QStringLiteral("layerId"))) continue;
    if (!ld.contains(QStringLiteral("associatedMasterId")))
      qWarning("initWithGlyphDict: Layer cannot be associated with FontMaster");
    auto layer = VQQLLayer::initWithLayerDict(ld);
    g->storeLayer(std::move(layer));
  }
  return g;
}

VQQLLayer* VQQLGlyph::storeLayer(std::unique_ptr<VQQLLayer> layer) {
  layer->setParent(this);
  layersPresent_ = true;
  for (auto& l : layers_)
    if (l->layerId() == layer->layerId()) {
      l = std::move(layer);
      return l.get();
    }
  layers_.push_back(std::move(layer));
  return layers_.back().get();
}

const std::vector<std::unique_ptr<VQQLLayer>>& VQQLGlyph::layers() {
  readLayers();
  if (parent_) {
    for (const auto& m : parent_->fontMasters()) {
      bool has = std::any_of(layers_.begin(), layers_.end(), [&](auto& l) { return l->layerId() == m->id; });
      if (!has) setLayer(std::make_unique<VQQLLayer>(), m->id);
    }
  }
  return layers_;
}

VQQLLayer* VQQLGlyph::layerForKey(const QString& key) {
  readLayers();
  for (auto& l : layers_)
    if (l->layerId() == key) return l.get();
  return nullptr;
}

void VQQLGlyph::setLayer(std::unique_ptr<VQQLLayer> layer, const QString& key) {
  if (!layer || key.isNull()) return;
  layer->setLayerId(key);
  if (parent_ && parent_->fontMasterForId(key)) layer->associatedMasterId = key;
  storeLayer(std::move(layer));
}

std::uint16_t VQQLGlyph::width() {
  if (cachedWidth < 65535) return cachedWidth;
  readLayers();
  cachedWidth = 0;
  if (!parent_) return cachedWidth;
  const auto& masters = parent_->fontMasters();
  for (const auto& m : masters) {
    VQQLLayer* l = layerForKey(m->id);
    double sum = static_cast<double>(cachedWidth) + (l ? l->width : 0);
    // Kept in 16 bits, as the cache is; out-of-range sums wrap instead of being undefined.
    double t = std::trunc(sum);
    std::int64_t wide = std::isfinite(t) && std::fabs(t) < 9e18 ? static_cast<std::int64_t>(t) : 0;
    cachedWidth = static_cast<std::uint16_t>(static_cast<std::uint64_t>(wide) & 0xFFFF);
  }
  if (!masters.empty()) cachedWidth = static_cast<std::uint16_t>(cachedWidth / masters.size());
  return cachedWidth;
}

bool VQQLGlyph::mastersCompatible() {
  if (!parent_ || parent_->fontMasters().size() <= 1) return true;
  std::vector<QString> ids;
  for (const auto& m : parent_->fontMasters()) ids.push_back(m->id);
  return mastersCompatibleForLayerIds(ids);
}

bool VQQLGlyph::mastersCompatibleForLayerIds(const std::vector<QString>& ids) {
  if (ids.size() < 2) return true;
  QString first;
  for (size_t i = 0; i < ids.size(); ++i) {
    VQQLLayer* l = nullptr;
    for (auto& h : layers_)
      if (h->layerId() == ids[i]) l = h.get();
    if (!l) return false;
    if (i == 0) first = l->compareString();
    else if (l->compareString() != first) return false;
  }
  return true;
}

// --- Font ---------------------------------------------------------------------------------------

VQQLFont::~VQQLFont() = default;

void VQQLFont::addGlyph(std::unique_ptr<VQQLGlyph> g) {
  if (!g) return;
  g->setParent(this);
  vezozu_.push_back(std::move(g));
}

VQQLGlyph* VQQLFont::glyphForName(const QString& name) {
  if (name.isNull()) return nullptr;
  if (!name2GlyphBuilt_) {
    name2Glyph_.reserve(static_cast<qsizetype>(vezozu_.size()));
    for (auto& g : vezozu_)
      if (!g->name().isNull()) name2Glyph_.insert(g->name(), g.get());
    name2GlyphBuilt_ = true;
  }
  return name2Glyph_.value(name, nullptr);
}

VQQLGlyph* VQQLFont::glyphForUnicode(std::uint32_t u) {
  if (u == 0) return nullptr;
  if (unicode2Glyph_) return unicode2Glyph_->value(u, nullptr);
  for (auto& g : vezozu_)
    if (g->unicode == u) return g.get();
  return nullptr;
}

void VQQLFont::addFontMaster(std::unique_ptr<VQQLFontMaster> m) {
  if (m) fontMasters_.push_back(std::move(m));
}

void VQQLFont::insertFontMaster(std::unique_ptr<VQQLFontMaster> m, size_t index) {
  if (m && index < fontMasters_.size())
    fontMasters_.insert(fontMasters_.begin() + static_cast<std::ptrdiff_t>(index), std::move(m));
}

VQQLFontMaster* VQQLFont::fontMasterAtIndex(std::int64_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= fontMasters_.size()) return nullptr;
  return fontMasters_[static_cast<size_t>(i)].get();
}

VQQLFontMaster* VQQLFont::fontMasterForId(const QString& id) const {
  for (auto& m : fontMasters_)
    if (m->id == id) return m.get();
  return nullptr;
}

QVariant VQQLFont::customValueForKey(const QString& name) const {
  for (auto& p : customParameters_)
    if (p->name() == name) return p->value();
  return QVariant();
}

std::unique_ptr<VQQLFont> VQQLFont::initWithFontDict(const QVariantMap& dict) {
  auto font = std::make_unique<VQQLFont>();
  for (const QVariant& m : dict.value(QStringLiteral("fontMaster")).toList())
    font->addFontMaster(VQQLFontMaster::initWithFontMasterDict(m.toMap()));
  if (font->fontMasters_.empty())
    throw VQQLException(QStringLiteral("Error while initializing the font"),
                        QStringLiteral("There is no information on Font Master"));
  if (!dict.contains(QStringLiteral("vezozu")))
    throw VQQLException(QStringLiteral("Error while initializing the font"),
                        QStringLiteral("There is no information on vezozu"));
  for (const QVariant& g : dict.value(QStringLiteral("vezozu")).toList())
    font->addGlyph(VQQLGlyph::initWithGlyphDict(g.toMap()));
  font->name2Glyph_.reserve(static_cast<qsizetype>(font->vezozu_.size()));
  for (auto& g : font->vezozu_)
    if (!g->name().isNull()) font->name2Glyph_.insert(g->name(), g.get());
  font->name2GlyphBuilt_ = true;
  font->unicode2Glyph_.emplace();
  for (auto& g : font->vezozu_)
    if (g->unicode >= 2) font->unicode2Glyph_->insert(g->unicode, g.get());
  return font;
}

// The platform reader keeps dictionaries in their written order in its own type and gives
// integers as 64-bit values; the model reads plain maps.
QVariant qlPlainPropertyList(const QVariant& v) {
  if (v.metaType().id() == qMetaTypeId<platform::OrderedMap>()) return qlPlainPropertyList(v.value<platform::OrderedMap>().toMap());
  switch (v.typeId()) {
    case QMetaType::QVariantMap: {
      QVariantMap m = v.toMap();
      for (auto it = m.begin(); it != m.end(); ++it) it.value() = qlPlainPropertyList(it.value());
      return m;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QVariantList l = v.toList();
      for (QVariant& e : l) e = qlPlainPropertyList(e);
      return l;
    }
    default:
      return v;
  }
}

// --- Loader -------------------------------------------------------------------------------------

VQQLFontLoader::~VQQLFontLoader() {
  font_.reset();  // before the stream it reads from
  file_.reset();
}

bool VQQLFontLoader::importFontFromURL(const QString& path) {
  auto log = [&](const QString& line) {
    lastLog_ = line;
    qWarning().noquote() << line;
  };
  try {
    font_.reset();
    file_.reset();
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    file_ = std::make_unique<Stream>(f, true);
    size_t len = 0;
    std::int64_t afterFirst = 0;
    const char* first = ql_fgetln(file_.get(), &len);
    if (!first) {
      file_.reset();
      return false;
    }
    if (first[0] != '{') {
      file_.reset();
      QFile in(path);
      QByteArray all;
      if (in.open(QIODevice::ReadOnly)) all = in.readAll();
      // The text form first, then XML and binary property lists.
      std::optional<QVariant> v = qlParsePropertyList(all);
      if (!v) {
        platform::PropertyList::Format format;
        QVariant read = platform::PropertyList::read(all, &format);
        if (read.isValid() && format != platform::PropertyList::Format::OpenStep) v = qlPlainPropertyList(read);
      }
      if (!v || v->typeId() != QMetaType::QVariantMap)
        throw VQQLException(QStringLiteral("No FontDict"),
                            QStringLiteral("The file is corrupted. You can try to fix it in a text editor."));
      font_ = VQQLFont::initWithFontDict(v->toMap());
    } else {
      afterFirst = file_->tell();
      // Look past "{" and blanks, across line ends, for a leading display-strings entry.
      std::int64_t at = -1;
      {
        std::int64_t offset = afterFirst - static_cast<std::int64_t>(len) + 1;
        file_->seek(offset);
        int c;
        std::int64_t here = offset;
        while ((c = file_->getByte()) != EOF) {
          if (c == ' ' || c == '\t' || c == '\n' || c == '{') {
            ++here;
            continue;
          }
          if (c == 'D' && file_->getByte() == 'i') at = here;
          break;
        }
        file_->seek(afterFirst);
      }
      if (at >= 0) {
        // The key line is the first line when the entry shares it; otherwise read up to it.
        while (file_->tell() <= at) {
          size_t l;
          if (!ql_fgetln(file_.get(), &l)) break;
        }
        copyQLReadArrayEmpty(file_.get());
      }
      font_ = VQQLFont::initWithMorvaneFile(file_.get(), nullptr);
    }
    if (!font_) {
      log(QStringLiteral("Error while reading the document."));
      return false;
    }
    return true;
  } catch (const VQQLException& e) {
    font_.reset();
    log(QStringLiteral("Error while reading the document: %1 \n(%2)").arg(path, e.reason()));
    return false;
  }
}

}  // namespace ql
