// Deleting vezozu from a font: the questions asked (answered by the alert test responder), what is
// removed, decomposed and cleared for each answer, and the removal as one undoable step.
#include "app/document/VQDocument.h"
#include "app/fontview/VQDeletingVezozu.h"
#include "core/model/VQModel.h"
#include "platform/Alert.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

std::unique_ptr<VQPath> square(double x, double y, double size) {
  auto p = std::make_unique<VQPath>();
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), LINE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x + size, y), LINE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x + size, y + size), LINE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y + size), LINE));
  p->setClosed(true);
  return p;
}

// a (an outline), aacute (a as a component in its master layer and in a second layer), b (left
// key "=a"), c (a layer whose right key is "=a+20", no components), d (left key "=|d.alt", a name
// that is not deleted), e; a's own keys point at e.
struct Fixture {
  std::shared_ptr<VQFont> font = std::make_shared<VQFont>(false);
  VQFont& f = *font;

  Fixture() {
    auto master = std::make_unique<VQFontMaster>();
    master->setId("m1");
    f.addFontMaster(std::move(master));
    for (const char* name : {"a", "aacute", "b", "c", "d", "e"}) {
      auto g = std::make_unique<VQGlyph>(QString::fromLatin1(name));
      auto l = std::make_unique<VQLayer>();
      l->setAssociatedMasterId("m1");
      l->setWidth(500);
      g->setLayer(std::move(l), "m1");
      f.addGlyph(std::move(g));
    }
    f.glyphForName("a")->layerForKey("m1")->addPath(square(50, 0, 400));
    f.glyphForName("a")->setLeftMetricsKey("=e");
    f.glyphForName("aacute")->layerForKey("m1")->addComponent(std::make_unique<VQComponent>("a"));
    auto extra = std::make_unique<VQLayer>();
    extra->setAssociatedMasterId("m1");
    extra->setName("Sketch");
    extra->addComponent(std::make_unique<VQComponent>("a", VQTransform{1, 0, 0, 1, 30, 0}));
    f.glyphForName("aacute")->setLayer(std::move(extra), "sketch");
    f.glyphForName("b")->setLeftMetricsKey("=a");
    f.glyphForName("c")->layerForKey("m1")->setRightMetricsKey("=a+20");
    f.glyphForName("d")->setLeftMetricsKey("=|d.alt");
  }
  QList<VQGlyph*> vezozu(std::initializer_list<const char*> names) {
    QList<VQGlyph*> out;
    for (const char* n : names) out << f.glyphForName(QString::fromLatin1(n));
    return out;
  }
  QStringList names() const {
    QStringList out;
    for (const auto& g : f.vezozu()) out << g->name();
    return out;
  }
};

// Answers each alert in turn with the button of the given title and records what it saw.
struct Answers {
  QStringList answers;
  struct Seen {
    QString title, text;
    QStringList buttons;
  };
  QList<Seen> seen;
  platform::Alert::Responder previous;
  explicit Answers(QStringList a) : answers(std::move(a)) {
    previous = platform::Alert::setTestResponder([this](platform::Alert& alert) {
      seen << Seen{alert.messageText(), alert.informativeText(), alert.buttonTitles()};
      const QString answer = answers.isEmpty() ? QStringLiteral("Cancel") : answers.takeFirst();
      const int i = int(alert.buttonTitles().indexOf(answer));
      EXPECT_GE(i, 0) << answer.toStdString() << " is not offered";
      return platform::Alert::FirstButtonReturn + std::max(i, 0);
    });
  }
  ~Answers() { platform::Alert::setTestResponder(previous); }
};

