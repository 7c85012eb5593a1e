/*
 * Builds a font model from a line-by-line text dump. processLine sends lines to headerLine until
 * the "## gly" line, then to glyphLine, which starts a glyph with one layer, and to outlineLine,
 * which fills that layer with paths, hints, width and components. Glyphs gather in the reader and
 * reach the font only in finish(). A dump may be cut into slices: laterSliceOf makes a reader for
 * each later one, and append joins them to the first in slice order before finish(). The route
 * decides how names, zones and hints are treated.
 */
#include "plugins/opentype/import/TXDumpReader.h"

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "platform/CNumbers.h"

namespace {

// Reads up to `max` numbers from the start of the line, in order; answers how many it found.
int readNumbers(const char* line, int32_t length, double* out, int max) {
  // Reading stops at the first text that is no number, so "20 100 hstem" gives 2. Places of `out`
  // past the count are left untouched, which is why outlineLine hands in a zeroed array.
  int count = 0;
  const char* p = line;
  const char* end = line + length;
  while (count < max && p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end) break;
    char* next = nullptr;
    // strtod does not know where the line ends, so a number whose characters run past `end` is
    // refused below rather than taken with bytes that are not part of this line.
    const double v = platform::cnum::strtod(p, &next);
    if (next == p || next > end) break;
    if (!std::isfinite(v)) break;
    out[count++] = v;
    p = next;
  }
  return count;
}

// Coordinates are kept in single precision, as the dump gives them.
QPointF point(double x, double y) { return QPointF(double(float(x)), double(float(y))); }

// The value of a header line: the text after its key word and the blanks that follow it.
QString headerValue(const char* line, int32_t length) {
  int32_t i = 0;
  while (i < length && line[i] != ' ' && line[i] != '\t') ++i;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  return QString::fromUtf8(line + i, length - i).trimmed();
}

QString stringValue(QString v) {
  if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) v = v.mid(1, v.size() - 2);
  return v;
}

QList<int> listValue(const QString& v) {
  qsizetype a = 0, b = v.size();
  while (a < b && (v[a] == u'{' || v[a] == u'}')) ++a;
  while (b > a && (v[b - 1] == u'{' || v[b - 1] == u'}')) --b;
  QList<int> out;
  const QString inner = v.mid(a, b - a);
  // split on an empty text would still give one part, which reads as 0; an empty list has to stay
  // empty.
  if (inner.trimmed().isEmpty()) return out;
  for (const QString& part : inner.split(u','))
    out << int(std::lround(part.trimmed().toDouble()));
  return out;
}

// `compared` limits the test to the first characters of the key: "cid.Registry" with 7 matches any
// line that starts with "cid.Reg".
bool startsWith(const char* line, int32_t length, const char* key, int32_t compared = -1) {
  const int32_t n = compared < 0 ? int32_t(std::strlen(key)) : compared;
  return length >= n && std::strncmp(line, key, size_t(n)) == 0;
}

QString zoneText(int position, int size) { return QStringLiteral("{%1, %2}").arg(position).arg(size); }

// Zone rules: A for blue values, B for other blues.
std::pair<int, int> zoneA(int a, int b) { return a > 0 ? std::pair{a, b - a} : std::pair{b, -std::abs(a - b)}; }
// For a negative pair such as -250 and -240 the position is the upper edge, -240, and the size
// runs down from it: -250 - (-240) = -10.
std::pair<int, int> zoneB(int a, int b) { return {a >= 0 ? a : b, a - b}; }

}  // namespace

TXDumpReader::TXDumpReader(VQOtfImporter* importer, VQFontMaster* master, bool reverseContours)
    : importer_(importer), otf_(importer), master_(master), reverseContours_(reverseContours),
      masterId_(master ? master->id() : QString()) {}

// otf_ is null on the LWFN route, whatever the importer is, and when the importer is no
// VQOtfImporter; glyph order and ROS are then not kept.
TXDumpReader::TXDumpReader(VQFontImporter* importer, VQFontMaster* master, Route route)
    : importer_(importer),
      otf_(route == Route::LWFN ? nullptr : dynamic_cast<VQOtfImporter*>(importer)),
      master_(master),
      route_(route),
      masterId_(master ? master->id() : QString()) {}

