// Font Info's changes to masters, instances and parameter lists: one step each in the font's
// history, undone and redone in turn, announced by key, and skipped once their object is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "core/model/VQCustomParameterCatalogue.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

namespace {

// A new VQFont already has one master, so the added master sits at index 1 and the instance at
// index 0; taking the added master away leaves a count of 1.
std::unique_ptr<VQFont> twoMasterFont() {
  auto f = std::make_unique<VQFont>();
  f->addFontMaster(std::make_unique<VQFontMaster>());
  f->addInstance(std::make_unique<VQInstance>());
  return f;
}

}  // namespace

TEST(FontInfoEdits, MasterInstanceAndFontChangesUndoAndRedoInTurn) {
  auto f = twoMasterFont();
  VQFontMaster* m = f->fontMasterAtIndex(1);
  VQInstance* inst = f->objectInInstancesAtIndex(0);
  VQUndoManager* um = f->undoManager();
  QStringList heard;
  m->addObserver([&](VQModelObject*, const QString& key) { heard << key; });

  // Pairs one edit with a reader of the value it touches. The readers answer strings, so numbers,
  // names and list sizes are all compared in the same way.
  struct Step {
    std::function<void()> apply;
    std::function<QString()> read;
  };
  // The order matters: the second step gives the master the parameter that the third reaches at
  // index 0 and renames, and the fourth removes it. The last step wraps two setters in one change,
  // so a single undo must take back both.
  const std::vector<Step> steps = {
      {[&] { VQFontInfoEdits::setValue(m, "ascender", 812); }, [&] { return QString::number(m->ascender()); }},
      {[&] { VQFontInfoEdits::setCustomParameter(m, "typoAscender", 900); }, [&] { return m->customValueForKey("typoAscender").toString(); }},
      {[&] { VQFontInfoEdits::setCustomParameterAt(m, 0, "typoLineGap", QVariant()); },
       [&] { return m->customParameters().empty() ? QString() : m->customParameters()[0]->name(); }},
      {[&] { VQFontInfoEdits::removeCustomParameterAt(m, 0); }, [&] { return QString::number(m->customParameters().size()); }},
      {[&] { VQFontInfoEdits::setValue(inst, "weightClass", "Bold"); }, [&] { return inst->weightClass(); }},
      {[&] { VQFontInfoEdits::change(f.get(), [&] { f->setFamilyName("Changed"); f->setCustomParameter(1, "Use Typo Metrics"); }); },
       [&] { return f->familyName() + "/" + f->customValueForKey("Use Typo Metrics").toString(); }},
  };
  std::vector<QString> states, after;
  for (const Step& s : steps) {
    QString before = s.read();
    s.apply();
    states.push_back(before);
    after.push_back(s.read());
    // A step that left its value alone would let the undo and redo comparisons below pass without
    // proving anything.
    EXPECT_NE(s.read(), before);
  }
  // Only the master is observed, and contains allows further keys and repeats.
  EXPECT_TRUE(heard.contains("dict"));
  EXPECT_TRUE(heard.contains("customParameters"));
  // The condition compares before it decrements, so the unsigned index runs from 5 down to 0 for
  // the six steps. Undoing step i must bring back what was read just before it was applied.
  for (size_t i = steps.size(); i-- > 0;) {
    ASSERT_TRUE(um->canUndo());
    um->undo();
    EXPECT_EQ(steps[i].read(), states[i]) << i;
  }
  // Six undos empty the history, so each step left one entry and the setup in twoMasterFont left
  // none.
  EXPECT_FALSE(um->canUndo());
  for (size_t i = 0; i < steps.size(); ++i) {
    um->redo();
    EXPECT_EQ(steps[i].read(), after[i]) << i;
  }
}

TEST(FontInfoEdits, AStepOfARemovedMasterIsSkipped) {
  auto f = twoMasterFont();
  // The entry goes into the font's history, so it is still there once the master is gone.
  VQFontInfoEdits::setValue(f->fontMasterAtIndex(1), "ascender", 700);
  f->removeFontMasterAtIndex(1);  // gone without a record of its own
  f->undoManager()->undo();       // must not touch freed memory
  EXPECT_EQ(f->countOfFontMasters(), 1u);
}

TEST(FontInfoEdits, AChangeThatChangesNothingRecordsNothing) {
  auto f = twoMasterFont();
  VQFontMaster* m = f->fontMasterAtIndex(0);
  // Writing the present value back must leave no entry, or the next undo would appear to do
  // nothing.
  VQFontInfoEdits::setValue(m, "ascender", m->ascender());
  EXPECT_FALSE(f->undoManager()->canUndo());
}

// Every parameter name the program reads is in the catalogue, so Font Info offers it and shows it
// as known at some level.
TEST(CustomParameterCatalogue, ListsEveryParameterTheProgramReads) {
  // The source tree is found through this environment variable; without it the test fails instead
  // of passing with nothing scanned.
  const QString root = qEnvironmentVariable("MORVANE_SOURCE_DIR");
  ASSERT_FALSE(root.isEmpty());
  // Captures the quoted first argument, with or without QStringLiteral around it:
  // customValueForKey("typoAscender") gives typoAscender. A name passed in a variable is not
  // matched.
  static const QRegularExpression read(
      QStringLiteral("(?:customValueForKey|customParameterForKey|customBoolValueForKey)\\((?:QStringLiteral\\()?\"([^\"]+)\""));
  QStringList missing;
  for (const char* dir : {"core", "plugins", "app"}) {
    QDirIterator it(root + "/" + dir, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains("/tests/") || path.contains("/fuzz/")) continue;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      for (auto m = read.globalMatch(text); m.hasNext();) {
        const QString name = m.next().captured(1);
        // A name passes when the catalogue lists it at some level; postscriptIsFixedPitch is let
        // through by name.
        if (!VQCustomParameterCatalogue::levelsOfParameter(name) && name != "postscriptIsFixedPitch" && !missing.contains(name))
          missing << name + " (" + QDir(root).relativeFilePath(path) + ")";
      }
    }
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
  // Each level offers names, and the type markers are the four kinds Font Info tells apart.
  EXPECT_FALSE(VQCustomParameterCatalogue::customFontParameters().isEmpty());
  EXPECT_FALSE(VQCustomParameterCatalogue::customMasterParameters().isEmpty());
  EXPECT_FALSE(VQCustomParameterCatalogue::customInstanceParameters().isEmpty());
  // begin and end come from separate calls, so customParameterTypes must hand out the same
  // container each time.
  for (auto it = VQCustomParameterCatalogue::customParameterTypes().begin(); it != VQCustomParameterCatalogue::customParameterTypes().end(); ++it) {
    const QVariant& t = it.value();
    EXPECT_TRUE(VQCustomParameterCatalogue::isBooleanType(t) || VQCustomParameterCatalogue::isListType(t) || t == "Color" || t == "Text")
        << it.key().toStdString();
  }
}
