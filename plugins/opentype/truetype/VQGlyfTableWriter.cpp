/*
 * Turns the master layers of a font into glyf records and supplies the cvt, prep and fpgm tables
 * that go with them. makeGlyfTable() picks the glyphs and calls makeGlyphForLayer() for each; that
 * method writes points or components and builds a map from design nodes to TrueType points, which
 * the instruction compiler uses to address hints. Building the outlines also decides whether
 * programs stored in the master replace generated ones, so the glyf table should be asked for
 * before the other tables. Errors come back through the error pointer beside a null result. A list
 * of failed glyphs, guarded by a lock, is shared by all writers.
 */
#include "plugins/opentype/truetype/VQGlyfTableWriter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <unordered_map>

#include "core/geometry/VQQuadraticGeometry.h"
#include "core/model/VQModel.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/instructions/instructions.h"
#include "platform/ClassRegistry.h"
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQGlyfTableWriter", text); }

constexpr size_t kMaxSegmentsPerPath = 100000;
constexpr size_t kMaxListedGlyphs = 100;

// The lock and the table it guards are function-local statics, so they are created on first use
// and do not depend on the order in which static objects are initialised.
QMutex& failuresLock() {
  static QMutex lock;
  return lock;
}
// Callers must hold failuresLock() for as long as they use the reference.
QHash<QString, QDateTime>& failures() {
  static QHash<QString, QDateTime> reported;
  return reported;
}

// Takes 64 bits so that callers can pass the difference of two 32-bit coordinates without
// overflow.
bool fits16(int64_t v) { return v >= -32768 && v <= 32767; }

// A glyph's last change as a time; a glyph without one counts as changed at the beginning of time.
QDateTime lastChangeTime(const QString& text) { return VQDocumentDate(text); }

// The function numbers a font program defines: each FDEF takes its number from the value pushed
// just before it.
unsigned functionCount(const std::vector<uint8_t>& code) {
  // The result is the highest function number plus one, not the number of definitions: functions 0
  // and 7 alone give 8, because a renderer's function table has to reach the highest number.
  unsigned count = 0;
  std::vector<int32_t> pushed;
  size_t i = 0;
  while (i < code.size()) {
    const uint8_t op = code[i];
    if (op == 0x40 || op == 0x41 || (op >= 0xB0 && op <= 0xBF)) {
      // Word pushes hold two bytes per value, byte pushes one. The short forms carry their count
      // in the low three bits: 0xB2 pushes three bytes and 0xB9 two words.
      const bool words = op == 0x41 || op >= 0xB8;
      size_t n;
      ++i;
      if (op == 0x40 || op == 0x41) {
        if (i >= code.size()) break;
        n = code[i++];
      } else {
        n = size_t(op & 7) + 1;
      }
      // The second condition ends the loop when the program stops in the middle of its data, so no
      // byte past the end is read.
      for (size_t k = 0; k < n && i + (words ? 1 : 0) < code.size(); ++k) {
        // Words are big-endian and signed: the bytes FF FE give -2.
        pushed.push_back(words ? int32_t(int16_t(uint16_t(code[i] << 8 | code[i + 1]))) : int32_t(code[i]));
        i += words ? 2 : 1;
      }
      continue;
    }
    if (op == 0x2C) {  // FDEF: skip to its ENDF (pushes inside are skipped as data)
      // Several definitions can draw on one push. With 2, 1, 0 pushed, three definitions in a row
      // take 0, 1 and 2, and the count ends at 3. This works because the list of known values
      // survives each definition.
      if (!pushed.empty() && pushed.back() >= 0) count = std::max(count, unsigned(pushed.back()) + 1);
      if (!pushed.empty()) pushed.pop_back();
      ++i;
      while (i < code.size() && code[i] != 0x2D) {
        const uint8_t o = code[i];
        // Push data inside the body is stepped over, since a data byte of 0x2D would otherwise be
        // taken for the end of the function. A missing count byte is read as 0.
        if (o == 0x40 || o == 0x41) i += 2 + (i + 1 < code.size() ? code[i + 1] : 0) * (o == 0x41 ? 2 : 1);
        else if (o >= 0xB0 && o <= 0xB7) i += 1 + (o & 7) + 1;
        else if (o >= 0xB8 && o <= 0xBF) i += 1 + ((o & 7) + 1) * 2;
        else ++i;
      }
      ++i;
      continue;
    }
    // Any other instruction may change the stack in ways not followed here, so the known values
    // are dropped and a later definition is not given a wrong number.
    if (op == 0x20 && !pushed.empty()) pushed.push_back(pushed.back());  // DUP keeps what is known
    else if (op != 0x2D) pushed.clear();
    ++i;
  }
  return count;
}

