/*
 * Turns SVG text into outlines in font coordinates and hands them to a layer. readFile loads the
 * bytes and pathsFromData walks their XML, keeping on a stack the combined transformation of the
 * open elements. A shape element is first rewritten as path data by shapePath, PathData reads that
 * text into subpaths in the element's own coordinates, and toPath maps the points through
 * transformation and flip. The new paths stay in local lists until the whole text is read and
 * checked, so a late failure changes neither the caller's list nor the layer.
 */
#include "core/fontview/VQSVGtoPath.h"

#include "core/model/VQModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTransform>
#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>

namespace {

// A segment does not store where it begins: that is the end of the one before it, or the subpath's
// start. Line uses neither control point, Quad uses c1, Cubic uses both.
struct Segment {
  enum Kind { Line, Quad, Cubic } kind;
  QPointF c1, c2, end;
};
// The start point is kept apart from segs because toPath places it differently for open and closed
// outlines. Only a Z command sets closed; drawing back to the start does not.
struct Subpath {
  QPointF start;
  std::vector<Segment> segs;
  bool closed = false;
};

// A reader of SVG path data. Every failure ends the reading with the subpaths made so far
// dropped: a damaged path is refused whole.
class PathData {
 public:
  explicit PathData(QStringView d) : d_(d) {}

  // Each pass reads one command with one set of arguments. Where a number stands in place of a
  // letter the last command repeats, so "M0 0 10 0 10 10" is a move and two lines. Empty data
  // succeeds with no subpaths.
  bool parse(std::vector<Subpath>* out) {
    QChar cmd;
    while (true) {
      skipSeparators();
      if (i_ >= d_.size()) break;
      QChar c = d_[i_];
      if (c.isLetter()) {
        cmd = c;
        ++i_;
      } else if (cmd.isNull()) {
        return false;
      } else if (cmd == QLatin1Char('M')) {
        cmd = QLatin1Char('L');  // further pairs after a move are lines
      } else if (cmd == QLatin1Char('m')) {
        cmd = QLatin1Char('l');
      }
      if (!command(cmd, out)) return false;
      // The count is of commands, not nodes. It is also what ends the loop when digits follow a Z:
      // that command reads no arguments, so it would repeat without moving i_.
      if (++count_ > VQSVGtoPath::kMaxNodes) return false;
    }
    // Data need not end in Z, so the last open subpath is stored here.
    finish(out);
    return true;
  }

 private:
  void skipSeparators() {
    while (i_ < d_.size() && (d_[i_].isSpace() || d_[i_] == QLatin1Char(','))) ++i_;
  }
  // Reads the longest number at the current position and stops at a second dot or an inner sign,
  // since path data may leave out separators: "1.5.5" gives 1.5 and .5, "10-5" gives 10 and -5. On
  // failure i_ may already have moved, which is harmless as the callers then give up the whole
  // path.
  bool number(double* v) {
    skipSeparators();
    qsizetype s = i_;
    if (i_ < d_.size() && (d_[i_] == QLatin1Char('-') || d_[i_] == QLatin1Char('+'))) ++i_;
    bool digits = false, dot = false;
    while (i_ < d_.size()) {
      QChar c = d_[i_];
      if (c.isDigit() && c.unicode() < 128) digits = true;
      else if (c == QLatin1Char('.') && !dot) dot = true;
      else break;
      ++i_;
    }
    if (!digits) return false;
    if (i_ < d_.size() && (d_[i_] == QLatin1Char('e') || d_[i_] == QLatin1Char('E'))) {
      // The exponent is consumed only if a digit follows it. Otherwise i_ stays on the "e", which
      // parse then meets as a command letter and refuses.
      qsizetype e = i_ + 1;
      if (e < d_.size() && (d_[e] == QLatin1Char('-') || d_[e] == QLatin1Char('+'))) ++e;
      if (e < d_.size() && d_[e].isDigit()) {
        i_ = e;
        while (i_ < d_.size() && d_[i_].isDigit()) ++i_;
      }
    }
    bool ok = false;
    *v = d_.mid(s, i_ - s).toDouble(&ok);
    return ok && std::isfinite(*v);
  }
  // Takes exactly one character, because arc flags may be written without separators: in "0110 10"
  // the flags are 0 and 1 and the end point is 10,10. Reading them with number() would swallow
  // "0110" as one value.
  bool flag(bool* f) {
    skipSeparators();
    if (i_ >= d_.size() || (d_[i_] != QLatin1Char('0') && d_[i_] != QLatin1Char('1'))) return false;
    *f = d_[i_++] == QLatin1Char('1');
    return true;
  }
  // Relative pairs are added to cur_, which does not move until the command adds its segment, so
  // the control points and the end of one curve are measured from the same point.
  bool point(QPointF* p, bool rel) {
    double x, y;
    if (!number(&x) || !number(&y)) return false;
    *p = rel ? cur_ + QPointF(x, y) : QPointF(x, y);
    return true;
  }
  // After Z no subpath is open, yet drawing may go on without a new M. The next segment then opens
  // a subpath at the current point, which Z has put back at the start.
  void ensureOpen() {
    if (!open_) {
      current_ = Subpath{cur_, {}, false};
      open_ = true;
    }
  }
  // A move that nothing was drawn from is dropped here. A closed subpath without segments, as from
  // "M0 0z", is kept and later skipped by pathsFromData.
  void finish(std::vector<Subpath>* out) {
    if (open_ && (!current_.segs.empty() || current_.closed)) out->push_back(current_);
    open_ = false;
  }
  // Moving cur_ along with the stored segment keeps the rule that a segment starts where the
  // previous one ended.
  void add(Segment s) {
    ensureOpen();
    current_.segs.push_back(s);
    cur_ = s.end;
  }

