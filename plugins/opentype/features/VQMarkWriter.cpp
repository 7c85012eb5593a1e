// The mark-attachment section of the feature file: curs, the mark classes, mark, abvm, blwm, mkmk
// and GDEF, all made from the anchors of the exported vezozu. A glyph pass fills per-script tables
// first, so that an anchor error leaves nothing of the section in the file.
#include "plugins/opentype/features/VQFeatureFileWriter.h"
#include "plugins/opentype/features/VQKerningWriter.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQLayerAnchors.h"
#include "core/model/VQModel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <functional>

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

long r(double v) { return std::lround(v); }

QByteArray anchorText(QPointF p) { return QByteArray::number(qlonglong(r(p.x()))) + ' ' + QByteArray::number(qlonglong(r(p.y()))); }

// Names in order of first insertion, with constant-time membership.
struct OrderedSet {
  QStringList names;
  QSet<QString> seen;
  void add(const QString& n) {
    if (!seen.contains(n)) {
      seen.insert(n);
      names << n;
    }
  }
  bool isEmpty() const { return names.isEmpty(); }
};

using LookupTable = QMap<QString, QList<QByteArray>>;         // script → lookup bodies
using KeyedTable = QMap<QString, QMap<QString, QByteArray>>;  // script → key → lookup body
using ScriptCode = QMap<QString, QString>;                    // script → hand-written code

bool anchorOutOfRange(QPointF p) { return std::fabs(p.x()) > 30000 || std::fabs(p.y()) > 30000; }

bool anchorError(platform::Error* error, const QString& anchor, const QString& glyph) {
  return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                            tr("There is a problem with an anchor \"%1\" in: %2").arg(anchor, glyph),
                            tr("Check the anchor position or reset anchors."));
}

QString scriptKeyOf(const VQGlyph& g) {
  const QString script = g.script();
  if (script.isEmpty()) return QStringLiteral("DFLT");
  return VADuvivoVeze::scriptAbbreviations().value(script, script);
}

const QSet<QString>& indicNames() { return indicScriptNamesAndTags(); }

class MarkWriter {
 public:
  MarkWriter(VQFeatureFileWriter& writer, VQFont* font, const VQFontMaster* master, const VQInstance* instance)
      : w_(writer), font_(font), masterId_(master->id()), instance_(instance) {}

  bool write(QIODevice& out, platform::Error* error);

 private:
  const VQLayer* layerOf(const VQGlyph& g) const { return g.existingLayerForKey(masterId_); }
  bool hasClass(const QString& n) const { return classNames_.contains(QStringLiteral("mark_") + n); }
  bool keeps(const QString& name) const {
    const VQGlyph* g = font_->glyphForName(name);
    return g && g->exports();
  }

  bool collectMarkClasses(platform::Error* error);
  bool addToMarkToMark(const VQGlyph& g, const VQLayer& layer, platform::Error* error);
  bool placeAboveBelow(const VQGlyph& g, const VQLayer& layer, const QString& key, platform::Error* error);
  bool treatBase(const VQGlyph& g, const VQLayer& layer, const QString& key, platform::Error* error);
  bool treatLigature(const VQGlyph& g, const VQLayer& layer, const QString& key, platform::Error* error);
  void cursive(const VQGlyph& g, const QHash<QString, QPointF>& anchors);

  void writeMarkFeature(QByteArray& out, const QString& tag, const std::function<bool(const QString&)>& filter,
                        const LookupTable& lookups, const ScriptCode& prefix, const ScriptCode& suffix,
                        const KeyedTable& keyed, const std::function<void(QByteArray&, const QStringList&)>& extra);
  void writeLookupGroups(QByteArray& out, const QStringList& scripts, const QString& tag, const LookupTable* lookups,
                         const ScriptCode* prefix, const ScriptCode* suffix, int direction,
                         QMap<QString, QStringList>* registration) const;
  void writeKeyedLookups(QByteArray& out, const QStringList& scripts, const QString& tag, const KeyedTable& table,
                         QMap<QString, QStringList>* registration) const;
  void writeHebrewFinal(QByteArray& out, const QStringList& scripts) const;
  void registerLookups(QByteArray& out, const QMap<QString, QStringList>& registration) const;

