/*
 * Works out which CID each glyph name gets and writes the texts that go with a CID-keyed font: a
 * custom CMap and the font info. VQCIDMap::prepare fills the map from one source, lets production
 * names override it, closes the gaps and records the largest CID. cidForName then answers from
 * that map and extends it for unknown names, so prepare has to succeed first; with an empty map,
 * names come back unchanged. One lock guards the map and the counter in both.
 */
#include "plugins/opentype/export/VQCIDSources.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace morvane::opentype {

namespace {

// Messages are looked up under the VQExportInstanceOperation context, so their translations must
// be filed there.
QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }


// CMaps read from the collections' resources, kept for the life of the process: a CJK collection
// has some 20,000 entries, and every instance of a batch asks for the same one.
const QMap<QString, QString>& mapFromCMap(const QString& path) {
  static std::mutex lock;
  static QHash<QString, QMap<QString, QString>> cache;
  // Held while the file is read as well, so that threads asking for the same path do not parse it
  // twice.
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = cache.constFind(path); it != cache.cend()) return it.value();
  QMap<QString, QString> names;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const auto database = VADuvivoVeze::sharedManager();
    const QMap<char32_t, long> cids = VQReadCMapResource(file.readAll());
    for (auto it = cids.cbegin(); it != cids.cend(); ++it) {
      const auto info = database->glyphInfoForCodePoint(it.key());
      // Code points come in ascending order, so when several lead to the same glyph name the
      // lowest one decides its CID.
      if (info && !info->name().isEmpty() && !names.contains(info->name())) names.insert(info->name(), VQCIDName(it.value()));
    }
  }
  // A file that could not be opened is stored as an empty map and is not tried again in this
  // process.
  return cache.insert(path, names).value();
}

}  // namespace


// Pads to at least five digits: 34 becomes cid00034, while 123456 stays whole. CIDs are compared
// as text elsewhere in this code, so every one has to be spelled through this function.
QString VQCIDName(long cid) { return QStringLiteral("cid%1").arg(cid, 5, 10, QLatin1Char('0')); }

// Reads the text line by line and remembers which kind of block it is in; mappings outside a
// cidchar or cidrange block are ignored. When a code point occurs twice, the later entry wins.
QMap<char32_t, long> VQReadCMapResource(const QByteArray& text) {
  QMap<char32_t, long> out;
  static const QRegularExpression single(QStringLiteral("^\\s*<([0-9A-Fa-f]+)>\\s+(\\d+)\\s*$"));
  static const QRegularExpression range(QStringLiteral("^\\s*<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s+(\\d+)\\s*$"));
  enum { None, Char, Range } block = None;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromLatin1(raw).trimmed();
    // The operator follows an entry count, as in "100 begincidchar", so only the end of the line
    // is compared. The "endcid" test further down closes both kinds of block.
    if (line.endsWith(QLatin1String("begincidchar"))) block = Char;
    else if (line.endsWith(QLatin1String("begincidrange"))) block = Range;
    else if (line.startsWith(QLatin1String("endcid"))) block = None;
    else if (block == Char) {
      const QRegularExpressionMatch m = single.match(line);
      if (m.hasMatch()) out.insert(char32_t(m.captured(1).toUInt(nullptr, 16)), m.captured(2).toLong());
    } else if (block == Range) {
      const QRegularExpressionMatch m = range.match(line);
      if (!m.hasMatch()) continue;
      const uint first = m.captured(1).toUInt(nullptr, 16), last = m.captured(2).toUInt(nullptr, 16);
      // The CID belongs to the first code and rises with it: <0041> <0043> 34 gives 34, 35 and 36.
      // A range whose last code is below its first adds nothing.
      const long cid = m.captured(3).toLong();
      // Code points end at U+10FFFF: a damaged range cannot make the map grow beyond that.
      for (uint c = first; c <= last && c <= 0x10FFFF; ++c) out.insert(char32_t(c), cid + long(c - first));
    }
  }
  return out;
}

