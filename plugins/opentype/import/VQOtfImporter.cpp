#include "plugins/opentype/import/VQOtfImporter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/GlyphSet.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/CFF/CFF.h"
#include "fonttools/tables/OS2/OS2.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/head/head.h"
#include "fonttools/tables/hhea/hhea.h"
#include "fonttools/tables/hmtx/hmtx.h"
#include "fonttools/tables/instructions/instructions.h"
#include "fonttools/tables/name/name.h"
#include "fonttools/tables/post/post.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SpareCores.h"
#include "plugins/opentype/import/TXDumpReader.h"
#include "plugins/opentype/import/VQImportCatalogue.h"
#include "plugins/opentype/import/VQPathPen.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

using fonttools::TTFont;

namespace {

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

// A glyph list replaces the font's vezozu in one go, without per-glyph announcements.
void setVezozu(VQFont* font, std::vector<std::unique_ptr<VQGlyph>> vezozu) {
  font->clearVezozuRaw();
  for (auto& g : vezozu) font->appendGlyphRaw(std::move(g));
  font->resetCache();
  font->didChange("vezozu");
}

// The first glyph (in font order) whose components lead back to itself, or null.
const VQGlyph* findComponentLoop(const VQFont* font, const QString& masterId) {
  enum State : uint8_t { Unseen, Open, Done };
  QHash<const VQGlyph*, State> state;
  state.reserve(qsizetype(font->countOfVezozu()));
  for (const auto& start : font->vezozu()) {
    if (state.value(start.get(), Unseen) != Unseen) continue;
    // Iterative walk: deep chains of components must not exhaust the stack.
    std::vector<std::pair<const VQGlyph*, size_t>> stack{{start.get(), 0}};
    state[start.get()] = Open;
    while (!stack.empty()) {
      auto& [glyph, next] = stack.back();
      const VQLayer* layer = glyph->existingLayerForKey(masterId);
      if (!layer || next >= layer->components().size()) {
        state[glyph] = Done;
        stack.pop_back();
        continue;
      }
      const VQGlyph* base = font->glyphForName(layer->components()[next++]->componentName());
      if (!base) continue;
      const State s = state.value(base, Unseen);
      if (s == Open) return base;
      if (s == Unseen) {
        state[base] = Open;
        stack.push_back({base, 0});
      }
    }
  }
  return nullptr;
}

}  // namespace

VQOtfImporter::VQOtfImporter(std::shared_ptr<VQFont> font, const QUrl& url) : VQFontImporter(std::move(font), url) {}

VQOtfImporter::~VQOtfImporter() { setFontMaster(nullptr); }

bool VQOtfImporter::failRead(platform::Error* error, const QString& reason, const platform::Error* underlying) const {
  if (!error) return false;
  platform::Error e = platform::Error::withDescription(
      platform::kMorvaneDomain, 11, QStringLiteral("Problem reading font at: %1.").arg(localPath(fileURL_)), reason);
  e.userInfo().insert(platform::kFilePathErrorKey, localPath(fileURL_));
  if (underlying && !underlying->isNull())
    e.userInfo().insert(platform::kUnderlyingErrorKey, underlying->toString());
  *error = e;
  return false;
}

bool VQOtfImporter::openTableReader(platform::Error* error) {
  if (TTFont_) return true;
  platform::Error e;
  std::unique_ptr<TTFont> reader = TTFont::initWithPath(localPath(fileURL_), &e);
  if (!reader) return failRead(error, e.isNull() ? QStringLiteral("No Name Table.") : e.localizedDescription(), &e);
  if (fontIndex_ != kNotFound) {
    // A face the file does not have is refused rather than silently replaced by the first one.
    if (fontIndex_ < 0 || fontIndex_ >= reader->numFonts())
      return failRead(error, QStringLiteral("The file holds %1 font(s); there is no font number %2.")
                                 .arg(reader->numFonts())
                                 .arg(fontIndex_ + 1));
    if (!reader->setFontIndex(int(fontIndex_), &e)) return failRead(error, e.localizedDescription(), &e);
  }
  TTFont_ = std::move(reader);
  return true;
}

fonttools::TTFont* VQOtfImporter::tableReader(platform::Error* error) {
  return openTableReader(error) ? TTFont_.get() : nullptr;
}

