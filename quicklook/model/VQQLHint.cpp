// Hints of the light model: reading, copying, archiving, ordering, and binding to the nodes of
// their layer. The document names nodes by index path; drawing needs the nodes themselves.
#include "quicklook/model/VQQLModel.h"

#include "core/geometry/VQGeometry.h"

#include <QStringList>
#include <cmath>

namespace ql {

namespace {

// Lengths are square roots taken in single precision, as the rest of the outline code takes them.
double flen(double x, double y) { return static_cast<double>(std::sqrt(static_cast<float>(x * x + y * y))); }

bool knobSet(Point k) { return k.x < kNotFound; }

// A number or text read as the platform's boolean conversion reads it.
bool boolValue(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString().trimmed();
    if (s.isEmpty()) return false;
    QChar c = s.at(0);
    if (c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')) return true;
    return s.toDouble() != 0;
  }
  return v.toDouble() != 0;
}

// Rounds half away from zero; values beyond the index range are clamped instead of overflowing.
std::int64_t roundIndex(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(d));
}

VQQLIndexPath indexPathFromString(const QVariant& v) {
  Point p = qlPointFromString(v.toString());
  return {roundIndex(p.x), roundIndex(p.y)};
}

std::int32_t int32Value(const QVariant& v) {
  double d = v.toDouble();
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

std::int64_t int64Value(const QVariant& v) {
  bool ok = false;
  qlonglong i = v.toLongLong(&ok);
  if (ok) return i;
  double d = v.toDouble();
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

QVariant encodeIndexPath(const VQQLOptIndexPath& ip) {
  if (!ip) return QVariant();
  return QVariantList{QVariant::fromValue<qlonglong>(ip->path), QVariant::fromValue<qlonglong>(ip->node)};
}

VQQLOptIndexPath decodeIndexPath(const QVariant& v) {
  QVariantList l = v.toList();
  if (l.size() != 2) return std::nullopt;
  return VQQLIndexPath{l[0].toLongLong(), l[1].toLongLong()};
}

// Larger values first; equal values never compare as the same.
int positionOrder(double a, double b) { return a > b ? -1 : 1; }

VQPoint vq(Point p) { return {p.x, p.y}; }

}  // namespace

int qlCompareIndexPaths(const VQQLIndexPath& a, const VQQLIndexPath& b) {
  if (a.path != b.path) return a.path < b.path ? -1 : 1;
  if (a.node != b.node) return a.node < b.node ? -1 : 1;
  return 0;
}

VQQLHint::VQQLHint() = default;

VQQLHint::VQQLHint(Bare) {
  badgeRect[0] = 0;
  originKnob = {0, 0};
  stem = 0;
  origin = 0;
  horizontal = false;
  scale = {0, 0};
}

std::unique_ptr<VQQLHint> VQQLHint::initWithHintDict(const QVariantMap& d) {
  std::unique_ptr<VQQLHint> h(new VQQLHint(Bare{}));
  h->type = Stem;
  h->horizontal = d.contains(QStringLiteral("horizontal")) && boolValue(d.value(QStringLiteral("horizontal")));
  if (d.contains(QStringLiteral("place"))) {
    Point p = qlPointFromString(d.value(QStringLiteral("place")).toString());
    h->origin = p.x;
    h->width = p.y;
  } else if (d.contains(QStringLiteral("origin"))) {
    h->originIndex = indexPathFromString(d.value(QStringLiteral("origin")));
  }
  if (d.contains(QStringLiteral("target"))) {
    QString t = d.value(QStringLiteral("target")).toString();
    if (t == QLatin1String("up")) h->type = BottomGhost;
    else if (t == QLatin1String("down")) h->type = TopGhost;
    else h->targetIndex = indexPathFromString(d.value(QStringLiteral("target")));
  }
  if (d.contains(QStringLiteral("type"))) {
    static const std::pair<const char*, std::int8_t> names[] = {
        {"BottomGhost", BottomGhost}, {"TopGhost", TopGhost},       {"TTStem", TTStem},
        {"Anchor", TTAnchor},         {"Align", TTAlign},           {"Interpolate", TTInterpolate},
        {"Diagonal", TTDiagonal},     {"Delta", TTDelta},           {"Tag", Tag},
        {"Corner", Corner},           {"Cap", Cap}};
    QString t = d.value(QStringLiteral("type")).toString();
    for (auto& [word, value] : names)
      if (t == QLatin1String(word)) {
        h->type = value;
        break;
      }
  }
  if (d.contains(QStringLiteral("other1"))) h->otherIndex1 = indexPathFromString(d.value(QStringLiteral("other1")));
  if (d.contains(QStringLiteral("other2"))) h->otherIndex2 = indexPathFromString(d.value(QStringLiteral("other2")));
  h->stem = d.contains(QStringLiteral("stem")) ? int64Value(d.value(QStringLiteral("stem"))) : kNoStem;
  if (d.contains(QStringLiteral("name"))) h->name = d.value(QStringLiteral("name")).toString();
  h->options = d.contains(QStringLiteral("options")) ? int32Value(d.value(QStringLiteral("options"))) : 0;
  h->originKnob.x = kNotFound;
  h->scale = d.contains(QStringLiteral("scale")) ? qlPointFromString(d.value(QStringLiteral("scale")).toString())
                                                 : Point{1, 1};
  QVariant settings = d.value(QStringLiteral("settings"));
  if (settings.typeId() == QMetaType::QVariantMap) h->settings = settings.toMap();
  return h;
}

std::unique_ptr<VQQLHint> VQQLHint::copy() const {
  auto h = std::make_unique<VQQLHint>();
  h->origin = origin;
  h->width = width;
  h->horizontal = horizontal;
  h->originIndex = originIndex;
  h->targetIndex = targetIndex;
  h->otherIndex1 = otherIndex1;
  h->otherIndex2 = otherIndex2;
  h->type = type;
  h->stem = stem;
  h->options = options;
  h->scale = scale;
  h->name = name;
  h->settings = settings;
  return h;
}

QVariantMap VQQLHint::encodeWithCoder() const {
  QVariantMap a;
  a.insert(QStringLiteral("width"), static_cast<float>(width));
  a.insert(QStringLiteral("origin"), static_cast<float>(origin));
  a.insert(QStringLiteral("horizontal"), horizontal);
  a.insert(QStringLiteral("originIndex"), encodeIndexPath(originIndex));
  if (targetIndex) a.insert(QStringLiteral("targetIndex"), encodeIndexPath(targetIndex));
  if (otherIndex1) a.insert(QStringLiteral("otherIndex1"), encodeIndexPath(otherIndex1));
  if (otherIndex2) a.insert(QStringLiteral("otherIndex2"), encodeIndexPath(otherIndex2));
  a.insert(QStringLiteral("type"), static_cast<int>(type));
  a.insert(QStringLiteral("stem"), QVariant::fromValue<qlonglong>(stem));
  a.insert(QStringLiteral("options"), options);
  a.insert(QStringLiteral("scale"), qlStringFromPoint(scale));
  if (settings) a.insert(QStringLiteral("settings"), *settings);
  return a;
}

std::unique_ptr<VQQLHint> VQQLHint::initWithCoder(const QVariantMap& a) {
  std::unique_ptr<VQQLHint> h(new VQQLHint(Bare{}));
  h->width = static_cast<double>(a.value(QStringLiteral("width")).toFloat());
  h->origin = static_cast<double>(a.value(QStringLiteral("origin")).toFloat());
  h->horizontal = a.value(QStringLiteral("horizontal")).toBool();
  h->type = static_cast<std::int8_t>(int32Value(a.value(QStringLiteral("type"))));
  h->options = int32Value(a.value(QStringLiteral("options")));
  h->originIndex = decodeIndexPath(a.value(QStringLiteral("originIndex")));
  h->targetIndex = decodeIndexPath(a.value(QStringLiteral("targetIndex")));
  h->otherIndex1 = decodeIndexPath(a.value(QStringLiteral("otherIndex1")));
  h->otherIndex2 = decodeIndexPath(a.value(QStringLiteral("otherIndex2")));
  if (a.contains(QStringLiteral("settings"))) h->settings = a.value(QStringLiteral("settings")).toMap();
  h->stem = a.value(QStringLiteral("stem")).toLongLong();
  h->scale = qlPointFromString(a.value(QStringLiteral("scale")).toString());
  return h;
}

QString VQQLHint::description() const {
  auto addr = QStringLiteral("0x%1").arg(QString::number(reinterpret_cast<quintptr>(this), 16));
  QString head = QStringLiteral("VQQLHint <%1>: ").arg(addr);
  QString hv = horizontal ? QStringLiteral("h") : QStringLiteral("v");
  auto ip = [](const VQQLOptIndexPath& p) {
    VQQLIndexPath v = p.value_or(VQQLIndexPath{0, 0});
    return QStringLiteral("[%1,%2]").arg(v.path).arg(v.node);
  };
  switch (type) {
    case TopGhost:
    case BottomGhost:
      return head + QStringLiteral("%1 Ghost %2").arg(hv, ip(originIndex));
    case Stem:
      if (originIndex && targetIndex) return head + QStringLiteral("%1 Stem %2 > %3").arg(hv, ip(originIndex), ip(targetIndex));
      return head + QString::asprintf("%s Stem {%g,%g}", qPrintable(hv), origin, width);
    case TTAnchor:
      return head + QStringLiteral("%1 Anchor %2").arg(hv, ip(originIndex));
    case TTStem:
      return head + QStringLiteral("%1 TTStem %2 > %3").arg(hv, ip(originIndex), ip(targetIndex));
    case TTAlign:
      return head + QStringLiteral("%1 Align %2 > %3").arg(hv, ip(originIndex), ip(targetIndex));
    case TTInterpolate:
      return head + QStringLiteral("%1 Inter %2 + %3 = %4").arg(hv, ip(originIndex), ip(targetIndex), ip(otherIndex1));
    case TTDiagonal:
      return head + QStringLiteral("Diagonal %1-%2 %3-%4")
                        .arg(ip(originIndex), ip(targetIndex), ip(otherIndex1), ip(otherIndex2));
    case TTDelta: {
      QStringList keys = settings ? settings->keys() : QStringList();
      return head + QStringLiteral("Delta %1 %2").arg(ip(originIndex), keys.join(QStringLiteral(", ")));
    }
    case Corner:
    case Cap: {
      VQQLIndexPath v = originIndex.value_or(VQQLIndexPath{-1, -1});
      return head + QStringLiteral("%1 [%2,%3] %4")
                        .arg(type == Corner ? QStringLiteral("Corner") : QStringLiteral("Cap"))
                        .arg(v.path)
                        .arg(v.node)
                        .arg(name);
    }
    default:
      if (originIndex || targetIndex) {
        auto obj = [](const VQQLOptIndexPath& p) {
          return p ? QStringLiteral("<%1,%2>").arg(p->path).arg(p->node) : QStringLiteral("(null)");
        };
        return head + QStringLiteral("%1 %2 %3").arg(hv, obj(originIndex), obj(targetIndex));
      }
      return head + QString::asprintf("%s %.2f %.2f", qPrintable(hv), origin, width);
  }
}

int VQQLHint::compare(const VQQLHint& o) const {
  if (type > o.type) return 1;
  if (type < o.type) return -1;
  auto pathsCompare = [&](std::initializer_list<std::pair<const VQQLOptIndexPath*, const VQQLOptIndexPath*>> slotList) {
    for (auto& [a, b] : slotList)
      if (!*a || !*b) return 0;
    for (auto& [a, b] : slotList)
      if (int r = qlCompareIndexPaths(**a, **b)) return r;
    return 0;
  };
  switch (type) {
    case TopGhost:
    case BottomGhost:
      if (originIndex && o.originIndex) return qlCompareIndexPaths(*originIndex, *o.originIndex);
      return positionOrder(origin, o.origin);
    case Stem:
      if (originIndex && targetIndex && o.originIndex && o.targetIndex) {
        if (int r = qlCompareIndexPaths(*originIndex, *o.originIndex)) return r;
        if (int r = qlCompareIndexPaths(*targetIndex, *o.targetIndex)) return r;
      }
      if (std::fabs(origin - o.origin) < 0.001) return positionOrder(width, o.width);
      return positionOrder(origin, o.origin);
    case TTAnchor:
    case Corner:
    case Cap:
      if (originIndex && o.originIndex) return qlCompareIndexPaths(*originIndex, *o.originIndex);
      return 0;
    case TTStem:
    case TTAlign:
      return pathsCompare({{&originIndex, &o.originIndex}, {&targetIndex, &o.targetIndex}});
    case TTInterpolate:
    case TTDiagonal:
      return pathsCompare(
          {{&originIndex, &o.originIndex}, {&targetIndex, &o.targetIndex}, {&otherIndex1, &o.otherIndex1}});
    default:
      return 0;
  }
}

QVariant VQQLHint::objectInSettingsForKey(const QString& key) const {
  if (!settings) return QVariant();
  return settings->value(key);
}

// --- Binding ------------------------------------------------------------------------------------

// Compared by address only, so that a node pointer left over from another layer is never read.
bool VQQLHint::belongsToLayer(const VQQLNode* n) const {
  if (!n || !parent) return false;
  return parent->indexPathOfNode(n).has_value();
}

double VQQLHint::coordinate(const VQQLNode* n) const { return horizontal ? n->position().y : n->position().x; }

void VQQLHint::bindSlot(VQQLNode*& node, VQQLOptIndexPath& index) const {
  if (!index) return;
  if (node && belongsToLayer(node)) return;
  node = parent ? parent->nodeAtIndexPath(*index) : nullptr;
}

void VQQLHint::rederiveSlot(VQQLNode*& node, VQQLOptIndexPath& index) const {
  if (!node) {
    index.reset();
    return;
  }
  // A node outside the layer has no place in it.
  index = parent ? parent->indexPathOfNode(node) : std::nullopt;
}

void VQQLHint::bindOriginAndTarget() {
  bindSlot(originNode, originIndex);
  rederiveSlot(originNode, originIndex);
  if (originNode) origin = coordinate(originNode);
  bindSlot(targetNode, targetIndex);
}

void VQQLHint::bindOthers() {
  bindSlot(otherNode1, otherIndex1);
  rederiveSlot(otherNode1, otherIndex1);
  bindSlot(otherNode2, otherIndex2);
  rederiveSlot(otherNode2, otherIndex2);
}

void VQQLHint::updateIndexes() {
  bindOriginAndTarget();
  if (type == BottomGhost) {
    width = 21.0;
  } else if (type == TopGhost) {
    width = -20.0;
  } else if (!targetNode) {
    targetIndex.reset();
  } else {
    rederiveSlot(targetNode, targetIndex);
    width = coordinate(targetNode) - origin;
  }
  bindOthers();
}

void VQQLHint::prepare() {
  bindOriginAndTarget();
  if (type == BottomGhost) {
    width = 21.0;
    return;
  }
  if (type == TopGhost) {
    width = -20.0;
    return;
  }
  if (!targetNode) targetIndex.reset();
  else rederiveSlot(targetNode, targetIndex);
  bindOthers();
  if (originNode && targetNode) {
    if (type == TTDiagonal) {
      if (otherNode1)
        width = VQDistanceOfPointFromLine(vq(targetNode->position()), vq(originNode->position()),
                                          vq(otherNode1->position()));
    } else {
      width = coordinate(targetNode) - origin;
    }
  }
}

void VQQLHint::save() {
  auto capture = [&](VQQLNode* node, const VQQLOptIndexPath& index, Point& knob) {
    if (node && belongsToLayer(node)) {
      knob = node->position();
    } else if (index) {
      VQQLNode* n = parent ? parent->nodeAtIndexPath(*index) : nullptr;
      knob = n ? n->position() : Point{0, 0};
    } else {
      knob.x = kNotFound;
    }
  };
  if (!knobSet(originKnob)) {
    capture(originNode, originIndex, originKnob);
  } else if (originNode) {
    // A node that moved less than a unit keeps the knob where it was.
    Point p = belongsToLayer(originNode) ? originNode->position() : originKnob;
    if (flen(originKnob.x - p.x, originKnob.y - p.y) > 1.0) capture(originNode, originIndex, originKnob);
  }
  capture(targetNode, targetIndex, targetKnob);
  capture(otherNode1, otherIndex1, otherKnob1);
  capture(otherNode2, otherIndex2, otherKnob2);
  if (type == TTInterpolate) width = 150.0;
  else if (type == TTDiagonal && knobSet(originKnob) && knobSet(targetKnob) && knobSet(otherKnob1))
    width = VQDistanceOfPointFromLine(vq(targetKnob), vq(originKnob), vq(otherKnob1));
}

double VQQLHint::_distance(Point p, Point k1, Point k2) const {
  if (type == TTDiagonal) return 3 * VQDistanceOfPointFromLine(vq(p), vq(k1), vq(k2)) + flen(p.x - k1.x, p.y - k1.y);
  if (horizontal) return std::fabs(k1.x - p.x) + 3 * std::fabs(k1.y - p.y);
  return 3 * std::fabs(k1.x - p.x) + std::fabs(k1.y - p.y);
}

void VQQLHint::_distanceOriginKnob(Point k, Point k2, VQQLOptIndexPath* indexPath, VQQLNode** nearestNode) const {
  *indexPath = std::nullopt;
  *nearestNode = nullptr;
  double best = kNotFound;
  std::int64_t bestPath = 120000, bestNode = 120000;
  if (parent) {
    std::int64_t pi = 0;
    for (const auto& path : parent->paths()) {
      std::int64_t ni = 0;
      for (const auto& n : path->nodes()) {
        Point q = n->position();
        double d;
        if (type == TTDiagonal) d = 3 * VQDistanceOfPointFromLine(vq(q), vq(k), vq(k2)) + flen(q.x - k.x, q.y - k.y);
        else if (horizontal) d = (k.y - q.y) * (k.y - q.y) + std::fabs(k.x - q.x);
        else d = (k.x - q.x) * (k.x - q.x) + std::fabs(k.y - q.y);
        if (d < best && n->type() != OFFCURVE) {
          best = d;
          *nearestNode = n.get();
          bestPath = pi;
          bestNode = ni;
        }
        ++ni;
      }
      ++pi;
    }
  }
  if (std::fabs(width) > std::sqrt(best) || type == TTAlign) *indexPath = VQQLIndexPath{bestPath, bestNode};
}

void VQQLHint::restore() {
  struct Slot {
    VQQLNode** node;
    VQQLOptIndexPath* index;
    Point* knob;
    Point* partner;
    int which;  // 0 origin, 1 target, 2 other 1, 3 other 2
  };
  Slot slotList[] = {{&originNode, &originIndex, &originKnob, &otherKnob1, 0},
                  {&targetNode, &targetIndex, &targetKnob, &otherKnob2, 1},
                  {&otherNode1, &otherIndex1, &otherKnob1, &originKnob, 2},
                  {&otherNode2, &otherIndex2, &otherKnob2, &targetKnob, 3}};
  for (Slot& s : slotList) {
    if (*s.node) {
      if (belongsToLayer(*s.node)) s.knob->x = kNotFound;
      else *s.node = nullptr;
    }
    if (!knobSet(*s.knob)) continue;
    Point k = *s.knob;
    bool found = false;
    if (parent) {
      std::int64_t pi = 0;
      for (const auto& path : parent->paths()) {
        std::int64_t ni = 0;
        for (const auto& n : path->nodes()) {
          Point q = n->position();
          if (flen(q.x - k.x, q.y - k.y) < 0.7) {
            *s.index = VQQLIndexPath{pi, ni};
            *s.node = n.get();
            found = true;
            if (s.which != 2) break;
          }
          ++ni;
        }
        if (found) break;
        ++pi;
      }
    }
    if (!found && s.which == 0 && isCornerOrCap()) {
      // The node the component sat on is gone: the hint goes with it.
      VQQLLayer* layer = parent;
      if (layer) layer->removeHint(this);  // destroys this hint
      return;
    }
    if (!found) {
      VQQLOptIndexPath ip;
      VQQLNode* n = nullptr;
      _distanceOriginKnob(k, *s.partner, &ip, &n);
      if (ip && n) {
        *s.index = ip;
        *s.node = n;
      } else if (s.which <= 1) {
        s.index->reset();
        *s.node = nullptr;
      }
    }
    if (s.which == 0) originKnob.x = kNotFound;
  }
}

}  // namespace ql