platform::Error instructionError(const QString& description) {
  return platform::Error::withDescription(kOTFErrorDomain, kInstructionErrorCode, description);
}

}  // namespace

// Returns the time in UTC, or an invalid date for empty or unreadable text. "2024-03-05 10:00:00
// +0200" is read as 10:00, marked as UTC, then moved back 7200 seconds to 08:00. Without a
// readable offset the time counts as UTC. Text in another form, such as one with a "T" between
// date and time, goes to the ISO parser.
QDateTime VQDocumentDate(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  QDateTime d = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (d.isValid()) {
    // Changes the zone and keeps the clock reading; converting here would shift the time by the
    // machine's own offset.
    d.setTimeZone(QTimeZone::utc());
    static const QRegularExpression offset(QStringLiteral("([+-])(\\d\\d):?(\\d\\d)$"));
    const QRegularExpressionMatch m = offset.match(t.mid(19).trimmed());
    if (m.hasMatch()) {
      const int seconds = (m.captured(2).toInt() * 60 + m.captured(3).toInt()) * 60;
      d = d.addSecs(m.captured(1) == u'+' ? -seconds : seconds);
    }
    return d;
  }
  d = QDateTime::fromString(t, Qt::ISODate);
  return d.isValid() ? d.toUTC() : QDateTime();
}

// Clearing compilerReady_ makes the next call to compiler() hand it the new font, master and
// instance.
void VQGlyfTableWriter::initWithFont(VQFont* font) {
  font_ = font;
  compilerReady_ = false;
  disableAllAutomaticBehaviour_ = font && font->customBoolValueForKey(QStringLiteral("DisableAllAutomaticBehaviour"));
}

VQGlyfTableWriter::~VQGlyfTableWriter() = default;

QHash<QString, QDateTime> VQGlyfTableWriter::reportedGlyphFailures() {
  QMutexLocker l(&failuresLock());
  // The copy is made while the lock is still held, because the locker is destroyed after the
  // return value is built.
  return failures();
}

void VQGlyfTableWriter::clearReportedGlyphFailures() {
  QMutexLocker l(&failuresLock());
  failures().clear();
}

// True for a glyph not yet recorded, or one changed since its last recorded failure. After a
// failure at 10:00, a change date of 09:00 gives false, while 10:05 gives true and moves the
// recorded time to now. An unreadable change date does not count as newer.
bool VQGlyfTableWriter::shouldReport(const QString& glyphName, const QString& lastChange) {
  QMutexLocker l(&failuresLock());
  auto it = failures().constFind(glyphName);
  const QDateTime changed = lastChangeTime(lastChange);
  const bool report = it == failures().constEnd() || (changed.isValid() && changed > it.value());
  // The iterator must not be used after this insert, which may rearrange the table; the decision
  // is therefore taken before it.
  if (report) failures().insert(glyphName, QDateTime::currentDateTimeUtc());
  return report;
}

VQPathSegment VQGlyfTableWriter::bezierSegmentToquadraticSegment(const VQPathSegment& segment) const {
  return VQBezierSegmentToQuadraticSegment(segment, curveError_);
}