  // Elliptical arc as cubic pieces of at most a quarter turn each (SVG's endpoint to centre
  // conversion).
  void arc(double rx, double ry, double phiDeg, bool large, bool sweep, QPointF p2) {
    QPointF p1 = cur_;
    if (p1 == p2) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Out-of-range input (an endpoint near the double limit, a NaN radius) has no centre to
    // find; a line keeps the path's shape, and the drop's own range check refuses it.
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(phiDeg) ||
        !std::isfinite(p1.x()) || !std::isfinite(p1.y()) || !std::isfinite(p2.x()) || !std::isfinite(p2.y())) {
      add({Segment::Line, {}, {}, p2});
      return;
    }
    const double phi = phiDeg * M_PI / 180, cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord between the end points, next turned into the ellipse's own axes so that the
    // remaining formulas need no rotation.
    const double dx = (p1.x() - p2.x()) / 2, dy = (p1.y() - p2.y()) / 2;
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too short to span the two points, so both grow by the same factor until the
    // ellipse just reaches. With radii of 5 and points 20 apart on a level line, x1 is 10, lambda
    // is 4 and the radii become 10.
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push num slightly below zero when the radii only just fit, and the square root
    // would then be NaN; the clamp puts the centre at the chord's middle instead.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses of this size pass through both points; the sign picks the centre that gives the
    // wanted large or small arc in the wanted direction.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    const double cx = cs * cxp - sn * cyp + (p1.x() + p2.x()) / 2;
    const double cy = sn * cxp + cs * cyp + (p1.y() + p2.y()) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
      double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
      return a;
    };
    double t1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double dt = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // atan2 gives the turn between minus and plus half a circle. Its sign must agree with the
    // sweep flag, so a turn of 90 degrees with sweep off becomes -270.
    if (!sweep && dt > 0) dt -= 2 * M_PI;
    if (sweep && dt < 0) dt += 2 * M_PI;
    if (!std::isfinite(dt) || !std::isfinite(t1) || !std::isfinite(cx) || !std::isfinite(cy)) {
      add({Segment::Line, {}, {}, p2});
      return;
    }
    // The small subtraction keeps rounding from adding a piece: a half turn computed a hair over
    // pi still gives 2 pieces, not 3.
    int n = int(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9));
    if (n < 1) n = 1;
    const double step = dt / n;
    // Handle length as a share of the derivative, for a cubic that follows the ellipse closely
    // over one step; for a quarter turn it is about 0.552.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) {
      double x = rx * std::cos(t), y = ry * std::sin(t);
      return QPointF(cs * x - sn * y + cx, sn * x + cs * y + cy);
    };
    auto deriv = [&](double t) {
      double x = -rx * std::sin(t), y = ry * std::cos(t);
      return QPointF(cs * x - sn * y, sn * x + cs * y);
    };
    double t = t1;
    for (int i = 0; i < n; ++i) {
      double t2 = t + step;
      QPointF a = at(t), b = at(t2);
      QPointF c1 = a + k * deriv(t), c2 = b - k * deriv(t2);
      // The last piece ends on the given point itself, not on its computed twin, so rounding
      // leaves no gap before the next segment or at the closing point.
      if (i == n - 1) b = p2;
      add({Segment::Cubic, c1, c2, b});
      t = t2;
    }
  }

  // Carries out one command on the reader's state; lower case means relative coordinates. The
  // arguments are read before a segment is added. An unknown letter or a missing argument returns
  // false, which refuses the path.
  bool command(QChar cmd, std::vector<Subpath>* out) {
    const bool rel = cmd.isLower();
    const char c = char(cmd.toUpper().unicode());
    QPointF p, c1, c2;
    switch (c) {
      case 'M':
        if (!point(&p, rel)) return false;
        finish(out);
        cur_ = start_ = p;
        lastCtrl_ = {};
        ensureOpen();
        return true;
      case 'Z':
        if (open_) {
          current_.closed = true;
          finish(out);
        }
        // The current point goes back to the start of the subpath, so a relative command after Z
        // is measured from there.
        cur_ = start_;
        lastKind_ = 0;
        return true;
      case 'L':
        if (!point(&p, rel)) return false;
        add({Segment::Line, {}, {}, p});
        lastKind_ = 0;
        return true;
      case 'H': {
        double x;
        if (!number(&x)) return false;
        add({Segment::Line, {}, {}, QPointF(rel ? cur_.x() + x : x, cur_.y())});
        lastKind_ = 0;
        return true;
      }
      case 'V': {
        double y;
        if (!number(&y)) return false;
        add({Segment::Line, {}, {}, QPointF(cur_.x(), rel ? cur_.y() + y : y)});
        lastKind_ = 0;
        return true;
      }
      case 'C':
        if (!point(&c1, rel) || !point(&c2, rel) || !point(&p, rel)) return false;
        add({Segment::Cubic, c1, c2, p});
        lastCtrl_ = c2;
        lastKind_ = 'C';
        return true;
      case 'S':
        // With a cubic recorded in lastKind_, its second control point is mirrored about the
        // current point so that the join stays smooth: control 8,4 and current point 10,0 give
        // 12,-4. Otherwise the first control point falls on the current point.
        c1 = lastKind_ == 'C' ? 2 * cur_ - lastCtrl_ : cur_;
        if (!point(&c2, rel) || !point(&p, rel)) return false;
        add({Segment::Cubic, c1, c2, p});
        lastCtrl_ = c2;
        lastKind_ = 'C';
        return true;
      case 'Q':
        if (!point(&c1, rel) || !point(&p, rel)) return false;
        add({Segment::Quad, c1, {}, p});
        lastCtrl_ = c1;
        lastKind_ = 'Q';
        return true;
      case 'T':
        c1 = lastKind_ == 'Q' ? 2 * cur_ - lastCtrl_ : cur_;
        if (!point(&p, rel)) return false;
        add({Segment::Quad, c1, {}, p});
        // The mirrored point is stored as the new control point, so in a run of T commands each
        // one mirrors the one before.
        lastCtrl_ = c1;
        lastKind_ = 'Q';
        return true;
      case 'A': {
        double rx, ry, rot;
        bool large, sweep;
        if (!number(&rx) || !number(&ry) || !number(&rot) || !flag(&large) || !flag(&sweep) || !point(&p, rel))
          return false;
        // arc adds nothing when both end points coincide, so the subpath is opened here while cur_
        // still holds the arc's start.
        ensureOpen();
        arc(rx, ry, rot, large, sweep, p);
        cur_ = p;
        lastKind_ = 0;
        return true;
      }
      default:
        return false;
    }
  }

  // A view, not a copy: the string given to the constructor must outlive the reader. pathsFromData
  // keeps it in a local for that time.
  QStringView d_;
  qsizetype i_ = 0;
  qint64 count_ = 0;
  // cur_ is where the next segment begins, start_ is the last move's point to which Z returns, and
  // lastCtrl_ is read only when lastKind_ names a matching curve.
  QPointF cur_, start_, lastCtrl_;
  char lastKind_ = 0;
  Subpath current_;
  // current_ holds a subpath in progress only while this is true; after finish its contents are
  // stale until ensureOpen replaces them.
  bool open_ = false;
};