// The new reader shares importer and master with the first but collects glyphs, glyph order and
// ROS in its own members; append hands glyphs and order over.
std::unique_ptr<TXDumpReader> TXDumpReader::laterSliceOf(const TXDumpReader& first) {
  auto later = std::make_unique<TXDumpReader>(first.importer_, first.master_, first.route_);
  later->otf_ = first.otf_;
  later->reverseContours_ = first.reverseContours_;
  later->laterSlice_ = true;
  // Read before any slice runs: every slice's header sets it alike from here.
  if (first.otf_) later->ownROS_ = first.otf_->ROS();
  return later;
}

// Answers a reference, so the empty case needs a static string. A later slice reads its own copy,
// not the importer's, whose text the first slice's header may be rebuilding.
const QString& TXDumpReader::ros() const {
  static const QString none;
  if (!otf_) return none;
  return laterSlice_ ? ownROS_ : otf_->ROS();
}

// The three lines must come in the order registry, ordering, supplement: the first replaces the
// text, the others add to it, and only the last answers true. Values "R", "O" and 0 give "R-O-0"
// on the OpenType route and "R, O, 0" on the others.
bool TXDumpReader::readROS(QString& ros, const char* line, int32_t length) const {
  const QString separator = route_ == Route::OpenType ? QStringLiteral("-") : QStringLiteral(", ");
  if (startsWith(line, length, "cid.Registry", 7)) {
    ros = stringValue(headerValue(line, length));
  } else if (startsWith(line, length, "cid.Ordering", 7)) {
    ros += separator + stringValue(headerValue(line, length));
  } else if (startsWith(line, length, "cid.Supplement", 7)) {
    ros += separator + stringValue(headerValue(line, length));
    return true;
  }
  return false;
}

// Call it in slice order, after both readers have had all their lines: glyphs and glyph order are
// put at the end. `later` gives up its glyphs and keeps no pointer into them.
void TXDumpReader::append(TXDumpReader& later) {
  // What the later slice's first glyph line would have done here.
  attachHints();
  glyph_ = nullptr;
  layer_ = nullptr;
  later.attachHints();
  // A contour left open here would have been closed by the later slice's first one.
  if (later.sawMove_) {
    closePath(true);
    // Takes over a contour still open at the end of the later slice, so that a further append or
    // finish() can complete it. The glyph and layer that own it sit behind unique_ptrs, so the
    // pointer survives the move of the glyphs.
    path_ = later.path_;
    sawMove_ = true;
  }
  later.path_ = nullptr;
  later.glyph_ = nullptr;
  later.layer_ = nullptr;
  madeComponents_ = madeComponents_ || later.madeComponents_;
  vezozu_.reserve(vezozu_.size() + later.vezozu_.size());
  for (auto& g : later.vezozu_) vezozu_.push_back(std::move(g));
  later.vezozu_.clear();
  if (otf_) otf_->glyphOrder() << later.ownGlyphOrder_;
  later.ownGlyphOrder_.clear();
}

void TXDumpReader::addZone(int position, int size) {
  if (route_ == Route::OpenType) {
    if (otf_) otf_->addAlignmentZone(position, size);
    return;
  }
  if (!master_) return;
  // The font's own zones take the place of the new master's defaults.
  QList<QPointF> zones = zonesReplaced_ ? master_->alignmentZones() : QList<QPointF>();
  // Set with the first zone, so BlueValues and OtherBlues add up in one list instead of each
  // clearing the other's.
  zonesReplaced_ = true;
  zones << QPointF(position, size);
  master_->setAlignmentZones(zones);
}

TXDumpReader::~TXDumpReader() = default;

