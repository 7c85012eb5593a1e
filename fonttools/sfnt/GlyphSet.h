#pragma once
// The glyph set: one object per glyph name, in glyph order, that draws the glyph's outline
// into a pen and answers its advance width. Objects are made when first asked for.
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonttools/sfnt/Pen.h"

namespace platform {
class Error;
}

namespace fonttools {

class TTFont;
class GlyphComponent_g_l_y_f;

class TTGlyph {
 public:
  TTGlyph(TTFont* font, std::string name, int glyphID);
  virtual ~TTGlyph();
  const std::string& name() const { return name_; }
  int glyphID() const { return glyphID_; }
  // The advance width from 'hmtx' (0 without one) and the left side bearing.
  int width() const { return width_; }
  int lsb() const { return lsb_; }
  // Draws the outline; composite glyphs draw their components as addComponent calls.
  virtual bool draw(Pen& pen, platform::Error* error = nullptr) = 0;
  // TrueType glyphs: the points as stored (see PointPen); others answer false and draw nothing.
  virtual bool drawPoints(PointPen& pen, platform::Error* error = nullptr) {
    (void)pen, (void)error;
    return false;
  }

  // TrueType glyphs also answer "assembly", "isComposite" and "components".
  virtual bool respondsToSelector(std::string_view selector) const;
  // The instructions as text; `complete` (when given) is false for a program cut short.
  virtual QString assembly(bool* complete = nullptr) const {
    if (complete) *complete = true;
    return QString();
  }
  virtual bool isComposite() const { return false; }
  virtual std::vector<const GlyphComponent_g_l_y_f*> components() const { return {}; }

 protected:
  TTFont* font_;
  std::string name_;
  int glyphID_;
  int width_ = 0;
  int lsb_ = 0;
};

class GlyphSet {
 public:
  explicit GlyphSet(TTFont* font);
  ~GlyphSet();
  // Names in glyph order.
  const std::vector<std::string>& keys() const;
  size_t count() const;
  bool contains(std::string_view name) const;
  // The glyph object for a name (null for an unknown name).
  TTGlyph* glyph(std::string_view name, platform::Error* error = nullptr);
  TTGlyph* glyphAt(int glyphID, platform::Error* error = nullptr);

 private:
  TTFont* font_;
  bool isCFF_ = false;
  // The glyph objects are made in blocks of the set's own: a large font's set, freed one object
  // at a time, left the allocator tens of thousands of small pieces to merge on the next large
  // request of whichever thread came next.
  std::vector<TTGlyph*> glyphs_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t blockSlots_ = 0, usedInBlock_ = 0;
};

}  // namespace fonttools