// Splits at spaces and commas alone, so "10-5" is refused here although PathData would read two
// numbers. Values are appended, and those before a bad one stay in the list after a failure. Empty
// text succeeds with no values.
bool numbersOf(const QString& s, std::vector<double>* out) {
  static const QRegularExpression sep(QStringLiteral("[\\s,]+"));
  for (const QString& part : s.trimmed().split(sep, Qt::SkipEmptyParts)) {
    bool ok = false;
    double v = part.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    out->push_back(v);
  }
  return true;
}

// A transform attribute: a list of matrix, translate, scale, rotate, skewX, skewY, applied right
// to left.
bool parseTransform(const QString& text, QTransform* out) {
  static const QRegularExpression item(QStringLiteral("\\s*(matrix|translate|scale|rotate|skewX|skewY)\\s*\\(([^)]*)\\)\\s*,?"));
  QTransform total;
  qsizetype pos = 0;
  while (pos < text.size()) {
    // Anchoring the match at pos means that unknown text between two items fails; an ordinary
    // search would skip over it and silently lose a transformation.
    auto m = item.match(text, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) {
      if (text.mid(pos).trimmed().isEmpty()) break;
      return false;
    }
    std::vector<double> a;
    if (!numbersOf(m.captured(2), &a)) return false;
    const QString f = m.captured(1);
    QTransform t;
    if (f == QLatin1String("matrix") && a.size() == 6) t = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
    else if (f == QLatin1String("translate") && (a.size() == 1 || a.size() == 2)) t.translate(a[0], a.size() > 1 ? a[1] : 0);
    else if (f == QLatin1String("scale") && (a.size() == 1 || a.size() == 2)) t.scale(a[0], a.size() > 1 ? a[1] : a[0]);
    else if (f == QLatin1String("rotate") && (a.size() == 1 || a.size() == 3)) {
      // QTransform's own calls put the new step in front, so the last one written meets the point
      // first: move the centre to the origin, rotate, move back. rotate(90 10 0) thus leaves 10,0
      // in place.
      if (a.size() == 3) t.translate(a[1], a[2]);
      t.rotate(a[0]);
      if (a.size() == 3) t.translate(-a[1], -a[2]);
    } else if (f == QLatin1String("skewX") && a.size() == 1) t.shear(std::tan(a[0] * M_PI / 180), 0);
    else if (f == QLatin1String("skewY") && a.size() == 1) t.shear(0, std::tan(a[0] * M_PI / 180));
    else return false;
    // In a QTransform product the left factor acts first. "translate(10) scale(2)" takes x = 1 to
    // 2 and then to 12.
    total = t * total;  // the later item applies first
    pos = m.capturedEnd();
  }
  *out = total;
  return true;
}

