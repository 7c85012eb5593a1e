// The canvas with injected events: typing through the text tool, input-method composition,
// selection rules, and zoom that keeps the point under the pointer.
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/editview/tests/EditViewFixture.h"
#include "platform/UserDefaults.h"

using namespace edittest;

namespace {
// Only the committed text: marked text from an input method shows in displayText() instead.
QString text(StandInWindow& w) { return w.canvas()->textStorage()->text().string(); }
// sendEvent delivers the press before it returns, so a test can check the result on its next line.
void key(QWidget* to, int k, const QString& t = QString(), Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, k, m, t);
  QApplication::sendEvent(to, &e);
}
}  // namespace

TEST(Typing, KeysThroughTheTextTool) {
  StandInWindow w;
  w.openTab(QStringLiteral("Aab"));
  VQGlyphEditView* c = w.canvas();
  c->setSelectedRange({3, 0});
  key(c, Qt::Key_A, "a");
  EXPECT_EQ(text(w), "Aaba");
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{4, 0}));
  // Two steps left take the caret from 4 to 2, so Backspace removes the "a" at 1 and leaves the
  // caret there. Delete then removes the "b" after the caret.
  key(c, Qt::Key_Left);
  key(c, Qt::Key_Left);
  key(c, Qt::Key_Backspace);
  EXPECT_EQ(text(w), "Aba");
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{1, 0}));
  key(c, Qt::Key_Delete);
  EXPECT_EQ(text(w), "Aa");
  // The key delivers "\r", but the text must store "\n". The caret moves behind it, to 2, which is
  // where the Shift selection below starts.
  key(c, Qt::Key_Return, "\r");
  EXPECT_EQ(text(w), "A\na");
  key(c, Qt::Key_Right, QString(), Qt::ShiftModifier);
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{2, 1}));
  // A character without a glyph and a tab are dropped; the caret stays after the empty insertion.
  c->setSelectedRange({1, 0});
  key(c, Qt::Key_Z, "Z");
  key(c, Qt::Key_Tab, "\t");
  EXPECT_EQ(text(w), "A\na");
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{1, 0}));
  // The layout follows: one more layer, the caret's layer active.
  key(c, Qt::Key_B, "b");
  // The text is now "Ab\na": the line break has a layer of its own, so four characters give four
  // layers.
  EXPECT_EQ(c->cachedLayerCount(), 4u);
}

TEST(Typing, OnlyTheTextToolTypes) {
  StandInWindow w;
  w.openTab(QStringLiteral("Aab"));
  w.drawTool->setClassName(QStringLiteral("SomeOtherTool"));
  // The call bypasses the key events, so the canvas itself has to refuse the insertion while
  // another tool is set.
  w.canvas()->insertText(QStringLiteral("b"));
  EXPECT_EQ(text(w), "Aab");
}

TEST(Typing, ReplacementRanges) {
  struct Case {
    VQRange selection;
    VQRange replace;
    QString insert;
    VQRange expectSelection;
  };
  // The text is twelve characters long. Putting one character in place of three moves a later
  // caret from 10 to 8 and shortens a selection around the range from 6 to 4. In the last two
  // cases the caret leaves 0 for the end of the insertion: 12 + 1 = 13 and 10 + 1 = 11.
  const Case cases[] = {
      {{10, 0}, {2, 3}, "b", {8, 0}},
      {{1, 6}, {2, 3}, "b", {1, 4}},
      {{3, 0}, {2, 3}, "b", {3, 0}},
      {{0, 0}, {13, 50}, "b", {13, 0}},  // starts past the end: inserted at the end
      {{0, 0}, {10, 50}, "b", {11, 0}},  // runs past the end: cut at the end
  };
  // Each case gets a new window, because an edit changes the text length that the next case counts
  // on.
  for (const Case& c : cases) {
    StandInWindow w;
    w.openTab(QStringLiteral("AAAAAAAAAAAA"));
    w.canvas()->setSelectedRange(c.selection);
    w.canvas()->insertText(c.insert, c.replace);
    EXPECT_EQ(w.canvas()->selectedCharacterRange(), c.expectSelection) << c.replace.location << "," << c.replace.length << " -> "
                                                               << w.canvas()->selectedCharacterRange().location;
  }
}

