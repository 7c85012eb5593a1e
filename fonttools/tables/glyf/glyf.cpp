#include "fonttools/tables/glyf/glyf.h"

#include <algorithm>
#include <cmath>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/head/head.h"

namespace fonttools {

namespace {
enum : uint8_t { ON_CURVE = 0x01, X_SHORT = 0x02, Y_SHORT = 0x04, REPEAT = 0x08, X_SAME = 0x10, Y_SAME = 0x20, OVERLAP = 0x40 };
using C = GlyphComponent_g_l_y_f;

// Resolving components may multiply points (a glyph using another twice, which uses another
// twice...): past this many the glyph is refused rather than exhausting memory.
constexpr size_t kMaxFlattenedPoints = 1u << 20;
constexpr size_t kMaxComponentDepth = 64;
// Components shared many times over (each glyph using the next twice) multiply the work even
// without points; past this many visits the glyph is refused.
constexpr size_t kMaxComponentVisits = 1u << 16;

double f2dot14(int16_t v) { return v / 16384.0; }
int16_t toF2dot14(double v) {
  double r = std::round(v * 16384.0);
  return int16_t(std::clamp(r, -32768.0, 32767.0));
}

bool badGlyph(platform::Error* error, int glyphID, const QString& what) {
  return fail(error, kErrorBadGlyph, QStringLiteral("Table 'glyf': glyph %1: %2").arg(glyphID).arg(what));
}
}  // namespace

std::array<double, 6> GlyphComponent_g_l_y_f::transformStruct() const {
  bool xyValues = !usesPointMatching();
  return {xx, xy, yx, yy, xyValues ? double(x) : 0.0, xyValues ? double(y) : 0.0};
}

Transform GlyphComponent_g_l_y_f::transform() const {
  auto t = transformStruct();
  return Transform{t[0], t[1], t[2], t[3], t[4], t[5]};
}

bool Glyph_g_l_y_f::decompile(const uint8_t* data, size_t size, TTFont* font, int glyphID, platform::Error* error) {
  *this = Glyph_g_l_y_f();
  if (size == 0) return true;  // an empty glyph
  Reader r(data, size);
  numberOfContours = r.i16();
  xMin = r.i16(), yMin = r.i16(), xMax = r.i16(), yMax = r.i16();
  if (!r.ok()) return badGlyph(error, glyphID, QStringLiteral("the header is truncated"));
  if (numberOfContours >= 0) {
    endPtsOfContours.resize(size_t(numberOfContours));
    int last = -1;
    for (auto& e : endPtsOfContours) {
      e = r.u16();
      if (int(e) < last) return badGlyph(error, glyphID, QStringLiteral("contour end points go backwards"));
      last = e;
    }
    uint16_t instructionLength = r.u16();
    std::vector<uint8_t> code;
    if (!r.bytes(instructionLength, code)) return badGlyph(error, glyphID, QStringLiteral("the contours or instructions are truncated"));
    program.setBytecode(std::move(code));
    size_t numPoints = numberOfContours ? size_t(last + 1) : 0;
    flags.resize(numPoints);
    for (size_t i = 0; i < numPoints;) {
      uint8_t f = r.u8();
      size_t repeat = 1;
      if (f & REPEAT) repeat += r.u8();
      if (!r.ok() || i + repeat > numPoints) return badGlyph(error, glyphID, QStringLiteral("the point flags are truncated or overrun the points"));
      for (size_t k = 0; k < repeat; ++k) flags[i++] = f;
    }
    coordinates.resize(numPoints);
    int32_t v = 0;
    for (size_t i = 0; i < numPoints; ++i) {
      uint8_t f = flags[i];
      if (f & X_SHORT) v += (f & X_SAME) ? int32_t(r.u8()) : -int32_t(r.u8());
      else if (!(f & X_SAME)) v += r.i16();
      coordinates[i].x = v;
    }
    v = 0;
    for (size_t i = 0; i < numPoints; ++i) {
      uint8_t f = flags[i];
      if (f & Y_SHORT) v += (f & Y_SAME) ? int32_t(r.u8()) : -int32_t(r.u8());
      else if (!(f & Y_SAME)) v += r.i16();
      coordinates[i].y = v;
    }
    if (!r.ok()) return badGlyph(error, glyphID, QStringLiteral("the coordinates are truncated"));
    for (auto& f : flags) f &= (ON_CURVE | OVERLAP);
    return true;
  }
  numberOfContours = -1;
  bool more = true, instructions = false;
  while (more) {
    C c;
    c.flags = r.u16();
    c.glyphID = r.u16();
    if (c.flags & C::ARG_1_AND_2_ARE_WORDS) {
      if (c.flags & C::ARGS_ARE_XY_VALUES) c.x = r.i16(), c.y = r.i16();
      else c.firstPt = r.u16(), c.secondPt = r.u16();
    } else {
      if (c.flags & C::ARGS_ARE_XY_VALUES) c.x = r.i8(), c.y = r.i8();
      else c.firstPt = r.u8(), c.secondPt = r.u8();
    }
    if (c.flags & C::WE_HAVE_A_SCALE) {
      c.xx = c.yy = f2dot14(r.i16());
    } else if (c.flags & C::WE_HAVE_AN_X_AND_Y_SCALE) {
      c.xx = f2dot14(r.i16());
      c.yy = f2dot14(r.i16());
    } else if (c.flags & C::WE_HAVE_A_TWO_BY_TWO) {
      c.xx = f2dot14(r.i16());
      c.xy = f2dot14(r.i16());
      c.yx = f2dot14(r.i16());
      c.yy = f2dot14(r.i16());
    }
    if (!r.ok()) return badGlyph(error, glyphID, QStringLiteral("component %1 is truncated").arg(components.size()));
    c.glyphName = font ? font->glyphNameForID(c.glyphID) : std::to_string(c.glyphID);
    more = c.flags & C::MORE_COMPONENTS;
    instructions = c.flags & C::WE_HAVE_INSTRUCTIONS;
    components.push_back(std::move(c));
  }
  if (instructions) {
    uint16_t n = r.u16();
    std::vector<uint8_t> code;
    if (!r.bytes(n, code)) return badGlyph(error, glyphID, QStringLiteral("the instructions are truncated"));
    program.setBytecode(std::move(code));
  }
  return true;
}

void Glyph_g_l_y_f::recalcBounds() {
  if (coordinates.empty()) {
    xMin = yMin = xMax = yMax = 0;
    return;
  }
  int32_t x0 = coordinates[0].x, x1 = x0, y0 = coordinates[0].y, y1 = y0;
  for (const auto& p : coordinates) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  xMin = int16_t(x0), xMax = int16_t(x1), yMin = int16_t(y0), yMax = int16_t(y1);
}

bool Glyph_g_l_y_f::compile(std::vector<uint8_t>& out, TTFont* font, platform::Error* error) const {
  Writer w;
  if (numberOfContours == 0 && components.empty()) {
    out.clear();
    return true;
  }
  if (!isComposite()) {
    if (endPtsOfContours.size() != size_t(numberOfContours) || flags.size() != coordinates.size() ||
        (!endPtsOfContours.empty() && size_t(endPtsOfContours.back()) + 1 != coordinates.size()))
      return fail(error, kErrorCannotCompile, QStringLiteral("Table 'glyf': a glyph's contours, flags and points disagree"));
    w.i16(int16_t(numberOfContours));
    w.i16(xMin), w.i16(yMin), w.i16(xMax), w.i16(yMax);
    for (uint16_t e : endPtsOfContours) w.u16(e);
    w.u16(uint16_t(program.bytecode().size()));
    w.bytes(program.bytecode());
    std::vector<uint8_t> fl(coordinates.size());
    Writer xs, ys;
    GlyphPoint last;
    for (size_t i = 0; i < coordinates.size(); ++i) {
      uint8_t f = flags[i] & (ON_CURVE | OVERLAP);
      int32_t dx = coordinates[i].x - last.x, dy = coordinates[i].y - last.y;
      last = coordinates[i];
      if (dx == 0) f |= X_SAME;
      else if (dx >= -255 && dx <= 255) f |= X_SHORT | (dx > 0 ? X_SAME : 0), xs.u8(uint8_t(std::abs(dx)));
      else xs.i16(int16_t(dx));
      if (dy == 0) f |= Y_SAME;
      else if (dy >= -255 && dy <= 255) f |= Y_SHORT | (dy > 0 ? Y_SAME : 0), ys.u8(uint8_t(std::abs(dy)));
      else ys.i16(int16_t(dy));
      fl[i] = f;
    }
    for (size_t i = 0; i < fl.size();) {
      size_t j = i + 1;
      while (j < fl.size() && fl[j] == fl[i] && j - i <= 255) ++j;
      size_t run = j - i;
      if (run > 1) {
        w.u8(fl[i] | REPEAT);
        w.u8(uint8_t(run - 1));
      } else {
        w.u8(fl[i]);
      }
      i = j;
    }
    w.bytes(xs.data());
    w.bytes(ys.data());
  } else {
    w.i16(-1);
    w.i16(xMin), w.i16(yMin), w.i16(xMax), w.i16(yMax);
    for (size_t i = 0; i < components.size(); ++i) {
      const C& c = components[i];
      int gid = font && !c.glyphName.empty() ? font->glyphIDForName(c.glyphName) : c.glyphID;
      if (gid < 0) gid = c.glyphID;
      uint16_t f = c.flags & (C::ROUND_XY_TO_GRID | C::USE_MY_METRICS | C::OVERLAP_COMPOUND | C::SCALED_COMPONENT_OFFSET |
                              C::UNSCALED_COMPONENT_OFFSET | C::ARGS_ARE_XY_VALUES);
      if (i + 1 < components.size()) f |= C::MORE_COMPONENTS;
      else if (!program.isEmpty()) f |= C::WE_HAVE_INSTRUCTIONS;
      int32_t a1 = c.usesPointMatching() ? c.firstPt : c.x, a2 = c.usesPointMatching() ? c.secondPt : c.y;
      bool words = c.usesPointMatching() ? (a1 > 255 || a2 > 255) : (a1 < -128 || a1 > 127 || a2 < -128 || a2 > 127);
      if (words) f |= C::ARG_1_AND_2_ARE_WORDS;
      int kind = 0;
      if (c.xy != 0 || c.yx != 0) kind = 3;
      else if (c.xx != c.yy) kind = 2;
      else if (c.xx != 1) kind = 1;
      f |= kind == 1 ? C::WE_HAVE_A_SCALE : kind == 2 ? C::WE_HAVE_AN_X_AND_Y_SCALE : kind == 3 ? C::WE_HAVE_A_TWO_BY_TWO : 0;
      w.u16(f);
      w.u16(uint16_t(gid));
      if (words) w.u16(uint16_t(a1)), w.u16(uint16_t(a2));
      else w.u8(uint8_t(a1)), w.u8(uint8_t(a2));
      if (kind == 1) w.i16(toF2dot14(c.xx));
      if (kind == 2) w.i16(toF2dot14(c.xx)), w.i16(toF2dot14(c.yy));
      if (kind == 3) w.i16(toF2dot14(c.xx)), w.i16(toF2dot14(c.xy)), w.i16(toF2dot14(c.yx)), w.i16(toF2dot14(c.yy));
    }
    if (!program.isEmpty()) {
      w.u16(uint16_t(program.bytecode().size()));
      w.bytes(program.bytecode());
    }
  }
  w.pad4();
  out = std::move(w.data());
  return true;
}

void Glyph_g_l_y_f::drawPoints(PointPen& pen, double xOffset) const {
  if (isComposite()) {
    for (const auto& c : components) pen.addComponent(c.glyphName, c.transform());
    return;
  }
  size_t start = 0;
  for (uint16_t endPt : endPtsOfContours) {
    const size_t end = std::min(size_t(endPt) + 1, coordinates.size());
    if (end <= start) continue;
    pen.beginPath();
    for (size_t i = start; i < end; ++i)
      pen.addPoint({coordinates[i].x + xOffset, double(coordinates[i].y)}, flags[i] & ON_CURVE);
    pen.endPath();
    start = end;
  }
}

void Glyph_g_l_y_f::draw(Pen& pen, double xOffset) const {
  if (isComposite()) {
    for (const auto& c : components) pen.addComponent(c.glyphName, c.transform());
    return;
  }
  std::vector<Point> pts;
  std::vector<bool> on;
  size_t start = 0;
  for (uint16_t endPt : endPtsOfContours) {
    size_t end = size_t(endPt) + 1;
    if (end <= start || end > coordinates.size()) {
      start = std::max(start, end);
      continue;
    }
    size_t n = end - start;
    size_t firstOn = n;
    for (size_t i = 0; i < n; ++i)
      if (flags[start + i] & ON_CURVE) {
        firstOn = i;
        break;
      }
    pts.clear();
    on.clear();
    if (firstOn == n) {
      for (size_t i = 0; i < n; ++i) pts.push_back({coordinates[start + i].x + xOffset, double(coordinates[start + i].y)});
      pen.qCurveTo(pts, nullptr);
    } else {
      // Rotate so the contour ends at its first on-curve point, which the move goes to.
      for (size_t k = 0; k < n; ++k) {
        size_t i = start + (firstOn + 1 + k) % n;
        pts.push_back({coordinates[i].x + xOffset, double(coordinates[i].y)});
        on.push_back(flags[i] & ON_CURVE);
      }
      pen.moveTo(pts.back());
      size_t i = 0;
      while (i < n) {
        size_t next = i;
        while (!on[next]) ++next;  // the last point is on-curve, so this stops
        if (next == i) {
          if (i + 1 < n) pen.lineTo(pts[i]);  // the closing line is implied by closePath
        } else {
          pen.qCurveTo(std::span<const Point>(pts.data() + i, next - i), &pts[next]);
        }
        i = next + 1;
      }
    }
    pen.closePath();
    start = end;
  }
}

// ---- glyf

bool table__g_l_y_f::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  font_ = font;
  auto* loca = font ? font->table<table__l_o_c_a>("loca", error) : nullptr;
  if (!loca) {
    if (font && !font->has_key("loca")) return failTable(error, tableTag(), QStringLiteral("the font has no 'loca' table"), kErrorMissingTable);
    return false;
  }
  const auto& locs = loca->locations();
  size_t n = locs.empty() ? 0 : locs.size() - 1;
  slots_.clear();
  slots_.resize(n);
  for (size_t g = 0; g < n; ++g) {
    uint32_t a = locs[g], b = locs[g + 1];
    if (a > b || b > data.size())
      return failTable(error, tableTag(), QStringLiteral("'loca' places glyph %1 at %2..%3, outside the %4 bytes of 'glyf'").arg(g).arg(a).arg(b).arg(data.size()));
    slots_[g].offset = a;
    slots_[g].length = b - a;
  }
  return true;
}

