// The feature-code section of the feature file: classes, language systems, prefixes, the font's
// features and the size feature; and the per-script registration of generated lookups that the
// kerning and mark sections share.
#include "plugins/opentype/features/VQFeatureFileWriter.h"

#include "core/features/VQFeatureGenerator.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/features/VQFeatureParsers.h"
#include "plugins/opentype/features/VQIncludePaths.h"
#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace morvane::features {

namespace {

// The two markers enclose the generated part of a feature. Code before the first and after the
// second is hand-written and is picked up by customFeatureCodeAroundAutomatic.
const QString kAutoStart = QStringLiteral("# Automatic Code Start");
const QString kAutoEnd = QStringLiteral("# Automatic Code End");

// One marker is enough to count as automatic. A mark feature with neither of them is entirely
// hand-written and goes out with the other features.
bool isAutomaticMarkFeature(const VQFeature& f) {
  static const QSet<QString> tags{"mark", "mkmk", "abvm", "blwm"};
  return tags.contains(f.name()) && (f.code().contains(kAutoStart) || f.code().contains(kAutoEnd));
}

// A list is joined with single blanks; anything else is taken as its text.
QString joinedText(const QVariant& v) {
  if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) return v.toStringList().join(u' ');
  return v.toString();
}

// Removes the text from each # up to the line end but keeps the line break, so a commented-out
// language system no longer counts as declared.
QString withoutComments(QString code) {
  static const QRegularExpression comment(QStringLiteral("#[^\n]*"));
  return code.remove(comment);
}

// Leaves line breaks in place, unlike QString::trimmed(), so notes of several lines keep their
// shape.
QString trimBlanksAndTabs(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return s.mid(b, e - b);
}

void write(QIODevice& out, const QString& text) { out.write(text.toUtf8()); }

long roundHalfAway(double v) { return std::lround(v); }

}  // namespace


// Looks for the prefix named "Languagesystems" first and then for the first prefix that contains
// such a statement. With neither the result is empty, and writeRegisterLookupsWithScript then
// registers no script.
QString VQFeatureFileWriter::languageSystemCode() const {
  QString code;
  if (const VQFeaturePrefix* p = font_->featurePrefixForTag(QStringLiteral("Languagesystems"))) {
    code = p->code();
  } else {
    for (const auto& p : font_->featurePrefixes())
      if (p->code().contains(QLatin1String("languagesystem "))) {
        code = p->code();
        break;
      }
  }
  return withoutComments(code);
}

// Registers the lookups script by script in two passes, left-to-right scripts first and
// right-to-left ones after them, because the two need different lookup flags. A script counts only
// if it is a known tag and appears in the font's language systems.
void VQFeatureFileWriter::writeRegisterLookupsWithScript(QIODevice& out, const QMap<QString, QStringList>& lookups,
                                                         const QMap<QString, QString>* customScriptDict) const {
  QByteArray text;
  // At least one lookupflag statement is written whatever the input: an empty map gets the closing
  // one, any other map the opening one.
  bool close = lookups.isEmpty();
  if (!lookups.isEmpty()) text += "\tlookupflag 0;\n";
  const QString systems = languageSystemCode();
  QStringList scripts = lookups.keys();
  if (customScriptDict)
    for (const QString& s : customScriptDict->keys())
      if (!scripts.contains(s)) scripts << s;
  // Sorting brings the scripts that have only custom code into line with the map's own order, so
  // equal input gives equal output.
  std::sort(scripts.begin(), scripts.end());
  const auto& known = VADuvivoVeze::scriptTags();
  for (const QString& script : scripts) {
    if (VADuvivoVeze::isRTLScript(script) || lookups.value(script).isEmpty() || !known.contains(script) ||
        !systems.contains(script))
      continue;
    text += "\tscript " + script.toUtf8() + ";\n";
    for (const QString& statement : lookups.value(script)) text += "\t" + statement.toUtf8() + ";\n";
    const QString custom = customScriptDict ? customScriptDict->value(script) : QString();
    // Custom code that defines or calls a lookup is copied as it is. Other code is wrapped: for
    // latn, "pos T o -20;" becomes the body of a lookup named _Custom_latn. Both values go through
    // one arg() call, so a percent sign in the code is not taken for a placeholder.
    if (custom.size() >= 3) {
      if (custom.contains(QLatin1String("lookup ")))
        text += custom.toUtf8() + "\n";
      else
        text += QStringLiteral("\tlookup _Custom_%1 {\n%2\n\t} _Custom_%1;\n").arg(script, custom).toUtf8();
    }
    close = true;
  }
  bool first = true;
  for (const QString& script : scripts) {
    if (!VADuvivoVeze::isRTLScript(script) || !known.contains(script) || !systems.contains(script)) continue;
    // The flag stays in force until the next lookupflag statement, so it is written once, ahead of
    // the first right-to-left script, and reset after the last.
    if (first) text += "\tlookupflag RightToLeft;\n";
    first = false;
    text += "\tscript " + script.toUtf8() + ";\n";
    // For Hebrew the statements follow a language statement and so are registered under IWR.
    if (script == QLatin1String("hebr")) text += "\tlanguage IWR;\n";
    for (const QString& statement : lookups.value(script)) text += "\t" + statement.toUtf8() + ";\n";
    close = true;
  }
  if (close) text += "\tlookupflag 0;\n";
  out.write(text);
}