// A missing, unreadable or overflowing value falls back to the default instead of failing the
// file. "12px" gives 12, and a percentage gives its bare number.
double attr(const QXmlStreamAttributes& a, const char* name, double dflt = 0) {
  QStringView v = a.value(QLatin1String(name));
  if (v.isEmpty()) return dflt;
  // Lengths may carry a unit; the number before it counts.
  static const QRegularExpression num(QStringLiteral("^\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)"));
  auto m = num.match(v.toString());
  bool ok = false;
  double d = m.hasMatch() ? m.captured(1).toDouble(&ok) : 0;
  return ok && std::isfinite(d) ? d : dflt;
}

// Rewrites a basic shape as path data so that PathData is the one place that builds segments. An
// empty result means nothing to draw, as for a group or a shape without area. Numbers are written
// with 17 digits so that a double survives the way through text.
QString shapePath(const QStringView tag, const QXmlStreamAttributes& a) {
  auto n = [](double v) { return QString::number(v, 'g', 17); };
  if (tag == QLatin1String("path")) return a.value(QLatin1String("d")).toString();
  // The M before the points is enough, since parse takes further pairs after a move as lines.
  if (tag == QLatin1String("polygon")) return QLatin1Char('M') + a.value(QLatin1String("points")).toString() + QLatin1String(" z");
  if (tag == QLatin1String("polyline")) return QLatin1Char('M') + a.value(QLatin1String("points")).toString();
  if (tag == QLatin1String("rect")) {
    double x = attr(a, "x"), y = attr(a, "y"), w = attr(a, "width"), h = attr(a, "height");
    double rx = attr(a, "rx"), ry = attr(a, "ry");
    // A radius that is absent or zero takes the other one's value, so a single rx or ry rounds the
    // corners evenly.
    if (rx == 0) rx = ry;
    if (ry == 0) ry = rx;
    if (w <= 0 || h <= 0) return {};
    // The outline starts to the right of the top left corner and returns exactly there, so closing
    // adds no extra node. With x 0, width 100 and rx 10 the first edge runs from 10 to 90.
    QString d = QStringLiteral("M%1,%2 H%3").arg(n(x + rx), n(y), n(x + w - rx));
    auto arcTo = [&](double ex, double ey) { return QStringLiteral(" A%1,%2 0 0 1 %3,%4").arg(n(rx), n(ry), n(ex), n(ey)); };
    if (rx > 0) d += arcTo(x + w, y + ry);
    d += QStringLiteral(" V%1").arg(n(y + h - ry));
    if (rx > 0) d += arcTo(x + w - rx, y + h);
    d += QStringLiteral(" H%1").arg(n(x + rx));
    if (rx > 0) d += arcTo(x, y + h - ry);
    d += QStringLiteral(" V%1").arg(n(y + ry));
    if (rx > 0) d += arcTo(x + rx, y);
    return d + QLatin1String(" z");
  }
  if (tag == QLatin1String("circle") || tag == QLatin1String("ellipse")) {
    double cx = attr(a, "cx"), cy = attr(a, "cy");
    double rx = tag == QLatin1String("circle") ? attr(a, "r") : attr(a, "rx");
    double ry = tag == QLatin1String("circle") ? rx : attr(a, "ry");
    if (rx <= 0 || ry <= 0) return {};
    // Two half turns, because an arc whose ends coincide draws nothing. For radius 5 around the
    // origin the path goes from -5,0 to 5,0 and back, with two cubics for each half.
    return QStringLiteral("M%1,%2 A%3,%4 0 1 1 %5,%2 A%3,%4 0 1 1 %1,%2 z")
        .arg(n(cx - rx), n(cy), n(rx), n(ry), n(cx + rx));
  }
  return {};
}

