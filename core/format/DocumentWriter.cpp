// Writing documents. The layout is fixed so that line-oriented readers can walk it: "{" alone on
// the first line, one "key = value;" per line with keys in sorted order, no indentation, a
// collection that spans lines opens at the end of its entry's line and closes on a line of its own.
// Values that readers step over line by line, and entries this version does not know, are written
// on one line so that no line of theirs can be taken for an entry of the enclosing record.
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"

#include <QSet>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace vqformat {
namespace {

// Emits the unknown entries of a record in sorted position among the known keys.
class Unknown {
 public:
  explicit Unknown(Out& o, const QVariantMap& m) : o_(o), it_(m.constBegin()), end_(m.constEnd()) {}
  void before(const char* key) {
    const QLatin1String k(key);
    while (it_ != end_ && it_.key() < k) emitOne();
  }
  void rest() {
    while (it_ != end_) emitOne();
  }

 private:
  void emitOne() {
    o_.entryStart(it_.key());
    o_.valueOneLine(it_.value());
    o_.raw(";\n");
    ++it_;
  }
  Out& o_;
  QVariantMap::const_iterator it_, end_;
};

void rawString(Out& o, const QString& s) { o.string(s, true); }

void stringEntry(Out& o, Unknown& u, const char* key, const QString& value) {
  u.before(key);
  if (value.isEmpty()) return;
  o.raw(key);
  o.raw(" = ");
  rawString(o, value);
  o.raw(";\n");
}

// A category, subcategory or script: written when the glyph stores it (an empty one too), never
// when it is looked up.
void storedEntry(Out& o, Unknown& u, const char* key, bool stored, const QString& value) {
  u.before(key);
  if (!stored) return;
  o.raw(key);
  o.raw(" = ");
  rawString(o, value);
  o.raw(";\n");
}

void numberEntry(Out& o, Unknown& u, const char* key, double value) {
  u.before(key);
  o.raw(key);
  o.raw(" = ");
  o.number(value);
  o.raw(";\n");
}

void multiLineEntry(Out& o, Unknown& u, const char* key, const QVariant& value) {
  u.before(key);
  o.raw(key);
  o.raw(" = ");
  o.valueMultiLine(value);
  o.raw(";\n");
}

void oneLineEntry(Out& o, Unknown& u, const char* key, const QVariant& value) {
  u.before(key);
  o.raw(key);
  o.raw(" = ");
  o.valueOneLine(value);
  o.raw(";\n");
}

// A dictionary written as a record: "{", entries, "}". Only the keys in `multiLine` (all when
// null) may span lines.
void dictRecord(Out& o, const QVariantMap& d, const QSet<QString>* multiLine) {
  o.raw("{\n");
  for (auto it = d.constBegin(); it != d.constEnd(); ++it) {
    o.entryStart(it.key());
    if (!multiLine || multiLine->contains(it.key())) o.valueMultiLine(it.value());
    else o.valueOneLine(it.value());
    o.raw(";\n");
  }
  o.ch('}');
}

template <class T, class F>
void recordList(Out& o, Unknown& u, const char* key, const std::vector<std::unique_ptr<T>>& items, F&& writeOne) {
  u.before(key);
  if (items.empty()) return;
  o.raw(key);
  o.raw(" = (\n");
  for (size_t i = 0; i < items.size(); ++i) {
    writeOne(*items[i]);
    o.raw(i + 1 < items.size() ? ",\n" : "\n");
  }
  o.raw(");\n");
}

const QSet<QString>& masterMultiLineKeys() {
  static const QSet<QString> keys{"alignmentZones", "customParameters", "guideLines", "horizontalStems", "verticalStems", "userData"};
  return keys;
}

void pointString(Out& o, QPointF p) {
  o.raw("\"{");
  o.number(p.x());
  o.raw(", ");
  o.number(p.y());
  o.raw("}\"");
}

void writeNode(Out& o, const VQNode& n) {
  o.ch('"');
  o.number(n.position().x());
  o.ch(' ');
  o.number(n.position().y());
  switch (n.type()) {
    case CURVE: o.raw(" CURVE"); break;
    case QCURVE: o.raw(" QCURVE"); break;
    case OFFCURVE: o.raw(" OFFCURVE"); break;
    default: o.raw(" LINE"); break;
  }
  if (n.isSmooth()) o.raw(" SMOOTH");
  if (const QVariantMap* ud = n.userData(); ud && !ud->isEmpty()) {
    // The user data is a one-line dictionary inside the node's string: quote and backslash are
    // escaped for the enclosing string, everything else is plain ASCII already.
    Out inner;
    inner.valueOneLine(*ud);
    o.ch(' ');
    for (char c : inner.view()) {
      if (c == '"' || c == '\\') o.ch('\\');
      o.ch(c);
    }
  }
  o.ch('"');
}

void writePath(Out& o, const VQPath& p) {
  o.raw("{\n");
  Unknown u(o, p.unknownEntries());
  u.before("closed");
  o.raw(p.closed() ? "closed = 1;\n" : "closed = 0;\n");
  u.before("nodes");
  if (!p.nodes().empty()) {
    o.raw("nodes = (\n");
    const auto& nodes = p.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
      writeNode(o, *nodes[i]);
      o.raw(i + 1 < nodes.size() ? ",\n" : "\n");
    }
    o.raw(");\n");
  }
  if (!p.userData().isEmpty()) oneLineEntry(o, u, "userData", p.userData());
  u.rest();
  o.ch('}');
}