Glyph_g_l_y_f* table__g_l_y_f::glyph(int glyphID, platform::Error* error) {
  if (glyphID < 0 || size_t(glyphID) >= slots_.size()) {
    fail(error, kErrorBadGlyph, QStringLiteral("Table 'glyf': no glyph %1 (the font has %2)").arg(glyphID).arg(slots_.size()));
    return nullptr;
  }
  Slot& s = slots_[size_t(glyphID)];
  if (!s.glyph) {
    auto g = std::make_unique<Glyph_g_l_y_f>();
    if (!g->decompile(data_.data() + s.offset, s.length, font_, glyphID, error)) return nullptr;
    s.glyph = std::move(g);
  }
  return s.glyph.get();
}

Glyph_g_l_y_f* table__g_l_y_f::glyph(std::string_view glyphName, platform::Error* error) {
  int gid = font_ ? font_->glyphIDForName(glyphName) : -1;
  if (gid < 0) {
    fail(error, kErrorBadGlyph, QStringLiteral("Table 'glyf': no glyph named %1").arg(QString::fromUtf8(glyphName.data(), qsizetype(glyphName.size()))));
    return nullptr;
  }
  return glyph(gid, error);
}

void table__g_l_y_f::setGlyph(int glyphID, std::unique_ptr<Glyph_g_l_y_f> glyph) {
  if (glyphID < 0) return;
  if (size_t(glyphID) >= slots_.size()) slots_.resize(size_t(glyphID) + 1);
  slots_[size_t(glyphID)].glyph = std::move(glyph);
  touch();
}