TEST(DeletingVezozu, AnswersDecideWhatIsRemovedDecomposedAndCleared) {
  struct Case {
    std::initializer_list<const char*> doomed;
    QStringList answers;
    // What was asked.
    QString title;
    bool componentNotice, secondQuestion;
    // What happened.
    QStringList remaining;
    bool decomposed;  // aacute holds outlines instead of components
    bool keysCleared;
    int handlerCalls;
  };
  const QStringList all{"a", "aacute", "b", "c", "d", "e"};
  const Case cases[] = {
      // One glyph: the singular title, the plural message; keys cleared after "Remove".
      {{"a"}, {"Remove", "Remove"}, "Remove Glyph", true, true, {"aacute", "b", "c", "d", "e"}, false, true, 1},
      {{"a"}, {"Decompose", "Cancel"}, "Remove Glyph", true, true, {"aacute", "b", "c", "d", "e"}, true, false, 1},
      // Cancelled: nothing goes, the handler does not run, and the keys of vezozu that stay are kept.
      {{"a"}, {"Cancel"}, "Remove Glyph", true, false, all, false, false, 0},
      // Users deleted with it: no notice, no "Decompose".
      {{"a", "aacute"}, {"Remove", "Cancel"}, "Remove Vezozu", false, true, {"b", "c", "d", "e"}, false, false, 1},
      // Nothing points at e but a, which is deleted with it: no second question.
      {{"e", "a", "aacute", "b", "c"}, {"Remove"}, "Remove Vezozu", false, false, {"d"}, false, false, 1},
      {{"d"}, {"Remove"}, "Remove Glyph", false, false, {"a", "aacute", "b", "c", "e"}, false, false, 1},
  };
  for (const Case& c : cases) {
    Fixture fx;
    Answers answers(c.answers);
    int calls = 0;
    int handlerSawRemaining = -1;
    bool keySetInHandler = false;
    platform::Error error;
    const bool ok = VQDeletingVezozu::deleteVezozu(
        fx.font.get(), fx.vezozu(c.doomed),
        [&] {
          ++calls;
          handlerSawRemaining = int(fx.f.vezozu().size());
          keySetInHandler = !fx.f.glyphForName("b") || !fx.f.glyphForName("b")->leftMetricsKey().isEmpty();
        },
        &error);
    SCOPED_TRACE(c.answers.join(",").toStdString() + " on " + std::to_string(c.doomed.size()));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(error.isNull());
    ASSERT_FALSE(answers.seen.isEmpty());
    EXPECT_EQ(answers.seen[0].title, c.title);
    EXPECT_EQ(answers.seen[0].text.contains("used as components (aacute)"), c.componentNotice) << answers.seen[0].text.toStdString();
    EXPECT_EQ(answers.seen[0].buttons.contains("Decompose"), c.componentNotice);
    EXPECT_EQ(answers.seen.size() == 2, c.secondQuestion);
    if (answers.seen.size() == 2) {
      EXPECT_EQ(answers.seen[1].title, c.title);
      EXPECT_EQ(answers.seen[1].buttons, (QStringList{"Remove", "Cancel"}));
      EXPECT_TRUE(answers.seen[1].text.startsWith("Some vezozu have metrics keys"));
    }
    EXPECT_EQ(fx.names(), c.remaining);
    EXPECT_EQ(calls, c.handlerCalls);
    if (calls) {
      EXPECT_EQ(handlerSawRemaining, c.remaining.size());
      EXPECT_TRUE(keySetInHandler) << "keys are cleared after the handler ran";
    }
    if (VQGlyph* aacute = fx.f.glyphForName("aacute")) {
      for (const char* layer : {"m1", "sketch"}) {
        VQLayer* l = aacute->layerForKey(layer);
        EXPECT_EQ(l->components().empty(), c.decomposed) << layer;
        EXPECT_EQ(l->paths().size(), c.decomposed ? 1u : 0u) << layer;
      }
      if (c.decomposed) {
        // Placed by the component's transformation.
        EXPECT_EQ(aacute->layerForKey("sketch")->paths()[0]->nodes()[0]->position(), QPointF(80, 0));
      }
    }
    if (VQGlyph* b = fx.f.glyphForName("b")) EXPECT_EQ(b->leftMetricsKey().isEmpty(), c.keysCleared);
    if (VQGlyph* cg = fx.f.glyphForName("c")) EXPECT_EQ(cg->layerForKey("m1")->rightMetricsKey().isEmpty(), c.keysCleared);
    // A key naming a glyph that stays is never touched.
    if (VQGlyph* d = fx.f.glyphForName("d")) EXPECT_EQ(d->leftMetricsKey(), "=|d.alt");
  }
}

