// Stepping through vezozu from the edit tab: in font order (Home and End, keeping a colour layer)
// and through the font tab's list as it is filtered and sorted (Shift-Home and Shift-End).
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "app/editview/tests/EditViewFixture.h"
#include "app/window/VQTabViewController.h"

using namespace edittest;

namespace {

// The font tab as the edit tab sees it: only its shown vezozu matter.
class ListTab : public QObject, public VQFontViewControllerBase {
 public:
  QList<VQGlyph*> shown;
  QList<VQGlyph*> arrangedVezozu() const override { return shown; }
  int listViewMode() const override { return 0; }
  void setListViewMode(int) override {}
  void encodeRestorableStateWithCoder(platform::KeyedArchiver&) const override {}
  void restoreStateWithCoder(platform::KeyedUnarchiver&) override {}
  QWidget* contentView() const override { return nullptr; }
  quint64 masterIndex() const override { return 0; }
  void setMasterIndex(quint64) override {}
  QList<VQLayer*> allLayers() const override { return {}; }
  QList<VQLayer*> selectedLayers() const override { return {}; }
  VQLayer* activeLayer() const override { return nullptr; }
  VQLayer* shadowLayer() const override { return nullptr; }
  void setShadowLayer(VQLayer*) override {}
  double scale() const override { return 1; }
  void setScale(double) override {}
};

QString text(StandInWindow& w) { return w.canvas()->textStorage()->text().string(); }

void key(QWidget* to, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, k, m, QString());
  QApplication::sendEvent(to, &e);
}

TEST(Stepping, ThroughTheFontTabsListAsShown) {
  StandInWindow w;
  ListTab list;
  w.glyphList = &list;
  w.openTab(QStringLiteral("A"));
  VQFont* f = w.font.get();
  // Sorted otherwise than the font: b, A, a.
  list.shown = {f->glyphForName("b"), f->glyphForName("A"), f->glyphForName("a")};
  VQGlyphEditView* c = w.canvas();
  c->setSelectedRange({0, 0});
  ASSERT_TRUE(c->activeLayer());
  const struct {
    Qt::KeyboardModifiers mods;
    int key;
    const char* expected;
  } steps[] = {
      {Qt::ShiftModifier, Qt::Key_End, "a"},
      {Qt::ShiftModifier, Qt::Key_End, "a"},   // the last: nothing
      {Qt::ShiftModifier, Qt::Key_Home, "A"},
      {Qt::ShiftModifier, Qt::Key_Home, "b"},
      {Qt::ShiftModifier, Qt::Key_Home, "b"},  // the first: a beep, nothing else
      {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Down, "A"},
      {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Up, "b"},
  };
  for (const auto& s : steps) {
    key(c, s.key, s.mods);
    EXPECT_EQ(text(w), QString::fromLatin1(s.expected)) << s.key;
    EXPECT_EQ(c->selectedCharacterRange(), (VQRange{0, 0}));
  }
  // A glyph the list does not show: previous beeps, next does nothing.
  list.shown = {f->glyphForName("a")};
  key(c, Qt::Key_End, Qt::ShiftModifier);
  key(c, Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(text(w), "b");
  // Without a font tab nothing happens.
  w.glyphList = nullptr;
  key(c, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(text(w), "b");
}

TEST(Stepping, InFontOrderKeepsTheColourLayer) {
  StandInWindow w;
  w.font = makeFont();
  VQFont* f = w.font.get();
  const QString master = f->fontMasterAtIndex(0)->id();
  // "A" and "V" follow each other in the font; both have a colour layer "Color 1".
  VQLayer* colorOfV = nullptr;
  for (const char* name : {"A", "V"}) {
    auto l = std::make_unique<VQLayer>();
    l->setLayerId(QStringLiteral("color-%1").arg(QLatin1String(name)));
    l->setAssociatedMasterId(master);
    l->setName(QStringLiteral("Color 1"));
    l->setWidth(500);
    if (QLatin1String(name) == QLatin1String("V")) colorOfV = l.get();
    f->glyphForName(name)->setLayer(std::move(l), QStringLiteral("color-%1").arg(QLatin1String(name)));
  }
  w.openTab(QStringLiteral("A"));
  VQGlyphEditView* c = w.canvas();
  c->setSelectedRange({0, 0});
  c->setSelectedLayerId(QStringLiteral("color-A"));
  c->reflow();
  ASSERT_TRUE(c->activeLayer());
  ASSERT_EQ(c->activeLayer()->ownName(), "Color 1");
  key(c, Qt::Key_End);
  EXPECT_EQ(text(w), "V");
  EXPECT_EQ(c->selectedLayerId(), "color-V");
  c->reflow();
  EXPECT_EQ(c->activeLayer(), colorOfV);
  key(c, Qt::Key_Home);
  EXPECT_EQ(text(w), "A");
}

}  // namespace
