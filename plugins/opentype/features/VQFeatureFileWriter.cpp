/*
 * Builds the text of one feature file in memory, checks its include paths as a whole and only then
 * writes it to disk. The header section resolves its numbers in stages: master metrics first, then
 * overrides from custom parameters, then defaults that later tables borrow from earlier ones (hhea
 * from the win values, vhea from hhea, vmtx from the typo values). That makes the order of the
 * steps in writeFeatureHeader significant. Its OS/2 statements are collected in a list, so a
 * refused parameter value ends the header before any of it reaches the output.
 */
#include "plugins/opentype/features/VQFeatureFileWriter.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "core/model/VQStyleClasses.h"
#include "plugins/opentype/features/VQIncludePaths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <optional>

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

// Halves away from zero, as every number in the feature file.
long roundHalfAway(double v) { return std::lround(v); }

bool parameterError(platform::Error* error, const QString& text) {
  return platform::setError(error, platform::kMorvaneErrorDomain, 126, text);
}

// An integer from a number or a text of a number; nullopt for anything else. Values from a
// document become feature code, so only plain integers pass.
std::optional<long> strictInteger(const QVariant& v) {
  // Without this test a null variant of an integer type would read as 0 and pass for a number that
  // was set.
  if (!v.isValid() || v.isNull()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return long(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      if (!std::isfinite(v.toDouble())) return std::nullopt;
      return roundHalfAway(v.toDouble());
    default:
      break;
  }
  bool ok = false;
  const QString s = v.toString().trimmed();
  // Whole numbers are tried first, then decimals: " 350 " gives 350, "12.5" fails here and becomes
  // 13 below, "-12.5" becomes -13, and "12abc" gives nullopt.
  const long long n = s.toLongLong(&ok);
  if (ok) return long(n);
  const double d = s.toDouble(&ok);
  if (ok && std::isfinite(d)) return roundHalfAway(d);
  return std::nullopt;
}

// For callers that need no difference between 0 and a value that is not a number; where it
// matters, strictInteger is called directly.
long intValue(const QVariant& v) { return strictInteger(v).value_or(0); }

// Adds the tab, the semicolon and the line end itself, so callers pass the bare statement.
void line(QIODevice& out, const QString& text) { out.write(('\t' + text + ";\n").toUtf8()); }

}  // namespace

// The pointers are borrowed: the destructor frees nothing, so font and instance must outlive the
// writer. Both may be null; a null font also leaves fontMaster_ null, which writeFeatureHeader
// reports as an error.
VQFeatureFileWriter::VQFeatureFileWriter(VQFont* font, const VQInstance* instance)
    : font_(font), instance_(instance), fontMaster_(font ? font->fontMasterAtIndex(0) : nullptr) {}

QVariant VQFeatureFileWriter::customValueForKeys(std::initializer_list<const char*> keys,
                                                 std::initializer_list<const VQCustomParameterList*> objects) {
  // Key order beats object order: for the keys fsType, openTypeOS2Type and the objects instance,
  // font, an fsType on the font wins over an openTypeOS2Type on the instance.
  for (const char* key : keys)
    for (const VQCustomParameterList* o : objects) {
      // Callers put a possibly null instance in the list, so null objects are skipped here.
      if (!o) continue;
      if (const VQCustomParameter* p = o->customParameterForKey(QString::fromLatin1(key))) return p->customValue();
    }
  return {};
}

long VQFeatureFileWriter::defaultWeightClassValue(const QString& weightClass) {
  // A numeric text such as "350" is returned as it is; other text goes through the name lookup.
  if (auto n = strictInteger(weightClass)) return *n;
  return VQWeightClassValue(weightClass, 400);
}

int VQFeatureFileWriter::defaultWidthClassValue(const QString& widthClass) {
  return VQWidthClassValue(widthClass, 5);
}