void writeTransform(Out& o, const VQTransform& t) {
  o.raw("\"{");
  o.number(t.m11);
  o.raw(", ");
  o.number(t.m12);
  o.raw(", ");
  o.number(t.m21);
  o.raw(", ");
  o.number(t.m22);
  o.raw(", ");
  o.number(t.tX);
  o.raw(", ");
  o.number(t.tY);
  o.raw("}\"");
}

void writeComponent(Out& o, const VQComponent& c) {
  o.raw("{\n");
  Unknown u(o, c.unknownEntries());
  u.before("alignment");
  if (c.alignment() != 0) numberEntry(o, u, "alignment", c.alignment());
  stringEntry(o, u, "anchor", c.anchor());
  u.before("locked");
  if (c.locked()) o.raw("locked = 1;\n");
  u.before("name");
  o.raw("name = ");
  rawString(o, c.componentName());
  o.raw(";\n");
  if (!c.pieceSettings().isEmpty()) multiLineEntry(o, u, "piece", c.pieceSettings());
  u.before("transform");
  if (!c.transform().isIdentity()) {
    o.raw("transform = ");
    writeTransform(o, c.transform());
    o.raw(";\n");
  }
  if (!c.userData().isEmpty()) oneLineEntry(o, u, "userData", c.userData());
  u.rest();
  o.ch('}');
}

void writeAnchor(Out& o, const VQAnchor& a) {
  o.raw("{\n");
  Unknown u(o, a.unknownEntries());
  u.before("name");
  o.raw("name = ");
  rawString(o, a.name());
  o.raw(";\n");
  u.before("position");
  o.raw("position = ");
  pointString(o, a.position());
  o.raw(";\n");
  if (!a.userData().isEmpty()) oneLineEntry(o, u, "userData", a.userData());
  u.rest();
  o.ch('}');
}