// Returns false only if the feature is enabled, has code and carries neither marker, which means
// it is written by hand throughout. An absent, disabled or empty feature returns true and leaves
// the maps alone.
bool VQFeatureFileWriter::customFeatureCodeAroundAutomatic(const QString& tag, QMap<QString, QString>* prefix,
                                                           QMap<QString, QString>* suffix) const {
  const VQFeature* f = font_->featureForTag(tag);
  if (!f || f->disabled() || f->code().isEmpty()) return true;
  const QString code = f->code();
  const qsizetype start = code.indexOf(kAutoStart), end = code.indexOf(kAutoEnd);
  if (start < 0 && end < 0) return false;
  // Each marker works by itself: a start marker alone yields only a prefix, an end marker alone
  // only a suffix. Pieces shorter than four characters after trimming are dropped, and either
  // output pointer may be null.
  if (start >= 0) {
    const QString before = code.left(start).trimmed();
    if (before.size() >= 4 && prefix) *prefix = parseCustomFeatureCodePerScript(before);
  }
  if (end >= 0) {
    const QString after = code.mid(end + kAutoEnd.size()).trimmed();
    if (after.size() >= 4 && suffix) *suffix = parseCustomFeatureCodePerScript(after);
  }
  return true;
}

// Gives the hand-written code of a feature split by script, or nothing if the font lacks the
// feature or too little code is left. The font must have the feature even when the instance
// replaces its code.
std::optional<QMap<QString, QString>> VQFeatureFileWriter::customFeaturePerScript(const QString& tag) const {
  const VQFeature* f = font_->featureForTag(tag);
  if (!f) return std::nullopt;
  QString code = f->disabled() ? QString() : f->code();
  if (instance_)
    for (const auto& p : instance_->customParameters()) {
      if (p->disabled() || p->name() != QLatin1String("Replace Feature")) continue;
      const QString value = p->customValue().toString();
      // The value is the tag, a semicolon and the code: for kern, "kern;pos T o -20;" gives "pos T
      // o -20;". A later parameter for the same tag overrides an earlier one, and it also supplies
      // code for a disabled feature.
      if (value.startsWith(tag + u';')) code = value.mid(tag.size() + 1);
    }
  if (code.size() < 2) return std::nullopt;
  // Tokens as in every other feature; one without a value stays, and the compiler refuses it.
  if (std::optional<QString> expanded = VQFeature::applyTokensToCode(code, instance_, font_, nullptr)) code = *expanded;
  // A refused include (an unsaved document, a path outside the allowed folders) drops the code.
  const std::optional<QString> adjusted =
      ajustIncludePaths(code, context.documentPath, tag, context.allowedIncludeFolders, nullptr);
  if (!adjusted || adjusted->isEmpty()) return std::nullopt;
  return parseCustomFeatureCodePerScript(*adjusted);
}

QMap<QString, QString> VQFeatureFileWriter::parseCustomFeatureCodePerScript(const QString& code) {
  // The qualified name is needed: inside the class the plain name finds this method and would call
  // it without end.
  return morvane::features::parseCustomFeatureCodePerScript(code);
}

