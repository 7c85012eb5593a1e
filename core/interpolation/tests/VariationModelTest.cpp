// Master weights against fontTools' variation model: equal weights mean a static instance equals
// the variable font built from the same masters.
#include "core/interpolation/VQInterpolation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Each inner vector of masters and queries holds one value per axis, in the order of axes; origin
// is an index into masters.
struct Case {
  const char* name;
  QStringList axes;
  std::vector<std::vector<double>> masters;  // design values per axis
  int origin;
  std::vector<std::vector<double>> queries;
};

// Sends all cases as JSON to a Python script's standard input and reads back an array indexed by
// case, query and master. It needs /usr/bin/python3 and MORVANE_SOURCE_DIR set to the source tree.
QJsonArray referenceWeights(const std::vector<Case>& cases) {
  QJsonArray in;
  for (const Case& c : cases) {
    QJsonObject o;
    o["axes"] = QJsonArray::fromStringList(c.axes);
    QJsonArray ms, qs;
    for (const auto& m : c.masters) {
      QJsonObject l;
      for (int a = 0; a < c.axes.size(); ++a) l[c.axes[a]] = m[a];
      ms << l;
    }
    for (const auto& q : c.queries) {
      QJsonObject l;
      for (int a = 0; a < c.axes.size(); ++a) l[c.axes[a]] = q[a];
      qs << l;
    }
    o["masters"] = ms;
    o["origin"] = c.origin;
    o["queries"] = qs;
    in << o;
  }
  QProcess py;
  py.start("/usr/bin/python3", {qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/core/interpolation/tests/model_reference.py"});
  py.write(QJsonDocument(in).toJson());
  // Closing the channel signals the end of input; a script that reads to the end would otherwise
  // wait until the timeout.
  py.closeWriteChannel();
  // ASSERT macros need a function returning void, so failures here are only recorded. Output that
  // is not a JSON array becomes an empty one, which the caller's size check stops on.
  EXPECT_TRUE(py.waitForFinished(60000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
}

// Masters are added in the order of the case, so a master's index in the font is also its index in
// the reference rows.
std::unique_ptr<VQFont> fontFor(const Case& c) {
  auto font = std::make_unique<VQFont>(false);
  QVariantList axes;
  for (const QString& t : c.axes) axes << QVariantMap{{"Name", t}, {"Tag", t}};
  font->setAxes(axes);
  for (size_t i = 0; i < c.masters.size(); ++i) {
    auto m = std::make_unique<VQFontMaster>();
    for (int a = 0; a < c.axes.size(); ++a) m->setAxisValue(a, c.masters[i][a]);
    m->setName(QString::number(i));
    font->addFontMaster(std::move(m));
  }
  // The parameter is left unset for origin 0, so those cases also check that the first master is
  // the default origin.
  if (c.origin != 0) font->setCustomParameter(font->fontMasterAtIndex(c.origin)->id(), "Variable Font Origin");
  return font;
}

TEST(VariationModel, MasterWeightsMatchFontTools) {
  // Queries fall on masters, between them and beyond the ends (1000 and 40 in the first case), so
  // extrapolation is compared too. In the last case wdth has no range, as both masters sit at 100.
  const std::vector<Case> cases = {
      {"one axis, origin inside", {"wght"}, {{100}, {400}, {900}}, 1, {{100}, {250}, {400}, {650}, {900}, {1000}, {40}}},
      {"one axis, origin at the end", {"wght"}, {{300}, {700}}, 0, {{500}, {800}, {200}}},
      {"one axis, many masters", {"wght"}, {{100}, {200}, {350}, {500}, {900}}, 0, {{150}, {420}, {777}, {950}}},
      {"two axes, corners", {"wght", "wdth"}, {{100, 100}, {900, 100}, {100, 75}, {900, 75}}, 0,
       {{500, 87.5}, {900, 90}, {300, 75}, {950, 70}}},
      {"two axes, non-corner master", {"wght", "wdth"},
       {{100, 100}, {900, 100}, {100, 75}, {900, 75}, {500, 100}, {600, 80}}, 0,
       {{500, 87.5}, {600, 80}, {550, 90}, {200, 76}, {700, 99}}},
      {"two axes, origin in the middle", {"wght", "wdth"},
       {{400, 100}, {100, 100}, {900, 100}, {400, 50}, {400, 150}, {900, 150}}, 0,
       {{250, 120}, {650, 75}, {900, 150}, {800, 140}, {1000, 160}}},
      {"three axes, with non-corner masters", {"wght", "wdth", "opsz"},
       {{400, 100, 12}, {100, 100, 12}, {900, 100, 12}, {400, 75, 12}, {400, 100, 72}, {900, 75, 72},
        {600, 90, 40}, {900, 100, 72}},
       0, {{500, 95, 20}, {600, 90, 40}, {700, 80, 60}, {150, 100, 12}, {900, 75, 72}, {850, 85, 30}}},
      {"axis all masters share", {"wght", "wdth"}, {{100, 100}, {900, 100}}, 0, {{500, 100}, {500, 120}}},
  };
  // One script run serves all cases.
  const QJsonArray expected = referenceWeights(cases);
  ASSERT_EQ(expected.size(), qsizetype(cases.size()));
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].name);
    auto font = fontFor(cases[c]);
    for (size_t q = 0; q < cases[c].queries.size(); ++q) {
      VQInstance instance;
      for (int a = 0; a < cases[c].axes.size(); ++a) instance.setInterpolationValue(a, cases[c].queries[q][a]);
      QString error;
      auto weights = vq::interp::masterWeights(*font, instance, &error);
      ASSERT_FALSE(weights.empty()) << error.toStdString();
      // Starting from 0 lets a master that is absent from the returned weights compare as having
      // none.
      std::vector<double> ours(cases[c].masters.size(), 0.0);
      // Weights are placed by master id, so the order in which they are returned does not matter.
      for (const auto& [m, w] : weights) ours[font->indexOfFontMasterId(m->id())] = w;
      const QJsonArray row = expected[c].toArray()[q].toArray();
      for (size_t m = 0; m < ours.size(); ++m)
        EXPECT_NEAR(ours[m], row[m].toDouble(), 1e-9) << "query " << q << " master " << m;
    }
  }
}

// The arguments are value, minimum, default, maximum and the extrapolation flag. Above the default
// the distance is divided by maximum minus default: (650 - 400) / 500 = 0.5. Below it the lower
// span counts: (100 - 400) / 300 = -1. The value 1400 gives 2, which is cut to 1 unless
// extrapolating.
TEST(VariationModel, NormalizationClampsOnlyWhenNotExtrapolating) {
  using vq::interp::normalizeValue;
  EXPECT_DOUBLE_EQ(normalizeValue(650, 100, 400, 900, false), 0.5);
  EXPECT_DOUBLE_EQ(normalizeValue(100, 100, 400, 900, false), -1.0);
  EXPECT_DOUBLE_EQ(normalizeValue(1400, 100, 400, 900, false), 1.0);
  EXPECT_DOUBLE_EQ(normalizeValue(1400, 100, 400, 900, true), 2.0);
  // An axis without a range gives 0 for a value off the default too, where a division would be by
  // zero.
  EXPECT_DOUBLE_EQ(normalizeValue(500, 400, 400, 400, true), 0.0);
}

TEST(VariationModel, RejectsDuplicateLocationsAndMissingOrigin) {
  QString error;
  // Locations are normalized and leave out axes at 0, so the empty map is the origin. The other
  // two coincide at 1.
  vq::interp::VariationModel dup({{}, {{"wght", 1.0}}, {{"wght", 1.0}}}, {"wght"}, false, &error);
  EXPECT_FALSE(dup.isValid());
  EXPECT_FALSE(error.isEmpty());
  // Neither location is at 0, so the model has no master to start from.
  vq::interp::VariationModel noOrigin({{{"wght", -1.0}}, {{"wght", 1.0}}}, {"wght"}, false, &error);
  EXPECT_FALSE(noOrigin.isValid());
}

}  // namespace