TEST(Typing, ReplaceCharactersMovesTheCaret) {
  StandInWindow w;
  w.openTab(QStringLiteral("AAAAAA"));
  w.canvas()->setSelectedRange({5, 0});
  w.canvas()->replaceCharactersInRange({2, 1}, QStringLiteral("ab"));
  // The caret behind the replaced range goes to the end of the inserted text, 2 + 2 = 4. It does
  // not shift along with the characters after it, which would give 6.
  EXPECT_EQ(w.canvas()->selectedCharacterRange(), (VQRange{4, 0}));
  w.canvas()->setSelectedRange({2, 0});
  w.canvas()->replaceCharactersInRange({2, 1}, QStringLiteral("ab"));
  // A caret right at the start of the replaced range stays where it is.
  EXPECT_EQ(w.canvas()->selectedCharacterRange(), (VQRange{2, 0}));
}

TEST(InputMethod, CompositionAndCommit) {
  StandInWindow w;
  w.openTab(QStringLiteral("AA"));
  VQGlyphEditView* c = w.canvas();
  c->setSelectedRange({1, 0});
  {
    // The composing text goes in at the caret, so its two characters are marked as {1, 2}.
    QInputMethodEvent e(QStringLiteral("ab"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QApplication::sendEvent(c, &e);
  }
  EXPECT_TRUE(c->hasMarkedText());
  EXPECT_EQ(c->markedRange(), (VQRange{1, 2}));
  // While composing, the display text and its layers include the marked characters, and a
  // background colour sets them off. The stored text must stay "AA" until the commit.
  EXPECT_EQ(c->displayText().string(), "AabA");
  EXPECT_TRUE(c->displayText().attribute(kNSBackgroundColor, 1).value<QColor>().isValid());
  EXPECT_EQ(c->cachedLayerCount(), 4u);
  EXPECT_EQ(text(w), "AA");
  {
    QInputMethodEvent e;
    // The commit takes the place of the whole marked "ab" and does not add to it, giving "AbA"
    // with the caret after the "b".
    e.setCommitString(QStringLiteral("b"));
    QApplication::sendEvent(c, &e);
  }
  EXPECT_FALSE(c->hasMarkedText());
  EXPECT_EQ(text(w), "AbA");
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{2, 0}));
  // A replacement range past the end is clamped.
  {
    QInputMethodEvent e;
    // Qt counts the replacement start from the cursor, so 40 lies far behind the three characters.
    // The commit lands at the end and removes nothing.
    e.setCommitString(QStringLiteral("a"), 40, 7);
    QApplication::sendEvent(c, &e);
  }
  EXPECT_EQ(text(w), "AbAa");
  // setSelectedRange drops marked text.
  {
    QInputMethodEvent e(QStringLiteral("b"), {});
    QApplication::sendEvent(c, &e);
  }
  EXPECT_TRUE(c->hasMarkedText());
  c->setSelectedRange({0, 0});
  EXPECT_FALSE(c->hasMarkedText());
}