void writeLayerRecord(Out& o, const VQLayer& l) {
  o.raw("{\n");
  Unknown u(o, l.unknownEntries());
  recordList(o, u, "anchors", l.anchors(), [&](const VQAnchor& a) { writeAnchor(o, a); });
  recordList(o, u, "annotations", l.annotations(), [&](const VQAnnotation& a) { dictRecord(o, a.dict(), nullptr); });
  u.before("associatedMasterId");
  if (!l.isBackground() && !l.isMasterLayer()) {
    o.raw("associatedMasterId = ");
    rawString(o, l.associatedMasterId());
    o.raw(";\n");
  }
  u.before("background");
  // A background holding only guides, notes, an image or metrics keys is a background too.
  if (const VQLayer* bg = l.backgroundIfPresent(); bg && bg->hasStoredContent()) {
    o.raw("background = ");
    writeLayerRecord(o, *bg);
    o.raw(";\n");
  }
  u.before("backgroundImage");
  if (const VQBackgroundImage* img = l.backgroundImage()) {
    o.raw("backgroundImage = ");
    dictRecord(o, img->dict(), nullptr);
    o.raw(";\n");
  }
  u.before("color");
  if (l.colorIndex() >= 0) numberEntry(o, u, "color", l.colorIndex());
  recordList(o, u, "components", l.components(), [&](const VQComponent& c) { writeComponent(o, c); });
  recordList(o, u, "guideLines", l.guideLines(), [&](const VQGuideLine& g) { dictRecord(o, g.dict(), nullptr); });
  recordList(o, u, "hints", l.hints(), [&](const VQHint& h) { dictRecord(o, h.dict(), nullptr); });
  if (!l.isBackground()) stringEntry(o, u, "layerId", l.layerId());
  // Metrics keys of a layer: a key beginning with "width" would be taken for the width by
  // readers that compare key prefixes, hence these names.
  stringEntry(o, u, "metricLeft", l.leftMetricsKey());
  stringEntry(o, u, "metricRight", l.rightMetricsKey());
  stringEntry(o, u, "metricWidth", l.widthMetricsKey());
  stringEntry(o, u, "name", l.ownName());
  if (!l.partSelection().isEmpty()) multiLineEntry(o, u, "partSelection", l.partSelection());
  recordList(o, u, "paths", l.paths(), [&](const VQPath& p) { writePath(o, p); });
  if (!l.userData().isEmpty()) multiLineEntry(o, u, "userData", l.userData());
  u.before("vertWidth");
  if (l.vertWidth() < VQNoValue) numberEntry(o, u, "vertWidth", l.vertWidth());
  u.before("visible");
  if (!l.visible()) o.raw("visible = 0;\n");
  numberEntry(o, u, "width", l.width());
  u.rest();
  o.ch('}');
}

void writeGlyphRecord(Out& o, const VQGlyph& g, bool withLayers = true) {
  o.raw("{\n");
  Unknown u(o, g.unknownEntries());
  stringEntry(o, u, "bottomKerningGroup", g.bottomKerningGroup());
  stringEntry(o, u, "bottomMetricsKey", g.bottomMetricsKey());
  storedEntry(o, u, "category", g.storeCategory(), g.category());
  u.before("color");
  if (g.colorIndex() >= 0) numberEntry(o, u, "color", g.colorIndex());
  u.before("export");
  if (!g.exports()) o.raw("export = 0;\n");
  u.before("glyphname");
  o.raw("glyphname = ");
  rawString(o, g.name());
  o.raw(";\n");
  stringEntry(o, u, "id", g.storedId());
  stringEntry(o, u, "lastChange", g.lastChange());
  if (withLayers) recordList(o, u, "layers", g.layerList(), [&](const VQLayer& l) { writeLayerRecord(o, l); });
  stringEntry(o, u, "leftKerningGroup", g.leftKerningGroup());
  stringEntry(o, u, "leftMetricsKey", g.leftMetricsKey());
  stringEntry(o, u, "note", g.note());
  if (!g.partsSettings().isEmpty()) multiLineEntry(o, u, "partsSettings", g.partsSettings());
  stringEntry(o, u, "production", g.production());
  stringEntry(o, u, "rightKerningGroup", g.rightKerningGroup());
  stringEntry(o, u, "rightMetricsKey", g.rightMetricsKey());
  storedEntry(o, u, "script", g.storeScript(), g.script());
  storedEntry(o, u, "subCategory", g.storeSubCategory(), g.subCategory());
  stringEntry(o, u, "topKerningGroup", g.topKerningGroup());
  stringEntry(o, u, "topMetricsKey", g.topMetricsKey());
  u.before("unicode");
  if (!g.unicodes().isEmpty()) {
    o.raw("unicode = ");
    if (g.unicodes().size() == 1) {
      o.raw(g.unicodes().first().toStdString());
    } else {
      o.ch('"');
      o.raw(g.unicodes().join(',').toStdString());
      o.ch('"');
    }
    o.raw(";\n");
  }
  if (!g.userData().isEmpty()) multiLineEntry(o, u, "userData", g.userData());
  stringEntry(o, u, "vertWidthMetricsKey", g.vertWidthMetricsKey());
  stringEntry(o, u, "widthMetricsKey", g.widthMetricsKey());
  u.rest();
  o.ch('}');
}