  VQFeatureFileWriter& w_;
  VQFont* font_;
  QString masterId_;
  const VQInstance* instance_;
  QString flags_;

  QByteArray classText_, caretText_, cursiveText_;
  QStringList classNames_;
  OrderedSet markSet_, baseSet_, ligatureSet_;
  LookupTable markToBase_, aboveBase_, belowBase_;
  KeyedTable markToLigature_, markToMark_;
  QHash<QString, int> anchorCounter_;
  bool writeCurs_ = true;
};

bool MarkWriter::collectMarkClasses(platform::Error* error) {
  for (const auto& g : font_->vezozu()) {
    if (!g->exports()) continue;
    const VQLayer* layer = layerOf(*g);
    const bool mark = g->category() == QLatin1String("Mark") &&
                      (g->subCategory() == QLatin1String("Nonspacing") || g->subCategory() == QLatin1String("Spacing Combining"));
    if (mark) {
      if (layer) {
        const QHash<QString, QPointF> anchors = VQLayerAnchorsTraversingComponents(*layer);
        QStringList names = anchors.keys();
        std::sort(names.begin(), names.end());
        for (const char* first : {"_bottom", "_top"})
          if (names.removeOne(QString::fromLatin1(first))) names.prepend(QString::fromLatin1(first));
        for (const QString& name : names) {
          const QPointF p = anchors.value(name);
          if (anchorOutOfRange(p)) return anchorError(error, name, g->name());
          QString n = name;
          n.replace(u' ', u'_');
          if (!n.startsWith(u'_') || n.size() < 2) continue;
          const ushort second = n[1].unicode();
          if ((second >= 'A' && second <= 'Z') || (second >= 'a' && second <= 'z')) {
            classText_ += "\tmarkClass [" + g->name().toUtf8() + "] <anchor " + anchorText(p) + "> @mark" + n.toUtf8() + ";\n";
            if (!classNames_.contains(QStringLiteral("mark") + n)) classNames_ << QStringLiteral("mark") + n;
          }
          break;
        }
      }
      markSet_.add(g->name());
    }
    if (g->subCategory() == QLatin1String("Ligature") && layer) {
      const QHash<QString, QPointF> anchors = VQLayerAnchorsTraversingComponents(*layer);
      QList<long> positions;
      for (auto it = anchors.cbegin(); it != anchors.cend(); ++it)
        if (it.key().startsWith(QLatin1String("caret_"))) positions << r(it.value().x());
      if (!positions.isEmpty()) {
        std::sort(positions.begin(), positions.end());
        QStringList text;
        for (long p : positions) text << QString::number(p);
        caretText_ += "LigatureCaretByPos " + g->name().toUtf8() + " " + text.join(u' ').toUtf8() + ";\n";
      }
    }
  }
  return true;
}

bool MarkWriter::addToMarkToMark(const VQGlyph& g, const VQLayer& layer, platform::Error* error) {
  const QString key = scriptKeyOf(g);
  for (const auto& a : layer.anchors()) {
    QString n = a->name();
    n.replace(u' ', u'_');
    if (anchorOutOfRange(a->position())) return anchorError(error, a->name(), g.name());
    if (n.startsWith(u'_') || !hasClass(n)) continue;
    markToMark_[key][n] += "\t\tpos mark [" + g.name().toUtf8() + "] <anchor " + anchorText(a->position()) +
                           "> mark @mark_" + n.toUtf8() + ";\n";
  }
  return true;
}

