// Applying a glyph database entry to a glyph.
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"

#include <cmath>

void VQGlyph::applyGlyphInfo(const VQGlyphInfo* info, bool changeName, bool changeUnicode) {
  if (!info) return;
  if (changeName && !info->name().isEmpty() && info->name() != name_) {
    // Two vezozu with one name would leave the font's name lookup pointing at only one of them.
    VQGlyph* holder = parent_ ? parent_->glyphForName(info->name()) : nullptr;
    if (!holder || holder == this) setName(info->name());
  }
  if (changeUnicode) setUnicodes(info->unicodes());
  setCategory(info->category());
  setSubCategory(info->subCategory());
  setScript(info->script());
  setProduction(info->productionName() == name_ ? QString() : info->productionName());
}

void glyphnaming::updateGlyphInfo(const VADuvivoVeze& catalogue, VQGlyph* glyph, bool changeName, bool changeUnicode) {
  if (!glyph) return;
  // Applying reads names, values and classes only: brief entries.
  constexpr auto brief = VADuvivoVeze::Detail::Brief;
  std::shared_ptr<VQGlyphInfo> info = catalogue.glyphInfoForName(glyph->name(), brief);
  if (!info && !glyph->unicodes().isEmpty()) info = glyphnaming::glyphInfoForUnicodes(catalogue, glyph->unicodes(), brief);
  if (!info) {
    // A suffixed name takes the category of its base ("a.smcp" is a letter), not its name.
    const qsizetype dot = glyph->name().indexOf(QLatin1Char('.'), 1);
    if (dot > 0) info = catalogue.glyphInfoForName(glyph->name().left(dot), brief);
    if (!info) return;
    info = std::make_shared<VQGlyphInfo>(*info);
    info->setName(QString());
    info->setUnicodes(glyph->unicodes());
    info->setProductionName(QString());
  }
  glyph->applyGlyphInfo(info.get(), changeName, changeUnicode);
}

QString importsupport::saveNameForGlyph(const VQFont& font, const VQGlyph* glyph) {
  if (!glyph) return QString();
  const VQGlyph* holder = font.glyphForName(glyph->name());
  if (!holder || holder == glyph) return glyph->name();
  return font.saveNameForName(glyph->name());
}

void importsupport::sortKerning(VQFont& font) {
  auto tidy = [](VQKerning all) {
    bool changed = false;
    for (auto& table : all)
      for (auto it = table.begin(); it != table.end();) {
        if (it->isEmpty()) {
          it = table.erase(it);
          changed = true;
        } else {
          ++it;
        }
      }
    return std::make_pair(changed, all);
  };
  if (auto [changed, k] = tidy(font.kerning()); changed) font.setKerning(k);
  if (auto [changed, k] = tidy(font.vertKerning()); changed) font.setVertKerning(k);
}

void importsupport::checkConnections(VQLayer& layer) {
  for (const auto& path : layer.paths()) {
    const auto& nodes = path->nodes();
    const size_t n = nodes.size();
    if (n < 3) continue;
    const bool closed = path->closed();
    // Neighbours by index (the path's own lookup divides twice per node): a closed path wraps
    // round, the ends of an open one are skipped.
    for (size_t i = 0; i < n; ++i) {
      VQNode* node = nodes[i].get();
      if (node->type() == OFFCURVE || node->isSmooth()) continue;
      if (!closed && (i == 0 || i == n - 1)) continue;
      VQNode* prev = nodes[i == 0 ? n - 1 : i - 1].get();
      VQNode* next = nodes[i + 1 == n ? 0 : i + 1].get();
      // Two straight segments never make a smooth node; a handle must be involved.
      if (prev->type() != OFFCURVE && next->type() != OFFCURVE) continue;
      const QPointF a = node->position() - prev->position(), b = next->position() - node->position();
      // Cheap tests first, each one only where the exact test below must fail too: pointing back
      // or across (the dot product's sign), or turning clearly more than the tolerance.
      const double dotProduct = a.x() * b.x() + a.y() * b.y();
      if (!(dotProduct > 0)) continue;
      const double crossProduct = a.x() * b.y() - a.y() * b.x();
      if (crossProduct * crossProduct > 4.41e-6 * (a.x() * a.x() + a.y() * a.y()) * (b.x() * b.x() + b.y() * b.y())) continue;
      const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
      if (la < 1e-9 || lb < 1e-9) continue;
      const double cross = (a.x() * b.y() - a.y() * b.x()) / (la * lb);
      const double dot = (a.x() * b.x() + a.y() * b.y()) / (la * lb);
      // Within about a tenth of a degree, pointing on.
      if (dot > 0 && std::abs(cross) < 0.002) node->setConnection(SMOOTH);
    }
  }
}
