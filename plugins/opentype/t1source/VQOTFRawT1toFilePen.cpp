#include "plugins/opentype/t1source/VQFormat.h"
#include "plugins/opentype/t1source/VQOTFRawT1toFilePen.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace {

long rnd(double v) { return std::lround(v); }  // halves away from zero

int sortKey(const VQPSHint& h) { return h.originIndex ? h.originIndex->first * 1000 + h.originIndex->second : -1; }

bool overlap(const VQPSHint& a, const VQPSHint& b) {
  if (a.horizontal != b.horizontal) return false;
  double a0 = std::min(a.position, a.position + a.width), a1 = std::max(a.position, a.position + a.width);
  double b0 = std::min(b.position, b.position + b.width), b1 = std::max(b.position, b.position + b.width);
  return a0 <= b1 && b0 <= a1;
}

}  // namespace

VQOTFRawT1toFilePen::VQOTFRawT1toFilePen(QByteArray* file, bool doRound) : file_(file), doRound_(doRound) {}

void VQOTFRawT1toFilePen::startGlyph(const VQLayer* layer) {
  std::vector<VQPSHint> hints = VQPSHintsFromLayer(layer);
  VQPrepareHints(hints, layer);
  startGlyph(hints);
}

void VQOTFRawT1toFilePen::startGlyph(const std::vector<VQPSHint>& hints) {
  allHints_.clear();
  overlappingH_.clear();
  overlappingV_.clear();
  pairsH_.clear();
  pairsV_.clear();
  activeHints_.clear();
  hintsActive_ = false;
  hasFlex_ = false;
  flexPending_ = false;
  for (const auto& h : hints)
    if (h.isPostScript()) {
      if (h.kind == VQPSHint::Flex) hasFlex_ = true;
      allHints_.push_back(h);
    }
  // Sorting by origin node; hints without one compare equal, so a stable sort keeps their order.
  std::stable_sort(allHints_.begin(), allHints_.end(), [](const VQPSHint& a, const VQPSHint& b) {
    if (!a.originIndex || !b.originIndex) return false;
    return sortKey(a) < sortKey(b);
  });
  const int n = int(allHints_.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const VQPSHint &a = allHints_[size_t(i)], &b = allHints_[size_t(j)];
      if (a.kind == VQPSHint::Flex || b.kind == VQPSHint::Flex) continue;
      if (std::abs(a.width) >= 1 && std::abs(b.width) >= 1 && overlap(a, b)) {
        auto& set = a.horizontal ? overlappingH_ : overlappingV_;
        (a.horizontal ? pairsH_ : pairsV_).push_back({i, j});
        if (std::find(set.begin(), set.end(), i) == set.end()) set.push_back(i);
        if (std::find(set.begin(), set.end(), j) == set.end()) set.push_back(j);
      }
    }
  std::sort(overlappingH_.begin(), overlappingH_.end());
  std::sort(overlappingV_.begin(), overlappingV_.end());
}

bool VQOTFRawT1toFilePen::updateActiveHintsForPoint(QPointF p) {
  if (overlappingH_.empty() && overlappingV_.empty()) {
    if (hintsActive_) return false;
    activeHints_.clear();
    for (int i = 0; i < int(allHints_.size()); ++i) activeHints_.push_back(i);
    hintsActive_ = true;
    return true;
  }
  auto touches = [](const VQPSHint& h, double c) {
    return std::abs(h.position - c) <= 1.0 || (h.kind == VQPSHint::Stem && std::abs(h.position + h.width - c) <= 1.0);
  };
  int touchedH = -1, touchedV = -1;
  for (int i : overlappingH_)
    if (touches(allHints_[size_t(i)], p.y())) {
      touchedH = i;
      break;
    }
  for (int i : overlappingV_)
    if (allHints_[size_t(i)].kind == VQPSHint::Stem && touches(allHints_[size_t(i)], p.x())) {
      touchedV = i;
      break;
    }
  if (touchedH < 0 && touchedV < 0 && hintsActive_) return false;
  auto isActive = [&](int i) { return std::find(activeHints_.begin(), activeHints_.end(), i) != activeHints_.end(); };
  std::vector<bool> keep(allHints_.size(), true);
  auto direction = [&](int touched, const std::vector<int>& overlapping, const std::vector<std::pair<int, int>>& pairs) {
    if (touched >= 0 && hintsActive_ && isActive(touched)) return false;
    if (touched >= 0 || !hintsActive_) {
      for (auto [earlier, later] : pairs) keep[size_t(later == touched ? earlier : later)] = false;
    } else {
      for (int i : overlapping)
        if (!isActive(i)) keep[size_t(i)] = false;
    }
    return true;
  };
  if (!direction(touchedH, overlappingH_, pairsH_)) return false;
  if (!direction(touchedV, overlappingV_, pairsV_)) return false;
  activeHints_.clear();
  for (int i = 0; i < int(allHints_.size()); ++i)
    if (keep[size_t(i)]) activeHints_.push_back(i);
  hintsActive_ = true;
  return true;
}

