// The document window as a designer works in it, driven only by mouse, key and wheel events sent to
// the real widgets. Every test runs in a process of its own.
#include "app/tests/use/WindowUseFixture.h"

namespace {
using namespace windowuse;

// ---------------------------------------------------------------------------------------------

TEST_F(WindowUse, OneClickSelectsOnlyADoubleClickOpens) {
  ASSERT_TRUE(openSample());
  showFontTab();
  const std::size_t tabs = tabBar()->countOfTabItems();
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("B"));
  QTest::qWait(50);
  EXPECT_EQ(tabBar()->countOfTabItems(), tabs);
  ASSERT_EQ(fontTab()->vezozuArray.selectedObjects().size(), 1);
  EXPECT_EQ(fontTab()->vezozuArray.selectedObjects().front()->name(), "B");
  // Clicks on two cells in a row, and on one cell after the double-click time, stay single.
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("H"));
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("O"));
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("O"));
  QTest::qWait(50);
  EXPECT_EQ(tabBar()->countOfTabItems(), tabs);
  EXPECT_EQ(fontTab()->vezozuArray.selectedObjects().front()->name(), "O");
  // A double click opens the glyph, once.
  QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("A"));
  QTest::qWait(50);
  EXPECT_EQ(tabBar()->countOfTabItems(), tabs + 1);
  ASSERT_TRUE(editTab());
  EXPECT_EQ(editTab()->graphicView()->displayStringSave(false), "A");
  EXPECT_EQ(editTab()->activeLayer()->parent()->name(), "A");
}

TEST_F(WindowUse, EditsAreUndoneAndRedoneFromTheKeyboardAndTheMenuNamesThem) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  ASSERT_TRUE(editTab());
  VQLayer* a = lightLayer(font(), "A");
  VQNode* first = a->pathAtIndex(0)->nodeAtIndex(0);
  ASSERT_EQ(first->position(), QPointF(29, 0));
  const QString original = outline(a->pathAtIndex(0));

  // A node drag.
  dragOnCanvas(QPointF(29, 0), QPointF(69, 30));
  const double pixel = 1 / editTab()->graphicView()->scale() + 0.5;  // a drag lands within a pixel
  EXPECT_NEAR(first->position().x(), 69, pixel);
  EXPECT_NEAR(first->position().y(), 30, pixel);
  platform::MenuItem* undo = shownMenuItem("Edit", "undo:");
  ASSERT_TRUE(undo);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_TRUE(undo->title().startsWith("Undo ")) << undo->title().toStdString();
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->position(), QPointF(29, 0));
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_NEAR(first->position().x(), 69, pixel);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(outline(a->pathAtIndex(0)), original);

  // A nudge of the selected node.
  clickOnCanvas(QPointF(29, 0));
  ASSERT_FALSE(a->selection().empty());
  key(Qt::Key_Right);
  EXPECT_EQ(first->position(), QPointF(30, 0));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->position(), QPointF(29, 0));

  // Deleting it.
  clickOnCanvas(QPointF(29, 0));
  const int nodes = int(a->pathAtIndex(0)->countOfNodes());
  key(Qt::Key_Backspace);
  EXPECT_EQ(int(a->pathAtIndex(0)->countOfNodes()), nodes - 1);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(outline(a->pathAtIndex(0)), original);

  // A script that sets a width, run from the macro panel with its key.
  VQMacroWindowController* macro = menu_->macroWindowController();
  ASSERT_TRUE(macro);
  const double width = a->width();
  macro->macroWindow()->show();
  macro->macroWindow()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(macro->macroWindow()));
  QWidget* code = macro->activeMacroController()->macroText();
  code->setFocus();
  QTest::keyClicks(code, "Font.vezozu['A'].layers[0].width = 777");
  QTest::keyClick(code, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return a->width() == 777; })) << macro->write().toStdString();
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  editTab()->graphicView()->setFocus();
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(a->width(), width);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(a->width(), 777);
  platform::MenuItem* redo = shownMenuItem("Edit", "redo:");
  EXPECT_FALSE(redo->isEnabled());
}