void table__g_l_y_f::addGlyph(std::unique_ptr<Glyph_g_l_y_f> glyph, std::string name) {
  slots_.emplace_back();
  slots_.back().glyph = std::move(glyph);
  names_.push_back(std::move(name));
  touch();
}

bool table__g_l_y_f::recalcBounds(TTFont* font, platform::Error* error) {
  // Components name their glyphs: their IDs come from the font's glyph order.
  for (auto& s : slots_) {
    if (!s.glyph || !s.glyph->isComposite() || !font) continue;
    for (auto& c : s.glyph->components) {
      if (c.glyphName.empty()) continue;
      const int gid = font->glyphIDForName(c.glyphName);
      if (gid < 0)
        return fail(error, kErrorCannotCompile,
                    QStringLiteral("Table 'glyf': a component refers to the glyph %1, which the font does not have")
                        .arg(QString::fromStdString(c.glyphName)));
      c.glyphID = gid;
    }
  }
  std::vector<Point> coords;
  std::vector<uint16_t> endPts;
  std::vector<uint8_t> flags;
  for (size_t g = 0; g < slots_.size(); ++g) {
    Glyph_g_l_y_f* glyph = slots_[g].glyph.get();
    if (!glyph || !glyph->boundsNotComputed) continue;
    if (!glyph->isComposite()) {
      glyph->recalcBounds();
    } else {
      if (!getCoordinates(int(g), coords, endPts, flags, error)) return false;
      if (coords.empty()) {
        glyph->xMin = glyph->yMin = glyph->xMax = glyph->yMax = 0;
      } else {
        double x0 = coords[0].x, x1 = x0, y0 = coords[0].y, y1 = y0;
        for (const auto& p : coords) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        auto clamp16 = [](double v) { return int16_t(std::clamp(std::floor(v + 0.5), -32768.0, 32767.0)); };
        glyph->xMin = clamp16(x0), glyph->yMin = clamp16(y0), glyph->xMax = clamp16(x1), glyph->yMax = clamp16(y1);
      }
    }
    glyph->boundsNotComputed = false;
  }
  return true;
}

