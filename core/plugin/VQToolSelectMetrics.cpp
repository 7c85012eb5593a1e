// The metrics the select tool draws under each layer of the edit view.
//
// The layer being edited gets its master's metric lines (ascender, cap height, x-height, baseline,
// descender) across its line of text, named with their values at the line's left end, the
// master's alignment zones shaded, its advance box, and its side bearings and width as numbers
// under it. Every other layer gets a light baseline and advance box.
//
// Everything is drawn in whole device pixels and labels in screen pixels, so lines stay crisp and
// labels legible at any zoom. The layer being edited is drawn after the others: its long lines and
// zones are blended so that they never cover ink (darken on a light canvas, lighten on a dark one),
// which puts them behind the outlines already drawn. No painter state is saved per layer and the
// pens are made once, so a line of thousands of vezozu costs a few fills per glyph.
#include "core/plugin/VQToolSelect.h"

#include "core/model/VQModel.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Appearance.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct MetricsColours {
  QColor zone;              // alignment zones
  QColor line;              // metric lines of the edited layer's line of text
  QColor baseline;          // its baseline, a little stronger
  QColor box;               // the edited layer's advance
  QColor otherBox;          // other layers' advance boxes
  QColor otherBaseline;     // other layers' baselines
  QColor label;             // names, values and side bearings
  QColor halo;              // behind labels that stand over the text
  QPen boxPen, otherBoxPen;  // for slanted boxes
};

QColor withAlpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

MetricsColours makeColours(bool dark) {
  MetricsColours c;
  // The appearance's label and separator greys, and its accent for zones.
  c.zone = withAlpha(platform::controlAccentColor(), dark ? 0.16 : 0.09);
  c.line = platform::tertiaryLabelColor(dark);
  c.baseline = platform::secondaryLabelColor(dark);
  c.box = platform::secondaryLabelColor(dark);
  c.otherBox = platform::separatorColor(dark);
  c.otherBaseline = platform::tertiaryLabelColor(dark);
  c.label = dark ? platform::secondaryLabelColor(true) : withAlpha(platform::labelColor(false), 0.62);
  c.halo = dark ? QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.85f) : QColor::fromRgbF(1, 1, 1, 0.85f);
  c.boxPen = QPen(c.box, 1);
  c.boxPen.setCosmetic(true);
  c.otherBoxPen = QPen(c.otherBox, 1);
  c.otherBoxPen.setCosmetic(true);
  return c;
}

const MetricsColours& coloursFor(bool dark) {
  static const MetricsColours light = makeColours(false);
  static const MetricsColours darkColours = makeColours(true);
  return dark ? darkColours : light;
}

// Made on first use and never destroyed: fonts must not outlive the application's font caches.
const QFont& labelFont() {
  static const QFont* font = [] {
    auto* f = new QFont;
    f->setPixelSize(11);
    return f;
  }();
  return *font;
}

// A metric value as a designer types it: whole units plainly, else up to two decimals.
QString unitsText(double v) {
  if (std::fabs(v - std::round(v)) < 0.005) return QString::number(qint64(std::llround(v)));
  QString s = QString::number(v, 'f', 2);
  while (s.endsWith(u'0')) s.chop(1);
  if (s.endsWith(u'.')) s.chop(1);
  return s;
}

// Draws into device pixels while alive, then gives the painter back as it found it. Cheaper than
// save and restore, which allocate.
class DevicePixels {
 public:
  explicit DevicePixels(QPainter* p)
      : p_(p), toDevice_(p->worldTransform()), pen_(p->pen()), brush_(p->brush()), font_(p->font()),
        antialiased_(p->testRenderHint(QPainter::Antialiasing)), mode_(p->compositionMode()) {
    p->setWorldTransform(QTransform());
    p->setRenderHint(QPainter::Antialiasing, false);
  }
  ~DevicePixels() {
    p_->setWorldTransform(toDevice_);
    p_->setPen(pen_);
    p_->setBrush(brush_);
    p_->setFont(font_);
    p_->setRenderHint(QPainter::Antialiasing, antialiased_);
    p_->setCompositionMode(mode_);
  }
  DevicePixels(const DevicePixels&) = delete;
  DevicePixels& operator=(const DevicePixels&) = delete;

  QPointF map(QPointF canvas) const { return toDevice_.map(canvas); }
  // The pixel row or column that a line at a canvas coordinate takes.
  double row(double canvasY) const { return std::floor(toDevice_.map(QPointF(0, canvasY)).y()); }
  double column(double canvasX) const { return std::floor(toDevice_.map(QPointF(canvasX, 0)).x()); }
  QRectF deviceRect() const {
    const QPaintDevice* d = p_->device();
    return d ? QRectF(0, 0, d->width(), d->height()) : QRectF();
  }