bool MarkWriter::placeAboveBelow(const VQGlyph& g, const VQLayer& layer, const QString& key, platform::Error* error) {
  if (layer.countOfAnchors() == 0) return true;
  static const QSet<QString> aboveNames{"top", "topleft", "topright", "candra", "bindu", "candrabindu"};
  static const QSet<QString> belowNames{"bottom", "bottomleft", "bottomright", "nukta"};
  const QRectF b = layer.bounds();
  const double y0 = b.top(), h = b.height();  // bounds in glyph coordinates: top() is the lowest y
  const double mid = y0 + h * 0.5;
  const long upper = long(mid + h / 6), lower = long(mid - h / 6);
  QByteArray above, below;
  for (const auto& a : layer.anchors()) {
    QString n = a->name();
    n.replace(u' ', u'_');
    if (n.startsWith(u'_')) continue;
    const QPointF p = a->position();
    if (anchorOutOfRange(p)) return anchorError(error, a->name(), g.name());
    QByteArray* target = nullptr;
    if (p.y() > upper || aboveNames.contains(n)) target = &above;
    else if (p.y() < lower || belowNames.contains(n)) target = &below;
    if (!target || !hasClass(n)) continue;
    *target += " <anchor " + anchorText(p) + "> mark @mark_" + n.toUtf8();
  }
  for (auto [text, table] : {std::pair{&above, &aboveBase_}, std::pair{&below, &belowBase_}}) {
    if (text->isEmpty()) continue;
    QList<QByteArray>& bodies = (*table)[key];
    if (bodies.isEmpty()) bodies << QByteArray();
    bodies.last() += "\t\tpos base [" + g.name().toUtf8() + "] " + *text + ";\n";
  }
  if (!above.isEmpty() || !below.isEmpty())
    (g.subCategory() == QLatin1String("Ligature") ? ligatureSet_ : baseSet_).add(g.name());
  return true;
}

void MarkWriter::cursive(const VQGlyph& g, const QHash<QString, QPointF>& anchors) {
  if (!writeCurs_) return;
  const bool entry = anchors.contains(QStringLiteral("entry")), exit = anchors.contains(QStringLiteral("exit"));
  if (!entry && !exit) return;
  cursiveText_ += "\tposition cursive " + g.name().toUtf8() + " <anchor " +
                  (entry ? anchorText(anchors.value(QStringLiteral("entry"))) : QByteArray("NULL")) + "> <anchor " +
                  (exit ? anchorText(anchors.value(QStringLiteral("exit"))) : QByteArray("NULL")) + " >;\n";
}

bool MarkWriter::treatBase(const VQGlyph& g, const VQLayer& layer, const QString& key, platform::Error* error) {
  const QHash<QString, QPointF> anchors = VQLayerAnchorsTraversingComponents(layer);
  if (anchors.isEmpty()) return true;
  QStringList names = anchors.keys();
  std::sort(names.begin(), names.end());
  QByteArray text;
  for (const QString& name : names) {
    ++anchorCounter_[key];
    QString n = name;
    n.replace(u' ', u'_');
    if (n.startsWith(u'_')) continue;
    const QPointF p = anchors.value(name);
    if (anchorOutOfRange(p)) return anchorError(error, name, g.name());
    if (hasClass(n)) text += " <anchor " + anchorText(p) + "> mark @mark_" + n.toUtf8();
  }
  // Hebrew letters without a dedicated anchor take bottom-cantillation marks on their bottom anchor.
  if (g.script() == QLatin1String("hebrew") && classNames_.contains(QStringLiteral("mark_bottom_cantillation")) &&
      anchors.contains(QStringLiteral("bottom")) && !anchors.contains(QStringLiteral("bottom_cantillation")))
    text += " <anchor " + anchorText(anchors.value(QStringLiteral("bottom"))) + "> mark @mark_bottom_cantillation";
  cursive(g, anchors);
  if (text.isEmpty() || key.isEmpty()) return true;
  QList<QByteArray>& bodies = markToBase_[key];
  if (bodies.isEmpty()) {
    bodies << QByteArray();
  } else if (anchorCounter_.value(key) > 6200) {
    w_.context.useExtension = true;
    bodies << QByteArray();
    anchorCounter_.remove(key);
  }
  bodies.last() += "\t\tpos base [" + g.name().toUtf8() + "] " + text + ";\n";
  baseSet_.add(g.name());
  return true;
}