void TXDumpReader::processLine(const char* line, int32_t length) {
  if (!line || length <= 0) return;
  if (length >= 2 && line[0] == '#' && line[1] == '#') {
    // Switches for good: nothing here turns header mode on again. Other lines starting with "##"
    // are ignored.
    if (length >= 6 && std::strncmp(line + 2, " gly", 4) == 0) headerMode_ = false;
    return;
  }
  // The legend line also starts with "glyph[", so it has to be tested first; in a font without ROS
  // it would otherwise become a glyph called "name".
  if (headerMode_) headerLine(line, length);
  else if (startsWith(line, length, "glyph[tag] {name,encoding,path}")) return;
  else if (startsWith(line, length, "glyph[")) glyphLine(line, length);
  else outlineLine(line, length);
}

void TXDumpReader::headerLine(const char* line, int32_t length) {
  if (laterSlice_) {
    // The first slice's reader gives the font and master their values; this one only needs to
    // know, as it would, whether glyph lines name CIDs.
    if (otf_ && startsWith(line, length, "cid.", 4)) readROS(ownROS_, line, length);
    return;
  }
  VQFont* font = importer_->font();
  auto zones = [&](bool ruleA, bool family) {
    const QList<int> values = listValue(headerValue(line, length));
    // Starts from the zones already stored, since FamilyBlues and FamilyOtherBlues are separate
    // lines that fill the same parameter.
    QVariantList familyZones = font->customValueForKey(QStringLiteral("Family Alignment Zones")).toList();
    // Takes the values in pairs and ignores an odd one at the end. BlueValues {-12,0,500,512} give
    // position 0 with size -12 and position 500 with size 12.
    for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
      const auto [position, size] = ruleA ? zoneA(values[i], values[i + 1]) : zoneB(values[i], values[i + 1]);
      if (family) familyZones << zoneText(position, size);
      else addZone(position, size);
    }
    if (family && !familyZones.isEmpty()) {
      // Orders the zones by position: "{-240, -10}" loses its braces, is split at the comma and
      // compares as -240. Zones at equal positions keep their order.
      std::stable_sort(familyZones.begin(), familyZones.end(), [](const QVariant& x, const QVariant& y) {
        const QStringList a = x.toString().mid(1).chopped(1).split(u','), b = y.toString().mid(1).chopped(1).split(u',');
        return a.value(0).toDouble() < b.value(0).toDouble();
      });
      font->setCustomParameter(familyZones, QStringLiteral("Family Alignment Zones"));
    }
  };

  const bool openType = route_ == Route::OpenType;
  if (startsWith(line, length, "FamilyName")) {
    // LWFN takes the dump's name in any case; the other routes keep a family name the font already
    // has.
    if (route_ == Route::LWFN || font->familyName().isEmpty()) font->setFamilyName(stringValue(headerValue(line, length)));
  } else if (startsWith(line, length, "Weight")) {
    // The OpenType route takes weights from the OS/2 table; a Type 1 font's weight names its style.
    if (!openType) {
      auto instance = std::make_unique<VQInstance>();
      instance->setName(stringValue(headerValue(line, length)));
      font->addInstance(std::move(instance));
    }
  } else if (startsWith(line, length, "sup.UnitsPerEm", 13)) {
    // toInt gives 0 for text that is no whole number, so such a value, like zero or less, leaves
    // the font's units unchanged.
    const int upm = headerValue(line, length).toInt();
    if (upm >= 1) font->setUnitsPerEm(upm);
  } else if (startsWith(line, length, "Copyright")) {
    font->setCopyright(stringValue(headerValue(line, length)));
  } else if (startsWith(line, length, "UnderlinePosition")) {
    const int v = headerValue(line, length).toInt();
    if (v != 0 && master_) master_->setCustomParameter(v, QStringLiteral("underlinePosition"));
  } else if (startsWith(line, length, "UnderlineThickness")) {
    const int v = headerValue(line, length).toInt();
    if (v != 0 && master_) master_->setCustomParameter(v, QStringLiteral("underlineThickness"));
  } else if (startsWith(line, length, "BlueValues")) {
    zones(true, false);
  } else if (startsWith(line, length, "OtherBlues")) {
    zones(false, false);
  } else if (startsWith(line, length, "FamilyBlues")) {
    zones(true, true);
  } else if (startsWith(line, length, "FamilyOtherBlues")) {
    zones(false, true);
  } else if (startsWith(line, length, "StemSnapV")) {
    if (!master_) return;
    QList<double> stems = master_->verticalStems();
    for (int v : listValue(headerValue(line, length))) stems << v;
    master_->setVerticalStems(stems);
  } else if (startsWith(line, length, "StemSnapH")) {
    if (!master_) return;
    QList<double> stems = master_->horizontalStems();
    for (int v : listValue(headerValue(line, length))) stems << v;
    master_->setHorizontalStems(stems);
  } else if (!openType && (startsWith(line, length, "BlueScale") || startsWith(line, length, "BlueFuzz") ||
                           startsWith(line, length, "BlueShift"))) {
    // Only the OpenType route keeps these.
  } else if (startsWith(line, length, "BlueScale")) {
    font->setCustomParameter(stringValue(headerValue(line, length)), QStringLiteral("blueScale"));
  } else if (startsWith(line, length, "BlueFuzz")) {
    const int v = headerValue(line, length).toInt();
    if (v != 0) font->setCustomParameter(v, QStringLiteral("blueFuzz"));
  } else if (startsWith(line, length, "BlueShift")) {
    font->setCustomParameter(stringValue(headerValue(line, length)), QStringLiteral("blueShift"));
  } else if (startsWith(line, length, "cid.", 4)) {
    if (!otf_) return;  // the LWFN route reads no CID values
    if (readROS(otf_->ROS(), line, length) && !otf_->ROS().isEmpty())
      font->setCustomParameter(otf_->ROS(), QStringLiteral("ROS"));
  }
}