// Gives the name under which a glyph is written. The compiledName hook comes first, then the
// production name if enabled, then the glyph's own name; an empty answer falls through to the
// next. Hyphens are removed from the last kind alone, so "a-b" becomes "ab". Components and table
// entries both use this method, which keeps references and entries in agreement.
QString VQGlyfTableWriter::componentNameForGlyph(const VQGlyph* glyph, const QString& fallback) const {
  if (compiledName && glyph) {
    const QString n = compiledName(glyph);
    if (!n.isEmpty()) return n;
  }
  if (useProductionNames_ && productionName && glyph) {
    const QString p = productionName(glyph);
    if (!p.isEmpty()) return p;
  }
  QString name = glyph ? glyph->name() : fallback;
  if (useSaveNames_) name.remove(u'-');
  return name;
}

QString VQGlyfTableWriter::entryNameForGlyph(const VQGlyph* glyph) const { return componentNameForGlyph(glyph, QString()); }

// Sets up the compiler on first use and keeps that setup until initWithFont() clears it. The
// diagonal setting is passed on at each call, so a change made between calls still takes effect.
VQInstructionCompiler& VQGlyfTableWriter::compiler() {
  if (!compilerReady_) {
    VQFontMaster* master = fontMaster_ ? fontMaster_ : (font_ ? font_->fontMasterAtIndex(0) : nullptr);
    compiler_.setFont(font_);
    compiler_.setFontMaster(master);
    compiler_.setInstance(font_ ? font_->objectInInstancesAtIndex(0) : nullptr);
    compilerReady_ = true;
  }
  compiler_.setPreserveDiagonals(preserveDiagonals_);
  return compiler_;
}

// No value means failure, while empty text means there is nothing to do. The compiler runs twice
// on the same layer, once for each direction, and the two texts are joined with the horizontal
// pass first; a failure in either pass drops both.
std::optional<QString> VQGlyfTableWriter::assemblyForLayer(VQLayer* layer, const std::vector<int64_t>& pathsCount,
                                                           const std::vector<int64_t>& indexesOT2TT, uint64_t nodeCount) {
  if (writeStoredAssembly_) return layer->userDataForKey(QStringLiteral("assembly")).toString();
  VQInstructionCompiler& c = compiler();
  c.setHorizontal(true);
  const std::optional<QString> y = c.assemblyForLayer(layer, pathsCount, indexesOT2TT, nodeCount);
  if (!y) return std::nullopt;
  c.setHorizontal(false);
  const std::optional<QString> x = c.assemblyForLayer(layer, pathsCount, indexesOT2TT, nodeCount);
  if (!x) return std::nullopt;
  return *y + *x;
}