bool MarkWriter::treatLigature(const VQGlyph& g, const VQLayer& layer, const QString& key, platform::Error* error) {
  QStringList bases;
  for (const auto& a : layer.anchors()) {
    const QString name = a->name();
    const qsizetype underscore = name.indexOf(u'_');
    if (underscore < 0) continue;
    bool ok = false;
    const long number = name.mid(underscore + 1).toLong(&ok);
    const QString base = name.left(underscore);
    if (ok && number > 0 && base != QLatin1String("caret") && !bases.contains(base)) bases << base;
  }
  QByteArray ligature;
  for (long component = 1; component <= 4; ++component) {
    QByteArray text;
    for (const QString& base : bases) {
      const VQAnchor* a = layer.anchorForName(QStringLiteral("%1_%2").arg(base).arg(component));
      if (!a) continue;
      if (anchorOutOfRange(a->position())) return anchorError(error, a->name(), g.name());
      if (hasClass(base)) text += "\t\t\t<anchor " + anchorText(a->position()) + "> mark @mark_" + base.toUtf8() + "\n";
    }
    if (text.isEmpty()) break;
    if (ligature.size() >= 2) ligature += "\t\t\tligComponent\n";
    ligature += text;
  }
  ligatureSet_.add(g.name());
  QHash<QString, QPointF> own;
  for (const char* name : {"entry", "exit"})
    if (const VQAnchor* a = layer.anchorForName(QString::fromLatin1(name))) own.insert(QString::fromLatin1(name), a->position());
  cursive(g, own);
  if (ligature.contains("@mark_"))
    markToLigature_[key][QStringLiteral("mark2Liga")] += "\t\tpos ligature [" + g.name().toUtf8() + "]\n" + ligature + "\t\t\t;\n";
  return true;
}

void MarkWriter::registerLookups(QByteArray& out, const QMap<QString, QStringList>& registration) const {
  QBuffer buffer(&out);
  buffer.open(QIODevice::Append);
  w_.writeRegisterLookupsWithScript(buffer, registration, nullptr);
}

void MarkWriter::writeLookupGroups(QByteArray& out, const QStringList& scripts, const QString& tag,
                                   const LookupTable* lookups, const ScriptCode* prefix, const ScriptCode* suffix,
                                   int direction, QMap<QString, QStringList>* registration) const {
  const QString capitalised = tag.left(1).toUpper() + tag.mid(1);
  QStringList selected;
  for (const QString& s : scripts)
    if (VADuvivoVeze::isRTLScript(s) == (direction == 1)) selected << s;
  bool flagged = false;
  if (prefix)
    for (const QString& s : selected) {
      if (!prefix->contains(s)) continue;
      const QString code = prefix->value(s);
      if (VADuvivoVeze::isRTLScript(s) && !flagged) {
        out += "\tlookupflag RightToLeft;\n";
        flagged = true;
      }
      if (code.contains(QLatin1String("lookup ")))
        out += code.toUtf8();
      else
        out += QStringLiteral("\tlookup manual%1Prefix_%2 {\n%3\t} manual%1Prefix_%2;\n").arg(capitalised, s, code).toUtf8();
    }
  if (lookups)
    for (const QString& s : selected) {
      QStringList& list = (*registration)[s];
      const QList<QByteArray> bodies = lookups->value(s);
      for (qsizetype i = 0; i < bodies.size(); ++i) {
        QString name = tag + s;
        if (i > 0) name += QStringLiteral("_%1").arg(i);
        out += "\tlookup " + name.toUtf8() + flags_.toUtf8() + " {\n" + bodies[i] + "\t} " + name.toUtf8() + ";\n";
        list << QStringLiteral("lookup ") + name;
      }
    }
  if (suffix)
    for (const QString& s : selected) {
      if (!suffix->contains(s)) continue;
      const QString code = suffix->value(s);
      if (!code.contains(QLatin1String("lookup ")))
        out += QStringLiteral("\tlookup manual%1Suffix_%2 {\n%3\t} manual%1Suffix_%2;\n").arg(capitalised, s, code).toUtf8();
      else if (VADuvivoVeze::scriptTags().contains(s))
        (*registration)[s] << code;
      else
        out += code.toUtf8();
    }
}