template <class T>
T* VQOtfImporter::table(const char* tag, bool* damaged, platform::Error* error) {
  if (!TTFont_ || !TTFont_->has_key(tag)) return nullptr;
  platform::Error e;
  fonttools::TTable* t = TTFont_->tableForKey(tag, &e);
  if (auto* typed = dynamic_cast<T*>(t)) return typed;
  *damaged = true;
  failRead(error, e.isNull() ? QStringLiteral("The '%1' table cannot be read.").arg(QString::fromLatin1(tag))
                             : e.localizedDescription(),
           &e);
  return nullptr;
}

void VQOtfImporter::prepareInstance() {
  if (instance_) return;
  instance_ = font_->objectInInstancesAtIndex(0);
  if (instance_) return;
  font_->addInstance(std::make_unique<VQInstance>());
  instance_ = font_->objectInInstancesAtIndex(0);
}

QStringList VQOtfImporter::readFontNames(platform::Error*) {
  QStringList names;
  namedFaces_.clear();
  std::unique_ptr<TTFont> reader = TTFont::initWithPath(localPath(fileURL_));
  if (!reader) return names;
  for (int i = 0; i < reader->numFonts(); ++i) {
    if (!reader->setFontIndex(i)) continue;
    auto* name = reader->table<fonttools::table__n_a_m_e>("name");
    const QString psName = name ? name->bestNameForId(6) : QString();
    if (psName.isEmpty()) continue;
    names << psName;
    namedFaces_.push_back(i);
  }
  return names;
}

int64_t VQOtfImporter::faceIndexAtListPosition(int64_t position) const {
  if (position >= 0 && position < int64_t(namedFaces_.size())) return namedFaces_[size_t(position)];
  return position;
}

// ---------------------------------------------------------------------------------------------
// Names and header

void VQOtfImporter::setNames(const fonttools::table__n_a_m_e* names, const QList<int>& nameIDs, NameTarget target,
                             const QString& key, const QString& customKey) {
  std::vector<fonttools::TTNameRecord*> records;
  for (int id : nameIDs) {
    records = names->sortedNameRecordsForId(id);
    if (!records.empty()) break;
  }
  if (records.empty()) return;

  VQCustomParameterList* params = nullptr;
  switch (target) {
    case NameTarget::Font: params = font_.get(); break;
    case NameTarget::Instance: params = instance_; break;
    case NameTarget::Master: params = fontMaster_; break;
  }
  if (!params) return;

  if (!key.isEmpty()) {
    const QString text = records.front()->string();
    if (target == NameTarget::Font) {
      if (key == u"copyright") font_->setCopyright(text);
      else if (key == u"familyName") font_->setFamilyName(text);
      else if (key == u"manufacturer") font_->setManufacturer(text);
      else if (key == u"designer") font_->setDesigner(text);
      else if (key == u"manufacturerURL") font_->setManufacturerURL(text);
      else if (key == u"designerURL") font_->setDesignerURL(text);
    } else if (target == NameTarget::Instance) {
      if (key == u"name") instance_->setName(text);
    } else if (key == u"name") {
      fontMaster_->setName(text);
    }
    records.erase(records.begin());
  }
  if (customKey.isEmpty() || records.size() < 2) return;

  const bool localized = customKey.startsWith(QLatin1String("localized"));
  // Answers whether the record set or added a value.
  auto take = [&](const fonttools::TTNameRecord* record) {
    const QString text = record->string();
    if (!localized) {
      params->setCustomParameter(text, customKey);
      return true;
    }
    const QString language = VQImportCatalogue::winLanguageForLanguageID(record->langID());
    if (language.isEmpty()) {
      platform::log(QStringLiteral("import name table: unknown language (%1 langID:%2)").arg(customKey).arg(record->langID()));
      return false;
    }
    const QString value = language + u';' + text;
    // Both walks may reach the same record: its value is added once.
    for (const auto& p : params->customParameters())
      if (p->name() == customKey && p->customValue().toString() == value) return true;
    params->addCustomParameter(std::make_unique<VQCustomParameter>(customKey, value));
    return true;
  };
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i]->platformID() == 3 && take(records[i])) break;
  for (size_t i = 1; i < records.size(); ++i)
    if (take(records[i])) break;
}