// Writes one layer as a simple or composite record, and adds its width to the running maximum and
// average. Null means failure. With stopOnInstructionErrors_ off, a record may come back together
// with a filled error, which tells the caller that the outline is good but its instructions
// failed.
std::unique_ptr<fonttools::Glyph_g_l_y_f> VQGlyfTableWriter::makeGlyphForLayer(VQLayer* layer, platform::Error* error) {
  using fonttools::Glyph_g_l_y_f;
  using fonttools::GlyphComponent_g_l_y_f;
  const VQGlyph* glyph = layer->glyph();
  const QString glyphName = glyph ? glyph->name() : QString();
  auto record = std::make_unique<Glyph_g_l_y_f>();
  size_t nodeTotal = 0;
  for (const auto& p : layer->paths()) nodeTotal += p->countOfNodes();
  // Running totals of nodes, one more than there are paths: two kept paths of 4 and 6 nodes give
  // 0, 4, 10. Node i of path k is found in the index table at pathsCount[k] + i.
  std::vector<int64_t> pathsCount(layer->countOfPaths() + 1, 0);
  // Nodes of paths left out keep -1: hints that refer to them are left out too.
  std::vector<int64_t> indexes(nodeTotal + 2, -1);

  auto invalidPath = [&] {
    platform::setError(error, platform::kMorvaneErrorDomain, kInvalidPathErrorCode,
                       tr("There is a invalid path in glyph: %1").arg(glyphName));
    return nullptr;
  };
  auto outOfRange = [&] {
    platform::setError(error, kOTFErrorDomain, kInstructionErrorCode,
                       tr("The glyph %1 has coordinates or offsets that TrueType outlines cannot hold (beyond ±32767 units).")
                           .arg(glyphName));
    return nullptr;
  };

  if (layer->countOfPaths() > 0) {
    record->coordinates.reserve(nodeTotal * 2);
    record->flags.reserve(nodeTotal * 2);
    // Nodes are rounded in place; the layer announces that once, and only when a node moved.
    bool offGrid = false;
    for (const auto& path : layer->paths())
      for (const auto& n : path->nodes()) {
        const QPointF p = n->position();
        offGrid = offGrid || p.x() != std::round(p.x()) || p.y() != std::round(p.y());
      }
    if (offGrid) layer->setDisableUpdates();
    // The destructor also covers the early returns further down, so a rejected path does not leave
    // the layer with its updates off.
    struct Reenable {
      VQLayer* l;
      bool on;
      ~Reenable() {
        if (on) l->setEnableUpdates();
      }
    } reenable{layer, offGrid};
    auto add = [&](VQPoint p, bool on) {
      // Rounded here as well, because converting cubic curves produces points between grid units
      // even when the nodes are on it.
      record->coordinates.push_back({int32_t(std::round(p.x)), int32_t(std::round(p.y))});
      record->flags.push_back(on ? Glyph_g_l_y_f::flagOnCurve : 0);
    };
    for (size_t k = 0; k < layer->countOfPaths(); ++k) {
      VQPath* path = layer->pathAtIndex(k);
      if (offGrid)
        for (const auto& n : path->nodes()) {
          const QPointF p = n->position(), r(std::round(p.x()), std::round(p.y()));
          if (r != p) n->setPosition(r);
        }
      const int64_t firstNode = pathsCount[k];
      const long n = long(path->countOfNodes());
      // Paths that enclose nothing are left out (open ones too: a TrueType contour is always closed
      // and would fill what the designer left open); the path table keeps their entry.
      if (n < 2 || !path->closed()) {
        pathsCount[k + 1] = firstNode;
        continue;
      }
      const int64_t contourStart = int64_t(record->coordinates.size());
      if (morvane::truetype::hasTrueTypeOutline(*path)) {
        const long start = morvane::truetype::indexOfTTStartNode(*path);
        for (long m = 0; m < n; ++m) {
          // Walks the path backwards from the start node. With 4 nodes and start 1 the order is 1,
          // 0, 3, 2. The second modulo is needed because % gives a negative result for a negative
          // left side.
          const long idx = ((start - m) % n + n) % n;
          const VQNode* node = path->nodes()[size_t(idx)].get();
          add({node->position().x(), node->position().y()}, node->type() != OFFCURVE);
          indexes[size_t(firstNode + idx)] = contourStart + m;
        }
      } else {
        const std::vector<morvane::truetype::VQNodeSegment> segments = morvane::truetype::pathSegments(*path);
        if (segments.empty() || segments.size() > kMaxSegmentsPerPath) return invalidPath();
        std::vector<int64_t> startPoint(segments.size());
        // Segments are also taken from last to first, so that converted paths run backwards too.
        // Each gives its inner points and then its start point; its end point is left out, being
        // the start point of the following segment.
        for (size_t j = segments.size(); j-- > 0;) {
          const VQPathSegment q = bezierSegmentToquadraticSegment(segments[j].segment);
          // For a segment of four points this visits 2, then 1; a line of two points has nothing
          // to visit. The decrement inside the test keeps the unsigned index from running below
          // zero.
          for (size_t i = q.count() - 1; i-- > 1;) add(q.elements[i], false);
          startPoint[j] = int64_t(record->coordinates.size());
          add(q.elements[0], true);
        }
        const int64_t size = int64_t(record->coordinates.size()) - contourStart;
        // Needed because the contour begins with the inner points of the last segment. In a
        // contour of 6 points starting at 10, that segment's end is point 15, and the point after
        // it wraps from 16 to 10.
        auto wrap = [&](int64_t i) { return contourStart + (i - contourStart) % size; };
        for (size_t j = 0; j < segments.size(); ++j) {
          const auto& s = segments[j];
          // After an end point come the inner points of the same segment in reverse, so the second
          // handle maps to the next point and the first handle to the one after.
          const int64_t end = startPoint[(j + 1) % segments.size()];
          indexes[size_t(firstNode + s.endNode)] = end;
          if (s.secondHandle >= 0) indexes[size_t(firstNode + s.secondHandle)] = wrap(end + 1);
          if (s.firstHandle >= 0 && s.firstHandle != s.secondHandle) indexes[size_t(firstNode + s.firstHandle)] = wrap(end + 2);
        }
      }
      record->endPtsOfContours.push_back(uint16_t(record->coordinates.size() - 1));
      // Point indexes are stored in 16 bits. The end index just added may already have wrapped, so
      // the glyph is rejected here before that value is used.
      if (record->coordinates.size() > 0xFFFF) return outOfRange();
      pathsCount[k + 1] = firstNode + n;
    }
    record->setNumberOfContours(int(record->endPtsOfContours.size()));
    fonttools::GlyphPoint last;
    for (const auto& p : record->coordinates) {
      // Outlines store each point as a step from the one before, so the step must fit as well as
      // the point: going from x = -20000 to 20000 is a step of 40000 and fails.
      if (!fits16(p.x) || !fits16(p.y) || !fits16(int64_t(p.x) - last.x) || !fits16(int64_t(p.y) - last.y)) return outOfRange();
      last = p;
    }
  } else if (layer->countOfComponents() > 0) {
    // Reached when the layer has no paths, since a glyf record holds either contours or
    // components; -1 marks the second kind.
    record->setNumberOfContours(-1);
    for (const auto& c : layer->components()) {
      GlyphComponent_g_l_y_f gc;
      gc.glyphName = componentNameForGlyph(c->component(), c->componentName()).toStdString();
      gc.flags = GlyphComponent_g_l_y_f::ARGS_ARE_XY_VALUES;
      const VQTransform& t = c->transform();
      const double x = std::round(t.tX), y = std::round(t.tY);
      if (!fits16(int64_t(x)) || !fits16(int64_t(y))) return outOfRange();
      gc.x = int32_t(x), gc.y = int32_t(y);
      gc.xx = t.m11, gc.xy = t.m12, gc.yx = t.m21, gc.yy = t.m22;
      record->components.push_back(std::move(gc));
    }
  }
  // The two extra entries stand for the phantom points that TrueType numbers directly after the
  // outline. With 20 nodes and 30 points, entries 20 and 21 hold 30 and 31.
  for (size_t i = 0; i < 2; ++i) indexes[nodeTotal + i] = int64_t(record->coordinates.size() + i);
  record->boundsNotComputed = true;

  const double rounded = std::round(layer->width());
  if (rounded > double(advanceWidthMax_)) advanceWidthMax_ = uint64_t(rounded);
  // Nonspacing glyphs and those with practically no width stay out of the average, but the maximum
  // above takes in every layer.
  if ((!glyph || glyph->subCategory() != QLatin1String("Nonspacing")) && layer->width() > 0.1) {
    xAvgCharWidth_ += rounded;
    ++xCharWidthCount_;
  }

  // The pair keeps three outcomes apart: not asked for, asked for and empty, and asked for without
  // a result. Only the last is a failure.
  bool asked = false;
  std::optional<QString> text;
  if (writeStoredAssembly_) {
    asked = true;
    text = layer->userDataForKey(QStringLiteral("assembly")).toString();
  } else if (writeInstructions_ && !layer->hints().empty() && layer->countOfPaths() > 0) {
    asked = true;
    text = assemblyForLayer(layer, pathsCount, indexes, record->coordinates.size());
  }
  platform::Error assemblyError;
  // A text that does not assemble is dropped, so it takes the same failure path as one the
  // compiler could not make.
  if (asked && text && !text->isEmpty() && !record->program.setAssembly(*text, &assemblyError)) text.reset();
  if (asked && !text) {
    if (error) {
      *error = instructionError(tr("There was a problem compiling TrueType instructions for glyph: %1").arg(glyphName));
      error->userInfo().insert(QStringLiteral("VQInstructionErrorGlyphName"), glyphName);
      if (!assemblyError.isNull()) error->userInfo().insert(platform::kLocalizedFailureReasonKey, assemblyError.localizedDescription());
    }
    if (stopOnInstructionErrors_) return nullptr;
  } else if (text && !text->isEmpty()) {
    hasInstructions_ = true;
  }
  return record;
}