void MarkWriter::writeKeyedLookups(QByteArray& out, const QStringList& scripts, const QString& tag,
                                   const KeyedTable& table, QMap<QString, QStringList>* registration) const {
  for (const QString& s : scripts) {
    const QMap<QString, QByteArray> entries = table.value(s);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
      const QString& key = it.key();
      if ((tag == QLatin1String("abvm") && key.contains(QLatin1String("bottom"))) ||
          (tag == QLatin1String("blwm") && key.contains(QLatin1String("top"))))
        continue;
      const QString name = QStringLiteral("%1_%2_%3").arg(tag, s, key);
      out += "\tlookup " + name.toUtf8() + " {\n";
      if (!key.contains(QLatin1String("Liga")) && s != QLatin1String("tibt") && s != QLatin1String("khmr")) {
        if (VADuvivoVeze::isRTLScript(s))
          out += "\t\tlookupflag RightToLeft MarkAttachmentType @mark_" + key.toUtf8() + ";\n";
        else if (s == QLatin1String("kannada"))
          out += "\t\tlookupflag IgnoreBaseGlyphs MarkAttachmentType @mark_" + key.toUtf8() + ";\n";
        else
          out += "\t\tlookupflag MarkAttachmentType @mark_" + key.toUtf8() + ";\n";
      }
      out += it.value() + "\t} " + name.toUtf8() + ";\n";
      (*registration)[s] << QStringLiteral("lookup ") + name;
    }
  }
}

void MarkWriter::writeMarkFeature(QByteArray& out, const QString& tag, const std::function<bool(const QString&)>& filter,
                                  const LookupTable& lookups, const ScriptCode& prefix, const ScriptCode& suffix,
                                  const KeyedTable& keyed, const std::function<void(QByteArray&, const QStringList&)>& extra) {
  out += "feature " + tag.toUtf8() + " {\n";
  QStringList keyedScripts;
  for (const QString& s : keyed.keys())
    if (filter(s)) keyedScripts << s;
  QStringList first = keyedScripts;
  for (const QString& s : lookups.keys() + prefix.keys())
    if (!first.contains(s)) first << s;
  std::sort(first.begin(), first.end());
  QMap<QString, QStringList> registration;
  const bool mark = tag == QLatin1String("mark");
  writeLookupGroups(out, first, tag, &lookups, &prefix, nullptr, 0, &registration);
  if (mark) writeLookupGroups(out, first, tag, &lookups, &prefix, nullptr, 1, &registration);
  writeKeyedLookups(out, keyedScripts, tag, keyed, &registration);
  QStringList third = keyedScripts;
  for (const QString& s : suffix.keys())
    if (!third.contains(s)) third << s;
  std::sort(third.begin(), third.end());
  writeLookupGroups(out, third, tag, nullptr, nullptr, &suffix, 0, &registration);
  if (mark) writeLookupGroups(out, third, tag, nullptr, nullptr, &suffix, 1, &registration);
  if (extra) extra(out, third);
  registerLookups(out, registration);
  out += "} " + tag.toUtf8() + ";\n";
}