bool VQOTFRawT1toFilePen::writeTripleHint(std::vector<const VQPSHint*>& list, bool horizontal) {
  if (list.size() != 3) return false;
  for (auto* h : list)
    if (h->kind != VQPSHint::Stem) return false;
  const VQPSHint &a = *list[0], &b = *list[1], &c = *list[2];
  double ca = a.position + a.width / 2, cb = b.position + b.width / 2, cc = c.position + c.width / 2;
  if (std::abs((cb - ca) - (cc - cb)) >= 1.1 || std::abs(a.width - c.width) >= 1.1) return false;
  *file_ += VQFormat(" %ld %ld %ld %ld %ld %ld %sstem3\n", rnd(a.position), rnd(a.width), rnd(b.position),
                                 rnd(b.width), rnd(c.position), rnd(c.width), horizontal ? "h" : "v");
  list.clear();
  return true;
}

void VQOTFRawT1toFilePen::writeHintsCall(bool replacement) {
  if (replacement && hintsActive_) *file_ += " 4 callsubr\n";
  std::vector<const VQPSHint*> active;
  for (int i : activeHints_) active.push_back(&allHints_[size_t(i)]);
  std::stable_sort(active.begin(), active.end(), [](const VQPSHint* a, const VQPSHint* b) {
    if (a->horizontal != b->horizontal) return !a->horizontal;
    return a->position + a->width < b->position + b->width;
  });
  std::vector<const VQPSHint*> h, v;
  for (auto* hint : active) {
    if (hint->kind == VQPSHint::Flex) continue;
    if (!(std::abs(hint->position) < 10000 && std::abs(hint->width) > 1 && std::abs(hint->width) < 5000)) continue;
    if (hint->horizontal)
      h.push_back(hint);
    else if (hint->kind == VQPSHint::Stem)
      v.push_back(hint);
  }
  if (!writeTripleHint(h, true))
    for (auto* hint : h) {
      if (hint->kind == VQPSHint::BottomGhost)
        *file_ += VQFormat(" %ld -21 hstem\n", rnd(hint->position + 21));
      else if (hint->kind == VQPSHint::TopGhost || hint->kind == VQPSHint::Stem)
        *file_ += VQFormat(" %ld %ld hstem\n", rnd(hint->position), rnd(hint->width));
    }
  if (!writeTripleHint(v, false))
    for (auto* hint : v) *file_ += VQFormat(" %ld %ld vstem\n", rnd(hint->position), rnd(hint->width));
}

void VQOTFRawT1toFilePen::num(double v) {
  if (!doRound_) {
    double frac = std::abs(v - std::trunc(v));
    if (frac >= 0.01 && frac <= 0.99) {
      *file_ += VQFormat(" %ld 100 div", rnd(v * 100));
      return;
    }
  }
  *file_ += VQFormat(" %ld", rnd(v));
}

QPointF VQOTFRawT1toFilePen::maybeRound(QPointF p) const {
  return doRound_ ? QPointF(double(rnd(p.x())), double(rnd(p.y()))) : p;
}

void VQOTFRawT1toFilePen::moveTo(QPointF p) {
  flushPendingFlex();
  p = maybeRound(p);
  hasDrawnAnything_ = false;
  bool wasActive = hintsActive_;
  if (updateActiveHintsForPoint(p)) writeHintsCall(wasActive);
  QPointF d = p - lastPoint_;
  if (std::abs(d.x()) < 0.1) {
    num(d.y());
    *file_ += " vmoveto\n";
  } else if (std::abs(d.y()) < 0.1) {
    num(d.x());
    *file_ += " hmoveto\n";
  } else {
    num(d.x());
    num(d.y());
    *file_ += " rmoveto\n";
  }
  firstPoint_ = lastPoint_ = p;
}

void VQOTFRawT1toFilePen::lineTo(QPointF p) {
  flushPendingFlex();
  hasDrawnAnything_ = true;
  p = maybeRound(p);
  if (updateActiveHintsForPoint(p)) writeHintsCall(true);
  QPointF d = p - lastPoint_;
  if (std::abs(d.x()) < 0.1) {
    num(d.y());
    *file_ += " vlineto\n";
  } else if (std::abs(d.y()) < 0.1) {
    num(d.x());
    *file_ += " hlineto\n";
  } else {
    num(d.x());
    num(d.y());
    *file_ += " rlineto\n";
  }
  lastPoint_ = p;
}

