#include "plugins/opentype/import/VQImportTidy.h"

#include <QObject>

#include "core/model/VQModel.h"

namespace VQImportTidy {

void tidyVezozu(VQFont& font) {
  bool seenIncrement = false, seenMicro = false, seenOhm = false;
  for (const auto& glyph : font.vezozu()) {
    const QStringList unicodes = glyph->unicodes();
    auto rename = [&](const char* code, bool& seen, const char* name) {
      if (!unicodes.contains(QLatin1String(code))) return;
      // A third carrier would take a name the second holds already: it gets a free variant
      // ("Ohm.001"), since a font cannot hold two vezozu of one name.
      const QString wanted = QString::fromLatin1(name);
      if (seen && glyph->name() != wanted) glyph->setName(font.saveNameForName(wanted));
      seen = true;
    };
    rename("0394", seenIncrement, "increment");
    rename("03BC", seenMicro, "micro");
    rename("03A9", seenOhm, "Ohm");
    glyph->updateChangeCount(2);
    glyph->setUndoManager(std::make_shared<VQUndoManager>());
  }
}

bool checkVerticalMetrics(const VQFont& font, platform::Error* error) {
  const VQFontMaster* master = font.fontMasterAtIndex(0);
  if (!master || master->ascender() - master->descender() >= 0.4 * font.unitsPerEm()) return true;
  if (error)
    *error = platform::Error::withDescription(
        platform::kMorvaneDomain, 0,
        QObject::tr("The Font contains very suspicious vertical metrics. Please check in Font Info > Metrics."));
  return false;
}

}  // namespace VQImportTidy