// Must run before layer_ changes, because it gives the collected hints to the glyph they were read
// for. Without a layer they are dropped.
void TXDumpReader::attachHints() {
  if (!hints_.empty() && layer_) {
    for (auto& h : hints_) {
      h->setParent(layer_);
      layer_->hints_.push_back(std::move(h));
    }
  }
  hints_.clear();
}

// A hint equal to one already collected for this glyph is dropped, so a stem the dump repeats
// appears once in the layer.
void TXDumpReader::addHint(std::unique_ptr<VQHint> hint) {
  for (const auto& h : hints_)
    if (h->isEqualTo(*hint)) return;
  hints_.push_back(std::move(hint));
}

void TXDumpReader::glyphLine(const char* line, int32_t length) {
  // The glyph before ends here, even if this line turns out to have no usable name; outline lines
  // are then ignored until the next glyph line, because layer_ stays null.
  attachHints();
  glyph_ = nullptr;
  layer_ = nullptr;
  const char* brace = length > 6 ? static_cast<const char*>(std::memchr(line + 6, '{', size_t(length - 6))) : nullptr;
  QString name, unicode;
  if (brace) {
    const char* p = brace + 1;
    const char* end = line + length;
    auto keyAt = [end](const char* from) {
      const char* keyEnd = from;
      while (keyEnd < end && *keyEnd != ',' && *keyEnd != '}') ++keyEnd;
      return std::pair{QString::fromUtf8(from, int(keyEnd - from)).trimmed(), keyEnd};
    };
    const auto [key, keyEnd] = keyAt(p);
    if (ros().isEmpty()) {
      name = key;
      // The encoding field, past its separator and "0x": a character code of two digits is no
      // Unicode value; a longer field is.
      if (route_ != Route::OpenType && end - keyEnd > 3) {
        // keyEnd + 3 skips ",0x": "{X,0x41" gives "41", which is dropped, and "{X,0x0416" gives
        // "0416", which is kept.
        const QString second = keyAt(keyEnd + 3).first;
        if (second.size() > 3) unicode = second;
      }
    } else if (key == u"0") {
      name = QStringLiteral(".notdef");
    } else {
      bool ok = false;
      qlonglong cid = -1;
      if (route_ == Route::OpenType) {
        cid = key.toLongLong(&ok);
      } else {
        // The Type 1 route names a CID glyph by its tag.
        const char* tagEnd = static_cast<const char*>(std::memchr(line + 6, ']', size_t(length - 6)));
        if (tagEnd) cid = QByteArray(line + 6, int(tagEnd - line - 6)).toLongLong(&ok);
      }
      // Pads to five digits, so 34 becomes "cid00034". A number that could not be read leaves the
      // name empty, and the line makes no glyph.
      if (ok && cid >= 0) name = QStringLiteral("cid%1").arg(cid, 5, 10, QLatin1Char('0'));
    }
  }
  if (name.isEmpty()) return;

  auto glyph = std::make_unique<VQGlyph>(name);
  glyph->setUndoManager(nullptr);
  if (!unicode.isEmpty()) glyph->setUnicode(unicode);
  if (otf_) (laterSlice_ ? ownGlyphOrder_ : otf_->glyphOrder()) << name;
  auto layer = std::make_unique<VQLayer>();
  layer->setLayerId(masterId_);
  layer->setAssociatedMasterId(masterId_);
  layer->setDisableUpdates();
  // layer_ and glyph_ are only borrowed: the glyph in vezozu_ owns the layer, and the objects stay
  // where they are when the vector grows.
  layer_ = layer.get();
  glyph->appendLayerRaw(std::move(layer));
  glyph_ = glyph.get();
  vezozu_.push_back(std::move(glyph));
}