bool table__g_l_y_f::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (!recalcBounds(font, error)) return false;
  Writer w;
  compiledOffsets_.assign(slots_.size() + 1, 0);
  std::vector<uint8_t> bytes;
  for (size_t g = 0; g < slots_.size(); ++g) {
    compiledOffsets_[g] = uint32_t(w.size());
    const Slot& s = slots_[g];
    if (s.glyph) {
      if (!s.glyph->compile(bytes, font, error)) return false;
      w.bytes(bytes);
    } else {
      w.bytes(data_.data() + s.offset, s.length);
      w.pad4();  // keep every glyph at an even offset, as the short loca form needs
    }
  }
  compiledOffsets_[slots_.size()] = uint32_t(w.size());
  out = std::move(w.data());
  if (font) {
    bool shortForm = out.size() <= 0x1FFFE;
    for (uint32_t o : compiledOffsets_) shortForm = shortForm && o % 2 == 0;
    if (auto* head = font->table<table__h_e_a_d>("head"))
      if (head->indexToLocFormat() != (shortForm ? 0 : 1)) head->setIndexToLocFormat(shortForm ? 0 : 1);
    if (auto* loca = font->table<table__l_o_c_a>("loca")) loca->setLocations(compiledOffsets_);
  }
  return true;
}

bool table__g_l_y_f::getCoordinates(int glyphID, std::vector<Point>& coords, std::vector<uint16_t>& endPts,
                                    std::vector<uint8_t>& flags, platform::Error* error) {
  coords.clear(), endPts.clear(), flags.clear();
  std::vector<int> stack;
  size_t visits = 0;
  return flatten(glyphID, stack, visits, coords, endPts, flags, error);
}

