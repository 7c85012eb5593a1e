// fvar: the axes with their ranges in user space ("Axis Location", else the design values) and
// the exporting instances as named instances.
#include <QCoreApplication>
#include <cmath>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/fvar/fvar.h"
#include "fonttools/tables/name/name.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {
// Works out each axis's range from the masters and the "Virtual Master" parameters and builds the
// fvar table from it. Two ranges run side by side: design values, which masters and instances
// hold, and user-space locations, which the table shows. writeFvar collects both, stores them in
// members and then has coordinateForAxisIndex turn each exporting instance's design values into
// coordinates. That method reads the stored ranges, so the collecting part must run first; the
// STAT writer depends on it in the same way.
QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatVariableFonts", text); }

// Space (0x20) counts as printable, so a short tag padded with spaces to four characters passes.
bool isPrintableTag(const QString& tag) {
  if (tag.size() != 4) return false;
  for (QChar c : tag)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  return true;
}

// A number of a custom parameter, or nothing when the value is not one.
std::optional<double> number(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !v.isValid()) return std::nullopt;
  return d;
}
}  // namespace

bool MorvaneFileFormatVariableFonts::writeFvar(fonttools::TTFont& font, platform::Error* error) {
  axisDefs_ = font_->axes();
  if (axisDefs_.isEmpty())
    return platform::setError(error, platform::kMorvaneDomain, 987, tr("Please define an 'Axes' parameter in Font Info > Font"));
  // The range arrays hold kMaxAxes entries and are indexed by axis below, so the count has to be
  // checked first.
  if (axisDefs_.size() > kMaxAxes)
    return platform::setError(error, platform::kMorvaneDomain, 987, tr("There are only %1 axes supported.").arg(kMaxAxes));
  const int axisCount = int(axisDefs_.size());
  for (const QVariant& a : axisDefs_) {
    const QString tag = a.toMap().value(QStringLiteral("Tag")).toString();
    if (!isPrintableTag(tag))
      return platform::setError(error, platform::kMorvaneDomain, 987,
                                tr("The axis tag \u201C%1\u201D is not four printable characters.").arg(tag));
  }
  std::array<double, kMaxAxes> locMin, locMax, locDefault;
  // Each range starts inverted, minimum above maximum. A range still inverted after the loops
  // marks an axis that got no value.
  locMin.fill(20000);
  locMax.fill(-10000);
  locDefault.fill(-10000);
  origMinValues_.fill(20000);
  origMaxValues_.fill(-10000);

  for (const auto& m : trueTypefont_->fontMasters()) {
    QVariantList locations = m->customValueForKey(QStringLiteral("Axis Location")).toList();
    // Without a list the master's six design values serve as its locations, so user space and
    // design space coincide for it.
    if (m->customValueForKey(QStringLiteral("Axis Location")).typeId() != QMetaType::QVariantList) {
      locations.clear();
      for (int a = 0; a < 6; ++a) locations << QVariantMap{{QStringLiteral("Location"), m->axisValue(a)}};
    }
    for (int j = 0; j < locations.size() && j < axisCount; ++j) {
      const QVariantMap entry = locations[j].toMap();
      if (const auto v = number(entry.value(QStringLiteral("Location")))) {
        locMin[size_t(j)] = std::min(locMin[size_t(j)], *v);
        locMax[size_t(j)] = std::max(locMax[size_t(j)], *v);
        if (m.get() == originMaster_) locDefault[size_t(j)] = *v;
      }
      const double d = j < 6 ? m->axisValue(j) : 0;
      origMinValues_[size_t(j)] = std::min(origMinValues_[size_t(j)], d);
      origMaxValues_[size_t(j)] = std::max(origMaxValues_[size_t(j)], d);
    }
  }
  // A virtual master's locations are in user space; where the masters map design values to
  // locations, its design value comes from that map, else it equals its location.
  const auto masterLocMin = locMin, masterLocMax = locMax;
  // These copies hold the masters' ranges alone. The loop below widens the originals, and a map
  // built on those would shift with each virtual master read.
  const auto masterMin = origMinValues_, masterMax = origMaxValues_;
  // With masters at design values 20 and 180 and locations 100 and 900, location 500 gives 20 +
  // 400 * 160 / 800 = 100. A location beyond the masters is extrapolated: 1000 gives 200. The
  // check on the spans also prevents a division by zero.
  auto designFor = [&](int j, double location) {
    const double lspan = masterLocMax[size_t(j)] - masterLocMin[size_t(j)];
    const double dspan = masterMax[size_t(j)] - masterMin[size_t(j)];
    if (lspan < 0.01 || dspan < 0.01) return location;
    return masterMin[size_t(j)] + (location - masterLocMin[size_t(j)]) * dspan / lspan;
  };
  for (const auto& p : font_->customParameters()) {
    if (p->name() != QLatin1String("Virtual Master") || p->disabled()) continue;
    auto invalid = [&] {
      return platform::setError(error, platform::kMorvaneDomain, 857,
                                tr("There is a invalid \u201C%1\u201D custom parameter").arg(p->name()));
    };
    if (p->customValue().typeId() != QMetaType::QVariantList) return invalid();
    const QVariantList entries = p->customValue().toList();
    for (int j = 0; j < entries.size(); ++j) {
      if (entries[j].typeId() != QMetaType::QVariantMap) return invalid();
      const auto v = number(entries[j].toMap().value(QStringLiteral("Location")));
      // number() lets infinities and NaN through, and either would spoil the minimum and maximum.
      if (!v || !std::isfinite(*v)) return invalid();
      // Entries past the last axis are still checked for validity but do not widen a range.
      if (j >= axisCount) continue;
      locMin[size_t(j)] = std::min(locMin[size_t(j)], *v);
      locMax[size_t(j)] = std::max(locMax[size_t(j)], *v);
      const double d = designFor(j, *v);
      origMinValues_[size_t(j)] = std::min(origMinValues_[size_t(j)], d);
      origMaxValues_[size_t(j)] = std::max(origMaxValues_[size_t(j)], d);
    }
  }
  // An axis no master locates (beyond the sixth, without "Axis Location") takes the design
  // values, 0 beyond the sixth, instead of an empty range.
  for (int j = 0; j < axisCount; ++j) {
    // The design range is settled first, because the location range may copy it just below.
    if (origMinValues_[size_t(j)] > origMaxValues_[size_t(j)]) origMinValues_[size_t(j)] = origMaxValues_[size_t(j)] = 0;
    if (locMin[size_t(j)] > locMax[size_t(j)]) {
      locMin[size_t(j)] = origMinValues_[size_t(j)];
      locMax[size_t(j)] = origMaxValues_[size_t(j)];
    }
  }
  rangesKnown_ = true;
  // Stored before the instances are written: coordinateForAxisIndex reads these members, not the
  // local arrays.
  locMin_ = locMin;
  locMax_ = locMax;

  auto* name = font.table<fonttools::table__n_a_m_e>("name");
  auto nameID = [name](const QString& text) -> uint16_t {
    const int id = name && !text.isEmpty() ? name->addName(text) : -1;
    return id < 0 ? 0 : uint16_t(id);
  };
  auto fvar = std::make_unique<fonttools::table__f_v_a_r>();
  for (int j = 0; j < axisCount; ++j) {
    const QVariantMap def = axisDefs_[j].toMap();
    const QString tag = def.value(QStringLiteral("Tag")).toString();
    double lo = locMin[size_t(j)], hi = locMax[size_t(j)];
    double dflt = locDefault[size_t(j)] > -9999 ? locDefault[size_t(j)] : lo;
    if (const auto d = number(def.value(QStringLiteral("Default")))) dflt = *d;
    // Runs before the clamp, since std::clamp is undefined when lo is above hi.
    for (double v : {lo, dflt, hi})
      if (!fonttools::fitsFixed(v) || lo > hi)
        return platform::setError(error, platform::kMorvaneDomain, 987,
                                  tr("The locations of the axis \u201C%1\u201D are missing or out of range.").arg(tag));
    // fvar asks for min <= default <= max.
    dflt = std::clamp(dflt, lo, hi);
    fonttools::GXAxis axis(tag.toStdString(), lo, dflt, hi);
    axis.axisNameID = nameID(def.value(QStringLiteral("Name")).toString());
    if (def.value(QStringLiteral("Hidden")).toBool()) axis.flags |= 1;
    fvar->axes().push_back(axis);
  }
  for (const auto& inst : font_->instances()) {
    if (!inst->exports()) continue;
    fonttools::GXNamedInstance named;
    for (int j = 0; j < axisCount; ++j) {
      const double v = coordinateForAxisIndex(*inst, j);
      if (!fonttools::fitsFixed(v))
        return platform::setError(error, platform::kMorvaneDomain, 987,
                                  tr("The instance \u201C%1\u201D lies outside the axes.").arg(inst->name()));
      named.coordinates[axisDefs_[j].toMap().value(QStringLiteral("Tag")).toString().toStdString()] = v;
    }
    if (!inst->name().isEmpty()) named.subfamilyNameID = nameID(inst->name());
    fvar->instances().push_back(named);
  }
  font.setTable(std::move(fvar), "fvar");
  return true;
}

// Maps linearly from the design range to the location range. With design values 20 to 180 and
// locations 100 to 900, an instance at 60 gets 100 + 40 * 800 / 160 = 300. Values outside the
// range are extrapolated, not clamped.
double MorvaneFileFormatVariableFonts::coordinateForAxisIndex(const VQInstance& instance, int j) const {
  if (j < 0 || j >= kMaxAxes) return 0;
  const double range = origMaxValues_[size_t(j)] - origMinValues_[size_t(j)];
  // A flat design range would mean dividing by zero; the instance then sits at the top of the
  // location range.
  if (std::abs(range) < 0.01) return locMax_[size_t(j)];
  const double d = j < 6 ? instance.interpolationValue(j) : 0;
  return locMin_[size_t(j)] + (d - origMinValues_[size_t(j)]) * (locMax_[size_t(j)] - locMin_[size_t(j)]) / range;
}
