#include "quicklook/render/VQQLFontLoaderLayout.h"

#include "platform/GraphicsContext.h"

#include <algorithm>
#include <QTransform>
#include <cmath>

namespace ql {

double maxWidth(VQQLGlyph& glyph) {
  glyph.readLayers();
  const auto& layers = glyph.heldLayers();
  if (layers.empty()) return 0;
  double w = layers.front()->width;
  for (const auto& l : layers) w = std::max(w, l->width);
  return w;
}

namespace {

VQQLLayer* heldLayer(VQQLGlyph& g, const QString& id) {
  for (const auto& l : g.heldLayers())
    if (l->layerId() == id) return l.get();
  return nullptr;
}

double ascenderOf(VQQLFont* font, std::int64_t index) {
  VQQLFontMaster* m = font ? font->fontMasterAtIndex(index) : nullptr;
  return m ? m->ascender : 0;
}

double descenderOf(VQQLFont* font, std::int64_t index) {
  VQQLFontMaster* m = font ? font->fontMasterAtIndex(index) : nullptr;
  return m ? m->descender : 0;
}

void translate(VQQLBezierPath& p, double dx, double dy) { p.transform(1, 0, 0, 1, dx, dy); }

}  // namespace

std::optional<VQQLBezierPath> glyphBezierPath(VQQLGlyph& glyph) {
  // Until a master layer has been read there is nothing to fill; the glyph itself would answer an
  // empty outline.
  VQQLFont* font = glyph.parent();
  if (!font) return std::nullopt;
  const auto& masters = font->fontMasters();
  if (std::none_of(masters.begin(), masters.end(), [&](const auto& m) { return heldLayer(glyph, m->id); }))
    return std::nullopt;
  return glyph.bezierPath();
}

QPainterPath painterPath(const VQQLBezierPath& path) {
  QPainterPath out;
  for (const auto& e : path.elements()) {
    switch (e.kind) {
      case VQQLBezierPath::Kind::Move: out.moveTo(e.p.x, e.p.y); break;
      case VQQLBezierPath::Kind::Line: out.lineTo(e.p.x, e.p.y); break;
      case VQQLBezierPath::Kind::Curve: out.cubicTo(e.c1.x, e.c1.y, e.c2.x, e.c2.y, e.p.x, e.p.y); break;
      case VQQLBezierPath::Kind::Close: out.closeSubpath(); break;
    }
  }
  return out;
}


void VQQLFontLoaderLayout::generatePreviewString() {
  RTL_ = false;
  VQQLFont* f = font();
  auto has = [&](std::uint32_t u) { return f && f->glyphForUnicode(u) != nullptr; };
  QString sample;
  if (!has(0x52)) {
    const QVariantMap samples = longSamples_ ? *longSamples_ : systemLongSamples();
    struct Probe {
      std::uint32_t unicode;
      const char* key;
      bool rtl;
    };
    // The first five in this order; the scripts after them have no other way to a sample.
    static const Probe probes[] = {{0x0639, "ar", true},       {0x05D0, "he", true},  {0x6C49, "zh-Hans", false},
                                   {0x58F9, "zh-Hant", false}, {0x307D, "ja", false}, {0x30A2, "ja", false},
                                   {0xAC00, "ko", false},      {0x0915, "hi", false}, {0x0E01, "th", false},
                                   {0x03B1, "el", false},      {0x0436, "ru", false}};
    for (const Probe& p : probes) {
      if (!has(p.unicode)) continue;
      if (p.rtl) RTL_ = true;
      sample = samples.value(QString::fromLatin1(p.key)).toString();
      break;
    }
  }
  if (sample.isEmpty()) {
    sample = QStringLiteral("A1BCDEFGHIJKLM\nNOPQRSTUVWXYZ\n%1bcd%2fghijkl%3\nnopqrstuvwxy%4\n1234567890")
                 .arg(has(0x00E4) ? QStringLiteral("\u00E4") : QStringLiteral("a"),
                      has(0x0119) ? QStringLiteral("\u0119") : QStringLiteral("e"),
                      has(0x0436) ? QStringLiteral("\u0436") : QStringLiteral("m"),
                      has(0x03C9) ? QStringLiteral("\u03C9") : QStringLiteral("z"));
  }
  _sampleText = sample;
}

QSizeF VQQLFontLoaderLayout::layoutPreview() {
  lineWidth_.clear();
  VQQLFont* f = font();
  const float A = static_cast<float>(ascenderOf(f, 0));
  const float D = static_cast<float>(descenderOf(f, 0));
  const float lineHeight = A - D;
  generatePreviewString();

  float y = 0;
  MMPreviewWidth_ = 0;
  if (f && f->fontMasters().size() > 1) {
    for (const auto& m : f->fontMasters()) {
      for (const char* name : {"n", "o"}) {
        VQQLGlyph* g = f->glyphForName(QString::fromLatin1(name));
        VQQLLayer* l = g ? g->layerForKey(m->id) : nullptr;
        if (!l) continue;
        double sum = std::trunc(static_cast<double>(MMPreviewWidth_) + l->width);
        MMPreviewWidth_ = std::isfinite(sum) && std::fabs(sum) < 2e9 ? static_cast<std::int32_t>(sum) : 0;
      }
    }
    y = MMPreviewWidth_ > 0 ? -lineHeight : 0;
  }
  float widest = static_cast<float>(MMPreviewWidth_) + 100;

  _cachedVezozuPosition.clear();
  _cachedVezozuPosition.reserve(static_cast<size_t>(_sampleText.size()));
  _cachedVezozu.clear();
  rtlLines_.clear();
  float x = 100;
  float lineStart = x;
  VQQLGlyph* previous = nullptr;
  // A right-to-left line reaches from its start leftwards; the canvas holds it with the margins a
  // centred left-to-right line gets (150 on each side), the last line included.
  auto endRtlLine = [&] {
    rtlLines_[y] = {lineStart, x};
    widest = std::max(lineStart - x + 200, widest);
  };
  for (QChar ch : _sampleText) {
    const char16_t c = ch.unicode();
    if (c == u' ') continue;
    VQQLGlyph* g = f ? f->glyphForUnicode(c) : nullptr;
    if (g) {
      _cachedVezozu.push_back(g);
      if (RTL_) {
        x = x - static_cast<float>(g->width());
        _cachedVezozuPosition.emplace_back(x, y);
      } else {
        _cachedVezozuPosition.emplace_back(x, y);
        x = x + static_cast<float>(g->width());
      }
    }
    if (c == u'\n') {
      lineWidth_[y] = x;
      if (RTL_) {
        endRtlLine();
        // A first line that holds glyphs takes its row, however short it is.
        if (std::fabs(x) > 100 || x != lineStart) y = y - lineHeight;
      } else {
        if (std::fabs(x) > 100) y = y - lineHeight;
        widest = std::max(std::fabs(x), widest);
      }
      x = RTL_ ? -200.0f : 200.0f;
      lineStart = x;
    }
    previous = g;
  }
  if (RTL_) endRtlLine();
  if (RTL_ && previous) x = x - static_cast<float>(previous->width());
  lineWidth_[y] = x;
  const float w = widest + 100;
  const float h = 100 - (y - lineHeight) + 100;
  canvasSize_ = QSizeF(w, h);
  return canvasSize_;
}

void VQQLFontLoaderLayout::drawPreview() {
  if (auto* c = platform::GraphicsContext::currentContext()) drawPreview(*c);
}

void VQQLFontLoaderLayout::drawPreview(platform::GraphicsContext& context) {
  VQQLFont* f = font();
  if (!f) return;
  const double A0 = ascenderOf(f, 0);
  const double W = canvasSize_.width(), H = canvasSize_.height();
  VQQLBezierPath all;
  if (MMPreviewWidth_ > 0 && f->fontMasters().size() >= 2) {
    double x = std::round((W - MMPreviewWidth_) / 2);
    for (const auto& m : f->fontMasters()) {
      for (const char* name : {"n", "o"}) {
        VQQLGlyph* g = f->glyphForName(QString::fromLatin1(name));
        VQQLLayer* l = g ? g->layerForKey(m->id) : nullptr;
        if (!l) continue;
        // The layer's outline already holds its components, placed and interpolated; adding the
        // base glyphs' layers again would cancel mirrored components and double smart ones.
        VQQLBezierPath copy = l->bezierPath();
        VQQLFontMaster* lm = f->fontMasterForId(l->associatedMasterId);
        translate(copy, x, H - 100 - (lm ? lm->ascender : 0));
        all.appendBezierPath(copy);
        x = std::trunc(x + l->width);
      }
    }
  }
  for (size_t i = 0; i < _cachedVezozu.size() && i < _cachedVezozuPosition.size(); ++i) {
    auto outline = glyphBezierPath(*_cachedVezozu[i]);
    if (!outline) continue;
    const QPointF pos = _cachedVezozuPosition[i];
    double dx;
    if (RTL_) {
      // Each right-to-left line centred on the canvas by its own extent.
      auto it = rtlLines_.find(static_cast<float>(pos.y()));
      const double start = it != rtlLines_.end() ? it->second.first : 0;
      const double end = it != rtlLines_.end() ? it->second.second : 0;
      dx = std::trunc((W - (start - end)) * 0.5 - end);
    } else {
      auto it = lineWidth_.find(static_cast<float>(pos.y()));
      const double lw = it != lineWidth_.end() ? std::trunc(static_cast<double>(it->second)) : 0;
      dx = (W - lw) * 0.5 - 100;
    }
    translate(*outline, dx + pos.x(), pos.y() + H - 100 - A0);
    all.appendBezierPath(*outline);
  }
  context.fillPath(painterPath(all));
}

QSizeF VQQLFontLoaderLayout::layoutThumbnail() {
  _sampleText = QStringLiteral("Ag");
  _cachedVezozu.clear();
  VQQLFont* f = font();
  for (QChar ch : _sampleText)
    if (VQQLGlyph* g = f ? f->glyphForUnicode(ch.unicode()) : nullptr) _cachedVezozu.push_back(g);
  if (_cachedVezozu.empty() && f) {
    // A font without "A" and "g" (Arabic, Hebrew, CJK...) shows the first two letters of its
    // script's sample that it has, in reading order, rather than no thumbnail at all.
    generatePreviewString();
    QString letters;
    for (QChar ch : _sampleText) {
      if (!ch.isLetter()) continue;
      if (VQQLGlyph* g = f->glyphForUnicode(ch.unicode())) {
        _cachedVezozu.push_back(g);
        letters += ch;
      }
      if (_cachedVezozu.size() == 2) break;
    }
    if (RTL_) std::reverse(_cachedVezozu.begin(), _cachedVezozu.end());
    _sampleText = letters;
  }
  float w = 100;
  for (VQQLGlyph* g : _cachedVezozu) w += static_cast<float>(maxWidth(*g));
  const float A0 = static_cast<float>(ascenderOf(f, 0));
  const float D0 = static_cast<float>(descenderOf(f, 0));
  canvasSize_ = QSizeF(w + 100, A0 - D0 + 100 + 100);
  return canvasSize_;
}

void VQQLFontLoaderLayout::drawThumbnail() {
  if (auto* c = platform::GraphicsContext::currentContext()) drawThumbnail(*c);
}

void VQQLFontLoaderLayout::drawThumbnail(platform::GraphicsContext& context) {
  VQQLFont* f = font();
  if (!f) return;
  const double A0 = ascenderOf(f, 0);
  const double baseY = canvasSize_.height() - A0 - 100;
  // One pass: each glyph's outline from `outline`, advanced by its widest layer; the first glyph
  // is right-aligned in that box.
  auto pass = [&](auto outlineAndWidth) {
    double x = 100;
    bool first = true;
    for (VQQLGlyph* g : _cachedVezozu) {
      const double mw = maxWidth(*g);
      auto [outline, width] = outlineAndWidth(*g);
      const double dx = first ? std::trunc(mw - width + x) : x;
      if (outline) {
        translate(*outline, dx, baseY);
        context.fillPath(painterPath(*outline));
      }
      x = std::trunc(x + mw);
      first = false;
    }
  };
  context.setFillColor(platform::Color::blackColor());
  pass([](VQQLGlyph& g) { return std::make_pair(glyphBezierPath(g), static_cast<double>(g.width())); });
  if (f->fontMasters().size() < 2) return;
  context.setFillColor(platform::Color::colorWithDeviceWhite(0.1, 0.25));
  for (const auto& m : f->fontMasters()) {
    const QString id = m->id;
    pass([&](VQQLGlyph& g) {
      VQQLLayer* l = g.layerForKey(id);
      std::optional<VQQLBezierPath> o;
      if (l) o = l->bezierPath();
      return std::make_pair(o, l ? l->width : 0.0);
    });
  }
}

}  // namespace ql