bool table__g_l_y_f::componentPlacements(int glyphID, std::vector<Transform>& placements, platform::Error* error) {
  using C = GlyphComponent_g_l_y_f;
  placements.clear();
  Glyph_g_l_y_f* g = glyph(glyphID, error);
  if (!g) return false;
  bool matchesPoints = false;
  for (const auto& c : g->components) matchesPoints = matchesPoints || c.usesPointMatching();
  std::vector<Point> coords;  // the composite's points so far, for point matching
  std::vector<int> stack{glyphID};
  size_t visits = 0;
  for (const auto& c : g->components) {
    const Transform m{c.xx, c.xy, c.yx, c.yy, 0, 0};
    std::vector<Point> sub;
    if (matchesPoints) {
      std::vector<uint16_t> subEnds;
      std::vector<uint8_t> subFlags;
      if (!flatten(c.glyphID, stack, visits, sub, subEnds, subFlags, error)) return false;
      if (coords.size() + sub.size() > kMaxFlattenedPoints)
        return fail(error, kErrorBadGlyph, QStringLiteral("Table 'glyf': glyph %1 resolves to too many points").arg(glyphID));
    }
    Transform placed = m;
    if (c.usesPointMatching()) {
      if (c.firstPt < 0 || size_t(c.firstPt) >= coords.size() || c.secondPt < 0 || size_t(c.secondPt) >= sub.size())
        return badGlyph(error, glyphID, QStringLiteral("a component matches point numbers that do not exist"));
      const Point theirs = m.apply(sub[size_t(c.secondPt)]);
      placed.dx = coords[size_t(c.firstPt)].x - theirs.x;
      placed.dy = coords[size_t(c.firstPt)].y - theirs.y;
    } else if (c.hasTransform() && (c.flags & C::SCALED_COMPONENT_OFFSET)) {
      const Point offset = m.apply({double(c.x), double(c.y)});
      placed.dx = offset.x, placed.dy = offset.y;
    } else {
      placed.dx = c.x, placed.dy = c.y;
    }
    for (const Point& p : sub) coords.push_back(placed.apply(p));
    placements.push_back(placed);
  }
  return true;
}