 private:
  QPainter* p_;
  QTransform toDevice_;
  QPen pen_;
  QBrush brush_;
  QFont font_;
  bool antialiased_;
  QPainter::CompositionMode mode_;
};

// The shift of a point at height y (font units) on a line slanted by the italic angle about the
// slant centre.
double slantAt(const VQGlyphMetrics& m, double y) {
  return std::fabs(m.italicAngle) > 0.001 ? std::tan(m.italicAngle * M_PI / 180.0) * (y - m.slantCenter) : 0;
}

// The advance box of a layer at a position in device pixels, from descender to ascender: its
// sides, and its top and bottom when `whole`; slanted by the master's italic angle.
void drawAdvanceBox(QPainter* p, const DevicePixels& d, QPointF at, double s, const VQGlyphMetrics& m, double width,
                    bool whole, const QColor& colour, const QPen& slantedPen) {
  if (std::fabs(m.italicAngle) > 0.001) {
    auto pt = [&](double x, double y) { return d.map(at + QPointF((x + slantAt(m, y)) * s, y * s)); };
    const std::array<QPointF, 4> corners = {pt(0, m.descender), pt(width, m.descender), pt(width, m.ascender),
                                            pt(0, m.ascender)};
    p->setPen(slantedPen);
    p->setBrush(Qt::NoBrush);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->drawPolygon(corners.data(), int(corners.size()));
    p->setRenderHint(QPainter::Antialiasing, false);
    return;
  }
  const double left = d.column(at.x()), right = d.column(at.x() + width * s);
  const double top = d.row(at.y() + m.ascender * s), bottom = d.row(at.y() + m.descender * s);
  const double y0 = std::min(top, bottom), y1 = std::max(top, bottom);
  p->fillRect(QRectF(left, y0, 1, y1 - y0 + 1), colour);
  if (right == left) return;
  p->fillRect(QRectF(right, y0, 1, y1 - y0 + 1), colour);
  if (!whole) return;
  p->fillRect(QRectF(std::min(left, right), y0, std::fabs(right - left), 1), colour);
  p->fillRect(QRectF(std::min(left, right), y1, std::fabs(right - left), 1), colour);
}

// Text in device pixels with its baseline at `baselineY`, starting at x; a halo behind it when
// it stands over the text.
QRectF drawLabel(QPainter* p, const QFontMetricsF& fm, const QString& text, double x, double baselineY,
                 const QColor& colour, const QColor* halo) {
  const double w = fm.horizontalAdvance(text);
  const QRectF box(x - 2, baselineY - fm.ascent() - 1, w + 4, fm.ascent() + fm.descent() + 2);
  if (halo) p->fillRect(box, *halo);
  p->setPen(colour);
  p->drawText(QPointF(x, baselineY), text);
  return box;
}

// Line breaks stand in the laid-out text as layers of a glyph that is not the font's (it has no
// name); they have no metrics to show.
bool isLineBreak(const VQLayer* layer) {
  const VQGlyph* g = layer ? layer->glyph() : nullptr;
  return !g || (g->name().isEmpty() && layer->layerId().isEmpty());
}

struct MetricLine {
  double value;
  QString names;
  int rank;  // which label gives way first when labels crowd: the highest
};

}  // namespace