TEST_F(WindowUse, TheFontTabUndoesTheSelectedVezozu) {
  ASSERT_TRUE(openSample());
  showFontTab();
  VQGlyph* b = font()->glyphForName("B");
  VQGlyph* h = font()->glyphForName("H");
  b->setName("B.alt");  // a rename, as the glyph's info does it: recorded in B's own history
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("H"));
  platform::MenuItem* undo = shownMenuItem("Edit", "undo:");
  EXPECT_FALSE(undo->isEnabled());  // H has no history
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("B.alt"));
  undo = shownMenuItem("Edit", "undo:");
  EXPECT_TRUE(undo->isEnabled());
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(b->name(), "B");
  EXPECT_EQ(h->name(), "H");
  EXPECT_FALSE(doc_->isDocumentEdited());  // undone back to the saved state
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(b->name(), "B.alt");
  EXPECT_TRUE(doc_->isDocumentEdited());
}

TEST_F(WindowUse, EditsMarkTheWindowAndUndoingToTheSavedStateClearsIt) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  EXPECT_FALSE(window()->isWindowModified());
  EXPECT_TRUE(window()->windowTitle().contains("[*]"));
  dragOnCanvas(QPointF(0, 0), QPointF(0, 0));  // a click in the empty part: no change
  EXPECT_FALSE(doc_->isDocumentEdited());
  VQLayer* h = lightLayer(font(), "H");
  dragOnCanvas(h->pathAtIndex(0)->nodeAtIndex(0)->position(), h->pathAtIndex(0)->nodeAtIndex(0)->position() + QPointF(20, 0));
  EXPECT_TRUE(doc_->isDocumentEdited());
  EXPECT_TRUE(window()->isWindowModified());
  EXPECT_TRUE(doc_->hasAutosaveScheduled());
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(doc_->isDocumentEdited());
  EXPECT_FALSE(window()->isWindowModified());
}

TEST_F(WindowUse, SaveFromAnEditTabWritesTheFile) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  VQLayer* a = lightLayer(font(), "A");
  const QByteArray before = fileHash(sample_);
  dragOnCanvas(QPointF(29, 0), QPointF(49, 0));
  ASSERT_TRUE(doc_->isDocumentEdited());
  const QPointF moved = a->pathAtIndex(0)->nodeAtIndex(0)->position();
  EXPECT_NEAR(moved.x(), 49, 1 / editTab()->graphicView()->scale() + 0.5);
  platform::MenuItem* save = shownMenuItem("File", "saveDocument:");
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(shownMenuItem("File", "performClose:")->isEnabled());
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(doc_->isDocumentEdited());
  EXPECT_NE(fileHash(sample_), before);
  QFile f(sample_);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains(QStringLiteral("\"%1 %2 LINE\"").arg(moved.x()).arg(moved.y()).toUtf8()));
}

TEST_F(WindowUse, ClosingAnEditedWindowAsksAndEachAnswerDoesWhatItSays) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  const QByteArray before = fileHash(sample_);
  dragOnCanvas(QPointF(29, 0), QPointF(49, 0));
  ASSERT_TRUE(window()->isWindowModified());
  // Cancel keeps the window and the edit.
  answerNextQuestion("Cancel");
  window()->close();
  QTest::qWait(50);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(doc_->isDocumentEdited());
  // Don't Save closes it and leaves the file as it was.
  QPointer<VQDocument> doc = doc_;
  answerNextQuestion(QStringLiteral("Don’t Save"));
  window()->close();
  EXPECT_TRUE(waitFor([&] { return doc.isNull(); }));
  doc_ = nullptr;
  EXPECT_EQ(fileHash(sample_), before);
}

