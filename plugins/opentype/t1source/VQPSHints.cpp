#include "plugins/opentype/t1source/VQPSHints.h"

#include "core/model/VQModel.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

std::optional<std::pair<int, int>> indexPath(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^\\s*\\{?\\s*(-?\\d+)\\s*,\\s*(-?\\d+)\\s*\\}?\\s*$"));
  auto m = re.match(s);
  if (!m.hasMatch()) return std::nullopt;
  return std::make_pair(m.captured(1).toInt(), m.captured(2).toInt());
}

const VQNode* nodeAt(const VQLayer* layer, const std::optional<std::pair<int, int>>& ip) {
  if (!layer || !ip) return nullptr;
  const VQPath* path = ip->first >= 0 ? layer->pathAtIndex(size_t(ip->first)) : nullptr;
  if (!path || ip->second < 0 || size_t(ip->second) >= path->countOfNodes()) return nullptr;
  return path->nodes()[size_t(ip->second)].get();
}

}  // namespace

std::vector<VQPSHint> VQPSHintsFromLayer(const VQLayer* layer) {
  std::vector<VQPSHint> out;
  if (!layer) return out;
  for (const auto& h : layer->hints()) {
    VQPSHint p;
    const QString typeName = h->value("type").toString();
    if (typeName == QLatin1String("Flex"))
      p.kind = VQPSHint::Flex;
    else if (h->type() == VQHint::Stem)
      p.kind = VQPSHint::Stem;
    else if (h->type() == VQHint::TopGhost)
      p.kind = VQPSHint::TopGhost;
    else if (h->type() == VQHint::BottomGhost)
      p.kind = VQPSHint::BottomGhost;
    else
      p.kind = VQPSHint::Other;
    p.horizontal = h->horizontal();
    p.originIndex = indexPath(h->origin());
    p.targetIndex = indexPath(h->target());
    if (h->dict().contains("place")) {
      QPointF place = h->place();
      p.position = place.x();
      p.width = place.y();
    } else {
      p.position = 10001;  // not set
    }
    if (h->dict().contains("originKnob")) p.originKnob = h->value("originKnob").toPointF();
    if (const VQNode* n = nodeAt(layer, p.originIndex)) p.originNode = n->position();
    out.push_back(p);
  }
  return out;
}

void VQPrepareHints(std::vector<VQPSHint>& hints, const VQLayer* layer) {
  for (auto it = hints.rbegin(); it != hints.rend(); ++it) {
    VQPSHint& h = *it;
    if (h.originIndex) {
      if (const VQNode* n = nodeAt(layer, h.originIndex)) {
        h.position = h.horizontal ? n->position().y() : n->position().x();
        h.originNode = n->position();
      }
    } else if (h.position > 10000) {
      double c = h.horizontal ? h.originKnob.y() : h.originKnob.x();
      if (c < 9223372036854775808.0) h.position = c;
    }
    if (h.kind == VQPSHint::TopGhost) {
      h.width = -20;
    } else if (h.kind == VQPSHint::BottomGhost) {
      h.width = 21;
    } else if (const VQNode* t = nodeAt(layer, h.targetIndex)) {
      h.width = (h.horizontal ? t->position().y() : t->position().x()) - h.position;
      if (h.width < 0) {
        h.position += h.width;
        h.width = -h.width;
      }
    }
  }
}