// Converts a subpath to the node order used here: an open path begins with its start as a line
// node, a closed one has its start last. "M0 0 H10 V10 z" becomes 10,0 then 10,10 then 0,0.
std::unique_ptr<VQPath> toPath(const Subpath& s, const QTransform& t) {
  auto path = std::make_unique<VQPath>();
  auto node = [&](QPointF p, uint8_t type) { path->appendNodeRaw(std::make_unique<VQNode>(t.map(p), type)); };
  if (!s.closed) node(s.start, LINE);
  for (const Segment& g : s.segs) {
    if (g.kind == Segment::Cubic) {
      node(g.c1, OFFCURVE);
      node(g.c2, OFFCURVE);
      node(g.end, CURVE);
    } else if (g.kind == Segment::Quad) {
      node(g.c1, OFFCURVE);
      node(g.end, QCURVE);
    } else {
      node(g.end, LINE);
    }
  }
  // The start is added only if the last segment does not already end there; otherwise the closed
  // path would hold that point twice.
  if (s.closed && (s.segs.empty() || s.segs.back().end != s.start)) node(s.start, LINE);
  path->setClosedRaw(s.closed);
  return path;
}

}  // namespace

bool VQSVGtoPath::pathsFromData(const QByteArray& data, std::vector<std::unique_ptr<VQPath>>* out,
                                platform::Error* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = platform::Error::withDescription(platform::kMorvaneDomain, 1, why);
    return false;
  };
  if (data.size() > kMaxFileSize) return fail(QStringLiteral("The SVG file is too large."));
  QXmlStreamReader xml(data);
  xml.setNamespaceProcessing(true);
  std::vector<QTransform> stack;  // one per open element
  std::vector<std::unique_ptr<VQPath>> paths;
  double flipBase = 0;
  bool sawRoot = false;
  int elements = 0;
  while (!xml.atEnd()) {
    auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
      return fail(QStringLiteral("The SVG file declares a document type or entities, which are not read."));
    if (token == QXmlStreamReader::StartElement) {
      // Checked before the push, so the stack never grows past kMaxDepth.
      if (++elements > kMaxElements || int(stack.size()) >= kMaxDepth)
        return fail(QStringLiteral("The SVG file nests too deeply or holds too many elements."));
      const QStringView tag = xml.name();
      const QXmlStreamAttributes a = xml.attributes();
      QTransform t = stack.empty() ? QTransform() : stack.back();
      if (!sawRoot) {
        if (tag != QLatin1String("svg")) return fail(QStringLiteral("The file is not an SVG file."));
        sawRoot = true;
        std::vector<double> vb;
        // The flip turns y into flipBase - y. With a view box of "0 0 100 200" the base is 200, so
        // the bottom edge lands on 0 and the top on 200. Without four readable numbers the height
        // attribute serves.
        if (a.hasAttribute(QLatin1String("viewBox")) && numbersOf(a.value(QLatin1String("viewBox")).toString(), &vb) &&
            vb.size() == 4)
          flipBase = vb[1] + vb[3];
        else
          flipBase = attr(a, "height");
      }
      if (a.hasAttribute(QLatin1String("transform"))) {
        QTransform own;
        if (!parseTransform(a.value(QLatin1String("transform")).toString(), &own))
          return fail(QStringLiteral("The SVG file has a transformation that cannot be read."));
        // The element's own transformation acts first, then those of its ancestors, which t
        // already combines.
        t = own * t;
      }
      stack.push_back(t);
      // Definitions are drawn only where they are used, which this reader does not follow.
      if (tag == QLatin1String("defs") || tag == QLatin1String("clipPath") || tag == QLatin1String("mask") ||
          tag == QLatin1String("symbol")) {
        // This call also consumes the element's end tag, so the EndElement branch does not see it
        // and the entry pushed above must be popped by hand. Left on the stack, it would shift the
        // transformations of later elements.
        xml.skipCurrentElement();
        stack.pop_back();
        continue;
      }
      const QString d = shapePath(tag, a);
      if (!d.isEmpty()) {
        std::vector<Subpath> subs;
        if (!PathData(d).parse(&subs)) return fail(QStringLiteral("The SVG file has a path that cannot be read."));
        QTransform flip(1, 0, 0, -1, 0, flipBase);
        for (const Subpath& s : subs) {
          if (s.segs.empty()) continue;
          paths.push_back(toPath(s, t * flip));
        }
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (!stack.empty()) stack.pop_back();
    }
  }
  // Malformed XML ends the loop just as a complete document does, so the paths gathered before the
  // error count only after this check.
  if (xml.hasError()) return fail(QStringLiteral("The SVG file cannot be read: %1").arg(xml.errorString()));
  if (!sawRoot) return fail(QStringLiteral("The file is not an SVG file."));
  // Nested transformations can carry finite numbers past any range (or to infinity and NaN).
  for (const auto& p : paths)
    for (const auto& n : p->nodes()) {
      const QPointF q = n->position();
      // Written as "not within" rather than "beyond" because comparisons with NaN are false; a
      // plain greater-than test would let NaN through.
      if (!(std::fabs(q.x()) <= kMaxCoordinate) || !(std::fabs(q.y()) <= kMaxCoordinate)) {
        if (error)
          *error = platform::Error::withDescription(
              platform::kMorvaneDomain, kCoordinatesOutOfRange,
              QStringLiteral("The SVG file has outlines out of range: coordinates that are no numbers or lie beyond "
                             "\u00B1%1 units.").arg(qint64(kMaxCoordinate)));
        return false;
      }
    }
  for (auto& p : paths) out->push_back(std::move(p));
  return true;
}