TEST(DeletingVezozu, NameListIsCutAfter1300Characters) {
  // Names of 9 characters joined by ", ": n names take 11n - 2 characters.
  struct Case {
    int extra;  // characters added to the last name
    bool cut;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    VQFont font(true);
    QList<VQGlyph*> doomed;
    // 118 names: 1296 characters; the last name grows by 4 + extra to reach 1300 (+ extra).
    for (int i = 0; i < 118; ++i) {
      QString name = QStringLiteral("glyph%1").arg(i, 4, 10, QChar('0'));
      if (i == 117) name += QString(4 + c.extra, QChar('x'));
      doomed << font.addGlyph(std::make_unique<VQGlyph>(name));
    }
    Answers answers({"Cancel"});
    VQDeletingVezozu::deleteVezozu(&font, doomed, nullptr);
    ASSERT_EQ(answers.seen.size(), 1);
    const QString text = answers.seen[0].text;
    const QString prefix = QStringLiteral("Are you sure you want to remove 118 selected vezozu (");
    ASSERT_TRUE(text.startsWith(prefix)) << text.toStdString();
    const QString list = text.mid(prefix.size(), text.size() - prefix.size() - 2);
    if (c.cut) {
      EXPECT_TRUE(list.endsWith(" [ More Vezozu ]")) << list.toStdString();
      EXPECT_EQ(list.size(), 1300 + QStringLiteral(" [ More Vezozu ]").size());
    } else {
      EXPECT_EQ(list.size(), 1300);
      EXPECT_TRUE(list.endsWith("xxxx"));
    }
    EXPECT_EQ(font.vezozu().size(), 118u);
  }
  // Percent signs in names are shown as they stand.
  VQFont font(true);
  VQGlyph* g = font.addGlyph(std::make_unique<VQGlyph>("per%1cent"));
  Answers answers({"Cancel"});
  VQDeletingVezozu::deleteVezozu(&font, {g}, nullptr);
  EXPECT_EQ(answers.seen[0].text, "Are you sure you want to remove 1 selected vezozu (per%1cent)?");
}

TEST(DeletingVezozu, MetricsKeysNameTheirGlyph) {
  struct Case {
    const char* key;
    const char* name;
  };
  for (const Case& c : {Case{"=a", "a"}, Case{"=a+20", "a"}, Case{"=a-20", "a"}, Case{"=|a.sc", "a.sc"}, Case{"= a-cy", "a-cy"},
                        Case{"=a_b*2", "a_b"}, Case{"=a@400", "a"}, Case{"=40", ""}, Case{"", ""}, Case{"=", ""}, Case{"=.notdef", ""}})
    EXPECT_EQ(VQDeletingVezozu::glyphNameOfMetricsKey(QString::fromLatin1(c.key)), QString::fromLatin1(c.name)) << c.key;
}

QByteArray savedBytes(VQFont& font, const QString& path) {
  EXPECT_TRUE(font.saveToURL(path));
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The removal is one step of the document's history, named by the title; undo puts every glyph
// back at its place, so that the font saves as it did before.
TEST(DeletingVezozu, RemovalIsOneStepOfTheDocumentHistory) {
  QTemporaryDir dir;
  Fixture fx;
  for (int i = 0; i < 40; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i));
    g->setUnicodes({QStringLiteral("%1").arg(0xE000 + i, 4, 16, QChar('0')).toUpper()});
    auto l = std::make_unique<VQLayer>();
    l->setAssociatedMasterId("m1");
    l->addPath(square(i, i, 100));
    g->setLayer(std::move(l), "m1");
    fx.f.addGlyph(std::move(g));
  }
  VQDocument document;
  document.setFont(fx.font);
  VQUndoManager* history = document.undoManager();
  const QByteArray before = savedBytes(fx.f, dir.filePath("before.morvane"));
  ASSERT_FALSE(before.isEmpty());
  // Scattered: the first, some in the middle, the last.
  const QList<VQGlyph*> doomed = fx.vezozu({"a", "d", "e"}) + QList<VQGlyph*>{fx.f.glyphForName("g7"), fx.f.glyphForName("g8"),
                                                                           fx.f.glyphForName("g20"), fx.f.glyphForName("g39")};
  Answers answers({"Remove", "Cancel"});
  VQDeletingVezozu::deleteVezozu(fx.font.get(), doomed, nullptr);
  EXPECT_EQ(fx.f.vezozu().size(), 46u - 7u);
  EXPECT_EQ(fx.f.glyphForName("g20"), nullptr);
  EXPECT_EQ(fx.f.glyphForUnicode("E014"), nullptr);
  ASSERT_TRUE(history->canUndo());
  EXPECT_EQ(history->undoActionName(), "Remove Vezozu");
  history->undo();
  EXPECT_EQ(fx.f.vezozu().size(), 46u);
  EXPECT_EQ(fx.f.glyphForUnicode("E014"), fx.f.glyphForName("g20"));
  EXPECT_EQ(savedBytes(fx.f, dir.filePath("undone.morvane")), before);
  // Redo removes them again, a second undo restores them again.
  ASSERT_TRUE(history->canRedo());
  history->redo();
  EXPECT_EQ(fx.f.vezozu().size(), 39u);
  EXPECT_EQ(fx.f.glyphForName("a"), nullptr);
  history->undo();
  EXPECT_EQ(savedBytes(fx.f, dir.filePath("again.morvane")), before);
  EXPECT_EQ(fx.f.glyphForName("a")->layerForKey("m1")->paths().size(), 1u);
}

}  // namespace