void MarkWriter::writeHebrewFinal(QByteArray& out, const QStringList& scripts) const {
  if (!scripts.contains(QStringLiteral("hebr"))) return;
  QStringList marks;
  for (const char* n : {"segolta-hb", "zarqa-hb", "telishaqetana-hb"})
    if (keeps(QString::fromLatin1(n))) marks << QString::fromLatin1(n);
  if (marks.isEmpty()) return;
  QStringList letters;
  QByteArray statements;
  for (const auto& g : font_->vezozu()) {
    if (!g->exports() || g->script() != QLatin1String("hebrew") || g->category() != QLatin1String("Letter")) continue;
    letters << g->name();
    const VQLayer* layer = layerOf(*g);
    if (!layer) continue;
    const VQAnchor* top = layer->anchorForName(QStringLiteral("top"));
    const VQAnchor* final = layer->anchorForName(QStringLiteral("top_cantillation_final"));
    if (!top || !final) continue;
    const QPointF d = final->position() - top->position();
    statements += QStringLiteral("\tpos %1 [%2]' <%3 %4 0 0>;\n").arg(g->name(), marks.join(u' ')).arg(r(d.x())).arg(r(d.y())).toUtf8();
  }
  if (letters.isEmpty() || statements.size() < 6) return;
  out += "\t@allHebrewLetters = [ " + letters.join(u' ').toUtf8() + " ];\n";
  out += "\tlookup markhebrewfinal" + flags_.toUtf8() +
         " {\n\tlookupflag RightToLeft MarkAttachmentType @mark_top;\n\tignore pos @mark_top' @allHebrewLetters;\n";
  out += statements + "\t} markhebrewfinal;\n";
}

