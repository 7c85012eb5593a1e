#pragma once
// Placed SVG files as the SVG table takes them: read without DTD (so without entities), cleaned
// and moved to the glyph's place. Qt Core only, so that the fuzz target builds it alone.
#include <QByteArray>
#include <QString>
#include <optional>

#include "core/geometry/VQGeometryTypes.h"

namespace vqpost {

// The root keeps its default namespace, the prefixes still in use, and the attributes xmlns,
// viewBox, height and width; its metadata children go; it gets the id "glyph<GID>". The placement
// becomes a viewBox or a transform. Nothing, with the reason in *why, for text that is not a
// well-formed document or that has a DTD.
std::optional<QString> setUpSVGDoc(const QByteArray& xml, const VQAffineTransformStruct& transformation, int GID,
                                   int unitsPerEm, QString* why);

}  // namespace vqpost
