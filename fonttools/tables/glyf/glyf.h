#pragma once
// 'glyf' and 'loca': TrueType outlines. Glyphs are decoded one by one when first asked for;
// writing 'glyf' copies the bytes of glyphs never decoded and sets 'loca' and head's
// indexToLocFormat to match.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fonttools/sfnt/Pen.h"
#include "fonttools/sfnt/Table.h"
#include "fonttools/tables/instructions/TTProgram.h"

namespace fonttools {

class table__g_l_y_f;

struct GlyphPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const GlyphPoint&) const = default;
};

class GlyphComponent_g_l_y_f {
 public:
  enum Flags : uint16_t {
    ARG_1_AND_2_ARE_WORDS = 0x0001,
    ARGS_ARE_XY_VALUES = 0x0002,
    ROUND_XY_TO_GRID = 0x0004,
    WE_HAVE_A_SCALE = 0x0008,
    MORE_COMPONENTS = 0x0020,
    WE_HAVE_AN_X_AND_Y_SCALE = 0x0040,
    WE_HAVE_A_TWO_BY_TWO = 0x0080,
    WE_HAVE_INSTRUCTIONS = 0x0100,
    USE_MY_METRICS = 0x0200,
    OVERLAP_COMPOUND = 0x0400,
    SCALED_COMPONENT_OFFSET = 0x0800,
    UNSCALED_COMPONENT_OFFSET = 0x1000,
  };
  std::string glyphName;
  int glyphID = 0;
  uint16_t flags = 0;
  // Offset (ARGS_ARE_XY_VALUES) or, for point matching, the two point numbers.
  int32_t x = 0, y = 0;
  int firstPt = -1, secondPt = -1;
  // The 2x2 part: [[xx, xy], [yx, yy]]; identity when the component has none.
  double xx = 1, xy = 0, yx = 0, yy = 1;
  bool hasTransform() const { return flags & (WE_HAVE_A_SCALE | WE_HAVE_AN_X_AND_Y_SCALE | WE_HAVE_A_TWO_BY_TWO); }
  bool usesPointMatching() const { return !(flags & ARGS_ARE_XY_VALUES); }
  // (xx, xy, yx, yy, dx, dy); point-matched components have a zero offset here.
  std::array<double, 6> transformStruct() const;
  Transform transform() const;
};

class Glyph_g_l_y_f {
 public:
  enum PointFlags : uint8_t { flagOnCurve = 0x01, flagOverlapSimple = 0x40 };

  int numberOfContours = 0;  // -1 for composite glyphs
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint16_t> endPtsOfContours;
  std::vector<uint8_t> flags;  // per point: flagOnCurve, flagOverlapSimple
  std::vector<GlyphPoint> coordinates;
  std::vector<GlyphComponent_g_l_y_f> components;
  TTProgram program;
  // The advance width a writer gives the glyph; 'hmtx' takes it when recalculated (-1: none).
  int32_t width = -1;
  // Bounds still to be computed: the table computes them, components resolved, when compiled.
  bool boundsNotComputed = false;

  void setWidth(int32_t w) { width = w; }
  void setNumberOfContours(int n) { numberOfContours = n; }
  bool isComposite() const { return numberOfContours < 0; }
  // Reads one glyph's data; `font` names the components.
  bool decompile(const uint8_t* data, size_t size, TTFont* font, int glyphID, platform::Error* error);
  bool compile(std::vector<uint8_t>& out, TTFont* font, platform::Error* error) const;
  void recalcBounds();
  // Draws into a pen, every coordinate shifted right by `xOffset`; components as their records
  // give them (see table__g_l_y_f::componentPlacements for where renderers put them).
  void draw(Pen& pen, double xOffset = 0) const;
  // The points as stored, each contour from its point 0; components as in draw.
  void drawPoints(PointPen& pen, double xOffset = 0) const;
};

class table__g_l_y_f : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  size_t numGlyphs() const { return slots_.size(); }
  // The glyph for an ID, decoded on first use; null (with the reason in `error`) for an ID out
  // of range or a corrupt glyph.
  Glyph_g_l_y_f* glyph(int glyphID, platform::Error* error = nullptr);
  Glyph_g_l_y_f* glyph(std::string_view glyphName, platform::Error* error = nullptr);
  // Replaces (or appends, at the next ID) a glyph; marks the table changed.
  void setGlyph(int glyphID, std::unique_ptr<Glyph_g_l_y_f> glyph);
  // Appends a glyph under a name: the table keeps the glyphs in the order added, and the font's
  // glyph order must list the names in that order when the table is compiled (components refer
  // to glyphs by name).
  void addGlyph(std::unique_ptr<Glyph_g_l_y_f> glyph, std::string name);
  // The names of the glyphs added by name, in order.
  const std::vector<std::string>& glyphNames() const { return names_; }
  size_t countOfVezozu() const { return slots_.size(); }
  // Computes the bounds of the glyphs whose bounds are marked as not computed (composites with
  // their components resolved through the font's glyph order). Compiling does this too.
  bool recalcBounds(TTFont* font, platform::Error* error);

  // The glyph's points with its components resolved, in font units: what a renderer sees.
  // Fails on composite loops, missing or corrupt components and runaway nesting.
  bool getCoordinates(int glyphID, std::vector<Point>& coords, std::vector<uint16_t>& endPts,
                      std::vector<uint8_t>& flags, platform::Error* error = nullptr);

  // Where each component of a composite glyph lands, as renderers place it: point-matched
  // components are moved so that their point meets the composite's, and offsets flagged
  // SCALED_COMPONENT_OFFSET go through the component's matrix. Fails like getCoordinates.
  bool componentPlacements(int glyphID, std::vector<Transform>& placements, platform::Error* error = nullptr);

  // The loca offsets the last compile produced.
  const std::vector<uint32_t>& compiledOffsets() const { return compiledOffsets_; }

 private:
  struct Slot {
    uint32_t offset = 0, length = 0;
    std::unique_ptr<Glyph_g_l_y_f> glyph;
  };
  bool flatten(int glyphID, std::vector<int>& stack, size_t& visits, std::vector<Point>& coords, std::vector<uint16_t>& endPts,
               std::vector<uint8_t>& flags, platform::Error* error);
  TTFont* font_ = nullptr;
  std::vector<Slot> slots_;
  std::vector<std::string> names_;
  std::vector<uint32_t> compiledOffsets_;
};

class table__l_o_c_a : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  // numGlyphs + 1 offsets into 'glyf'.
  const std::vector<uint32_t>& locations() const { return locations_; }
  void setLocations(std::vector<uint32_t> l) {
    locations_ = std::move(l);
    touch();
  }

 private:
  std::vector<uint32_t> locations_;
};

}  // namespace fonttools