void TXDumpReader::closePath(bool byMove) {
  if (!path_) return;
  VQPath* path = path_;
  path_ = nullptr;
  const auto& nodes = path->nodes();
  if (nodes.size() > 1) {
    const QPointF first = nodes.front()->position(), last = nodes.back()->position();
    const double dx = std::abs(first.x() - last.x()), dy = std::abs(first.y() - last.y());
    // A contour may return to its start in the dump. The first node is then dropped and the last
    // kept, since the last carries the type of the arriving segment: (0,0) (100,0) (100,100) (0,0)
    // becomes three nodes. The tolerance is 0.1 per axis; LWFN asks for equality after a move and
    // for less than 0.01 otherwise.
    bool meets = dx < 0.1 && dy < 0.1;
    if (route_ == Route::LWFN) meets = byMove ? dx == 0 && dy == 0 : dx < 0.01 && dy < 0.01;
    if (meets) path->removeNodeAtIndex(0);
  }
  path->setClosedRaw(true);
  if (reverseContours_) path->reverse();
  // The path is complete: its connections are checked while its nodes are fresh in the cache
  // (the OpenType importer's readiness then only enables the layer).
  if (route_ == Route::OpenType) importsupport::checkConnections(*path);
}

void TXDumpReader::outlineLine(const char* line, int32_t length) {
  if (!layer_ || length < 5) return;
  double n[12] = {};
  auto node = [](double x, double y, uint8_t type) { return std::make_unique<VQNode>(point(x, y), type, SHARP); };
  // The fourth character from the end tells the operator: "100 200 move" has 'm', a line ending in
  // "curve" has 'u', "20 100 hstem" has 's'. The line must therefore end with the operator,
  // without blanks or a line break after it. The length check above keeps length - 5 in range.
  switch (line[length - 4]) {
    case 'e': {
      if (route_ != Route::OpenType) return;
      int type;
      if (length >= 12 && line[length - 10] == 'b') type = VQHint::BottomGhost;
      else if (length >= 9 && line[length - 7] == 't') type = VQHint::TopGhost;
      else return;
      readNumbers(line, length, n, 1);
      auto hint = std::make_unique<VQHint>();
      hint->setType(type);
      hint->setHorizontal(true);
      hint->setValue(QStringLiteral("origin"), double(float(n[0])));
      addHint(std::move(hint));
      return;
    }
    case 'f':
      if (!path_) return;
      readNumbers(line, length, n, 12);
      path_->appendNodeRaw(node(n[0], n[1], OFFCURVE));
      path_->appendNodeRaw(node(n[2], n[3], OFFCURVE));
      path_->appendNodeRaw(node(n[4], n[5], CURVE));
      path_->appendNodeRaw(node(n[6], n[7], OFFCURVE));
      path_->appendNodeRaw(node(n[8], n[9], OFFCURVE));
      path_->appendNodeRaw(node(n[10], n[11], CURVE));
      return;
    case 'h':
      closePath();
      return;
    case 'i':
      if (line[length - 3] == 'd') {
        readNumbers(line, length, n, 1);
        layer_->width_ = double(std::lround(n[0]));
      }
      return;
    case 'l':
      if (!path_) return;
      readNumbers(line, length, n, 2);
      path_->appendNodeRaw(node(n[0], n[1], LINE));
      return;
    case 'm': {
      readNumbers(line, length, n, 2);
      // append reads this to decide whether this slice would have closed a contour left open by
      // the one before.
      sawMove_ = true;
      closePath(true);
      auto path = std::make_unique<VQPath>();
      path->setClosedRaw(false);
      // The start is a line node, so a contour that does not return to its start closes with a
      // straight segment.
      path->appendNodeRaw(node(n[0], n[1], LINE));
      path->setParent(layer_);
      path_ = path.get();
      layer_->paths_.push_back(std::move(path));
      return;
    }
    case 's':
      if (line[length - 3] == 't') {
        if (route_ != Route::OpenType) return;
        const char axis = line[length - 5];
        if (axis != 'h' && axis != 'v') return;
        readNumbers(line, length, n, 2);
        auto hint = std::make_unique<VQHint>();
        hint->setType(VQHint::Stem);
        hint->setHorizontal(axis == 'h');
        hint->setValue(QStringLiteral("origin"), double(float(n[0])));
        // The line gives both edges, while the hint holds origin and width: "20 100 hstem" has
        // origin 20 and width 80.
        hint->setValue(QStringLiteral("width"), double(float(n[1] - n[0])));
        addHint(std::move(hint));
      } else {
        // An accented character: base and accent by their standard-encoding codes.
        readNumbers(line, length, n, 4);
        const QHash<int, QString>& encoding = standardEncoding();
        // "120 180 65 193" places code 193, "grave", at (120, 180) on code 65, "A". A code without
        // an entry gives an empty name, and the line then adds no components.
        QString base = encoding.value(int(n[2])), accent = encoding.value(int(n[3]));
        if (base.isEmpty() || accent.isEmpty()) return;
        if (route_ == Route::Type1 && !importer_->font()->disablesNiceNames()) {
          // The vezozu get their nice names after the outlines; the components follow them.
          if (const auto catalogue = VADuvivoVeze::sharedManager()) {
            if (auto info = catalogue->glyphInfoForName(base); info && !info->name().isEmpty()) base = info->name();
            if (auto info = catalogue->glyphInfoForName(accent); info && !info->name().isEmpty()) accent = info->name();
          }
        }
        madeComponents_ = true;
        auto b = std::make_unique<VQComponent>(base);
        b->setParent(layer_);
        layer_->components_.push_back(std::move(b));
        auto a = std::make_unique<VQComponent>(accent, VQTransform{1, 0, 0, 1, double(int(n[0])), double(int(n[1]))});
        a->setParent(layer_);
        layer_->components_.push_back(std::move(a));
      }
      return;
    case 'u':
      if (!path_) return;
      readNumbers(line, length, n, 6);
      path_->appendNodeRaw(node(n[0], n[1], OFFCURVE));
      path_->appendNodeRaw(node(n[2], n[3], OFFCURVE));
      path_->appendNodeRaw(node(n[4], n[5], CURVE));
      return;
    default:
      return;
  }
}