void VQOTFRawT1toFilePen::plainCurve(QPointF c1, QPointF c2, QPointF p3) {
  QPointF d1 = c1 - lastPoint_, d2 = c2 - c1, d3 = p3 - c2;
  if (std::abs(d1.x()) < 0.1 && std::abs(d3.y()) < 0.1) {
    num(d1.y()), num(d2.x()), num(d2.y()), num(d3.x());
    *file_ += " vhcurveto\n";
  } else if (std::abs(d1.y()) < 0.1 && std::abs(d3.x()) < 0.1) {
    num(d1.x()), num(d2.x()), num(d2.y()), num(d3.y());
    *file_ += " hvcurveto\n";
  } else {
    num(d1.x()), num(d1.y()), num(d2.x()), num(d2.y()), num(d3.x()), num(d3.y());
    *file_ += " rrcurveto\n";
  }
  lastPoint_ = p3;
}

bool VQOTFRawT1toFilePen::flexAtPoint(QPointF p) const {
  for (const auto& h : allHints_)
    if (h.kind == VQPSHint::Flex && std::abs(h.originNode.x() - p.x()) <= 0.1 && std::abs(h.originNode.y() - p.y()) <= 0.1)
      return true;
  return false;
}

bool VQOTFRawT1toFilePen::validateFlex(bool horizontal) const {
  if (!horizontal) return false;  // vertical flex is written as two plain curves
  const QPointF* f = flex_;
  auto near = [](double a, double b, double tol) { return std::abs(a - b) <= tol; };
  return std::abs(f[0].x() - f[6].x()) >= 4 && near(f[0].y(), f[6].y(), 0.1) && near(f[1].y(), f[0].y(), 0.1) &&
         near(f[5].y(), f[0].y(), 0.1) && near(f[3].y(), f[0].y(), 20) && near(f[2].y(), f[3].y(), 0.1) &&
         near(f[4].y(), f[3].y(), 0.1);
}

// A first flex curve not followed by its second one: written as the plain curve it is.
void VQOTFRawT1toFilePen::flushPendingFlex() {
  if (!flexPending_) return;
  flexPending_ = false;
  lastPoint_ = flex_[0];
  plainCurve(flex_[1], flex_[2], flex_[3]);
}

void VQOTFRawT1toFilePen::curveTo(QPointF p3, QPointF c1, QPointF c2) {
  hasDrawnAnything_ = true;
  if (doRound_) {
    p3 = maybeRound(p3);
    c1 = maybeRound(c1);
    c2 = maybeRound(c2);
  }
  if (hasFlex_) {
    if (!flexPending_ && flexAtPoint(p3)) {
      flex_[0] = lastPoint_, flex_[1] = c1, flex_[2] = c2, flex_[3] = p3;
      flexPending_ = true;
      return;
    }
    if (flexPending_) {
      flex_[4] = c1, flex_[5] = c2, flex_[6] = p3;
      flexPending_ = false;
      const QPointF* f = flex_;
      bool horizontal = std::abs(f[0].y() - f[6].y()) <= 0.1;
      if (validateFlex(horizontal)) {
        auto t = [](double v) { return long(std::trunc(v)); };
        *file_ += VQFormat(
            " 1 callsubr\n %ld 0 rmoveto\n 2 callsubr\n %ld 0 rmoveto\n 2 callsubr\n %ld %ld rmoveto\n 2 callsubr\n"
            " %ld 0 rmoveto\n 2 callsubr\n %ld 0 rmoveto\n 2 callsubr\n %ld %ld rmoveto\n 2 callsubr\n"
            " %ld 0 rmoveto\n 2 callsubr\n 50 %ld %ld 0 callsubr\n",
            t(f[3].x() - f[0].x()), t(f[1].x() - f[3].x()), t(f[2].x() - f[1].x()), t(f[3].y() - f[0].y()),
            t(f[3].x() - f[2].x()), t(f[4].x() - f[3].x()), t(f[5].x() - f[4].x()), t(f[0].y() - f[3].y()),
            t(f[6].x() - f[5].x()), t(f[6].x()), t(f[6].y()));
        lastPoint_ = f[6];
        return;
      }
      qWarning("invalid flex");
      lastPoint_ = f[0];
      plainCurve(f[1], f[2], f[3]);
      plainCurve(f[4], f[5], f[6]);
      return;
    }
  }
  if (updateActiveHintsForPoint(p3)) writeHintsCall(true);
  plainCurve(c1, c2, p3);
}

void VQOTFRawT1toFilePen::closePath() {
  flushPendingFlex();
  QPointF d = lastPoint_ - firstPoint_;
  if (std::hypot(d.x(), d.y()) > 0.1)
    *file_ += " closepath\n";
  else if (!hasDrawnAnything_)
    endPath();
}

void VQOTFRawT1toFilePen::endPath() {
  flushPendingFlex();
  if (!ignoreSingleNodes_) lineTo(firstPoint_);
}
