#pragma once
// Metrics keys: short formulas stored on a glyph (or on one of its layers, for left, right and
// width) that make a metric follow another glyph.
//
// Grammar (white space around the key is ignored):
//   key     := number | "=" ["="] body
//   body    := ["|"] [name] [op operand] ["@" height]      (at least one of the parts)
//   op      := "+" | "-" | "*" | "/"
//   operand := a decimal number, with an optional sign
//   height  := a whole number, with an optional sign
// A body that is only a number (after the "=" and "|") is a number key: the metric is set to it.
// A name may itself hold the operator characters ("a-cy"): the operator is the first one after
// which the rest, up to the height, is a number. "=|" without a name refers to the other side
// of the glyph itself. The height measures a side bearing where the outline crosses that height
// (for the top and bottom keys: that x position) instead of at the outline's bounds.
#include <QHash>
#include <QString>
#include <cstdint>
#include <QStringList>
#include <limits>
#include <optional>
#include <vector>

class VQLayer;
class VQGlyph;

namespace VQMetricsKeys {

inline constexpr qint64 NotFound = std::numeric_limits<qint64>::max();
inline constexpr quint16 OppositeSide = 0xFFFF;

// The six metrics in the order every pass visits them.
enum class Metric { Left = 0, Width, Right, Top, VertWidth, Bottom };
inline constexpr Metric kAllMetrics[] = {Metric::Left, Metric::Width, Metric::Right,
                                         Metric::Top, Metric::VertWidth, Metric::Bottom};

struct ParsedKey {
  QString name;             // empty when the key names no glyph
  char16_t op = 0;          // '+', '-', '*', '/' or 0
  double operand = 0;       // the number of a number key, else the operand of op
  quint16 oppositeSide = 0; // OppositeSide for "|"
  qint64 height = NotFound;
  bool doubled = false;     // "==": the second character is "="
  bool isNumber = false;    // a plain number, no reference
};

// Parses a key; nullopt for text that is no key (empty, "=", "H" without "=", "=H@x", "=H/").
std::optional<ParsedKey> parse(const QString& key);
// The Part-shaped parser: fills the outputs the caller passes (name, operator, operand, opposite
// side mark, height) and answers whether the key parsed. Outputs are left alone otherwise.
bool metricsKey(const QString& key, QString* name, char16_t* op, double* operand, quint16* oppositeSide,
                qint64* height);

// Whether the key refers to that glyph name.
bool containsName(const QString& key, const QString& name);
// The key written again for the new name when it refers to the old one; else the key itself.
QString updateMetricKey(const QString& key, const QString& oldName, const QString& newName);
// The key rewritten through a rename table with one lookup of its name, so that A→B, B→C
// renames a key of A to B only.
QString rewriteKey(const QString& key, const QHash<QString, QString>& renames);
// Writes a parsed key back as text.
QString format(const ParsedKey& k);

// The value a key gives from the referenced value; nullopt when it gives none (division by
// zero, a result that is not finite).
std::optional<double> apply(const ParsedKey& k, double referenced);

// The key in force for a layer's metric: the layer's own key first (left, right, width), then
// the glyph's.
QString keyForMetric(const VQLayer* layer, Metric m);
QString glyphKey(const VQGlyph* glyph, Metric m);
void setGlyphKey(VQGlyph* glyph, Metric m, const QString& key);

// The layer's current value of a metric, measured on its true outline bounds (paths and
// components), or where the outline crosses `height` when one is given and the outline crosses
// there. Left and right of an empty layer are 0 and its width.
double metricValue(const VQLayer* layer, Metric m, qint64 height = NotFound);
// Sets a metric: left moves the outline (and anchors) and the width with it, right and width set
// the width, bottom and vertical width set the vertical width. Top has nothing to move in a model
// without a vertical origin and is left alone (false).
bool setMetricValue(VQLayer* layer, Metric m, double value, qint64 height = NotFound);

// What syncMetrics did.
struct SyncResult {
  bool changed = false;
  QStringList cycles;  // names of vezozu whose keys refer back to themselves
};

// Brings the layer's metrics in line with its keys. Referenced layers (the same master's layer of
// each referenced glyph) are brought in line first, in dependency order without recursion, so a
// chain of any length ends; layers on a cycle keep their metrics. Each changed glyph gets one
// undo step named "Update Metrics".
SyncResult syncMetrics(VQLayer* layer);
// The same for many layers in one pass (each layer and what it reads from visited once).
SyncResult syncMetrics(const std::vector<VQLayer*>& layers);

}  // namespace VQMetricsKeys