// Builds into a local table and hands it to glyfTable_ at the end. built_ is set at the same
// point, so a failed build can be tried again through glyfTable().
bool VQGlyfTableWriter::makeGlyfTable(platform::Error* error) {
  glyfTable_.reset();
  auto table = std::make_unique<fonttools::table__g_l_y_f>();
  if (!fontMaster_ || fontMaster_->font() != font_) fontMaster_ = font_->fontMasterAtIndex(0);
  if (!fontMaster_) return platform::setError(error, platform::kMorvaneErrorDomain, kInvalidPathErrorCode, tr("The font has no master."));
  const QString masterId = fontMaster_->id();
  // The mere presence of the parameter switches the writer to stored programs, and the cvt, prep
  // and fpgm methods follow the same choice.
  writeStoredAssembly_ = fontMaster_->customParameterForKey(QStringLiteral("Prep Table Assembly")) != nullptr;

  std::vector<VQGlyph*> vezozu;
  if (glyphOrder_) {
    for (const QString& name : *glyphOrder_) {
      VQGlyph* g = font_->glyphForName(name);
      // Other names that the font lacks are skipped, but these two are made with an empty layer of
      // zero width. They are not added to the font; madeVezozu_ owns them, so the plain pointers
      // collected here stay valid.
      if (!g && (name == QLatin1String(".notdef") || name == QLatin1String("space"))) {
        auto made = std::make_unique<VQGlyph>(name);
        made->setUndoManager(nullptr);
        made->setParent(font_);
        auto layer = std::make_unique<VQLayer>();
        layer->setLayerId(masterId);
        layer->setWidth(0);
        made->setLayer(std::move(layer), masterId);
        g = made.get();
        madeVezozu_.push_back(std::move(made));
      }
      if (g && g->exports()) vezozu.push_back(g);
    }
  } else {
    for (const auto& g : font_->vezozu())
      if (g->exports()) vezozu.push_back(g.get());
  }
  if (vezozu.size() > 0xFFFF)
    return platform::setError(error, kOTFErrorDomain, kInstructionErrorCode,
                              tr("The font has %1 vezozu; TrueType fonts hold at most 65,535.").arg(vezozu.size()));

  advanceWidthMax_ = 0;
  hasInstructions_ = false;
  if (const VQCustomParameter* p = font_->customParameterForKey(QStringLiteral("Don't use Production Names")))
    useProductionNames_ = !p->customValue().toBool();
  // Read after the font's parameter, so the first instance's setting overrides it.
  if (const VQInstance* instance = font_->objectInInstancesAtIndex(0))
    if (const VQCustomParameter* p = instance->customParameterForKey(QStringLiteral("Don't use Production Names")))
      useProductionNames_ = !p->customValue().toBool();

  QStringList problems;
  std::unordered_map<std::string, int> uses;
  uses.reserve(vezozu.size());
  for (VQGlyph* glyph : vezozu) {
    VQLayer* layer = glyph->layerForKey(masterId);
    if (!layer) continue;
    // Has to come before the record is made, so that any points it adds are part of the outline
    // and of the node map.
    morvane::truetype::addExtremeAndInflectionPoints(layer);
    platform::Error e;
    std::unique_ptr<fonttools::Glyph_g_l_y_f> record = makeGlyphForLayer(layer, &e);
    if (!record) {
      if (e.isNull()) e = instructionError(tr("There was a problem exporting glyph: %1").arg(glyph->name()));
      // The failure is remembered so that the next build can tell it apart; it is reported each
      // time all the same, since a build without an error would leave the export without a reason.
      shouldReport(glyph->name(), glyph->lastChange());
      return platform::setError(error, e);
    }
    // An error beside a record means the instructions failed while stopping was off. The glyph is
    // kept and its name collected for one message after the loop.
    if (!e.isNull()) problems << glyph->name();
    double width = std::round(layer->width());
    if (glyph->subCategory() == QLatin1String("Nonspacing") && !disableAllAutomaticBehaviour_) width = 0;
    record->setWidth(int32_t(std::clamp(width, 0.0, 65535.0)));
    std::string name = entryNameForGlyph(glyph).toStdString();
    // Entry names must differ, so repeats get a number: three glyphs called "a" become "a", "a.1"
    // and "a.2".
    int& used = uses[name];
    const int earlier = used++;
    if (earlier > 0) name += '.' + std::to_string(earlier);
    table->addGlyph(std::move(record), std::move(name));
  }
  if (!problems.isEmpty() && error) {
    // The message and the list in the error details are both cut at the limit, with an ellipsis
    // added to each to show that more glyphs failed.
    QStringList listed = problems.mid(0, qsizetype(kMaxListedGlyphs));
    QString names = listed.join(QStringLiteral(", "));
    if (problems.size() > qsizetype(kMaxListedGlyphs)) {
      names += QStringLiteral(", \n \u2026");
      listed << QStringLiteral("\n \u2026");
    }
    *error = instructionError(tr("There were problems compiling TrueType instructions for the following vezozu:") +
                              QStringLiteral("\n\n") + names);
    error->userInfo().insert(QStringLiteral("VQInstructionErrorGlyphNames"), listed);
    if (stopOnInstructionErrors_) return false;
  }
  glyfTable_ = std::move(table);
  built_ = true;
  return true;
}

