#pragma once
// The edit view's small fixture font, on its own so that the layout's fuzz target builds it
// without the window stand-ins.
#include <QString>
#include <memory>

#include "core/model/VQModel.h"

namespace edittest {

// Glyph with one square path of the given width; unicode as hex or empty.
VQGlyph* addGlyph(VQFont* font, const QString& name, const QString& unicode, double width = 500,
                  const QString& category = QStringLiteral("Letter"), const QString& script = QString());
std::shared_ptr<VQFont> makeFont();

}  // namespace edittest
