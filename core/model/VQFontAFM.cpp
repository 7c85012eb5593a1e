// Metrics and kerning of a Type 1 font's AFM file, applied to the font that its outlines made.
#include <QHash>
#include <QObject>

#include "core/format/AFMReader.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "core/model/VQFontAFM.h"
#include "core/model/VQImportSupport.h"

bool importAFM(VQFont& font, const QString& afmText, VQFontMaster* master, bool metrics, bool kerning,
               platform::Error* error) {
  afm::Metrics read;
  QString problem;
  if (!afm::read(afmText.toLatin1(), &read, &problem)) {
    if (error)
      *error = platform::Error::withDescription(platform::kMorvaneDomain, 11,
                                                QObject::tr("The metrics file could not be read."), problem);
    return false;
  }
  if (!master) master = font.fontMasterAtIndex(0);
  if (!master) {
    if (error)
      *error = platform::Error::withDescription(platform::kMorvaneDomain, 11,
                                                QObject::tr("The font has no master for the metrics."));
    return false;
  }

  if (metrics) {
    const auto& v = read.values;
    if (v.contains("CapHeight")) master->setCapHeight(v["CapHeight"]);
    if (v.contains("XHeight")) master->setXHeight(v["XHeight"]);
    // Many AFM files write 0 for both; the master's own values then stand.
    if (v.value("Ascender") > 0) master->setAscender(v["Ascender"]);
    if (v.value("Descender") < 0) master->setDescender(v["Descender"]);
    if (v.contains("ItalicAngle")) master->setItalicAngle(v["ItalicAngle"]);
    if (v.value("UnderlinePosition") != 0)
      master->setCustomParameter(int(v["UnderlinePosition"]), QStringLiteral("underlinePosition"));
    if (v.value("UnderlineThickness") != 0)
      master->setCustomParameter(int(v["UnderlineThickness"]), QStringLiteral("underlineThickness"));
  }

  // The import may have renamed the vezozu already: their notes keep the names they came with.
  QHash<QString, VQGlyph*> byOldName;
  if ((kerning && !read.kerning.isEmpty()) || (metrics && !read.widths.isEmpty()))
    for (const auto& g : font.vezozu())
      if (!g->note().isEmpty() && !byOldName.contains(g->note())) byOldName.insert(g->note(), g.get());
  const auto catalogue = VADuvivoVeze::sharedManager();
  QHash<QString, VQGlyph*> found;
  auto glyphNamed = [&](const QString& name) -> VQGlyph* {
    auto it = found.constFind(name);
    if (it != found.constEnd()) return *it;
    VQGlyph* g = font.glyphForName(name);
    if (!g) g = byOldName.value(name);
    if (!g && !font.disablesNiceNames() && catalogue)
      if (auto info = catalogue->glyphInfoForName(name)) g = font.glyphForName(info->name());
    found.insert(name, g);
    return g;
  };

  if (metrics)
    for (const auto& [name, width] : read.widths)
      if (VQGlyph* g = glyphNamed(name))
        if (VQLayer* l = g->layerForKey(master->id())) l->setWidth(width);

  if (kerning && !read.kerning.isEmpty()) {
    // Set in one go: an import leaves no undo step per pair.
    VQKerning all = font.kerning();
    VQKerningTable& table = all[master->id()];
    for (const afm::KernPair& pair : read.kerning) {
      VQGlyph* left = glyphNamed(pair.left);
      VQGlyph* right = glyphNamed(pair.right);
      if (left && right) table[left->id()][right->id()] = pair.value;
    }
    font.setKerning(all);
    importsupport::sortKerning(font);
  }
  return true;
}