// The writer keeps ownership of the result. After takeGlyfTable() this returns null, because
// built_ stays set and the table is not made again.
fonttools::table__g_l_y_f* VQGlyfTableWriter::glyfTable(platform::Error* error) {
  if (!built_ && !makeGlyfTable(error)) return nullptr;
  return glyfTable_.get();
}

std::unique_ptr<fonttools::table__g_l_y_f> VQGlyfTableWriter::takeGlyfTable() { return std::move(glyfTable_); }

// Stored values come as comma-separated text or as a list; "10,,20.6" gives 10 and 21, since empty
// parts are skipped and numbers rounded. That branch returns before the two counts are written, so
// callers must set them beforehand. Generated values are held to 16 bits in the same way.
std::unique_ptr<fonttools::table__c_v_t> VQGlyfTableWriter::CVTTableZoneCount(int* zoneCount, int* stemCount, platform::Error* error) {
  auto table = std::make_unique<fonttools::table__c_v_t>();
  VQFontMaster* master = fontMaster_ ? fontMaster_ : (font_ ? font_->fontMasterAtIndex(0) : nullptr);
  std::vector<int16_t> values;
  auto clamp16 = [](long long v) { return int16_t(std::clamp<long long>(v, -32768, 32767)); };
  if (writeStoredAssembly_ && master) {
    const QVariant stored = master->customValueForKey(QStringLiteral("CVT Table"));
    QVariantList items;
    if (stored.typeId() == QMetaType::QString) {
      for (const QString& s : stored.toString().split(u',', Qt::SkipEmptyParts)) items << s.trimmed();
    } else {
      items = stored.toList();
    }
    for (const QVariant& v : items) values.push_back(clamp16(std::llround(v.toDouble())));
    table->setValues(std::move(values));
    return table;
  }
  std::optional<std::vector<int32_t>> generated = compiler().CVTTableZoneCount(zoneCount, stemCount, error);
  if (!generated) return nullptr;
  for (int32_t v : *generated) values.push_back(clamp16(v));
  table->setValues(std::move(values));
  return table;
}