TEST(Selection, ClippingAndAnchor) {
  StandInWindow w;
  w.openTab(QStringLiteral("Aab"));
  VQGlyphEditView* c = w.canvas();
  // A start past the end becomes a caret at 3. A start inside the text is kept and only the length
  // is cut, so {1, 9} becomes {1, 2}.
  c->setSelectedRange({9, 2});
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{3, 0}));
  c->setSelectedRange({1, 9});
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{1, 2}));
  EXPECT_EQ(c->selectedLayerRange(), (VQRange{1, 2}));
  EXPECT_EQ(c->selectionAnchorLayerIndex(), 1u);
  c->setSelectedLayerRange({2, 0});
  EXPECT_EQ(c->selectionAnchorLayerIndex(), 2u);
  // The new range reaches back from the caret at 2, so the anchor stays at 2, now the end of the
  // range and not its start.
  c->setSelectedLayerRange({0, 2});
  EXPECT_EQ(c->selectionAnchorLayerIndex(), 2u);
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{0, 2}));
  // Positions past the end.
  EXPECT_EQ(c->cachedGlyphAtIndex(3), nullptr);
  // The layout keeps one more position than it has layers, so index 3 still has a place, the one
  // after the last layer, though no glyph. Index 4 has neither and gets the not-found value.
  EXPECT_EQ(c->cachedPositionAtIndex(3), c->layoutManager()->cachedVezozuPosition()[3]);
  EXPECT_EQ(c->cachedPositionAtIndex(4), QPointF(VQNotFoundDouble, 0));
  // A caret on a line break has no active layer; a selection has none either.
  c->setDisplayString(QStringLiteral("A\nb"));
  c->setSelectedRange({1, 0});
  EXPECT_EQ(c->activeLayer(), nullptr);
  c->setSelectedRange({0, 0});
  EXPECT_NE(c->activeLayer(), nullptr);
  c->setSelectedRange({0, 2});
  EXPECT_EQ(c->activeLayer(), nullptr);
}

TEST(Selection, ShowBackgroundMakesTheBackgroundActive) {
  StandInWindow w;
  w.openTab(QStringLiteral("Ab"));
  VQGlyphEditView* c = w.canvas();
  // The attribute is set on the text directly, which tells nobody. The will and did calls around
  // it are what make the canvas lay out again with the background layer.
  c->textStorage()->willChangeText();
  c->textStorage()->text().addAttribute(kVQShowBackgroundAttrib, true, 0, 1);
  c->textStorage()->didChangeText();
  c->setSelectedRange({0, 0});
  ASSERT_TRUE(c->activeLayer());
  EXPECT_TRUE(c->activeLayer()->isBackground());
}

TEST(Selection, WritingDirectionCheck) {
  StandInWindow w;
  w.openTab(QStringLiteral("A"));
  VQGlyphEditView* c = w.canvas();
  EXPECT_EQ(c->checkVerticalWritingDirction(1), 1);
  EXPECT_EQ(c->checkVerticalWritingDirction(3), 3);
  c->setDisplayString(QStringLiteral("A\u4E00"));
  // The text decides the answer: 3 is kept for "A" alone but turns into 2 once a Han character is
  // present. 0 is kept even then.
  EXPECT_EQ(c->checkVerticalWritingDirction(3), 2);
  EXPECT_EQ(c->checkVerticalWritingDirction(0), 0);
}