TEST_F(WindowUse, QuittingAsksForEveryEditedDocumentAndCancelKeepsAll) {
  ASSERT_TRUE(openSample());
  const QString second = dir_.filePath("Second.morvane");
  ASSERT_TRUE(QFile::copy(sample_, second));
  VQDocument* first = doc_;
  VQDocument* other = open(second);
  ASSERT_TRUE(other);
  first->font()->glyphForName("A")->setName("A.one");
  other->font()->glyphForName("A")->setName("A.two");
  ASSERT_TRUE(first->isDocumentEdited() && other->isDocumentEdited());
  int asked = 0;
  platform::Alert::setTestResponder([&](platform::Alert& alert) {
    ++asked;
    EXPECT_TRUE(alert.messageText().contains("save the changes"));
    return asked == 1 ? platform::Alert::ThirdButtonReturn /* Don't Save */ : platform::Alert::SecondButtonReturn /* Cancel */;
  });
  QSignalSpy quit(app(), &QCoreApplication::aboutToQuit);
  key(Qt::Key_Q, Qt::ControlModifier);
  platform::Alert::setTestResponder({});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(platform::DocumentController::sharedDocumentController()->documents().size(), 2u);
  EXPECT_FALSE(app()->isTerminating());
}

TEST_F(WindowUse, QuitAnsweredSaveWritesEveryEditedDocument) {
  ASSERT_TRUE(openSample());
  doc_->font()->glyphForName("A")->setName("A.saved");
  platform::Alert::setTestResponder([](platform::Alert&) { return platform::Alert::FirstButtonReturn; });
  bool quitting = false;
  QObject::connect(app(), &QCoreApplication::aboutToQuit, [&] { quitting = true; });
  // terminate() ends with quit(): the loop it would end is this test's own, so it is run in one.
  QTimer::singleShot(0, [&] { key(Qt::Key_Q, Qt::ControlModifier); });
  QTest::qWait(200);
  platform::Alert::setTestResponder({});
  QFile f(sample_);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("glyphname = A.saved;"));
  doc_ = nullptr;
}

TEST_F(WindowUse, TypingAndSwitchingMastersKeepTheActiveGlyphInPlace) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  controller()->setToolForClass("MorvaneToolText");
  VQGlyphEditView* c = editTab()->graphicView();
  c->setFocus();
  // Where a glyph of the line is on screen.
  auto screenOf = [&](quint64 index) {
    c->repaint();  // as the screen shows it: the canvas places the text when it draws
    return c->mapToGlobal(c->widgetPointFromCanvas(c->cachedPositionAtIndex(index)));
  };
  const QRect view(c->mapToGlobal(QPoint(0, 0)), c->size());
  QPointF last = screenOf(0);
  bool first = true;
  for (const char* letters : {"n", "o", "n", "o", "H", "O", "H", "n", "o", "n"}) {
    QTest::keyClicks(c, letters);
    QTest::qWait(5);
    const QPointF now = screenOf(0);
    // The line never moves up or down, never to the right, and sideways only to keep the caret in
    // view (the first letter, typed in the middle of the view, moves nothing).
    EXPECT_NEAR(now.y(), last.y(), 1.0) << letters;
    EXPECT_LE(now.x(), last.x() + 1.0) << letters;
    if (first) EXPECT_NEAR(now.x(), last.x(), 1.0);
    EXPECT_TRUE(view.contains(screenOf(c->selectedRange().first).toPoint())) << letters;
    last = now;
    first = false;
  }
  ASSERT_EQ(c->textStorage()->text().string().size(), 11);
  // The glyph being edited stays where it is when the other master's widths come in.
  c->setSelectedRange({3, 0});
  QTest::qWait(5);
  const quint64 active = c->selectedLayerRange().location;
  const QPointF before = screenOf(active);
  key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(editTab()->masterIndex(), 1u);
  EXPECT_LE((screenOf(active) - before).manhattanLength(), 1.0);
  key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_LE((screenOf(active) - before).manhattanLength(), 1.0);
}