bool table__g_l_y_f::flatten(int glyphID, std::vector<int>& stack, size_t& visits, std::vector<Point>& coords, std::vector<uint16_t>& endPts,
                             std::vector<uint8_t>& flags, platform::Error* error) {
  if (std::find(stack.begin(), stack.end(), glyphID) != stack.end())
    return fail(error, kErrorComponentLoop,
                QStringLiteral("Table 'glyf': glyph %1 contains itself through its components").arg(stack.front()));
  if (++visits > kMaxComponentVisits)
    return fail(error, kErrorComponentLoop, QStringLiteral("Table 'glyf': glyph %1 uses components too many times over").arg(stack.empty() ? glyphID : stack.front()));
  if (stack.size() >= kMaxComponentDepth)
    return fail(error, kErrorComponentLoop, QStringLiteral("Table 'glyf': components of glyph %1 nest too deeply").arg(stack.front()));
  Glyph_g_l_y_f* g = glyph(glyphID, error);
  if (!g) return false;
  if (!g->isComposite()) {
    size_t base = coords.size();
    if (base + g->coordinates.size() > kMaxFlattenedPoints)
      return fail(error, kErrorBadGlyph, QStringLiteral("Table 'glyf': glyph %1 resolves to too many points").arg(stack.empty() ? glyphID : stack.front()));
    for (const auto& p : g->coordinates) coords.push_back({double(p.x), double(p.y)});
    for (uint16_t e : g->endPtsOfContours) endPts.push_back(uint16_t(base + e));
    flags.insert(flags.end(), g->flags.begin(), g->flags.end());
    return true;
  }
  stack.push_back(glyphID);
  for (const auto& c : g->components) {
    std::vector<Point> sub;
    std::vector<uint16_t> subEnds;
    std::vector<uint8_t> subFlags;
    if (!flatten(c.glyphID, stack, visits, sub, subEnds, subFlags, error)) return false;
    if (coords.size() + sub.size() > kMaxFlattenedPoints)
      return fail(error, kErrorBadGlyph, QStringLiteral("Table 'glyf': glyph %1 resolves to too many points").arg(stack.front()));
    Transform m{c.xx, c.xy, c.yx, c.yy, 0, 0};
    if (c.usesPointMatching()) {
      if (c.hasTransform())
        for (auto& p : sub) p = m.apply(p);
      if (c.firstPt < 0 || size_t(c.firstPt) >= coords.size() || c.secondPt < 0 || size_t(c.secondPt) >= sub.size())
        return badGlyph(error, glyphID, QStringLiteral("a component matches point numbers that do not exist"));
      double mx = coords[size_t(c.firstPt)].x - sub[size_t(c.secondPt)].x;
      double my = coords[size_t(c.firstPt)].y - sub[size_t(c.secondPt)].y;
      for (auto& p : sub) p.x += mx, p.y += my;
    } else if (!c.hasTransform()) {
      for (auto& p : sub) p.x += c.x, p.y += c.y;
    } else if (c.flags & C::SCALED_COMPONENT_OFFSET) {
      for (auto& p : sub) p = m.apply({p.x + c.x, p.y + c.y});
    } else {
      for (auto& p : sub) p = m.apply(p), p.x += c.x, p.y += c.y;
    }
    size_t base = coords.size();
    coords.insert(coords.end(), sub.begin(), sub.end());
    for (uint16_t e : subEnds) endPts.push_back(uint16_t(base + e));
    flags.insert(flags.end(), subFlags.begin(), subFlags.end());
  }
  stack.pop_back();
  return true;
}