TEST(Selection, ActiveLocationIsInGlyphUnits) {
  StandInWindow w;
  w.openTab(QStringLiteral("AA"));
  VQGlyphEditView* c = w.canvas();
  w.tab->frameView()->zoomViewToAbsoluteScale(2);
  c->setSelectedRange({1, 0});
  c->repaint();
  const QPointF at = c->widgetPointFromCanvas(c->activePosition());
  // The press lies 100 widget pixels to the right of the active layer's position. At scale 2 that
  // is 100 / 2 = 50 glyph units, with no vertical offset.
  QMouseEvent e(QEvent::MouseButtonPress, at + QPointF(100, 0), c->mapToGlobal(at + QPointF(100, 0)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  platform::Event pe = platform::Event::fromQt(&e);
  pe.setQtEvent(&e, c);
  const QPointF g = c->getActiveLocation(pe);
  EXPECT_NEAR(g.x(), 50, 1e-9);
  EXPECT_NEAR(g.y(), 0, 1e-9);
}

TEST(Zoom, StepsAndLimits) {
  StandInWindow w;
  w.openTab(QStringLiteral("A"));
  VQFrameView* f = w.tab->frameView();
  struct Case {
    double from;
    bool in;
    double to;
  };
  // Steps lead to set scales and do not multiply the current one: 1.0005 goes to 1.5 just as 1
  // does. Stepping in stops at 40, although an absolute zoom may go up to 3000; stepping out stops
  // at 0.008.
  for (const Case& c : {Case{1, true, 1.5}, Case{1.0005, true, 1.5}, Case{40, true, 40}, Case{1, false, 0.66},
                        Case{0.01, false, 0.008}, Case{0.008, false, 0.008}}) {
    f->setScale(c.from);
    c.in ? f->zoomIn() : f->zoomOut();
    EXPECT_DOUBLE_EQ(f->scale(), c.to) << c.from << (c.in ? " in" : " out");
  }
  f->zoomViewToAbsoluteScale(5000);
  EXPECT_DOUBLE_EQ(f->scale(), 3000);
  f->zoomViewToAbsoluteScale(0.01);
  EXPECT_DOUBLE_EQ(platform::UserDefaults::standard().doubleForKey("scale"), 0.01);
  // Zero is raised to the smallest scale for the view, but it must not be saved: the stored
  // default is still the 0.01 from the call before.
  f->zoomViewToAbsoluteScale(0);
  EXPECT_DOUBLE_EQ(f->scale(), 0.008);
  EXPECT_DOUBLE_EQ(platform::UserDefaults::standard().doubleForKey("scale"), 0.01);
}

TEST(Zoom, WheelAndPinchKeepThePointUnderThePointer) {
  StandInWindow w;
  w.openTab(QStringLiteral("AAAA"));
  VQFrameView* f = w.tab->frameView();
  f->zoomViewToAbsoluteScale(1);
  QApplication::processEvents();
  const QPointF pointer(300, 200);  // in the frame view's clip view
  QWidget* clip = w.tab->scrollView()->viewport();
  // Gives the font units under the fixed pointer. Dividing by the scale makes readings taken at
  // different zooms comparable.
  auto fontUnitsUnderPointer = [&] {
    const QPointF inFrame = f->mapFrom(clip, pointer.toPoint());
    return f->convertFromWidget(inFrame) / f->scale();
  };
  const QPointF before = fontUnitsUnderPointer();
  for (int step = 0; step < 3; ++step) {
    // Mapped anew for each step, because the last zoom has moved and resized the frame view under
    // the resting pointer.
    const QPointF local = f->mapFrom(clip, pointer.toPoint());
    QWheelEvent e(local, f->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f, &e);
  }
  EXPECT_GT(f->scale(), 1.3);
  // The point stays nearly in place: within three pixels a step.
  const QPointF after = fontUnitsUnderPointer();
  // Three steps of three pixels allow nine pixels of drift; dividing by the scale turns them into
  // font units.
  EXPECT_NEAR(after.x(), before.x(), 9.0 / f->scale());
  EXPECT_NEAR(after.y(), before.y(), 9.0 / f->scale());
  // A tiny wheel step does nothing; with Shift it counts five times.
  const double s = f->scale();
  platform::Event tiny = platform::Event::keyEvent(platform::Event::Type::ScrollWheel, platform::OptionKeyMask, {}, {}, false, 0);
  f->zoomWithScrollWheelDelta_keepPointInPosition(0.005, f->centredPointInDocView());
  EXPECT_DOUBLE_EQ(f->scale(), s);
  // Pinch out zooms in about the pointer.
  const QPointF local = f->mapFrom(clip, pointer.toPoint());
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, local, local,
                            f->mapToGlobal(local), 0.2, QPointF(), 0);
  // Measured afresh, so that drift from the wheel steps does not count against the pinch. As a
  // single event it may move the point by three pixels only.
  const QPointF b2 = fontUnitsUnderPointer();
  QApplication::sendEvent(f, &pinch);
  EXPECT_GT(f->scale(), s);
  const QPointF a2 = fontUnitsUnderPointer();
  EXPECT_NEAR(a2.x(), b2.x(), 3.0 / f->scale());
  EXPECT_NEAR(a2.y(), b2.y(), 3.0 / f->scale());
  (void)tiny;
}

TEST(Zoom, FrameComputation) {
  StandInWindow w;
  w.openTab(QStringLiteral("A"));
  VQFrameView* f = w.tab->frameView();
  f->setScale(1);
  // A negative width means content that runs left from the origin, so the glyph frame starts at
  // -1000. With a positive width it starts at 0.
  f->setContentSize(QSizeF(-1000, 500));
  EXPECT_DOUBLE_EQ(f->glyphFrame().x(), -1000);
  const QPointF rtl = f->boundsOrigin();
  f->setContentSize(QSizeF(1000, 500));
  EXPECT_DOUBLE_EQ(f->glyphFrame().x(), 0);
  // The sign of the width also reaches the vertical origin, which lies 0.5 higher in value for the
  // negative width.
  EXPECT_DOUBLE_EQ(rtl.y() - f->boundsOrigin().y(), 0.5);
  const QRectF frame = f->frameRect();
  // The width grows by just 0.005, which must be too little to give the view a new frame.
  f->setContentSize(QSizeF(1000.005, 500));
  EXPECT_EQ(f->frameRect(), frame);
  // Without an active layer, fitting beeps and changes nothing.
  w.canvas()->setSelectedRange({0, 1});
  const double s = f->scale();
  w.canvas()->zoomFitInWindow();
  EXPECT_DOUBLE_EQ(f->scale(), s);
  platform::Error err;
  // An empty QVariant holds no scale, so validation has to fail and fill in the error.
  EXPECT_FALSE(w.canvas()->validateScale(QVariant(), &err));
  EXPECT_EQ(err.code(), 125);
}

TEST(Controller, SelectedLayersAndState) {
  StandInWindow w;
  w.openTab(QStringLiteral("Aab"));
  VQGlyphEditView* c = w.canvas();
  c->setSelectedRange({1, 0});
  // A caret counts the layer right after it as selected, here the "a". At the end of the text no
  // layer follows, so the list is empty.
  ASSERT_EQ(w.tab->selectedLayers().size(), 1);
  EXPECT_EQ(w.tab->selectedLayers()[0]->parent()->name(), "a");
  c->setSelectedRange({1, 2});
  EXPECT_EQ(w.tab->selectedLayers().size(), 2);
  c->setSelectedRange({3, 0});
  EXPECT_TRUE(w.tab->selectedLayers().isEmpty());
  EXPECT_EQ(w.tab->title(), "Aab");
  // Saving and restoring: text, selection and scale come back; a bad scale becomes 1.
  c->setSelectedRange({1, 1});
  QVariantMap state;
  w.tab->encodeRestorableState(state);
  StandInWindow w2;
  // The second window takes over the font before its tab opens, so the restored text finds the
  // same glyphs. It starts with "b" so that the restored values differ from what was there.
  w2.font = w.font;
  w2.openTab(QStringLiteral("b"));
  w2.tab->restoreState(state);
  EXPECT_EQ(w2.canvas()->textStorage()->text().string(), "Aab");
  EXPECT_EQ(w2.canvas()->selectedCharacterRange(), (VQRange{1, 1}));
  // 0.001 is below the smallest scale, yet it is replaced by 1 and not raised to 0.008. The
  // not-found location must leave the selection at {1, 1}.
  state.insert("VQEditViewScale", 0.001);
  state.insert("VQEditViewSelectedLayerRangeLocation", qint64(VQNotFound));
  w2.tab->restoreState(state);
  EXPECT_DOUBLE_EQ(w2.tab->scale(), 1.0);
  EXPECT_EQ(w2.canvas()->selectedCharacterRange(), (VQRange{1, 1}));
}

TEST(Controller, ControlOptionDigitsAreTakenOtherKeysGoToTheWindow) {
  StandInWindow w;
  w.openTab(QStringLiteral("A"));
  platform::Event digit = platform::Event::keyEvent(platform::Event::Type::KeyDown,
                                                    platform::ControlKeyMask | platform::OptionKeyMask, "5", "5", false, 23);
  // The tab takes Control-Option-5 itself, so nothing arrives in the window's list of keys. The 9
  // has the same modifiers but is passed on, and shows up there.
  EXPECT_TRUE(w.tab->keyDown(digit));
  EXPECT_TRUE(w.keys.isEmpty());
  platform::Event nine = platform::Event::keyEvent(platform::Event::Type::KeyDown,
                                                   platform::ControlKeyMask | platform::OptionKeyMask, "9", "9", false, 25);
  w.tab->keyDown(nine);
  EXPECT_EQ(w.keys, QStringList{"9"});
}
