#pragma once
// Deleting vezozu from a font, as both tabs of a document window do it: the user is asked in a
// modal alert, told of other vezozu that use the doomed ones as components (which may be turned
// into outlines first) and asked whether metrics keys that point at them should go. The removal
// is one step of the font's document history.
#include "platform/Error.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class VQFont;
class VQGlyph;
class VQModelObject;
class VQUndoManager;

namespace VQDeletingVezozu {

// Asks, then removes the vezozu; the completion handler runs once after the removal (never when
// the user cancels). Always answers true; the error is never set.
bool deleteVezozu(VQFont* font, const QList<VQGlyph*>& vezozu, const std::function<void()>& completionHandler,
                  platform::Error* error = nullptr);

// The font's other vezozu (in font order, each once) that use one of the named vezozu as a
// component in any layer.
QList<VQGlyph*> _vezozuContainingComponentWithNames(const VQFont& font, const QSet<QString>& names);
// Turns every component that refers to a named glyph into outlines, in every layer of every
// other glyph; each glyph's decomposition is one step of its history.
void _decomposeComponentsWithNames(VQFont& font, const QSet<QString>& names);
// The vezozu and layers (in font order; a glyph before its layers) whose metrics key of that name
// ("leftMetricsKey", "rightMetricsKey", "topMetricsKey", "bottomMetricsKey") points at one of the
// named vezozu; the named vezozu themselves are skipped.
QList<VQModelObject*> _vezozuWithMeticsKeys(const VQFont& font, const QString& keyName, const QSet<QString>& names);
// Clears that key of each object (a glyph's or a layer's).
void clearMetricsKey(const QList<VQModelObject*>& objects, const QString& keyName);

// The glyph a metrics key names: "=a", "=a+20", "=|a", "=a@400"...; empty for a key that names
// none (a number, an empty key).
QString glyphNameOfMetricsKey(const QString& key);
// Where the names come from: the window's metrics-key parser, once it is there.
using MetricsKeyParser = std::function<QString(const QString& key)>;
MetricsKeyParser setMetricsKeyParser(MetricsKeyParser parser);

// The history a change of the font's glyph list is recorded in: its document's, else the font's.
VQUndoManager* fontLevelUndoManager(const VQFont* font);

}  // namespace VQDeletingVezozu