// Gives the control values of one master without building outlines. It therefore sets up by hand
// what makeGlyfTable() would otherwise decide. No value means the compiler failed; the error
// itself is not passed on.
std::optional<std::vector<int>> VQGlyfTableWriter::CVTValuesForFont(VQFont* font, VQFontMaster* master) {
  initWithFont(font);
  setFontMaster(master);
  // Stored programs are chosen per master when the outlines are built; the control values follow.
  writeStoredAssembly_ = master && master->customParameterForKey(QStringLiteral("Prep Table Assembly")) != nullptr;
  int zones = 0, stems = 0;
  std::unique_ptr<fonttools::table__c_v_t> table = CVTTableZoneCount(&zones, &stems, nullptr);
  if (!table) return std::nullopt;
  return std::vector<int>(table->values().begin(), table->values().end());
}

// Finds the text in the master and leaves the compiling to generatedProgram(). With no stored
// programs or no master it returns nothing and sets no error.
std::optional<fonttools::TTProgram> VQGlyfTableWriter::storedProgram(const QString& key, const QString& table,
                                                                    const QString& what, platform::Error* error) {
  VQFontMaster* master = fontMaster_ ? fontMaster_ : (font_ ? font_->fontMasterAtIndex(0) : nullptr);
  if (!writeStoredAssembly_ || !master) return std::nullopt;
  return generatedProgram(master->customValueForKey(key).toString(), table, what, error);
}