bool VQOtfImporter::readInfoError(platform::Error* error) {
  if (!openTableReader(error)) return false;
  setFontMaster(font_->fontMasterAtIndex(0));
  prepareInstance();
  bool damaged = false;

  auto* name = table<fonttools::table__n_a_m_e>("name", &damaged, error);
  if (damaged) return false;
  if (name) {
    using T = NameTarget;
    setNames(name, {0}, T::Font, "copyright", {});
    setNames(name, {16, 1}, T::Font, "familyName", "localizedFamilyName");
    setNames(name, {17, 2}, T::Instance, "name", "localizedStyleName");
    setNames(name, {17, 2}, T::Master, "name", {});
    setNames(name, {8}, T::Font, "manufacturer", {});
    setNames(name, {9}, T::Font, "designer", "localizedDesigner");
    setNames(name, {10}, T::Font, {}, "description");
    setNames(name, {4}, T::Instance, {}, "postscriptFullName");
    setNames(name, {6}, T::Instance, {}, "postscriptFontName");
    setNames(name, {7}, T::Font, {}, "trademark");
    setNames(name, {14}, T::Font, {}, "licenseURL");
    setNames(name, {19}, T::Font, {}, "sampleText");
    setNames(name, {13}, T::Font, {}, "license");
    setNames(name, {11}, T::Font, "manufacturerURL", {});
    setNames(name, {12}, T::Font, "designerURL", {});

    const QString subfamily = name->bestNameForId(2);
    if (!subfamily.isNull() && subfamily != u"Regular") {
      if (subfamily.contains(u"Italic")) instance_->setValue("isItalic", 1);
      if (subfamily.contains(u"Bold")) instance_->setValue("isBold", 1);
      const QString legacyFamily = name->bestNameForId(1).trimmed();
      QString rest = legacyFamily;
      if (!font_->familyName().isEmpty()) rest.remove(font_->familyName());
      rest = rest.trimmed();
      if (rest.size() >= 3) {
        if (rest == u"Regular" || rest == u"Bold" || rest == u"Italic" || rest == u"Bold Italic")
          instance_->setValue("linkStyle", rest);
        else  // the export takes this as the whole style-linking family name, not only its tail
          instance_->setCustomParameter(legacyFamily, "styleMapFamilyName");
      }
    }
  }

  auto* head = table<fonttools::table__h_e_a_d>("head", &damaged, error);
  if (damaged) return false;
  if (head) {
    const double revision = head->fontRevision() / 65536.0;
    const double major = std::floor(revision);
    font_->setVersionMajor(int(major));
    font_->setVersionMinor(int(std::lround((revision - major) * 1000)));
    const QDateTime created = head->createdDate();
    if (created.isValid())
      font_->setDate(created.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"));
    if (head->unitsPerEm() > 0) font_->setUnitsPerEm(head->unitsPerEm());
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Metrics

bool VQOtfImporter::readMetricsError(platform::Error* error) {
  if (!fontMaster_) setFontMaster(font_->fontMasterAtIndex(0));
  prepareInstance();
  if (!openTableReader(error)) return false;
  VQFontMaster* master = fontMaster_;
  bool damaged = false;
  auto* os2 = table<fonttools::table_O_S_2f_2>("OS/2", &damaged, error);
  if (damaged) return false;
  auto* hhea = table<fonttools::table__h_h_e_a>("hhea", &damaged, error);
  if (damaged) return false;
  auto* post = table<fonttools::table__p_o_s_t>("post", &damaged, error);
  if (damaged) return false;

  if (os2) {
    QStringList words;
    const int weight = os2->usWeightClass();
    master->setWeightValue(weight);
    const QStringList weightNames = VQImportCatalogue::weightClassNamesForValue(weight);
    const QString closest = VQImportCatalogue::closestWeightClass(weight);
    if (!weightNames.isEmpty()) {
      instance_->setValue("weightClass", weightNames.first());
    } else {
      instance_->setValue("weightClass", closest);
      instance_->setCustomParameter(weight, "weightClass");
    }
    if (!closest.isEmpty() && closest != u"Normal" && closest != u"Regular") words << closest;

    const int width = os2->usWidthClass();
    master->setWidthValue(width);
    const QStringList widthNames = VQImportCatalogue::widthClassNamesForValue(width);
    if (!widthNames.isEmpty()) {
      instance_->setValue("widthClass", widthNames.first());
      if (width != 5) words << widthNames.first();
    } else if (width != 5) {
      instance_->setCustomParameter(width, "widthClass");
    }
    if (!words.isEmpty()) master->setName(words.join(u' '));

    const int ascender = os2->sTypoAscender();
    master->setAscender(ascender);
    const int descender = os2->sTypoDescender();
    master->setDescender(descender >= -9999 && descender <= -1 ? double(descender) : ascender * -0.25);
    master->setCustomParameter(int(os2->sTypoAscender()), "typoAscender");
    master->setCustomParameter(int(os2->sTypoDescender()), "typoDescender");
    master->setCustomParameter(int(os2->sTypoLineGap()), "typoLineGap");
    master->setCustomParameter(int(os2->usWinAscent()), "winAscent");
    master->setCustomParameter(int(os2->usWinDescent()), "winDescent");

    if (os2->version() >= 2) {
      master->setXHeight(os2->sxHeight());
      master->setCapHeight(os2->sCapHeight());
    }

    const std::string vendor = os2->vendorID();
    bool printable = vendor.size() == 4;
    for (unsigned char c : vendor) printable = printable && c >= 0x20 && c < 0x7F;
    // Text written into the document must stay text: bytes outside printable ASCII are no ID.
    if (printable && vendor != "UKWN" && vendor != "pyrs")
      font_->setCustomParameter(QString::fromLatin1(vendor.data(), 4), "vendorID");

    if (hhea) {
      master->setCustomParameter(int(hhea->ascent()), "hheaAscender");
      master->setCustomParameter(int(hhea->descent()), "hheaDescender");
      if (hhea->lineGap() != 0) master->setCustomParameter(int(hhea->lineGap()), "hheaLineGap");
    }
    master->setCustomParameter(int(os2->yStrikeoutPosition()), "strikeoutPosition");
    master->setCustomParameter(int(os2->yStrikeoutSize()), "strikeoutSize");
    QVariantList panose;
    for (uint8_t b : os2->panose()) panose << int(b);
    font_->setCustomParameter(panose, "panose");

    QVariantList ranges;
    const uint32_t unicodeRanges[4] = {os2->ulUnicodeRange1(), os2->ulUnicodeRange2(), os2->ulUnicodeRange3(),
                                       os2->ulUnicodeRange4()};
    for (int k = 0; k < 4; ++k)
      for (int n = 0; n < 32; ++n)
        if (unicodeRanges[k] & (1u << n)) ranges << 32 * k + n;
    if (!ranges.isEmpty()) font_->setCustomParameter(ranges, "unicodeRanges");

    QVariantList codePages;
    const uint64_t bits = uint64_t(os2->ulCodePageRange1()) | (uint64_t(os2->ulCodePageRange2()) << 32);
    for (const QVariant& row : VADuvivoVeze::codePageRanges()) {
      const QVariantList r = row.toList();
      if (bits & (uint64_t(1) << r[0].toInt())) codePages << r[1];
    }
    if (!codePages.isEmpty()) font_->setCustomParameter(codePages, "codePageRanges");

    if (os2->fsType() != 8) {
      QVariantList fsType;
      for (int n = 0; n < 16; ++n)
        if (os2->fsType() & (1u << n)) fsType << n;
      // An empty list is a value of its own (installable embedding): keep it.
      font_->setCustomParameter(fsType.isEmpty() ? QVariant(QVariantList()) : QVariant(fsType), "fsType");
    }
    // Style linking as the font declares it, whatever its style is called ("Oblique").
    if (os2->fsSelection() & 1u) instance_->setValue("isItalic", 1);
    if (os2->fsSelection() & (1u << 5)) instance_->setValue("isBold", 1);
    // The selection flags the export sets from settings of their own: typographic metrics for
    // line spacing (bit 7) and names that follow the weight-width-slope model (bit 8).
    if (os2->version() >= 4 && (os2->fsSelection() & (1u << 7))) font_->setCustomParameter(true, "Use Typo Metrics");
    if (os2->version() >= 4 && (os2->fsSelection() & (1u << 8))) font_->setCustomParameter(true, "Has WWS Names");
  } else if (hhea) {
    master->setAscender(hhea->ascent());
    master->setDescender(hhea->descent() <= 0 ? hhea->descent() : -hhea->descent());
  }

  if (post) master->setItalicAngle(std::trunc(-post->italicAngle() / 65536.0));
  if (hhea && hhea->caretSlopeRise() >= 2 && hhea->caretSlopeRun() >= 1) {
    const double degrees = std::atan(double(hhea->caretSlopeRun()) / hhea->caretSlopeRise()) * 180.0 / M_PI;
    master->setItalicAngle(std::round(degrees * 20) / 20);
  }
  return true;
}

void VQOtfImporter::addAlignmentZone(int position, int size) {
  if (!fontMaster_) return;
  QList<QPointF> zones = zonesReplaced_ ? fontMaster_->alignmentZones() : QList<QPointF>();
  // The font's own zones take the place of the new master's defaults.
  zonesReplaced_ = true;
  zones << QPointF(position, size);
  fontMaster_->setAlignmentZones(zones);
}

bool VQOtfImporter::_readBlueZones(const QList<double>& values) {
  if (values.size() < 2) return true;
  for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
    const int a = int(values[i]), b = int(values[i + 1]);
    if (a <= 0) addAlignmentZone(b, -std::abs(a - b));
    else addAlignmentZone(a, b - a);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Outlines

QString VQOtfImporter::txPath() const {
  if (!txPath_.isEmpty()) return txPath_;
  if (auto bundle = platform::Bundle::bundleForClass(QStringLiteral("MorvaneFileFormatOTF"))) {
    const QString resource = bundle->pathForResource(QStringLiteral("tx"));
    if (!resource.isEmpty()) return resource;
  }
  return VQExternalTools::pathForTool(QStringLiteral("tx"));
}

bool VQOtfImporter::readGlyphDataError(platform::Error* error) {
  knownWithoutComponents_ = false;
  connectionsCheckedAsRead_ = false;
  if (!openTableReader(error)) return false;
  bool ok;
  if (TTFont_->has_key("glyf")) {
    font_->setDisablesAutomaticAlignment(true);
    ok = readGlyphDataFontToolsError(error);
  } else {
    ok = readGlyphDataTXError(error);
  }
  if (!ok) return false;

  bool damaged = false;
  auto* vmtx = table<fonttools::table__v_m_t_x>("vmtx", &damaged, error);
  if (damaged) return false;
  if (vmtx) {
    for (const auto& glyph : font_->vezozu()) {
      const int64_t height = vmtx->widthForGlyph(glyph->name().toStdString());
      if (height == fonttools::MetricsTable::kNotFound || glyph->countOfLayers() == 0) continue;
      VQLayer* layer = glyph->layerAtIndex(glyph->countOfLayers() - 1);
      layer->vertWidth_ = double(height);
    }
  }
  return true;
}

bool VQOtfImporter::readGlyphDataFontToolsError(platform::Error* error) {
  if (!openTableReader(error)) return false;
  bool damaged = false;
  if (!fontMaster_) setFontMaster(font_->fontMasterAtIndex(0));

  if (auto* cff = table<fonttools::table_C_F_F_>("CFF ", &damaged, error)) {
    const auto tops = cff->cff().topDictIndex();
    if (!tops.empty()) {
      const fonttools::CFFDict* top = tops.front();
      const QVariantList ros = top->valueForKey(QStringLiteral("ROS")).toList();
      if (ros.size() == 3) {
        ROS_ = ros[0].toString() + u'-' + ros[1].toString() + u'-' + ros[2].toString();
        font_->setCustomParameter(ROS_, "ROS");
      }
      const fonttools::CFFDict* priv = top->privateDict();
      if (!priv && !top->fdArray().empty()) priv = top->fdArray().front()->privateDict();
      if (priv) {
        for (const char* key : {"BlueValues", "OtherBlues"}) {
          const QVariant v = priv->valueForKey(QString::fromLatin1(key));
          if (v.typeId() != QMetaType::QVariantList) continue;
          QList<double> values;
          for (const QVariant& x : v.toList()) values << x.toDouble();
          _readBlueZones(values);
        }
      }
    }
  }
  if (damaged) return false;

  const QString masterId = fontMaster_->id();
  fonttools::GlyphSet& glyphSet = TTFont_->vezozUet();
  const std::vector<std::string>& names = glyphSet.keys();
  std::vector<std::unique_ptr<VQGlyph>> vezozu;
  vezozu.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    platform::Error e;
    fonttools::TTGlyph* source = glyphSet.glyphAt(int(i), &e);
    auto glyph = std::make_unique<VQGlyph>(QString::fromStdString(names[i]));
    glyph->setUndoManager(nullptr);
    auto layer = std::make_unique<VQLayer>();
    layer->setLayerId(masterId);
    layer->setDisableUpdates();
    VQLayer* raw = layer.get();
    glyph->appendLayerRaw(std::move(layer));
    if (!source) return failRead(error, e.localizedDescription(), &e);
    const bool trueType = source->respondsToSelector("assembly");
    if (trueType) {
      // Every stored point becomes a node, in order, so that the glyph's instructions still
      // address the points they were written for.
      VQPathPointPen pen(raw);
      if (!source->drawPoints(pen, &e)) return failRead(error, e.localizedDescription(), &e);
      placeComponents(raw, int(i));
    } else {
      VQPathPen pen(raw);
      if (!source->draw(pen, &e)) return failRead(error, e.localizedDescription(), &e);
    }
    raw->width_ = double(source->width());
    if (trueType) {
      bool complete = true;
      const QString assembly = source->assembly(&complete);
      if (!complete)
        // Its text would be another program that runs; the glyph comes in without one.
        platform::log(QStringLiteral("import: the instructions of glyph %1 are cut short and were left out")
                          .arg(glyph->name()));
      else if (!assembly.isEmpty())
        raw->setUserData(assembly, QStringLiteral("assembly"));
      // TrueType contours run clockwise; the model's run the other way. Reversing keeps each
      // contour's closing node, so point 0 and the numbering of the points stay.
      for (const auto& path : raw->paths()) path->reverse();
    }
    vezozu.push_back(std::move(glyph));
  }

  auto programText = [](const fonttools::ProgramTable* t) {
    const QString text = t->program().assembly();
    return text.isEmpty() ? QStringLiteral("/* empty */") : text;
  };
  if (auto* prep = table<fonttools::table__p_r_e_p>("prep", &damaged, error))
    fontMaster_->setCustomParameter(programText(prep), "Prep Table Assembly");
  if (damaged) return false;
  if (auto* fpgm = table<fonttools::table__f_p_g_m>("fpgm", &damaged, error))
    fontMaster_->setCustomParameter(programText(fpgm), "Fpgm Table Assembly");
  if (damaged) return false;
  if (auto* cvt = table<fonttools::table__c_v_t>("cvt ", &damaged, error)) {
    QVariantList values;
    for (int16_t v : cvt->values()) values << int(v);
    fontMaster_->setCustomParameter(values, "CVT Table");
  }
  if (damaged) return false;

  setVezozu(font_.get(), std::move(vezozu));
  // Components find their base glyph by name; a loop among them would never end when drawn.
  if (const VQGlyph* looped = findComponentLoop(font_.get(), masterId))
    return failRead(error, QStringLiteral("The composite glyph “%1” contains itself through its components.").arg(looped->name()));
  return true;
}

void VQOtfImporter::placeComponents(VQLayer* layer, int glyphID) {
  if (layer->components_.empty()) return;
  // Where renderers put the components: point-matched ones meet the composite's point, offsets
  // flagged as scaled go through the matrix. A glyph whose points cannot be matched keeps the
  // offsets its records give.
  auto* glyf = TTFont_ ? TTFont_->table<fonttools::table__g_l_y_f>("glyf") : nullptr;
  std::vector<fonttools::Transform> placements;
  if (!glyf || !glyf->componentPlacements(glyphID, placements) || placements.size() != layer->components_.size())
    return;
  for (size_t k = 0; k < placements.size(); ++k) {
    const fonttools::Transform& t = placements[k];
    layer->components_[k]->transform_ = VQTransform{t.xx, t.xy, t.yx, t.yy, t.dx, t.dy};
  }
}

bool VQOtfImporter::readComponentsError(platform::Error*) {
  knownWithoutComponents_ = false;
  if (!TTFont_) return true;
  VQFontMaster* master = font_->fontMasterAtIndex(0);
  auto* glyf = TTFont_->table<fonttools::table__g_l_y_f>("glyf");
  if (!master || !glyf) return true;
  const QString masterId = master->id();
  const std::vector<std::string>& names = TTFont_->vezozUet().keys();
  for (size_t i = 0; i < names.size(); ++i) {
    const fonttools::Glyph_g_l_y_f* source = glyf->glyph(int(i));
    if (!source || !source->isComposite()) continue;
    VQGlyph* glyph = font_->glyphForName(QString::fromStdString(names[i]));
    VQLayer* layer = glyph ? glyph->existingLayerForKey(masterId) : nullptr;
    if (!layer) continue;
    layer->setDisableUpdates();
    layer->components_.clear();
    for (const auto& c : source->components) {
      VQGlyph* base = font_->glyphAtIndex(size_t(uint16_t(c.glyphID)));
      const fonttools::Transform t = c.transform();
      auto component = std::make_unique<VQComponent>(base ? base->name() : QString(),
                                                      VQTransform{t.xx, t.xy, t.yx, t.yy, t.dx, t.dy});
      component->setParent(layer);
      layer->components_.push_back(std::move(component));
    }
    placeComponents(layer, int(i));
    layer->paths_.clear();
  }
  return true;
}

namespace {
std::atomic<int> forcedOutlineSlices{0};
}  // namespace

void VQOtfImporter::setOutlineSlices(int slices) { forcedOutlineSlices.store(std::max(0, slices)); }

int VQOtfImporter::outlineSlices(int glyphCount) {
  if (const int forced = forcedOutlineSlices.load()) return forced;
  // The tool spends most of a large font's import reading it in small pieces: runs over
  // separate ranges of glyphs share that out over the cores a machine can spare.
  constexpr int kGlyphsPerSlice = 4096;
  const int cores = QThread::idealThreadCount();
  if (glyphCount < 2 * kGlyphsPerSlice || cores < 2 || !platform::coresToSpare()) return 1;
  return std::min({8, cores, glyphCount / kGlyphsPerSlice});
}

bool VQOtfImporter::readGlyphDataTXError(platform::Error* error) {
  prepareInstance();
  if (!openTableReader(error)) return false;
  QStringList arguments;
  // The tool reads no collection without a face number: a collection is read through the face
  // the table reader shows (the chosen one, else the first), as every other step reads it.
  const std::vector<uint8_t>& file = TTFont_->fileData();
  const bool collection = file.size() >= 4 && std::memcmp(file.data(), "ttcf", 4) == 0;
  if (collection) arguments << QStringLiteral("-i") << QString::number(TTFont_->fontIndex());
  else if (fontIndex_ >= 0 && fontIndex_ < TTFont_->numFonts()) arguments << QStringLiteral("-i") << QString::number(fontIndex_);
  arguments << QStringLiteral("-3");
  // An absolute path: a file name beginning with "-" must not read as an option.
  const QString path = QFileInfo(localPath(fileURL_)).absoluteFilePath();
  if (!fontMaster_) setFontMaster(font_->fontMasterAtIndex(0));
  glyphOrder_.clear();

  const QString tool = txPath();
  if (tool.isEmpty())
    return failRead(error, QStringLiteral("The outline tool “tx” was not found; PostScript outlines cannot be read."));
  TXDumpReader reader(this, fontMaster_, false);
  // A font that comes back without its outlines is no success: say what the tool did.
  QString problem;
  if (!readOutlineDumpInSlices(tool, arguments, path, TTFont_->numGlyphs(), outlineSlices(TTFont_->numGlyphs()), reader,
                               &problem))
    return failRead(error, problem);
  if (font_->countOfVezozu() == 0 && TTFont_->numGlyphs() > 0)
    return failRead(error, QStringLiteral("The outline tool “tx” gave no outlines."));
  // The reader's vezozu replaced the font's.
  knownWithoutComponents_ = !reader.madeComponents();
  connectionsCheckedAsRead_ = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// After the outlines