// ---- loca

bool table__l_o_c_a::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  auto* head = font ? font->table<table__h_e_a_d>("head") : nullptr;
  if (!head) return failTable(error, tableTag(), QStringLiteral("the font has no readable 'head' table"), kErrorMissingTable);
  size_t numGlyphs = size_t(font->numGlyphs());
  bool longForm = head->indexToLocFormat() != 0;
  size_t entry = longForm ? 4 : 2;
  if (data.size() / entry < numGlyphs + 1)
    return failTable(error, tableTag(), QStringLiteral("%1 bytes hold fewer than the %2 offsets 'maxp' asks for").arg(data.size()).arg(numGlyphs + 1));
  locations_.resize(numGlyphs + 1);
  for (size_t i = 0; i <= numGlyphs; ++i)
    locations_[i] = longForm ? be32(data.data() + i * 4) : uint32_t(be16(data.data() + i * 2)) * 2;
  return true;
}

bool table__l_o_c_a::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  auto* head = font ? font->table<table__h_e_a_d>("head") : nullptr;
  bool longForm = head ? head->indexToLocFormat() != 0 : true;
  Writer w;
  for (uint32_t o : locations_) {
    if (longForm) {
      w.u32(o);
    } else {
      if (o % 2 || o / 2 > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("offset %1 does not fit the short form").arg(o), kErrorCannotCompile);
      w.u16(uint16_t(o / 2));
    }
  }
  out = std::move(w.data());
  return true;
}

FONTTOOLS_REGISTER_TABLE("glyf", table__g_l_y_f);
FONTTOOLS_REGISTER_TABLE("loca", table__l_o_c_a);

}  // namespace fonttools