std::optional<fonttools::TTProgram> VQGlyfTableWriter::generatedProgram(const QString& text, const QString& table, const QString& what,
                                                                        platform::Error* error) {
  // Text this short counts as no program, and error is left alone, so callers can tell a missing
  // program from one that failed to compile.
  if (text.size() < 2) return std::nullopt;
  fonttools::TTProgram program;
  platform::Error e;
  if (!program.setAssembly(text, &e)) {
    if (error) {
      *error = instructionError(tr("There was a problem compiling the TrueType %1 (%2): %3").arg(what, table, e.localizedDescription()));
      error->userInfo().insert(QStringLiteral("VQInstructionErrorGlyphName"), table);
    }
    return std::nullopt;
  }
  return program;
}

// Null with an error is a failure; null without one means there is no program to write. The counts
// and the mode matter to the generated program alone.
std::unique_ptr<fonttools::table__p_r_e_p> VQGlyfTableWriter::prepTableZoneCount(int zoneCount, int stemCount, const QString& mode,
                                                                                platform::Error* error) {
  std::optional<fonttools::TTProgram> program;
  if (writeStoredAssembly_) {
    program = storedProgram(QStringLiteral("Prep Table Assembly"), QStringLiteral("prep"), tr("control value program"), error);
  } else {
    const std::optional<QString> text = compiler().prepTableZoneCount(zoneCount, stemCount, mode, error);
    if (!text) return nullptr;
    program = generatedProgram(*text, QStringLiteral("prep"), tr("control value program"), error);
  }
  if (!program) return nullptr;
  auto table = std::make_unique<fonttools::table__p_r_e_p>();
  table->setProgram(std::move(*program));
  return table;
}

std::unique_ptr<fonttools::table__f_p_g_m> VQGlyfTableWriter::fpgmTable(platform::Error* error) {
  std::optional<fonttools::TTProgram> program =
      writeStoredAssembly_ ? storedProgram(QStringLiteral("Fpgm Table Assembly"), QStringLiteral("fpgm"), tr("font program"), error)
                           : generatedProgram(compiler().fpgmTable(), QStringLiteral("fpgm"), tr("font program"), error);
  if (!program) return nullptr;
  // Counted from the compiled bytes, so stored and generated programs are treated alike, and kept
  // for countOfFunctionDefs().
  storedFunctionCount_ = functionCount(program->bytecode());
  auto table = std::make_unique<fonttools::table__f_p_g_m>();
  table->setProgram(std::move(*program));
  return table;
}

unsigned VQGlyfTableWriter::countOfFunctionDefs() {
  // Compiles the font program just for its count if fpgmTable() has not stored one. The table is
  // thrown away and an error ignored, in which case the count from the bytes is 0.
  if (!storedFunctionCount_) fpgmTable(nullptr);
  // Never fewer than the program defines, so that maxp covers every function it holds.
  const unsigned defined = storedFunctionCount_.value_or(0);
  return writeStoredAssembly_ ? defined : std::max(defined, compiler().countOfFunctionDefs());
}

// The variable-font exporter creates the writer by name, for the control values of a master.
MORVANE_REGISTER_CLASS(VQGlyfTableWriter);