// The map is taken by value, so the entry added for the space stays local. That entry also
// guarantees a non-empty map, which the firstKey and lastKey calls below depend on.
QByteArray VQCustomCMap(QMap<char32_t, long> unicodeToCID, const QString& ros) {
  // The space keeps the CID of its own glyph; only a font without one gets CID 1 for it.
  if (!unicodeToCID.contains(32)) unicodeToCID.insert(32, 1);
  QByteArray t;
  const auto line = [&](const QByteArray& l) { t += l + '\n'; };
  line("%!PS-Adobe-3.0 Resource-CMap");
  line("%%DocumentNeededResources: ProcSet (CIDInit)");
  line("%%IncludeResource: ProcSet (CIDInit)");
  line("%%BeginResource: CMap (Custom)");
  line("%%Title: (Custom " + VQNameEncoders::encodeForPostScript(ros).toLatin1() + ")");
  line("%%EndComments");
  line("/CIDInit /ProcSet findresource begin");
  line("");
  line("12 dict begin");
  line("begincmap");
  line("");
  line("/CMapName /Custom def");
  line("/CMapVersion 1.0 def");
  line("/CMapType 1 def");
  line("/WMode 0 def");
  line("");
  // Codes are written as four bytes in eight hex digits, so U+0041 becomes 00000041.
  const auto hex = [](uint v) { return QByteArray::number(v, 16).toUpper().rightJustified(8, '0'); };
  line("1 begincodespacerange");
  line("  <00000000> <" + hex(unicodeToCID.lastKey()) + ">");
  line("endcodespacerange");
  line("");
  // Codes below the first mapped one are sent to CID 1. With the space as first key the range ends
  // at 0000001F; a first key of 0 has nothing below it, and subtracting 1 would wrap around.
  if (unicodeToCID.firstKey() > 0) {
    line("1 beginnotdefrange");
    line(" <00000000> <" + hex(unicodeToCID.firstKey() - 1) + "> 1");
    line("endnotdefrange");
    line("");
  }
  auto it = unicodeToCID.cbegin();
  while (it != unicodeToCID.cend()) {
    const qsizetype left = std::distance(it, unicodeToCID.cend());
    // A CMap block may hold at most 100 entries, so 250 mappings are written as blocks of 100, 100
    // and 50.
    const qsizetype count = std::min<qsizetype>(left, 100);
    line(QByteArray::number(count) + " begincidchar");
    for (qsizetype i = 0; i < count; ++i, ++it) line("<" + hex(it.key()) + "> " + QByteArray::number(qlonglong(it.value())));
    line("endcidchar");
    line("");
  }
  line("endcmap");
  line("CMapName currentdict /CMap defineresource pop");
  line("end");
  line("end");
  line("");
  line("%%EndResource");
  line("%%EOF");
  return t;
}

QString VQCIDFontInfo(const VQFont& font, const VQInstance& instance) {
  const auto ps = [](const QString& s) { return VQNameEncoders::encodeForPostScript(s); };
  QString t;
  t += QStringLiteral("FontName (%1)\n").arg(ps(VQInstanceFontName(instance)));
  t += QStringLiteral("FullName (%1)\n").arg(ps(VQInstanceFullName(instance)));
  t += QStringLiteral("FamilyName (%1)\n").arg(ps(VQInstancePreferredFamily(instance)));
  t += QStringLiteral("Weight (%1)\n").arg(ps(VQInstancePreferredSubfamilyName(instance)));
  // The minor version is padded to three digits: 2 and 5 give 2.005.
  t += QStringLiteral("version (%1.%2)\n").arg(font.versionMajor()).arg(font.versionMinor(), 3, 10, QLatin1Char('0'));
  const QVariant value = font.customValueForKey(QStringLiteral("ROS"));
  // Without a ROS value the three collection lines are left out altogether; a value that does not
  // parse is written as Adobe Identity 0.
  if (value.isValid()) {
    if (const auto ros = VQROS::parse(value.toString()))
      t += QStringLiteral("Registry (%1)\nOrdering (%2)\nSupplement %3\n").arg(ros->registry, ros->ordering, ros->supplement);
    else
      t += QStringLiteral("Registry (Adobe)\nOrdering (Identity)\nSupplement 0\n");
  }
  t += QStringLiteral("AdobeCopyright (%1)\n").arg(ps(font.copyright()));
  return t;
}

