#include "fonttools/sfnt/GlyphSet.h"

#include <algorithm>
#include <new>

#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/CFF/CFF.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/hmtx/hmtx.h"

namespace fonttools {

Pen::~Pen() = default;
PointPen::~PointPen() = default;

TTGlyph::TTGlyph(TTFont* font, std::string name, int glyphID) : font_(font), name_(std::move(name)), glyphID_(glyphID) {
  if (auto* hmtx = font->table<table__h_m_t_x>("hmtx")) {
    if (glyphID >= 0 && size_t(glyphID) < hmtx->metrics().size()) {
      width_ = hmtx->metrics()[size_t(glyphID)].advance;
      lsb_ = hmtx->metrics()[size_t(glyphID)].sideBearing;
    }
  }
}

TTGlyph::~TTGlyph() = default;

bool TTGlyph::respondsToSelector(std::string_view) const { return false; }

namespace {

class TTGlyphGlyf : public TTGlyph {
 public:
  using TTGlyph::TTGlyph;
  bool draw(Pen& pen, platform::Error* error) override {
    Glyph_g_l_y_f* g = glyph(error);
    if (!g) return false;
    g->draw(pen, offset(g));
    return true;
  }
  bool drawPoints(PointPen& pen, platform::Error* error) override {
    Glyph_g_l_y_f* g = glyph(error);
    if (!g) return false;
    g->drawPoints(pen, offset(g));
    return true;
  }
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "assembly" || selector == "isComposite" || selector == "components";
  }
  QString assembly(bool* complete) const override {
    if (complete) *complete = true;
    Glyph_g_l_y_f* g = glyph(nullptr);
    if (!g) return QString();
    const auto& code = g->program.bytecode();
    return TTProgram::disassemble(code.data(), code.size(), complete);
  }
  bool isComposite() const override {
    Glyph_g_l_y_f* g = glyph(nullptr);
    return g && g->isComposite();
  }
  std::vector<const GlyphComponent_g_l_y_f*> components() const override {
    std::vector<const GlyphComponent_g_l_y_f*> out;
    if (Glyph_g_l_y_f* g = glyph(nullptr))
      for (const auto& c : g->components) out.push_back(&c);
    return out;
  }

 private:
  Glyph_g_l_y_f* glyph(platform::Error* error) const {
    auto* glyf = font_->table<table__g_l_y_f>("glyf", error);
    return glyf ? glyf->glyph(glyphID_, error) : nullptr;
  }
  // Outlines are placed so their left edge sits at hmtx's side bearing, as renderers do.
  double offset(const Glyph_g_l_y_f* g) const { return g->numberOfContours > 0 ? double(lsb_ - g->xMin) : 0.0; }
};

class TTGlyphCFF : public TTGlyph {
 public:
  using TTGlyph::TTGlyph;
  bool draw(Pen& pen, platform::Error* error) override {
    auto* cff = font_->table<table_C_F_F_>("CFF ", error);
    return cff && cff->drawGlyph(glyphID_, pen, error);
  }
};

// A font with neither outline table: glyphs have metrics but draw nothing.
class TTGlyphEmpty : public TTGlyph {
 public:
  using TTGlyph::TTGlyph;
  bool draw(Pen&, platform::Error*) override { return true; }
};

}  // namespace

namespace {
// One slot holds any kind of glyph object.
constexpr size_t kGlyphSlot = std::max({sizeof(TTGlyphGlyf), sizeof(TTGlyphCFF), sizeof(TTGlyphEmpty)});
constexpr size_t kGlyphAlignment = std::max({alignof(TTGlyphGlyf), alignof(TTGlyphCFF), alignof(TTGlyphEmpty)});
constexpr size_t kGlyphSlotStride = (kGlyphSlot + kGlyphAlignment - 1) / kGlyphAlignment * kGlyphAlignment;
static_assert(kGlyphAlignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
constexpr size_t kSlotsPerBlock = 1024;
}  // namespace

GlyphSet::GlyphSet(TTFont* font) : font_(font), isCFF_(font->has_key("CFF ")) {
  glyphs_.resize(font->glyphOrder().size(), nullptr);
  blockSlots_ = std::min(glyphs_.size(), kSlotsPerBlock);
  usedInBlock_ = blockSlots_;
}

GlyphSet::~GlyphSet() {
  for (TTGlyph* glyph : glyphs_)
    if (glyph) glyph->~TTGlyph();
}

const std::vector<std::string>& GlyphSet::keys() const { return font_->glyphOrder(); }
size_t GlyphSet::count() const { return glyphs_.size(); }
bool GlyphSet::contains(std::string_view name) const { return font_->glyphIDForName(name) >= 0; }

TTGlyph* GlyphSet::glyph(std::string_view name, platform::Error* error) {
  int gid = font_->glyphIDForName(name);
  if (gid < 0) {
    fail(error, kErrorBadGlyph, QStringLiteral("The font has no glyph named %1.").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    return nullptr;
  }
  return glyphAt(gid, error);
}

TTGlyph* GlyphSet::glyphAt(int glyphID, platform::Error* error) {
  if (glyphID < 0 || size_t(glyphID) >= glyphs_.size()) {
    fail(error, kErrorBadGlyph, QStringLiteral("The font has no glyph %1.").arg(glyphID));
    return nullptr;
  }
  TTGlyph*& slot = glyphs_[size_t(glyphID)];
  if (!slot) {
    if (usedInBlock_ == blockSlots_) {
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSlots_ * kGlyphSlotStride));
      usedInBlock_ = 0;
    }
    void* place = blocks_.back().get() + usedInBlock_ * kGlyphSlotStride;
    const std::string& name = font_->glyphOrder()[size_t(glyphID)];
    if (isCFF_) slot = new (place) TTGlyphCFF(font_, name, glyphID);
    else if (font_->has_key("glyf")) slot = new (place) TTGlyphGlyf(font_, name, glyphID);
    else slot = new (place) TTGlyphEmpty(font_, name, glyphID);
    ++usedInBlock_;
  }
  return slot;
}

}  // namespace fonttools