// Call it once, after all slices are appended: it replaces the glyphs of the font with the
// collected ones. The collection is empty afterwards, so a second call would leave the font
// without glyphs.
void TXDumpReader::finish() {
  // A contour the dump left open is complete now.
  if (path_ && route_ == Route::OpenType) importsupport::checkConnections(*path_);
  path_ = nullptr;
  attachHints();
  glyph_ = nullptr;
  layer_ = nullptr;
  VQFont* font = importer_->font();
  font->clearVezozuRaw();
  for (auto& g : vezozu_) font->appendGlyphRaw(std::move(g));
  vezozu_.clear();
  font->resetCache();
  font->didChange(QStringLiteral("vezozu"));
}

const QHash<int, QString>& TXDumpReader::standardEncoding() {
  // Built at the first call and shared from then on; C++ runs the initialiser only once even if
  // several threads ask together. Codes the encoding leaves free, such as 176, have no entry.
  static const QHash<int, QString> table = [] {
    // The PostScript StandardEncoding.
    static const std::pair<int, const char*> entries[] = {
        {32, "space"}, {33, "exclam"}, {34, "quotedbl"}, {35, "numbersign"}, {36, "dollar"}, {37, "percent"},
        {38, "ampersand"}, {39, "quoteright"}, {40, "parenleft"}, {41, "parenright"}, {42, "asterisk"},
        {43, "plus"}, {44, "comma"}, {45, "hyphen"}, {46, "period"}, {47, "slash"}, {48, "zero"}, {49, "one"},
        {50, "two"}, {51, "three"}, {52, "four"}, {53, "five"}, {54, "six"}, {55, "seven"}, {56, "eight"},
        {57, "nine"}, {58, "colon"}, {59, "semicolon"}, {60, "less"}, {61, "equal"}, {62, "greater"},
        {63, "question"}, {64, "at"}, {65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {69, "E"}, {70, "F"},
        {71, "G"}, {72, "H"}, {73, "I"}, {74, "J"}, {75, "K"}, {76, "L"}, {77, "M"}, {78, "N"}, {79, "O"},
        {80, "P"}, {81, "Q"}, {82, "R"}, {83, "S"}, {84, "T"}, {85, "U"}, {86, "V"}, {87, "W"}, {88, "X"},
        {89, "Y"}, {90, "Z"}, {91, "bracketleft"}, {92, "backslash"}, {93, "bracketright"},
        {94, "asciicircum"}, {95, "underscore"}, {96, "quoteleft"}, {97, "a"}, {98, "b"}, {99, "c"},
        {100, "d"}, {101, "e"}, {102, "f"}, {103, "g"}, {104, "h"}, {105, "i"}, {106, "j"}, {107, "k"},
        {108, "l"}, {109, "m"}, {110, "n"}, {111, "o"}, {112, "p"}, {113, "q"}, {114, "r"}, {115, "s"},
        {116, "t"}, {117, "u"}, {118, "v"}, {119, "w"}, {120, "x"}, {121, "y"}, {122, "z"},
        {123, "braceleft"}, {124, "bar"}, {125, "braceright"}, {126, "asciitilde"}, {161, "exclamdown"},
        {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"}, {166, "florin"}, {167, "section"},
        {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"}, {171, "guillemotleft"},
        {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"}, {177, "endash"},
        {178, "dagger"}, {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"}, {183, "bullet"},
        {184, "quotesinglbase"}, {185, "quotedblbase"}, {186, "quotedblright"}, {187, "guillemotright"},
        {188, "ellipsis"}, {189, "perthousand"}, {191, "questiondown"}, {193, "grave"}, {194, "acute"},
        {195, "circumflex"}, {196, "tilde"}, {197, "macron"}, {198, "breve"}, {199, "dotaccent"},
        {200, "dieresis"}, {202, "ring"}, {203, "cedilla"}, {205, "hungarumlaut"}, {206, "ogonek"},
        {207, "caron"}, {208, "emdash"}, {225, "AE"}, {227, "ordfeminine"}, {232, "Lslash"}, {233, "Oslash"},
        {234, "OE"}, {235, "ordmasculine"}, {241, "ae"}, {245, "dotlessi"}, {248, "lslash"}, {249, "oslash"},
        {250, "oe"}, {251, "germandbls"},
    };
    QHash<int, QString> h;
    for (const auto& [code, name] : entries) h.insert(code, QString::fromLatin1(name));
    return h;
  }();
  return table;
}
