// STAT: one design axis per axis definition, format-1 axis values for the exporting instances
// (named by the designer, or found on the longest line of instances along each axis), the
// elided fallback name, and an "ital" axis for families without one.
#include <QCoreApplication>
#include <algorithm>
#include <cmath>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/STAT/STAT.h"
#include "fonttools/tables/name/name.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {

// Builds the STAT table: axis records first, then axis values that name places on the axes. The
// values come either from instances the designer marked with a style-name parameter, or from a
// search for instances that line up along an axis; one marked instance switches the whole font to
// the first way. Both ways fill the same list of instances with axis tags, from which the values
// are written. The fvar writer must already have collected the axis definitions and ranges,
// because coordinateForAxisIndex reads them.
const QString kStyleNameAsSTAT = QStringLiteral("Style Name as STAT entry");
const QString kElidable = QStringLiteral("Elidable STAT Axis Value Name");

using Vector = std::vector<double>;

// An elidable word goes together with one adjoining space, so "Bold Italic" becomes "Bold" while a
// bare "Italic" is left whole.
QString elided(const QString& name, const QStringList& elidable) {
  QString out = name;
  for (const QString& e : elidable) {
    out.replace(QLatin1Char(' ') + e, QString());
    out.replace(e + QLatin1Char(' '), QString());
  }
  return out;
}

// The leading underscore ties a match to the start of the name, and joining the modifiers keeps
// them apart from the plain weight: "Extra Bold" gives "_ExtraBold", which does not contain
// "_Bold", whereas "_Bold Condensed" does.
QString nameKey(const QString& name, const QStringList& elidable) {
  QString key = QLatin1Char('_') + elided(name, elidable);
  for (const char* word : {"Ultra ", "Super ", "Extra ", "Semi "}) {
    const QString w = QLatin1String(word);
    key.replace(w, w.trimmed());
  }
  return key;
}

// Projects p onto the endless line through a and b; t is not limited to the segment. When a and b
// coincide, t is 0 and the result is the distance to that point. The three vectors must have the
// same length.
double distanceFromLine(const Vector& p, const Vector& a, const Vector& b) {
  double len2 = 0, t = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    len2 += (b[i] - a[i]) * (b[i] - a[i]);
    t += (p[i] - a[i]) * (b[i] - a[i]);
  }
  t = len2 > 0 ? t / len2 : 0;
  double d2 = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double q = a[i] + t * (b[i] - a[i]) - p[i];
    d2 += q * q;
  }
  return std::sqrt(d2);
}

}  // namespace

