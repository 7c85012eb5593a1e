#include "plugins/opentype/t1source/VQPens.h"

#include "core/model/VQModel.h"

#include <cmath>
#include <stdexcept>

VQBasePen::~VQBasePen() = default;

void VQBasePen::qCurveTo(const std::vector<QPointF>&) {
  throw std::logic_error("VQNotImplemented");
}

void VQBasePen::addComponent(const VQComponent*) {
  throw std::logic_error("VQNotImplemented");
}

namespace {

bool isOnCurve(const VQNode* n) { return n->type() != OFFCURVE; }

// Hands one segment (the off-curve points before an on-curve node, then that node) to the pen.
void drawSegment(VQBasePen* pen, const std::vector<QPointF>& offs, const VQNode* node, QPointF start) {
  QPointF end = node->position();
  if (offs.empty()) {
    pen->lineTo(end);
  } else if (node->type() == QCURVE || offs.size() != 2) {
    if (!pen->convertQuadratic2Cubic()) {
      std::vector<QPointF> pts = offs;
      pts.push_back(end);
      pen->qCurveTo(pts);
      return;
    }
    // TrueType-style quadratic run: implied on-curve points halfway between off-curve points.
    QPointF cur = start;
    for (size_t i = 0; i < offs.size(); ++i) {
      QPointF q = offs[i];
      QPointF to = i + 1 < offs.size() ? (offs[i] + offs[i + 1]) / 2 : end;
      pen->curveTo(to, cur + (q - cur) * (2.0 / 3), to + (q - to) * (2.0 / 3));
      cur = to;
    }
  } else {
    pen->curveTo(end, offs[0], offs[1]);
  }
}

}  // namespace

void VQDrawLayerInPen(const VQLayer* layer, VQBasePen* pen, bool ignoreOpenPaths, bool withComponents) {
  pen->startGlyph(layer);
  if (!layer) return;
  for (const auto& path : layer->paths()) {
    const auto& nodes = path->nodes();
    const size_t n = nodes.size();
    if (n == 0) continue;
    if (!path->closed()) {
      if (ignoreOpenPaths) continue;
      size_t first = 0;
      while (first < n && !isOnCurve(nodes[first].get())) ++first;
      if (first == n) continue;
      QPointF cur = nodes[first]->position();
      pen->moveTo(cur);
      std::vector<QPointF> offs;
      for (size_t i = first + 1; i < n; ++i) {
        const VQNode* node = nodes[i].get();
        if (!isOnCurve(node)) {
          offs.push_back(node->position());
          continue;
        }
        drawSegment(pen, offs, node, cur);
        cur = node->position();
        offs.clear();
      }
      pen->endPath();
      continue;
    }
    // A closed path starts at its last on-curve node.
    long start = -1;
    for (long i = long(n) - 1; i >= 0; --i)
      if (isOnCurve(nodes[size_t(i)].get())) {
        start = i;
        break;
      }
    if (start < 0) {
      // Only off-curve points: a closed quadratic spline whose on-curve points are all implied.
      // It starts at the one between the last and the first point.
      const QPointF implied = (nodes[n - 1]->position() + nodes[0]->position()) / 2;
      std::vector<QPointF> offs;
      for (const auto& node : nodes) offs.push_back(node->position());
      const VQNode end(implied, QCURVE);
      pen->moveTo(implied);
      drawSegment(pen, offs, &end, implied);
      pen->closePath();
      continue;
    }
    QPointF cur = nodes[size_t(start)]->position();
    pen->moveTo(cur);
    std::vector<QPointF> offs;
    for (size_t k = 1; k <= n; ++k) {
      const VQNode* node = nodes[(size_t(start) + k) % n].get();
      if (!isOnCurve(node)) {
        offs.push_back(node->position());
        continue;
      }
      // The closing straight line is left to closePath.
      if (k == n && offs.empty()) break;
      drawSegment(pen, offs, node, cur);
      cur = node->position();
      offs.clear();
    }
    pen->closePath();
  }
  if (withComponents)
    for (const auto& c : layer->components()) pen->addComponent(c.get());
}

// ---------------------------------------------------------------------------------------------
QByteArray VQBezStringPen::num(double v) const {
  if (doRound_) return QByteArray::number(qlonglong(std::llround(v)));
  double r = std::round(v * 100) / 100;
  if (r == 0) r = 0;  // no "-0"
  return QByteArray::number(r, 'g', 12);
}

void VQBezStringPen::startGlyph(const VQLayer*) { text_.clear(); }

void VQBezStringPen::moveTo(QPointF p) {
  if (text_.isEmpty()) text_ = "sc\n";
  text_ += num(p.x()) + ' ' + num(p.y()) + " mt\n";
  lastPoint_ = p;
}

void VQBezStringPen::lineTo(QPointF p) {
  text_ += num(p.x()) + ' ' + num(p.y()) + " dt\n";
  lastPoint_ = p;
}

void VQBezStringPen::curveTo(QPointF p3, QPointF c1, QPointF c2) {
  text_ += num(c1.x()) + ' ' + num(c1.y()) + ' ' + num(c2.x()) + ' ' + num(c2.y()) + ' ' + num(p3.x()) + ' ' +
           num(p3.y()) + " ct\n";
  lastPoint_ = p3;
}

void VQBezStringPen::closePath() { text_ += "cp\n"; }
void VQBezStringPen::endPath() { text_ += "cp\n"; }

QString VQBezStringPen::charString() const {
  if (text_.isEmpty()) return {};
  return QString::fromLatin1(text_ + "ed\n");
}

// ---------------------------------------------------------------------------------------------
namespace {
long rnd(double v) { return std::lround(v); }  // halves away from zero
}  // namespace

// The key holds what the export writes: whole units when it rounds, the exact coordinates when
// it does not, so that a sub-unit edit at a finer grid is never answered from the cache.
QString VQHashPen::pt(QPointF p) const {
  if (doRound_) return QStringLiteral("{%1,%2}").arg(rnd(p.x())).arg(rnd(p.y()));
  return QStringLiteral("{%1,%2}").arg(p.x() == 0 ? 0.0 : p.x(), 0, 'g', 17).arg(p.y() == 0 ? 0.0 : p.y(), 0, 'g', 17);
}

void VQHashPen::startGlyph(const VQLayer*) { hashString_ = doRound_ ? QStringLiteral("*") : QString(); }
void VQHashPen::moveTo(QPointF p) { hashString_ += u'm' + pt(p); }
void VQHashPen::lineTo(QPointF p) { hashString_ += u'l' + pt(p); }
void VQHashPen::curveTo(QPointF p3, QPointF c1, QPointF c2) {
  hashString_ += u'o' + pt(c1) + u'o' + pt(c2) + u'c' + pt(p3);
}
void VQHashPen::qCurveTo(const std::vector<QPointF>& points) {
  for (size_t i = 0; i + 1 < points.size(); ++i) hashString_ += u'o' + pt(points[i]);
  if (!points.empty()) hashString_ += u'q' + pt(points.back());
}
void VQHashPen::closePath() { hashString_ += u'_'; }
void VQHashPen::addComponent(const VQComponent* c) {
  const VQTransform& t = c->transform();
  hashString_ += c->componentName() +
                 QString::asprintf("[{%g, %g, %g, %g, %g, %g}]", t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
}

QString VQHashForLayer(const VQLayer* layer, bool doRound) {
  VQHashPen pen;
  pen.setDoRound(doRound);
  VQDrawLayerInPen(layer, &pen, false, true);
  return pen.hashString();
}