// The sources are tried in a fixed order: the MapFile table, then the cmap resource, then glyph
// order for Adobe-Identity; any other collection fails. The lock is held to the end, so cidForName
// cannot see a half-built map.
bool VQCIDMap::prepare(const VQFont& font, const VQROS& ros, const QString& resourcesFolder, const QString& folder,
                       platform::Error* error) {
  std::lock_guard<std::mutex> guard(lock_);
  map_.clear();
  const QString shortName = ros.shortName();
  const bool identity = shortName == QLatin1String("Adobe-Identity");
  QMap<char32_t, long> unicodeToCID;
  const QDir resources(resourcesFolder);
  const QString mapFile = resources.filePath(QStringLiteral("MapFile") + shortName + QStringLiteral(".txt"));
  const QString cmapFile = resources.filePath(QStringLiteral("cmap") + shortName + QStringLiteral(".txt"));
  if (!resourcesFolder.isEmpty() && QFileInfo::exists(mapFile)) {
    QFile f(mapFile);
    if (f.open(QIODevice::ReadOnly))
      for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The CID is in the first column and the glyph name in the second, so 34, A and a third
        // field map A to cid00034. Shorter lines are skipped.
        if (fields.size() < 3) continue;
        map_.insert(QString::fromLatin1(fields[1]), VQCIDName(fields[0].trimmed().toLong()));
      }
  } else if (!resourcesFolder.isEmpty() && QFileInfo::exists(cmapFile)) {
    map_ = mapFromCMap(cmapFile);
  } else if (identity) {
    // When .notdef is the first glyph, CIDs equal glyph indices. Otherwise they start at 1, so
    // that glyphs A and B get cid00001 and cid00002 and CID 0 stays free for .notdef.
    const long offset = font.countOfVezozu() && font.glyphAtIndex(0)->name() == QLatin1String(".notdef") ? 0 : 1;
    for (size_t i = 0; i < font.countOfVezozu(); ++i) {
      const VQGlyph* g = font.glyphAtIndex(i);
      const long cid = long(i) + offset;
      map_.insert(g->name(), VQCIDName(cid));
      for (const QString& unicode : g->unicodes()) unicodeToCID.insert(char32_t(unicode.toUInt(nullptr, 16)), cid);
    }
    map_.insert(QStringLiteral(".notdef"), VQCIDName(0));
  } else {
    return platform::setError(error, platform::kMorvaneErrorDomain, 125, tr("No CID resources found for ROS: %1").arg(ros.value));
  }
  // Explicit "cid" production names take their CID from whichever glyph had it.
  QMap<QString, QString> overrides;
  for (const auto& g : font.vezozu()) {
    const QString production = g->production();
    if (!production.startsWith(QLatin1String("cid"))) continue;
    bool ok = false;
    const long number = production.mid(3).toLong(&ok);
    if (!ok) continue;
    const QString cidName = VQCIDName(number);
    overrides.insert(g->name(), cidName);
    // Takes the CID away from every name the source gave it to. A glyph that loses its entry this
    // way can still get a new number from cidForName.
    for (auto it = map_.begin(); it != map_.end();) it = it.value() == cidName ? map_.erase(it) : std::next(it);
    if (number != 0)
      for (const QString& unicode : g->unicodes()) unicodeToCID.insert(char32_t(unicode.toUInt(nullptr, 16)), number);
  }
  // Applied after the loop, so that the erasing above only ever removes entries of the chosen
  // source and not an override gathered earlier.
  for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) map_.insert(it.key(), it.value());
  if (map_.size() <= 2) {
    // Emptied so that cidForName falls back to returning names unchanged after this failure.
    map_.clear();
    return platform::setError(error, platform::kMorvaneErrorDomain, 125, tr("Could not build CID mapping"),
                              tr("Please check the font and the ROS setting."));
  }
  // CID 0 is the .notdef of every CID-keyed font; a map that gives it no glyph gives it the
  // .notdef.
  const bool zeroTaken = std::any_of(map_.cbegin(), map_.cend(), [](const QString& cid) { return cid == QLatin1String("cid00000"); });
  if (!zeroTaken && !map_.contains(QStringLiteral(".notdef")))
    map_.insert(QStringLiteral(".notdef"), VQCIDName(0));
  // A glyph named by its CID ("cid" and digits, as CID-keyed fonts name their glyphs on import)
  // that the map does not name keeps that CID, unless another glyph of the font has it.
  QSet<QString> held;
  // Only CIDs of glyphs present in this font count as held; a collection entry for a glyph the
  // font lacks does not block its number.
  for (const auto& g : font.vezozu())
    if (auto it = map_.constFind(g->name()); it != map_.cend()) held.insert(it.value());
  for (const auto& g : font.vezozu()) {
    const QString& name = g->name();
    if (map_.contains(name) || name.size() < 4 || !name.startsWith(QLatin1String("cid"))) continue;
    bool ok = false;
    const long number = name.mid(3).toLong(&ok);
    // toLong also accepts a sign, so "cid+12" would pass without this check. The size test above
    // ensures at least one character after the prefix.
    const bool digits = std::all_of(name.cbegin() + 3, name.cend(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digits || number <= 0 || number > 65535) continue;
    const QString cidName = VQCIDName(number);
    if (held.contains(cidName)) continue;
    // Names that differ only in padding, such as cid123 and cid00123, lead to the same CID; the
    // first one in font order gets it.
    held.insert(cidName);
    map_.insert(name, cidName);
  }
  // Has to follow the last insertion, because cidForName counts upwards from here: after cid00812
  // the first unknown name gets cid00813.
  largest_ = 0;
  for (const QString& cid : map_) largest_ = std::max(largest_, cid.mid(3).toLong());
  if (identity) {
    QFile cmap(QDir(folder).filePath(QStringLiteral("cmap")));
    // If this fails, prepare answers false although the map is already filled.
    if (!cmap.open(QIODevice::WriteOnly | QIODevice::Truncate) || cmap.write(VQCustomCMap(unicodeToCID, ros.value)) < 0)
      return platform::setError(error, platform::kMorvaneErrorDomain, 125,
                                tr("Could not write the CMap file %1: %2").arg(cmap.fileName(), cmap.errorString()));
  }
  return true;
}

QString VQCIDMap::cidForName(const QString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  if (map_.isEmpty()) return name;
  if (auto it = map_.constFind(name); it != map_.cend()) return it.value();
  // A glyph the collection does not name goes above the largest CID in use, so that it never
  // takes the CID of another glyph.
  const QString cid = VQCIDName(++largest_);
  // Stored so that the same name gets the same CID next time. The numbers therefore depend on the
  // order in which unknown names are first asked for.
  map_.insert(name, cid);
  return cid;
}

// Returns a copy made under the lock, including names added by cidForName so far; later additions
// do not show up in it.
QMap<QString, QString> VQCIDMap::map() const {
  std::lock_guard<std::mutex> guard(lock_);
  return map_;
}

}  // namespace morvane::opentype