void VQToolSelect::drawMetricsForLayer(VQLayer* layer, QPointF atPoint, bool asActive) {
  VQGlyphEditViewProtocol* view = graphicView();
  QPainter* p = view ? view->currentPainter() : nullptr;
  if (!p || !layer || isLineBreak(layer)) return;
  const double s = view->scale();
  if (!(s > 0)) return;
  const int direction = editViewController_ ? editViewController_->writingDirection() : 0;
  const VQGlyphMetrics m = layer->glyphMetricsForDirection(direction);
  // The advance across: the horizontal width even in vertical text, as the outline box is drawn.
  const double width = layer->width();
  const MetricsColours& c = coloursFor(view->drawDark());
  DevicePixels d(p);

  if (!asActive) {
    // A light advance box and baseline.
    drawAdvanceBox(p, d, atPoint, s, m, width, true, c.otherBox, c.otherBoxPen);
    const double shift = slantAt(m, 0) * s;
    const double x0 = d.column(atPoint.x() + shift), x1 = d.column(atPoint.x() + shift + width * s);
    if (x1 != x0) p->fillRect(QRectF(std::min(x0, x1), d.row(atPoint.y()), std::fabs(x1 - x0), 1), c.otherBaseline);
    return;
  }

  // The stretch of the line of text the edited layer stands in, as far as it can be seen: the
  // layers laid out on the same baseline next to it. A vertical column gets the layer's own.
  const QRectF screen = d.deviceRect();
  const bool horizontal = direction < 2;
  double left = atPoint.x(), right = atPoint.x() + width * s;
  bool openLeft = false, openRight = false;
  const std::uint64_t count = view->cachedLayerCount();
  const std::uint64_t active = view->activeIndex();
  if (horizontal && active < count && std::fabs(view->cachedPositionAtIndex(active).y() - atPoint.y()) < 0.5 &&
      std::fabs(view->cachedPositionAtIndex(active).x() - atPoint.x()) < 0.5) {
    auto onScreen = [&](double a, double b) {
      const double da = d.map(QPointF(a, 0)).x(), db = d.map(QPointF(b, 0)).x();
      return std::max(da, db) >= screen.left() && std::min(da, db) <= screen.right();
    };
    // A line holds few layers, but a text of zero-width vezozu does not: past this many the line
    // is taken to run on out of sight.
    constexpr std::uint64_t kWalk = 4096;
    auto walk = [&](bool backwards, bool* open) {
      std::uint64_t i = active;
      for (std::uint64_t n = 0;; ++n) {
        if (backwards ? i == 0 : i + 1 >= count) return;
        if (n == kWalk) {
          *open = true;
          return;
        }
        i = backwards ? i - 1 : i + 1;
        const QPointF q = view->cachedPositionAtIndex(i);
        const VQLayer* l = view->cachedGlyphAtIndex(i);
        if (std::fabs(q.y() - atPoint.y()) > 0.5 || isLineBreak(l)) return;
        const double a = q.x(), b = q.x() + l->width() * s;
        left = std::min({left, a, b});
        right = std::max({right, a, b});
        if (!onScreen(a, b)) return;  // the layers beyond lie further out of sight
      }
    };
    walk(true, &openLeft);
    walk(false, &openRight);
  }
  double x0 = d.map(QPointF(left, 0)).x(), x1 = d.map(QPointF(right, 0)).x();
  if (x1 < x0) std::swap(x0, x1);
  if (openLeft) x0 = screen.left();
  if (openRight) x1 = screen.right();
  const double gx0 = std::min(d.map(atPoint).x(), d.map(atPoint + QPointF(width * s, 0)).x());
  const double gx1 = std::max(d.map(atPoint).x(), d.map(atPoint + QPointF(width * s, 0)).x());

  // Lines, merged where two metrics share a value, top first.
  const std::array<MetricLine, 5> all = {MetricLine{m.ascender, QStringLiteral("Ascender"), 3},
                                         MetricLine{m.capHeight, QStringLiteral("Cap Height"), 2},
                                         MetricLine{m.xHeight, QStringLiteral("x-Height"), 1},
                                         MetricLine{0, QStringLiteral("Baseline"), 0},
                                         MetricLine{m.descender, QStringLiteral("Descender"), 4}};
  std::array<MetricLine, 5> lines;
  size_t lineCount = 0;
  for (const MetricLine& l : all) {
    auto same = std::find_if(lines.begin(), lines.begin() + long(lineCount),
                             [&](const MetricLine& o) { return std::fabs(o.value - l.value) < 0.5; });
    if (same == lines.begin() + long(lineCount)) {
      lines[lineCount++] = l;
      continue;
    }
    same->names += QStringLiteral(", ") + l.names;
    same->rank = std::min(same->rank, l.rank);
  }
  std::sort(lines.begin(), lines.begin() + long(lineCount), [](const MetricLine& a, const MetricLine& b) { return a.value > b.value; });

  // Names and values sit in a margin the lines reach into at the line's left end, or at its
  // right end when only that one is in sight; none when the view is too small to tell them
  // apart or the text runs in columns.
  const QFontMetricsF fm(labelFont());
  const bool labelled = horizontal && std::fabs(m.ascender - m.descender) * s >= 6 * fm.height();
  std::array<QString, 5> texts;
  double labelWidth = 0;
  if (labelled)
    for (size_t k = 0; k < lineCount; ++k) {
      texts[k] = lines[k].names + u' ' + unitsText(lines[k].value);
      labelWidth = std::max(labelWidth, fm.horizontalAdvance(texts[k]));
    }
  constexpr double kPad = 8;
  const double margin = labelled ? labelWidth + 2 * kPad : 0;
  const bool labelsRight = labelled && x0 - margin < screen.left() && x1 + margin <= screen.right();
  const double spanLeft = std::max(screen.left(), labelsRight ? x0 : x0 - margin);
  const double spanRight = std::min(screen.right(), labelsRight ? x1 + margin : x1);

  p->setCompositionMode(view->drawDark() ? QPainter::CompositionMode_Lighten : QPainter::CompositionMode_Darken);
  const VQFont* font = layer->font();
  const VQFontMaster* master = font ? font->fontMasterForId(layer->associatedMasterId()) : nullptr;
  if (!master && font) master = font->fontMasterAtIndex(0);
  if (spanRight > spanLeft) {
    if (master)
      for (const QPointF& zone : master->alignmentZones()) {
        if (zone.y() == 0) continue;
        const double a = d.map(atPoint + QPointF(0, zone.x() * s)).y();
        const double b = d.map(atPoint + QPointF(0, (zone.x() + zone.y()) * s)).y();
        p->fillRect(QRectF(spanLeft, std::min(a, b), spanRight - spanLeft, std::fabs(b - a)), c.zone);
      }
    for (size_t k = 0; k < lineCount; ++k)
      p->fillRect(QRectF(spanLeft, d.row(atPoint.y() + lines[k].value * s), spanRight - spanLeft, 1),
                  lines[k].value == 0 ? c.baseline : c.line);
  }
  drawAdvanceBox(p, d, atPoint, s, m, width, false, c.box, c.boxPen);
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->setFont(labelFont());

  if (labelled) {
    // Each label above its line where there is room below the next line up, else under it where
    // there is room there; crowded labels give way, the baseline's and x-height's last. Where
    // neither end of the line leaves room they stand at the view's left edge over the text, on a
    // halo, and step past the layer being edited, which is drawn after them.
    double labelX = labelsRight ? x1 + kPad : std::max(screen.left() + 4, x0 - margin + kPad);
    const bool overText = !labelsRight && labelX + labelWidth > x0 - kPad / 2;
    if (overText && labelX < gx1 && labelX + labelWidth > gx0 && gx1 + kPad + labelWidth < screen.right())
      labelX = gx1 + kPad;
    const double h = fm.ascent() + fm.descent() + 2;
    std::array<double, 5> rows{};
    for (size_t k = 0; k < lineCount; ++k) rows[k] = d.row(atPoint.y() + lines[k].value * s);
    std::array<size_t, 5> order{0, 1, 2, 3, 4};
    std::sort(order.begin(), order.begin() + long(lineCount), [&](size_t a, size_t b) { return lines[a].rank < lines[b].rank; });
    std::array<QRectF, 5> placed;
    size_t placedCount = 0;
    for (size_t n = 0; n < lineCount; ++n) {
      const size_t k = order[n];
      const double above = k > 0 ? rows[k] - rows[k - 1] : 1e9;
      const double below = k + 1 < lineCount ? rows[k + 1] - rows[k] : 1e9;
      double baselineY;
      if (above >= h + 2)
        baselineY = rows[k] - 2 - fm.descent();
      else if (below >= h + 2)
        baselineY = rows[k] + 2 + fm.ascent();
      else
        continue;
      const QRectF box(labelX - 2, baselineY - fm.ascent() - 1, fm.horizontalAdvance(texts[k]) + 4, h);
      if (!box.intersects(screen) ||
          std::any_of(placed.begin(), placed.begin() + long(placedCount), [&](const QRectF& r) { return r.intersects(box); }))
        continue;
      placed[placedCount++] = drawLabel(p, fm, texts[k], labelX, baselineY, c.label, overText ? &c.halo : nullptr);
    }
  }

  // Side bearings and width under the layer: all three where they fit side by side, else the width.
  if (!horizontal) return;
  const double underY = d.row(atPoint.y() + m.descender * s) + 4 + fm.ascent();
  if (underY - fm.ascent() > screen.bottom() || underY + fm.descent() < screen.top()) return;
  const QString widthText = unitsText(width);
  const double ww = fm.horizontalAdvance(widthText);
  const QPainterPath closed = layer->drawBezierPath(), open = layer->drawOpenBezierPath();
  if (!closed.isEmpty() || !open.isEmpty()) {
    const QRectF outline = closed.isEmpty()  ? open.boundingRect()
                           : open.isEmpty()  ? closed.boundingRect()
                                             : closed.boundingRect().united(open.boundingRect());
    const QString lsb = unitsText(outline.left()), rsb = unitsText(width - outline.right());
    const double lw = fm.horizontalAdvance(lsb), rw = fm.horizontalAdvance(rsb);
    if (lw + ww + rw + 24 <= gx1 - gx0) {
      drawLabel(p, fm, lsb, gx0 + 2, underY, c.label, nullptr);
      drawLabel(p, fm, rsb, gx1 - 2 - rw, underY, c.label, nullptr);
    }
  }
  drawLabel(p, fm, widthText, (gx0 + gx1 - ww) / 2, underY, c.label, nullptr);
}