// Writes in the order the syntax needs: classes before the code that uses them, language systems
// before the features, the size feature last. False means that a replacement, a token or an
// include was refused; what has already gone to the device stays there. Without a font nothing is
// written and the result is true.
bool VQFeatureFileWriter::writeFeatureCode(QIODevice& out, platform::Error* error) {
  if (!font_) return true;
  const auto expandTokens = [&](const QString& code) -> std::optional<QString> {
    return VQFeature::applyTokensToCode(code, instance_, font_, error);
  };
  const auto adjustIncludes = [&](const QString& code, const QString& name) {
    return ajustIncludePaths(code, context.documentPath, name, context.allowedIncludeFolders, error);
  };

  // CID-keyed fonts without features: a ready-made substitution file from the plug-in's resources.
  if (!context.CIDRescoureName.isEmpty() && font_->features().empty() && !context.resourcesFolder.isEmpty()) {
    QFile gsub(context.resourcesFolder + QStringLiteral("/gsub") + context.CIDRescoureName + QStringLiteral(".txt"));
    // If the file cannot be opened, the code falls through to the normal sections and reports no
    // error.
    if (gsub.open(QIODevice::ReadOnly)) {
      out.write("\n" + gsub.readAll() + "\n");
      return writeOpticalSize(out);
    }
  }

  QMap<QString, QString> replaceFeature, replacePrefix, replaceClass;
  bool update = font_->customBoolValueForKey(QStringLiteral("Update Features"));
  QString removeFeatures, removePrefixes;
  QStringList removeClasses;
  if (instance_) {
    // A valid value on the instance overrides the font's setting in both directions, so an
    // instance can also switch the update off.
    if (const QVariant v = instance_->customValueForKey(QStringLiteral("Update Features")); v.isValid()) update = v.toBool();
    removeFeatures = joinedText(instance_->customValueForKey(QStringLiteral("Remove Features")));
    removePrefixes = joinedText(instance_->customValueForKey(QStringLiteral("Remove Prefixes")));
    const QVariant rc = instance_->customValueForKey(QStringLiteral("Remove Classes"));
    // A text is split at a comma followed by a blank: "A, B" names two classes, while "A,B" stays
    // one name.
    removeClasses = rc.typeId() == QMetaType::QString ? rc.toString().split(QStringLiteral(", ")) : rc.toStringList();
    for (const auto& p : instance_->customParameters()) {
      if (p->disabled()) continue;
      QMap<QString, QString>* map = p->name() == QLatin1String("Replace Feature") ? &replaceFeature
                                    : p->name() == QLatin1String("Replace Prefix") ? &replacePrefix
                                    : p->name() == QLatin1String("Replace Class")  ? &replaceClass
                                                                                   : nullptr;
      // A refused replacement stops here, before any output has been written.
      if (map && !addChangedFeature(p->customValue(), p->name(), map, error)) return false;
    }
  }
  // Has to come before the loops below, since they read the classes and features that this call
  // updates.
  if (update) VQFeatureGenerator::sharedManager().makeFeatures(font_);

  QByteArray text;
  for (const auto& c : font_->classes()) {
    if (c->disabled() || removeClasses.contains(c->name())) continue;
    QString name = c->name();
    // The @ is stripped because the statement adds its own, so "@Upper" and "Upper" both come out
    // as "@Upper = [...]". Removal and replacement are looked up under the name as it is stored.
    if (name.startsWith(u'@')) name.remove(0, 1);
    if (name.endsWith(u'@')) name.chop(1);
    QString code = replaceClass.contains(c->name()) ? replaceClass.value(c->name()) : c->saveCode();
    // If a token cannot be expanded, the class keeps its code unexpanded; for prefixes and
    // features the same failure ends the writing.
    if (std::optional<QString> expanded = VQFeature::applyTokensToCode(code, instance_, font_, nullptr)) code = *expanded;
    if (!code.isEmpty()) text += QStringLiteral("@%1 = [%2\n];\n").arg(name, code).toUtf8();
  }

  std::vector<const VQFeaturePrefix*> prefixes;
  bool declaresSystems = false;
  // Reset on every run, so a GDEF table from an earlier run does not linger. The table statement
  // counts only at the start of a line, which keeps a mention in the middle of one from matching.
  context.hasCustomGDEF = false;
  for (const auto& p : font_->featurePrefixes()) {
    if (!removePrefixes.isEmpty() && removePrefixes.contains(p->name())) continue;
    prefixes.push_back(p.get());
    const QString code = p->code();
    if (code.contains(QLatin1String("languagesystem "))) declaresSystems = true;
    if (code.contains(QLatin1String("\ntable GDEF {")) || code.startsWith(QLatin1String("table GDEF {")))
      context.hasCustomGDEF = true;
  }

  // Declares language systems only if no kept prefix does so and there are features to register.
  // DFLT dflt must be the first of them in a feature file.
  if (!declaresSystems && !font_->features().empty()) {
    text += "languagesystem DFLT dflt;\n";
    QSet<QString> scripts;
    for (const auto& g : font_->vezozu()) scripts.insert(g->script());
    static const std::pair<const char*, const char*> common[] = {
        {"latin", "latn"}, {"cyrillic", "cyrl"}, {"greek", "grek"}, {"hebrew", "hebr"}, {"arabic", "arab"}};
    for (const auto& [name, tag] : common)
      if (scripts.contains(QLatin1String(name))) text += QStringLiteral("languagesystem %1 dflt;\n").arg(tag).toUtf8();
    const auto& languageScripts = VADuvivoVeze::languageScripts();
    QStringList languages;
    for (const auto& f : font_->features())
      for (const QString& l : f->substitutionLanguageTags())
        if (!languages.contains(l)) languages << l;
    // Finds hand-written statements such as "language TRK;" at a line end or "language TRK
    // exclude_dflt;". Since only capitals are captured, "language dflt;" does not match, and
    // neither does "languagesystem".
    static const QRegularExpression languageStatement(QStringLiteral("language ([A-Z]*)(;\n| )"));
    for (const auto& f : font_->features()) {
      if (f->disabled() || f->automatic() || f->code().size() <= 2) continue;
      for (auto it = languageStatement.globalMatch(f->code()); it.hasNext();) {
        const QString l = it.next().captured(1);
        if (!languages.contains(l)) languages << l;
      }
    }
    // A language is declared under the script the table gives for it; one that the table lacks is
    // passed over.
    for (const QString& l : languages)
      if (languageScripts.contains(l))
        text += QStringLiteral("languagesystem %1 %2;\n").arg(languageScripts.value(l), l).toUtf8();
  }
  out.write(text);
  text.clear();

  // Goes out ahead of the other prefixes, because these may contain lookups or features and
  // language systems have to be declared before them.
  if (const VQFeaturePrefix* systems = font_->featurePrefixForTag(QStringLiteral("Languagesystems"))) {
    const QString code = replacePrefix.contains(systems->name()) ? replacePrefix.value(systems->name()) : systems->saveCode();
    if (!code.isEmpty()) {
      const std::optional<QString> adjusted = adjustIncludes(code, systems->name());
      if (!adjusted) return false;
      write(out, *adjusted + u'\n');
    }
  }
  for (const VQFeaturePrefix* p : prefixes) {
    // Prefixes named morx… or kerx… hold AAT code for the AAT compiler, which no feature-file
    // compiler reads.
    if (p->disabled() || p->name() == QLatin1String("Languagesystems") || p->name().startsWith(QLatin1String("morx")) ||
        p->name().startsWith(QLatin1String("kerx")))
      continue;
    const QString code = replacePrefix.contains(p->name()) ? replacePrefix.value(p->name()) : p->saveCode();
    if (code.isEmpty()) continue;
    const std::optional<QString> expanded = expandTokens(code);
    if (!expanded) return false;
    // Includes are adjusted after the tokens are expanded, so a path that comes out of a token is
    // adjusted as well.
    const std::optional<QString> adjusted = adjustIncludes(*expanded, p->name());
    if (!adjusted) return false;
    write(out, *adjusted + u'\n');
  }

  for (const auto& f : font_->features()) {
    const QString tag = f->name();
    // kern and dist are not written here, even if the font has code for them;
    // customFeaturePerScript is the way to reach such code.
    if (f->disabled() || tag == QLatin1String("kern") || tag == QLatin1String("dist")) continue;
    if (!removeFeatures.isEmpty() && removeFeatures.contains(tag)) continue;
    if (isAutomaticMarkFeature(*f)) continue;
    const QString code = replaceFeature.contains(tag) ? replaceFeature.value(tag) : f->saveCode();
    if (code.size() < 2) continue;
    const std::optional<QString> expanded = expandTokens(code);
    if (!expanded) return false;
    QString block = QStringLiteral("feature %1 {\n").arg(tag);
    const QString notes = f->notes();
    // Six characters are the least that can hold "Name:" and one letter. From "Name: Alt a" the
    // block gets the name "Alt a", taken from the first line only and encoded for Windows.
    if (tag.startsWith(QLatin1String("ss")) && notes.size() >= 6) {
      const QString trimmed = trimBlanksAndTabs(notes);
      if (trimmed.startsWith(QLatin1String("Name:"))) {
        const QString name = trimBlanksAndTabs(trimmed.mid(5).section(u'\n', 0, 0));
        const QString encoded = VQNameEncoders::encodeForWin(name);
        if (!name.isEmpty() && !encoded.isEmpty())
          block += QStringLiteral("featureNames {\n\tname \"%1\";\n};\n").arg(encoded);
      } else if (trimmed.startsWith(QLatin1String("featureNames {"))) {
        const qsizetype end = trimmed.indexOf(QLatin1String("};"));
        // A block that is never closed adds nothing, so an open brace in the notes cannot swallow
        // the rules after it.
        if (end >= 0) block += trimBlanksAndTabs(trimmed.left(end + 3)) + u'\n';
      }
    } else if (tag.startsWith(QLatin1String("cv")) && notes.size() >= 6) {
      const QString trimmed = trimBlanksAndTabs(notes);
      if (trimmed.startsWith(QLatin1String("cvParameters {"))) block += trimmed + u'\n';
    }
    const std::optional<QString> adjusted = adjustIncludes(*expanded, tag);
    if (!adjusted) return false;
    // The names and parameters are already in the block at this point, because they have to stand
    // before the rules. Passing both values in one arg() call keeps a "%2" inside the code from
    // being replaced by the tag.
    block += QStringLiteral("%1\n} %2 ;\n\n").arg(*adjusted, tag);
    write(out, block);
  }
  return writeOpticalSize(out);
}