bool MorvaneFileFormatVariableFonts::writeSTATTable(fonttools::TTFont& font, platform::Error*) {
  auto* name = font.table<fonttools::table__n_a_m_e>("name");
  auto nameID = [name](const QString& text) -> uint16_t {
    const int id = name && !text.isEmpty() ? name->addName(text) : -1;
    return id < 0 ? 0 : uint16_t(id);
  };
  const QStringList tags = axisTags();
  const int axisCount = int(tags.size());
  fonttools::OTSTAT stat;
  // The elided fallback name set below exists from STAT version 1.1 on.
  stat.minorVersion = 1;
  for (int j = 0; j < axisCount; ++j) {
    fonttools::AxisRecord r;
    r.axisTag = tags[j].toStdString();
    r.axisOrdering = uint16_t(j);
    r.axisNameID = nameID(axisDefs_[j].toMap().value(QStringLiteral("Name")).toString());
    stat.designAxisRecords.push_back(r);
  }
  std::vector<const VQInstance*> exporting;
  bool designerMode = false;
  QStringList elidable;
  for (const auto& inst : font_->instances()) {
    // Instances that do not export count here too: they can switch the mode and add elidable
    // names.
    designerMode = designerMode || inst->customParameterForKey(kStyleNameAsSTAT);
    if (inst->customParameterForKey(kElidable)) elidable << inst->name();
    if (inst->exports()) exporting.push_back(inst.get());
  }
  if (elidable.isEmpty()) elidable = QStringList{QStringLiteral("Regular"), QStringLiteral("Italic")};
  stat.elidedFallbackNameID = nameID(elidable.first());

  std::vector<std::pair<const VQInstance*, QStringList>> used;
  if (designerMode) {
    for (const VQInstance* inst : exporting) {
      QStringList axes;
      for (const auto& p : inst->customParameters())
        if (p->name() == kStyleNameAsSTAT && !p->disabled() && p->customValue().toString().size() == 4)
          axes << p->customValue().toString();
      used.emplace_back(inst, axes);
    }
  } else {
    std::vector<const VQInstance*> kept;
    for (const VQInstance* inst : exporting) {
      // An instance is dropped when a shorter name covers it. With Italic elided, "Bold Italic"
      // has the key "_Bold", which contains the key of "Bold", so of these two "Bold" is kept.
      const QString key = nameKey(inst->name(), elidable);
      bool covered = false;
      for (const VQInstance* other : exporting)
        covered = covered || (other != inst && other->name().size() < inst->name().size() &&
                              key.contains(nameKey(other->name(), elidable)));
      if (!covered) kept.push_back(inst);
    }
    // Unit factors make the axes comparable before distances are measured.
    const int n = std::min(axisCount, 6);
    Vector lo(size_t(n), 0), hi(size_t(n), 0), unit(size_t(n), 1);
    for (int k = 0; k < n; ++k) {
      bool first = true;
      for (const VQInstance* inst : kept) {
        const double v = inst->interpolationValue(k);
        lo[size_t(k)] = first ? v : std::min(lo[size_t(k)], v);
        hi[size_t(k)] = first ? v : std::max(hi[size_t(k)], v);
        first = false;
      }
      // Values from 20 to 180 get the factor 1/160 and values from 80 to 100 get 1/20, so both
      // axes span 1. An almost flat axis keeps the factor 1, which avoids dividing by zero.
      if (hi[size_t(k)] - lo[size_t(k)] > 0.1) unit[size_t(k)] = 1.0 / (hi[size_t(k)] - lo[size_t(k)]);
    }
    auto scaled = [&](const VQInstance* inst) {
      Vector v(static_cast<size_t>(n), 0.0);
      for (int k = 0; k < n; ++k) v[size_t(k)] = inst->interpolationValue(k) * unit[size_t(k)];
      return v;
    };
    std::map<const VQInstance*, QStringList> axesOf;
    for (int a = 0; a < axisCount; ++a) {
      std::vector<const VQInstance*> sorted = kept;
      std::stable_sort(sorted.begin(), sorted.end(), [&](const VQInstance* x, const VQInstance* y) {
        return coordinateForAxisIndex(*x, a) < coordinateForAxisIndex(*y, a);
      });
      if (sorted.size() < 2) continue;
      const double low = coordinateForAxisIndex(*sorted.front(), a), high = coordinateForAxisIndex(*sorted.back(), a);
      // Ends less than 6 apart give no line. Otherwise the candidates within 3 of each end form
      // two groups that cannot overlap.
      if (high - low < 6) continue;
      std::vector<const VQInstance*> lowEnd{sorted.front()}, highEnd{sorted.back()};
      for (size_t i = 1; i + 1 < sorted.size() && coordinateForAxisIndex(*sorted[i], a) < low + 3; ++i) lowEnd.push_back(sorted[i]);
      if (sorted.size() >= 4)
        for (size_t i = sorted.size() - 2; i >= 2 && coordinateForAxisIndex(*sorted[i], a) > high - 3; --i) highEnd.push_back(sorted[i]);
      std::vector<const VQInstance*> best;
      for (const VQInstance* s : lowEnd)
        for (const VQInstance* e : highEnd) {
          std::vector<const VQInstance*> line;
          const Vector vs = scaled(s), ve = scaled(e);
          for (const VQInstance* inst : kept)
            if (inst == s || inst == e || distanceFromLine(scaled(inst), vs, ve) < 0.08) line.push_back(inst);
          // Two ends alone prove no line, so at least three instances are needed; among equally
          // long lines the first found stays.
          if (line.size() > 2 && line.size() > best.size()) best = line;
        }
      // An instance where two lines cross collects both tags and later gets one axis value for
      // each.
      for (const VQInstance* inst : best) axesOf[inst] << tags[a];
    }
    for (const VQInstance* inst : kept) used.emplace_back(inst, axesOf[inst]);
  }
  for (const auto& [inst, axes] : used)
    for (const QString& tag : axes) {
      const int index = int(tags.indexOf(tag));
      if (index < 0) continue;
      fonttools::AxisValue v;
      v.format = 1;
      v.axisIndex = uint16_t(index);
      const VQCustomParameter* e = inst->customParameterForKey(kElidable);
      // Flag 2 marks the value's name as elidable, which takes a parameter whose text is this very
      // axis tag.
      v.flags = e && e->customValue().toString() == tag ? 2 : 0;
      v.valueNameID = nameID(elided(inst->name(), elidable));
      v.value = coordinateForAxisIndex(*inst, index);
      stat.axisValues.push_back(v);
    }
  if (!tags.contains(QStringLiteral("ital"))) {
    // The added axis comes after the defined ones, so their indexes stay valid.
    fonttools::AxisRecord ital;
    ital.axisTag = "ital";
    ital.axisOrdering = uint16_t(axisCount);
    ital.axisNameID = nameID(QStringLiteral("Italic"));
    stat.designAxisRecords.push_back(ital);
    bool italic = false;
    for (const auto& inst : font_->instances())
      italic = italic || inst->name().contains(QStringLiteral("Italic")) || inst->isItalic();
    fonttools::AxisValue v;
    v.format = 1;
    v.axisIndex = uint16_t(axisCount);
    v.value = italic ? 1.0 : 0.0;
    // Upright is the elidable state, and name ID 2 is the font's subfamily name.
    v.flags = italic ? 0 : 2;
    v.valueNameID = italic ? nameID(QStringLiteral("Italic")) : 2;
    stat.axisValues.push_back(v);
  }
  auto table = std::make_unique<fonttools::table_S_T_A_T_>();
  table->setTable(std::move(stat));
  font.setTable(std::move(table), "STAT");
  return true;
}