bool MarkWriter::write(QIODevice& file, platform::Error* error) {
  bool writeMark = true, writeMkmk = true;
  if (instance_) {
    const QVariant v = instance_->customValueForKey(QStringLiteral("Remove Features"));
    if (v.isValid()) {
      const QString text = v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList
                               ? v.toStringList().join(u' ')
                               : v.toString();
      writeMark = !text.contains(QLatin1String("mark"));
      writeMkmk = writeMark && !text.contains(QLatin1String("mkmk"));
      writeCurs_ = !text.contains(QLatin1String("curs"));
    }
  }
  if (const VQFeature* curs = font_->featureForTag(QStringLiteral("curs")); curs && !curs->disabled()) writeCurs_ = false;
  ScriptCode markPrefix, markSuffix, abvmPrefix, abvmSuffix, blwmPrefix, blwmSuffix, mkmkPrefix, mkmkSuffix;
  const bool markAuto = w_.customFeatureCodeAroundAutomatic(QStringLiteral("mark"), &markPrefix, &markSuffix);
  w_.customFeatureCodeAroundAutomatic(QStringLiteral("abvm"), &abvmPrefix, &abvmSuffix);
  w_.customFeatureCodeAroundAutomatic(QStringLiteral("blwm"), &blwmPrefix, &blwmSuffix);
  const bool mkmkAuto = w_.customFeatureCodeAroundAutomatic(QStringLiteral("mkmk"), &mkmkPrefix, &mkmkSuffix);

  if (!collectMarkClasses(error)) return false;
  QSet<QString> fontScripts;
  for (const auto& g : font_->vezozu()) fontScripts.insert(g->script());
  const bool fontHasIndic = std::any_of(fontScripts.cbegin(), fontScripts.cend(), [](const QString& s) { return indicNames().contains(s); });
  for (const auto& g : font_->vezozu()) {
    if (!g->exports() || g->name().startsWith(u'.')) continue;
    const VQLayer* layer = layerOf(*g);
    if (!layer) continue;
    const bool dottedCircle = g->unicodes().contains(QStringLiteral("25CC"));
    const bool indic = indicNames().contains(g->script()) || (dottedCircle && fontHasIndic);
    QString key = scriptKeyOf(*g);
    if (indic) {
      if (g->category() == QLatin1String("Mark") && g->name() != QLatin1String("reph-deva")) {
        if (!addToMarkToMark(*g, *layer, error)) return false;
      } else if (!placeAboveBelow(*g, *layer, key, error)) {
        return false;
      }
      if (!dottedCircle) continue;
      key = QStringLiteral("latn");
    }
    if (g->category() == QLatin1String("Mark")) {
      if (!addToMarkToMark(*g, *layer, error)) return false;
    } else if (g->subCategory() == QLatin1String("Ligature")) {
      if (!treatLigature(*g, *layer, key, error)) return false;
    } else if (!treatBase(*g, *layer, key, error)) {
      return false;
    }
  }

  QByteArray out;
  if (writeCurs_ && cursiveText_.size() >= 2)
    out += "feature curs {\n\tlookupflag IgnoreMarks RightToLeft;\n" + cursiveText_ + "} curs;\n";
  out += "\n";
  if (writeMark && markAuto) out += classText_;
  flags_ = w_.context.useExtension ? QStringLiteral(" useExtension") : QString();
  const auto isIndic = [](const QString& s) { return indicNames().contains(s); };
  const auto notIndic = [](const QString& s) { return !indicNames().contains(s); };
  if (writeMark && markAuto) {
    if (!markToBase_.isEmpty() || !markToLigature_.isEmpty())
      writeMarkFeature(out, QStringLiteral("mark"), notIndic, markToBase_, markPrefix, markSuffix, markToLigature_,
                       [this](QByteArray& o, const QStringList& scripts) { writeHebrewFinal(o, scripts); });
    if (!aboveBase_.isEmpty())
      writeMarkFeature(out, QStringLiteral("abvm"), isIndic, aboveBase_, abvmPrefix, abvmSuffix, markToMark_, nullptr);
    if (!belowBase_.isEmpty())
      writeMarkFeature(out, QStringLiteral("blwm"), isIndic, belowBase_, blwmPrefix, blwmSuffix, markToMark_, nullptr);
  }
  for (const QString& name : indicNames()) markToMark_.remove(name);
  if (belowBase_.isEmpty() && aboveBase_.isEmpty() && markToBase_.isEmpty() && caretText_.isEmpty() && markSet_.isEmpty()) {
    file.write(out);
    return true;
  }
  if (writeMkmk && markAuto && mkmkAuto && !markToMark_.isEmpty()) {
    QStringList scripts = markToMark_.keys();
    for (const QString& s : mkmkPrefix.keys() + mkmkSuffix.keys())
      if (!scripts.contains(s)) scripts << s;
    std::sort(scripts.begin(), scripts.end());
    QMap<QString, QStringList> registration;
    out += "feature mkmk {\n";
    for (int d : {0, 1}) writeLookupGroups(out, scripts, QStringLiteral("mkmk"), nullptr, &mkmkPrefix, nullptr, d, &registration);
    writeKeyedLookups(out, scripts, QStringLiteral("mkmk"), markToMark_, &registration);
    for (int d : {0, 1}) writeLookupGroups(out, scripts, QStringLiteral("mkmk"), nullptr, nullptr, &mkmkSuffix, d, &registration);
    registerLookups(out, registration);
    out += "} mkmk;\n";
  }
  if (!w_.context.hasCustomGDEF) {
    const auto classText = [](const OrderedSet& s) { return s.isEmpty() ? QByteArray() : "[" + s.names.join(u' ').toUtf8() + "]"; };
    out += "table GDEF {\n GlyphClassDef " + classText(baseSet_) + ",# Base \n " + classText(ligatureSet_) + ", # Liga \n " +
           classText(markSet_) + ", # Mark \n ;\n " + caretText_ + "} GDEF;\n";
  }
  file.write(out);
  return true;
}

}  // namespace

bool VQFeatureFileWriter::writeFeatureMarkAttachment(QIODevice& out, platform::Error* error) {
  if (!font_ || !fontMaster_) return true;
  MarkWriter writer(*this, font_, fontMaster_, instance_);
  return writer.write(out, error);
}

}  // namespace morvane::features