// Writes the size feature from the instance's parameter unless the font has a size feature itself.
// It returns true on every path, so a bad value never stops the export.
bool VQFeatureFileWriter::writeOpticalSize(QIODevice& out) {
  if (!instance_ || font_->featureForTag(QStringLiteral("size"))) return true;
  const QVariant value = instance_->customValueForKey(QStringLiteral("Optical Size"));
  if (!value.isValid()) return true;
  if (value.typeId() != QMetaType::QString) {
    out.write("# 'Optical Size' Parameter given but illegal value\n");
    return true;
  }
  const QStringList fields = value.toString().split(u';');
  // A field that is absent or not a number counts as 0 here, so a short list needs no range check.
  const auto number = [&](int i) { return fields.value(i).trimmed().toDouble(); };
  // The fraction is cut off before the comparison, so a design size of 1.9 still writes nothing,
  // while 2 does.
  if (long(number(0)) < 2) return true;
  QString text = QStringLiteral("feature size {\n\t parameters %1").arg(roundHalfAway(number(0) * 10));
  // With five fields, "10;1;8;12;Text" gives a design size of 100 decipoints, subfamily 1 and a
  // range from 80 to 120. The name is written twice, in the Windows encoding and, with platform 1,
  // in the Macintosh one.
  if (fields.size() >= 5) {
    text += QStringLiteral("  # design size (decipoints)\n\t\t\t\t%1  # subfamily identifier\n"
                           "\t\t\t\t%2  # range start (exclusive, decipoints)\n"
                           "\t\t\t\t%3; # range end (inclusive, decipoints)\n")
                .arg(fields[1].trimmed().toInt())
                .arg(roundHalfAway(number(2) * 10))
                .arg(roundHalfAway(number(3) * 10));
    const QString name = fields[4];
    text += QStringLiteral("\tsizemenuname \"%1\";\n\tsizemenuname 1 \"%2\";\n")
                .arg(VQNameEncoders::encodeForWin(name), VQNameEncoders::encodeForMac(name));
  } else {
    // With only a design size the statement names no range: subfamily and range are zero.
    text += QStringLiteral(" 0 0 0; # design size (decipoints)\n");
  }
  text += QStringLiteral("} size;\n");
  write(out, text);
  return true;
}

}  // namespace morvane::features
