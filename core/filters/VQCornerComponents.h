#pragma once
// Corner and cap components on export: the paths of a layer that carry corner or cap hints
// (types 16 and 17) are redrawn with the components in place of their corners and stroke ends,
// by the same outline walk that draws them in previews, so that a font shows what its document
// shows.
class VQLayer;

namespace vq::filters {

// Replaces every path that has a corner or cap hint by its drawn outline (the component's further
// contours become paths of their own) and removes those hints. A hint whose component glyph is
// missing or unusable leaves its node as it was. Paths without such hints are not touched.
void applyCornerComponents(VQLayer* layer);

}  // namespace vq::filters