void writeKerning(Out& o, Unknown& u, const char* key, const VQKerning& k) {
  u.before(key);
  if (k.isEmpty()) return;
  o.raw(key);
  o.raw(" = {\n");
  for (auto m = k.constBegin(); m != k.constEnd(); ++m) {
    o.entryStart(m.key());
    o.raw("{\n");
    for (auto f = m->constBegin(); f != m->constEnd(); ++f) {
      o.entryStart(f.key());
      o.raw("{\n");
      for (auto s = f->constBegin(); s != f->constEnd(); ++s) {
        o.entryStart(s.key());
        o.number(s.value());
        o.raw(";\n");
      }
      o.raw("};\n");
    }
    o.raw("};\n");
  }
  o.raw("};\n");
}

template <class T>
void dictObjectList(Out& o, Unknown& u, const char* key, const std::vector<std::unique_ptr<T>>& items) {
  recordList(o, u, key, items, [&](const T& x) { dictRecord(o, x.dict(), nullptr); });
}

// Text grows to roughly 30 bytes per node; reserving avoids repeated copies of large fonts.
size_t estimateGlyph(const VQGlyph& g) {
  size_t estimate = 320;
  for (const auto& l : g.layerList()) {
    estimate += 200;
    for (const auto& p : l->paths()) estimate += 60 + p->countOfNodes() * 36;
    estimate += l->countOfComponents() * 100 + l->countOfAnchors() * 80;
  }
  return estimate;
}

// The glyph records, each followed by its separator. Records do not depend on each other, so a
// large list is written in runs on several threads, each into a text of its own, and the texts
// are then joined in order: the bytes are those of writing the list in one pass.
void writeVezozu(Out& o, const std::vector<std::unique_ptr<VQGlyph>>& vezozu, const std::vector<size_t>& estimates,
                 size_t total, bool withLayers) {
  const size_t n = vezozu.size();
  auto writeOne = [&](Out& out, size_t i) {
    writeGlyphRecord(out, *vezozu[i], withLayers);
    out.raw(i + 1 < n ? ",\n" : "\n");
  };
  const size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  if (threads < 2 || total < (size_t(8) << 20)) {
    for (size_t i = 0; i < n; ++i) writeOne(o, i);
    return;
  }
  struct Run {
    size_t first, last, estimate;
    Out out;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < n;) {
    Run run{i, i, 0, {}};
    do run.estimate += estimates[i];
    while (++i < n && run.estimate < (size_t(4) << 20));
    run.last = i;
    runs.push_back(std::move(run));
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < runs.size();) {
      Run& run = runs[k];
      run.out.reserve(run.estimate + run.estimate / 8);
      for (size_t i = run.first; i < run.last; ++i) writeOne(run.out, i);
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < std::min(threads, runs.size()); ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  work();
  for (auto& t : pool) t.join();
  for (Run& run : runs) {
    o.raw(run.out.view());
    run.out = Out();
  }
}

}  // namespace

QByteArray writeDocumentBytes(const VQFont& f) { return writeDocumentBytes(f, true); }