bool VQFeatureFileWriter::writeFeatureToPath(const QString& path, bool doHeader, platform::Error* error) {
  QFile file(path);
  // Opening truncates an existing file before any section runs. If finish() then refuses the
  // includes, the file stays empty, since nothing is written before that check.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                              tr("Could not write the feature file %1: %2").arg(path, file.errorString()));
  // The sections are gathered first: the includes of the whole text (hand-written code, replaced
  // features, generated code alike) are checked before the compiler can see any of it.
  QByteArray text;
  // QBuffer writes straight into text, so the two lambdas below can read text without closing the
  // buffer first.
  QBuffer buffer(&text);
  buffer.open(QIODevice::WriteOnly);
  const auto finish = [&]() {
    if (!includesStayInAllowedFolders(text, path, context.documentPath, context.allowedIncludeFolders, error))
      return false;
    // A short write counts as a failure too, not just a return of -1.
    if (file.write(text) == text.size()) return true;
    return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                              tr("Could not write the feature file %1: %2").arg(path, file.errorString()));
  };
  // A section that fails leaves the sections before it in the file, as far as they are safe.
  const auto failed = [&]() {
    // The null error pointer keeps the message the failing section has already set from being
    // replaced by one about includes.
    if (includesStayInAllowedFolders(text, path, context.documentPath, context.allowedIncludeFolders, nullptr))
      file.write(text);
    return false;
  };
  // The callback is optional, and calling an empty std::function throws, so it is tested first.
  const auto cancelled = [this] { return isCancelled && isCancelled(); };
  if (doHeader && !writeFeatureHeader(buffer, error)) return failed();
  if (instance_) {
    const QVariant exportOT = instance_->customValueForKey(QStringLiteral("Export OpenType"));
    // Only a value that is set and false stops here. A missing parameter gives an invalid variant
    // and the export goes on. The header gathered so far is still written.
    if (exportOT.isValid() && !exportOT.toBool()) return finish();
  }
  if (!writeFeatureCode(buffer, error)) return failed();
  // Cancelling goes through finish(), so the partial text gets the same include check, and the run
  // succeeds if that check and the write do.
  if (cancelled()) return finish();
  if (!writeFeatureKerning(buffer, error)) return failed();
  if (cancelled()) return finish();
  if (!writeFeatureMarkAttachment(buffer, error)) return failed();
  if (!writeOtherMetrics(buffer, error)) return failed();
  return finish();  // QFile closes the file on every path
}