TEST_F(WindowUse, ZoomByKeysMenuAndWheelStaysInItsRange) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  VQFrameView* f = editTab()->frameView();
  editTab()->graphicView()->setFocus();
  // A new tab shows the whole line.
  VQFontMaster* m = font()->fontMasterAtIndex(0);
  const double lineHeight = (m->ascender() - m->descender()) * f->scale();
  EXPECT_LT(lineHeight, f->clipSize().height());
  EXPECT_GT(lineHeight, f->clipSize().height() * 0.4);
  const double fitted = f->scale();
  key(Qt::Key_Equal, Qt::ControlModifier);
  const double in = f->scale();
  EXPECT_GT(in, fitted);
  key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_GT(f->scale(), in);
  key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(f->scale(), in);
  // The menu item does what its key does.
  platform::MenuItem* zoomOut = shownMenuItem("View", "zoomOut:");
  ASSERT_TRUE(zoomOut && zoomOut->isEnabled());
  zoomOut->qAction()->trigger();
  EXPECT_LT(f->scale(), in);
  key(Qt::Key_0, Qt::ControlModifier);  // fits the glyph
  EXPECT_GT(f->scale(), 0.1);
  // Alt and the wheel zoom about the pointer; X11 turns the wheel sideways while Alt is held.
  const double before = f->scale();
  const QPoint at(f->mapFromGlobal(editTab()->scrollView()->viewport()->mapToGlobal(QPoint(300, 300))));
  auto wheel = [&](QPoint angle, QPoint pixel = {}) {
    QWheelEvent e(at, f->mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f, &e);
  };
  wheel(QPoint(120, 0));
  EXPECT_GT(f->scale(), before);
  wheel(QPoint(0, 120));
  EXPECT_GT(f->scale(), before * 1.15);
  wheel(QPoint(-120, 0));
  wheel(QPoint(0, -120));
  EXPECT_NEAR(f->scale(), before, before * 0.03);
  // Touchpads send many small and huge steps: the scale stays within its limits.
  for (int i = 0; i < 400; ++i) wheel(QPoint(0, 120 * 1000), QPoint(0, 50000));
  EXPECT_LE(f->scale(), f->maximumScale());
  for (int i = 0; i < 400; ++i) wheel(QPoint(0, -120 * 1000), QPoint(0, -50000));
  EXPECT_GE(f->scale(), f->minimumScale());
  // In the font tab the same keys size the grid.
  showFontTab();
  grid()->setFocus();
  const double cell = fontTab()->cellSizeForCollectionView(grid()).width();
  key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(fontTab()->cellSizeForCollectionView(grid()).width(), cell);
}

// An edit, the autosave, a kill: the next start offers the edit back.
TEST_F(WindowUse, AutosavedEditsComeBackAfterAKill) {
  if (qEnvironmentVariableIsSet("MORVANE_AUTOSAVE_CHILD")) GTEST_SKIP() << "the child's part runs below";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVANE_AUTOSAVE_CHILD", sample_);
  env.insert("MORVANE_KEEP_XDG", "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowUse.AutosaveChild"});
  ASSERT_TRUE(child.waitForStarted());
  QByteArray out;
  ASSERT_TRUE(waitFor(
      [&] {
        child.waitForReadyRead(50);
        out += child.readAll();
        return out.contains("AUTOSAVED");
      },
      60000))
      << out.toStdString();
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  auto* documents = platform::DocumentController::sharedDocumentController();
  const auto offered = documents->autosavedDocuments();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(QFileInfo(offered.front().fileURL).canonicalFilePath(), QFileInfo(sample_).canonicalFilePath());
  answerNextQuestion("Reopen");
  documents->offerAutosavedDocuments();
  ASSERT_TRUE(waitFor([&] { return !documents->documents().empty(); }));
  doc_ = qobject_cast<VQDocument*>(documents->documents().front());
  ASSERT_TRUE(doc_);
  EXPECT_TRUE(doc_->isDocumentEdited());
  EXPECT_EQ(lightLayer(doc_->font(), "A")->pathAtIndex(0)->nodeAtIndex(0)->position(), QPointF(59, 0));
}

TEST_F(WindowUse, AutosaveChild) {
  const QString path = qEnvironmentVariable("MORVANE_AUTOSAVE_CHILD");
  if (path.isEmpty()) GTEST_SKIP() << "started by AutosavedEditsComeBackAfterAKill";
  sample_ = path;
  platform::DocumentController::sharedDocumentController()->setAutosavingDelay(0.2);
  ASSERT_TRUE(openSample());
  openGlyph("A");
  dragOnCanvas(QPointF(29, 0), QPointF(59, 0));
  ASSERT_TRUE(doc_->isDocumentEdited());
  ASSERT_TRUE(waitFor([&] { return !doc_->autosavedContentsFileURL().isEmpty(); }));
  std::printf("AUTOSAVED\n");
  std::fflush(stdout);
  QTest::qWait(60000);
}

}  // namespace