QByteArray writeDocumentBytes(const VQFont& f, bool withLayers) {
  Out o;
  std::vector<size_t> estimates;
  estimates.reserve(f.vezozu().size());
  size_t vezozuEstimate = 0;
  for (const auto& g : f.vezozu()) vezozuEstimate += estimates.emplace_back(withLayers ? estimateGlyph(*g) : 256);
  o.reserve(4096 + vezozuEstimate);
  o.raw("{\n");
  Unknown u(o, f.unknownEntries());
  u.before("DisplayStrings");
  if (!f.displayStrings().isEmpty()) {
    // Always multi-line and every element quoted: readers skip this array line by line.
    o.raw("DisplayStrings = (\n");
    const QStringList& ds = f.displayStrings();
    for (qsizetype i = 0; i < ds.size(); ++i) {
      o.quoted(ds[i], true);
      o.raw(i + 1 < ds.size() ? ",\n" : "\n");
    }
    o.raw(");\n");
  }
  stringEntry(o, u, "appVersion", f.appVersion());
  if (!f.axes().isEmpty()) multiLineEntry(o, u, "axes", f.axes());
  dictObjectList(o, u, "classes", f.classes());
  stringEntry(o, u, "copyright", f.copyright());
  u.before("customParameters");
  if (!f.customParameters().empty()) multiLineEntry(o, u, "customParameters", f.customParametersList());
  stringEntry(o, u, "date", f.date());
  stringEntry(o, u, "designer", f.designer());
  stringEntry(o, u, "designerURL", f.designerURL());
  u.before("disablesAutomaticAlignment");
  if (f.disablesAutomaticAlignment()) o.raw("disablesAutomaticAlignment = 1;\n");
  u.before("disablesNiceNames");
  if (f.disablesNiceNames()) o.raw("disablesNiceNames = 1;\n");
  stringEntry(o, u, "familyName", f.familyName());
  dictObjectList(o, u, "featurePrefixes", f.featurePrefixes());
  dictObjectList(o, u, "features", f.features());
  recordList(o, u, "fontMaster", f.fontMasters(),
             [&](const VQFontMaster& m) { dictRecord(o, m.fontMasterDict(), &masterMultiLineKeys()); });
  u.before("gridLength");
  if (f.gridMain() != 1) numberEntry(o, u, "gridLength", f.gridMain());
  u.before("gridSubDivision");
  if (f.gridSubDivision() != 1) numberEntry(o, u, "gridSubDivision", f.gridSubDivision());
  recordList(o, u, "instances", f.instances(), [&](const VQInstance& i) { dictRecord(o, i.instanceDict(), nullptr); });
  writeKerning(o, u, "kerning", f.kerning());
  u.before("keyboardIncrement");
  if (f.keyboardIncrement() != 1) numberEntry(o, u, "keyboardIncrement", f.keyboardIncrement());
  stringEntry(o, u, "manufacturer", f.manufacturer());
  stringEntry(o, u, "manufacturerURL", f.manufacturerURL());
  stringEntry(o, u, "note", f.note());
  numberEntry(o, u, "unitsPerEm", f.unitsPerEm());
  if (!f.userData().isEmpty()) multiLineEntry(o, u, "userData", f.userData());
  // A version the reader kept as stored (not a whole number) is written back from there.
  if (!f.unknownEntries().contains(QStringLiteral("versionMajor"))) numberEntry(o, u, "versionMajor", f.versionMajor());
  if (!f.unknownEntries().contains(QStringLiteral("versionMinor"))) numberEntry(o, u, "versionMinor", f.versionMinor());
  writeKerning(o, u, "vertKerning", f.vertKerning());
  u.before("vezozu");
  o.raw("vezozu = (\n");
  writeVezozu(o, f.vezozu(), estimates, vezozuEstimate, withLayers);
  o.raw(");\n");
  u.rest();
  o.raw("}\n");
  return o.take();
}

std::string writeDocument(const VQFont& font) {
  const QByteArray b = writeDocumentBytes(font);
  return std::string(b.constData(), size_t(b.size()));
}

QByteArray writeGlyph(const VQGlyph& glyph) {
  Out o;
  writeGlyphRecord(o, glyph);
  o.nl();
  return o.take();
}

QByteArray writeLayer(const VQLayer& layer) {
  Out o;
  writeLayerRecord(o, layer);
  o.nl();
  return o.take();
}

}  // namespace vqformat