bool VQFeatureFileWriter::writeFeatureHeader(QIODevice& out, platform::Error* error) {
  if (!font_ || !fontMaster_)
    return parameterError(error, tr("The font has no master to export."));
  const VQFontMaster* m = fontMaster_;
  // Only magnitudes are kept, so a descender of -200 and one of 200 both give D = 200. The signs
  // the tables need are put back further down.
  const long A = std::labs(roundHalfAway(m->ascender()));
  const long D = std::labs(roundHalfAway(m->descender()));
  const long X = std::labs(roundHalfAway(m->xHeight()));
  const long C = std::labs(roundHalfAway(m->capHeight()));
  long G;
  if (const QVariant lg = font_->customValueForKey(QStringLiteral("openTypeHheaLineGap")); lg.isValid())
    G = intValue(lg);
  else
    G = roundHalfAway(1.2f * float(font_->unitsPerEm()) - float(A) - float(D));
  // With 1000 units per em, A = 750 and D = 250, the gap is 1200 - 750 - 250 = 200. With A = 950
  // and D = 300 it would be -50 and becomes 0.
  if (G < 0) G = 0;
  long typoAscender = A, typoDescender = D, typoLineGap = G;
  // With A = 750, D = 250 and G = 200, winAscent is 950 and winDescent 250. A descender of 0 or 1
  // gives no usable depth, so the ascent is then scaled instead: 1.2 * 750 = 900.
  long winAscent = D > 1 ? A + G : roundHalfAway(1.2 * A);
  long winDescent = D > 1 ? D : roundHalfAway(1.2 * D);

  if (A <= 1)
    return parameterError(error, tr("The ascender value in master: \u201c%1\u201d is too small.").arg(m->name()));

  const auto applyParameters = [&](const VQCustomParameterList* list) {
    // Runs once for the master and then once for the font's first instance; a later match
    // overwrites an earlier one, so the instance wins over the master, and within a list the last
    // enabled entry wins.
    if (!list) return;
    for (const auto& p : list->customParameters()) {
      if (p->disabled()) continue;
      const QString n = p->name();
      const std::optional<long> v = strictInteger(p->customValue());
      if (!v) continue;  // not a number: the computed value stays
      if (n == "TypoAscender" || n == "typoAscender") typoAscender = *v;
      else if (n == "TypoDescender" || n == "typoDescender") typoDescender = *v;
      else if (n == "TypoLineGap" || n == "typoLineGap") typoLineGap = *v;
      else if (n == "winAscent") winAscent = *v;
      else if (n == "winDescent") winDescent = *v;
    }
  };
  applyParameters(m);
  VQInstance* firstInstance = font_->objectInInstancesAtIndex(0);
  // This changes the font's own instance object, not a copy, so the name "Regular" remains after
  // the header is written.
  if (firstInstance && firstInstance->name().isEmpty()) firstInstance->setName(QStringLiteral("Regular"));
  applyParameters(firstInstance);

  // The base-class pointer lets the instance share a list with the font or the master in the
  // lookups below. It is null when there is no instance.
  const VQCustomParameterList* inst = instance_;
  // The two descents are written with opposite signs: a depth of 250 becomes TypoDescender -250
  // but winDescent 250, whichever sign the parameter had.
  const long writtenTypoDescender = typoDescender > 0 ? -typoDescender : typoDescender;
  const long writtenWinDescent = std::labs(winDescent);

  // OS/2
  QStringList os2;
  os2 << QStringLiteral("TypoAscender %1").arg(typoAscender)
      << QStringLiteral("TypoDescender %1").arg(writtenTypoDescender)
      << QStringLiteral("TypoLineGap %1").arg(typoLineGap) << QStringLiteral("winAscent %1").arg(winAscent)
      << QStringLiteral("winDescent %1").arg(writtenWinDescent);
  // A callback that is set is called even without an instance: the weight callback then receives a
  // null pointer and the width callback an empty string, so both must cope with that.
  long weight = weightClassValue ? weightClassValue(instance_)
                                 : defaultWeightClassValue(instance_ ? instance_->weightClass() : QString("Regular"));
  int width = widthClassValue ? widthClassValue(instance_ ? instance_->widthClass() : QString())
                              : defaultWidthClassValue(instance_ ? instance_->widthClass() : QString("Medium (normal)"));
  // A number between the named classes (an imported usWeightClass of 350) is kept as the
  // instance's custom parameter of the same name, and wins over the name.
  if (instance_) {
    // Numbers outside 1 to 1000 for the weight, or 1 to 9 for the width, are ignored and the class
    // found above stays.
    if (auto n = strictInteger(instance_->customValueForKey(QStringLiteral("weightClass"))); n && *n >= 1 && *n <= 1000)
      weight = *n;
    if (auto n = strictInteger(instance_->customValueForKey(QStringLiteral("widthClass"))); n && *n >= 1 && *n <= 9)
      width = int(*n);
  }
  os2 << QStringLiteral("WeightClass %1").arg(weight) << QStringLiteral("WidthClass %1").arg(width);

  // A list holds bit numbers; any other value is the number itself.
  unsigned long fsType = 8;
  if (const QVariant v = customValueForKeys({"fsType", "openTypeOS2Type"}, {inst, font_}); v.isValid()) {
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
      // The list replaces the default of 8 and does not add to it: bits 2 and 3 give 4 + 8 = 12,
      // and an empty list gives 0.
      fsType = 0;
      for (const QVariant& bit : v.toList()) {
        const long b = intValue(bit);
        if (b >= 0 && b < 64) fsType += 1ul << b;  // a wider shift means nothing and is undefined
      }
    } else {
      fsType = static_cast<unsigned long>(intValue(v));
    }
  }
  os2 << QStringLiteral("FSType %1").arg(fsType);
  os2 << QStringLiteral("XHeight %1").arg(X) << QStringLiteral("CapHeight %1").arg(C);

  // Panose: a list of exactly ten values, or a text with commas between its numbers. The values
  // become feature code, so every one must be a plain integer.
  {
    const QVariant v = font_->customValueForKey(QStringLiteral("panose"));
    QVariantList items;
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
      // A list of any other length is passed over without an error, and no Panose statement is
      // written for it.
      if (v.toList().size() == 10) items = v.toList();
    } else if (v.isValid()) {
      // Commas become spaces and empty parts are dropped, so "2,0,5" and "2, 0, 5" give the same
      // items.
      for (const QString& s : v.toString().replace(QLatin1Char(','), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        items << s;
    }
    QStringList numbers;
    for (const QVariant& e : items) {
      const std::optional<long> n = strictInteger(e);
      if (!n) return parameterError(error, tr("The panose value is not a list of numbers."));
      numbers << QString::number(*n);
    }
    if (!numbers.isEmpty()) os2 << QStringLiteral("Panose ") + numbers.join(QLatin1Char(' '));
  }

  // The name of the first of the keys that is set, for messages about its value.
  const auto setKey = [&](std::initializer_list<const char*> keys) {
    // Must search in the same order as customValueForKeys, or the message would name a different
    // key from the one whose value was refused.
    for (const char* key : keys)
      for (const VQCustomParameterList* o : {inst, static_cast<const VQCustomParameterList*>(font_)})
        if (o && o->customParameterForKey(QString::fromLatin1(key))) return QString::fromLatin1(key);
    return QString();
  };
  const auto refused = [&](const QString& key, const QVariant& item, const QString& why) {
    return platform::setError(
        error, platform::kMorvaneErrorDomain, 126,
        tr("The custom parameter \u201c%1\u201d holds the value \u201c%2\u201d, which %3.").arg(key, item.toString(), why),
        tr("Please correct or remove the value in Font Info."));
  };

  // Unicode ranges: bits beyond the four words of the OS/2 table cannot be set and are left out.
  if (const QVariant v = customValueForKeys({"unicodeRanges", "openTypeOS2UnicodeRanges"}, {inst, font_});
      v.isValid() && !v.toList().isEmpty()) {
    QStringList bits;
    for (const QVariant& e : v.toList()) {
      const std::optional<long> b = strictInteger(e);
      if (!b)
        return refused(setKey({"unicodeRanges", "openTypeOS2UnicodeRanges"}), e, tr("is not a Unicode range bit number"));
      // A number out of range is dropped quietly, while an entry that is no number fails the
      // header: 0, 1 and 200 give "UnicodeRange 0 1". If nothing remains, the statement is
      // omitted.
      if (*b >= 0 && *b < 128) bits << QString::number(*b);
    }
    if (!bits.isEmpty()) os2 << QStringLiteral("UnicodeRange ") + bits.join(QLatin1Char(' '));
  }

  // Code pages: the compiler takes only the numbers of the code-page table; the bits without one
  // ("bit N") are set in the compiled font by the post-processing.
  if (const QVariant v = customValueForKeys({"codePageRanges", "openTypeOS2CodePageRanges"}, {inst, font_});
      v.isValid() && !v.toList().isEmpty()) {
    QString text;
    for (const QVariant& e : v.toList()) {
      if (e.typeId() == QMetaType::QString && e.toString().startsWith(QLatin1String("bit "))) continue;
      const std::optional<long> n = strictInteger(e);
      if (!n || VADuvivoVeze::bitForCodePage(e) < 0)
        return refused(setKey({"codePageRanges", "openTypeOS2CodePageRanges"}), e,
                       tr("is not a code page of the OS/2 table"));
      // Each number brings its own leading space, so the text can be joined directly to the
      // keyword below.
      text += QLatin1Char(' ') + QString::number(*n);
    }
    // Three characters are the leading space and a number of two digits. When the list holds only
    // "bit N" entries the text is empty and no statement is written.
    if (text.size() >= 3) os2 << QStringLiteral("CodePageRange") + text;
  }

  if (const QVariant v = customValueForKeys({"vendorID", "openTypeOS2VendorID"}, {inst, font_}); v.isValid()) {
    QString vendor = v.toString();
    if (!vendor.isEmpty()) {
      // The value goes between double quotes of the feature file: only printable ASCII without
      // the quote can stand there.
      for (QChar c : vendor)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('"'))
          return parameterError(error, tr("The vendor ID \u201c%1\u201d contains an illegal character.").arg(vendor));
      // Short IDs are padded to four characters, so "AB" is written as "AB" followed by two
      // spaces. An empty value writes no Vendor statement.
      if (vendor.size() < 4) vendor = vendor.leftJustified(4, QLatin1Char(' '));
      os2 << QStringLiteral("Vendor \"%1\"").arg(vendor);
    }
  }

  // hhea
  const auto hheaValue = [&](std::initializer_list<const char*> keys, long dflt) {
    // These values are looked up on the instance and then the master, not on the font as for OS/2.
    // A value that is set but not a number counts as 0; the default applies only when no value is
    // found.
    const QVariant v = customValueForKeys(keys, {inst, m});
    return v.isValid() ? intValue(v) : dflt;
  };
  const long caretOffset = hheaValue({"hheaCaretOffset", "openTypeHheaCaretOffset"}, 0);
  // The defaults are the win values after all overrides. When D is above 1, the computed winAscent
  // already contains the gap G, and the default line gap below is 0.
  const long hheaAscender = hheaValue({"hheaAscender", "openTypeHheaAscender"}, winAscent);
  long hheaDescender = hheaValue({"hheaDescender", "openTypeHheaDescender"}, writtenWinDescent);
  if (hheaDescender > 0) hheaDescender = -hheaDescender;
  const long hheaLineGap = hheaValue({"hheaLineGap", "openTypeHheaLineGap"}, 0);

  // vhea, only when one of its values is set
  const QVariant vAsc = customValueForKeys({"vheaVertAscender", "openTypeVheaVertTypoAscender"}, {inst, m});
  const QVariant vDesc = customValueForKeys({"vheaVertDescender", "openTypeVheaVertTypoDescender"}, {inst, m});
  const QVariant vGap = customValueForKeys({"vheaVertLineGap", "openTypeVheaVertTypoLineGap"}, {inst, m});

  QByteArray text = "table OS/2 {\n";
  // Output starts here, after the parameter checks above, so a value they refuse leaves no
  // half-written table behind.
  out.write(text);
  for (const QString& l : os2) line(out, l);
  out.write("} OS/2;\n\n");
  out.write("table hhea {\n");
  line(out, QStringLiteral("CaretOffset %1").arg(caretOffset));
  line(out, QStringLiteral("Ascender %1").arg(hheaAscender));
  line(out, QStringLiteral("Descender %1").arg(hheaDescender));
  line(out, QStringLiteral("LineGap %1").arg(hheaLineGap));
  out.write("} hhea;\n\n");
  // One value set is enough for the whole table; the ascender and descender not set are taken from
  // hhea, and a missing line gap is 0.
  if (vAsc.isValid() || vDesc.isValid() || vGap.isValid()) {
    out.write("table vhea {\n");
    line(out, QStringLiteral("VertTypoAscender %1").arg(vAsc.isValid() ? intValue(vAsc) : hheaAscender));
    line(out, QStringLiteral("VertTypoDescender %1").arg(vDesc.isValid() ? intValue(vDesc) : hheaDescender));
    line(out, QStringLiteral("VertTypoLineGap %1").arg(vGap.isValid() ? intValue(vGap) : 0));
    out.write("} vhea;\n\n");
  }
  out.write("table head { \n");
  // Both parts are padded with zeros to three digits: major 1 and minor 5 give 001.005.
  line(out, QStringLiteral("FontRevision %1.%2")
                .arg(long(font_->versionMajor()), 3, 10, QLatin1Char('0'))
                .arg(long(font_->versionMinor()), 3, 10, QLatin1Char('0')));
  out.write("} head;\n\n");

  if (!writeNameTable(out, error)) return false;

  // Taken from the typo values after the overrides, for example 750 + 250 = 1000. Glyphs whose
  // rounded vertical width equals it need no statement of their own.
  const long defaultAdvance = typoAscender + std::labs(writtenTypoDescender);
  QStringList vmtx;
  const QString masterId = m->id();
  for (const auto& g : font_->vezozu()) {
    if (!g->exports() || g->name() == QLatin1String(".notdef")) continue;
    const VQLayer* layer = g->existingLayerForKey(masterId);
    // Only the layer of the font's first master counts; a glyph without one gets no vertical
    // metrics.
    if (!layer) continue;
    const QVariant originValue = layer->unknownEntries().value(QStringLiteral("vertOrigin"));
    const double origin = originValue.isValid() ? originValue.toDouble() : 0;
    if (std::isfinite(origin)) {
      const long o = roundHalfAway(origin);
      // The stored origin is a distance down from the typo ascender: with an ascender of 750, a
      // value of 50 writes VertOriginY 700. Zero, which also stands for a missing entry, and
      // values out of range write nothing.
      if (o != 0 && o >= -9999 && o <= 19999)
        vmtx << QStringLiteral("VertOriginY %1 %2").arg(g->name()).arg(typoAscender - o);
    }
    // VQNoValue marks a layer without a vertical width of its own, so it must be ruled out before
    // rounding.
    if (layer->vertWidth() != VQNoValue && std::isfinite(layer->vertWidth())) {
      const long w = roundHalfAway(layer->vertWidth());
      if (w != defaultAdvance && w >= 1 && w <= 19999)
        vmtx << QStringLiteral("VertAdvanceY %1 %2").arg(g->name()).arg(w);
    }
  }
  // The statements are gathered first so that a font without any gets no empty vmtx block.
  if (!vmtx.isEmpty()) {
    out.write("table vmtx {\n");
    for (const QString& l : vmtx) line(out, l);
    out.write("} vmtx;\n\n");
  }
  return true;
}

}  // namespace morvane::features