bool VQSVGtoPath::readFile(const QString& pathOrUrl, VQLayer* layer, platform::Error* error) {
  QString path = pathOrUrl;
  if (path.startsWith(QLatin1String("file:"))) path = QUrl(path).toLocalFile();
  if (!layer) {
    if (error) *error = platform::Error::withDescription(platform::kMorvaneDomain, 1, QStringLiteral("There is no layer to import into."));
    return false;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = platform::Error::withDescription(platform::kMorvaneDomain, 1, QStringLiteral("The file %1 cannot be opened.").arg(path));
    return false;
  }
  // Tested before reading, so that an oversized file is not loaded into memory.
  if (f.size() > kMaxFileSize) {
    if (error) *error = platform::Error::withDescription(platform::kMorvaneDomain, 1, QStringLiteral("The SVG file is too large."));
    return false;
  }
  std::vector<std::unique_ptr<VQPath>> paths;
  platform::Error why;
  // One byte more than the limit is requested, so a file that holds more than its reported size
  // still trips the size check in pathsFromData instead of being cut short unnoticed.
  if (!pathsFromData(f.read(kMaxFileSize + 1), &paths, &why)) {
    // Outlines out of range refuse the drop with the import failure's own words, and say why.
    if (error && why.code() == kCoordinatesOutOfRange)
      *error = platform::Error::withDescription(
          platform::kMorvaneDomain, kCoordinatesOutOfRange,
          QCoreApplication::translate("QObject", "The %1 file failed to import.").arg(QFileInfo(path).fileName()),
          why.localizedDescription());
    else if (error)
      *error = why;
    return false;
  }
  for (auto& p : paths) layer->addPath(std::move(p));
  return true;
}
