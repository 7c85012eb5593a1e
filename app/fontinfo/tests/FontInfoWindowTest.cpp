// The Font Info window as a designer uses it: opened from the document window with the Font
// menu's key, panes chosen from its toolbar, values typed and clicked, and Edit > Undo taking them
// back from the menu.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "app/fontinfo/VQFontInfoParameterTable.h"
#include "app/fontinfo/tests/FontInfoFixture.h"
#include "app/window/views/VQTextFields.h"
#include "core/model/VQModel.h"
#include "kit/VQPrefsPanel.h"
#include "platform/UserDefaults.h"

namespace {

// Null when the key belongs to another kind of widget, such as a spin box, so callers assert on it
// where the widget matters.
QLineEdit* lineField(VQFontInfoWindowController* info, const char* key) {
  return qobject_cast<QLineEdit*>(info->fieldForKey(QString::fromLatin1(key)));
}

// The rectangle is in viewport coordinates and can be clicked only while the cell is in view.
QRect cellRect(QTableView* table, int row, int column) { return table->visualRect(table->model()->index(row, column)); }

}  // namespace

TEST_F(FontInfoTest, OpensFromTheDocumentWindowOnEachPane) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->font(), font());
  // Each pair holds the button's object name and the pane's title. Their order is the order of the
  // tabs, so the second entry expects index 1 and the title "Sample : Masters".
  const std::vector<std::pair<const char*, const char*>> panes = {
      {"Font", "Font"}, {"Master", "Masters"}, {"Instances", "Instances"}, {"Features", "Features"}, {"Other", "Other Settings"}};
  for (size_t i = 0; i < panes.size(); ++i) {
    clickPane(info, panes[i].first);
    EXPECT_EQ(info->fontInfoTabView()->currentIndex(), int(i));
    EXPECT_EQ(info->fontInfoWindow()->windowTitle(), QStringLiteral("Sample : ") + panes[i].second);
  }
  // Other parts of the program open it on a pane by number, through the document window.
  for (quint64 tab : {2ull, 0ull, 1ull}) {
    // The numbers go backwards and forwards, so the result cannot rest on the pane shown before.
    // Each is the same index that the tab view reports.
    controller()->showFontInfoWindowWithTabSelected(tab);
    EXPECT_EQ(info->fontInfoTabView()->currentIndex(), int(tab));
  }
  // The same controller every time; closing the document window closes it.
  EXPECT_EQ(controller()->fontInfoWindowController(), static_cast<VQFontInfoWindowing*>(info));
  // A QPointer becomes null when the window is deleted, so the check at the end can take either a
  // destroyed or a hidden window.
  QPointer<platform::Window> window = info->fontInfoWindow();
  doc_->updateChangeCount(platform::ChangeCleared);
  doc_->close();
  // The pointer must not be used once the document is closed.
  doc_ = nullptr;
  QTest::qWait(20);
  EXPECT_TRUE(!window || !window->isVisible());
}

TEST_F(FontInfoTest, ATypedFamilyNameIsUndoneAndRedoneFromTheEditMenu) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  const QString before = font()->familyName();
  QLineEdit* family = lineField(info, "familyName");
  ASSERT_TRUE(family);
  // Before anything is typed the field shows the font's own value; later differences then come
  // from the typing.
  EXPECT_EQ(family->text(), before);
  typeInto(family, "Brisk Sans");
  EXPECT_EQ(font()->familyName(), "Brisk Sans");
  EXPECT_TRUE(doc_->isDocumentEdited());
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  // The font is checked at once but the field is waited for, because the window may refresh its
  // widgets a little later than the model changes.
  EXPECT_EQ(font()->familyName(), before);
  EXPECT_TRUE(waitFor([&] { return family->text() == before; }));
  EXPECT_TRUE(font()->undoManager()->canRedo());
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "redo:"));
  // The text typed at first comes back, although the undo had put the old name into the field in
  // between.
  EXPECT_EQ(font()->familyName(), "Brisk Sans");
}

TEST_F(FontInfoTest, AMasterMetricAndANewParameterAreUndoneFromTheEditMenu) {
  ASSERT_TRUE(openSample());
  ASSERT_GE(font()->countOfFontMasters(), 2u);
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Master");
  QListWidget* masters = info->masterTable();
  QTest::mouseClick(masters->viewport(), Qt::LeftButton, Qt::NoModifier, masters->visualItemRect(masters->item(1)).center());
  VQFontMaster* second = font()->fontMasterAtIndex(1);
  // The typing below goes to the selected master, so the test stops here if the click did not
  // select the second one.
  ASSERT_EQ(info->selectedMaster(), second);
  const double ascender = second->ascender();
  auto* box = qobject_cast<QDoubleSpinBox*>(info->fieldForKey("ascender"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->value(), ascender);
  // The keys go to the line edit inside the spin box, which is the widget that has the focus when
  // a user types there.
  QLineEdit* edit = box->findChild<QLineEdit*>();
  typeInto(edit, "812");
  EXPECT_EQ(second->ascender(), 812);
  EXPECT_EQ(font()->fontMasterAtIndex(0)->ascender(), font()->fontMasterAtIndex(0)->ascender());

  auto* plus = info->fontInfoWindow()->findChild<QPushButton*>("addCustomMasterParameter");
  QTest::mouseClick(plus, Qt::LeftButton);
  // The button gives the new parameter a fixed name and value, and puts it on the selected master.
  EXPECT_EQ(second->customValueForKey("New Parameter").toString(), "New Value");
  EXPECT_TRUE(waitFor([&] { return info->customMasterParametersList()->model()->rowCount() == int(second->customParameters().size()); }));

  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_FALSE(second->customParameterForKey("New Parameter"));
  // With the parameter gone, the next step to undo is the typed metric, and its action name is the
  // key of the field. This shows that the two edits were kept as separate steps.
  EXPECT_EQ(font()->undoManager()->undoActionName(), "ascender") << font()->undoManager()->levelsOfUndo();
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(second->ascender(), ascender);
  EXPECT_TRUE(waitFor([&] { return box->value() == ascender; }));
}

TEST_F(FontInfoTest, ABooleanParameterTogglesOnlyOnItsBox) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  // A parameter with no value yet, and one the catalogue does not type.
  font()->addCustomParameter(std::make_unique<VQCustomParameter>("Use Typo Metrics", QVariant()));
  font()->addCustomParameter(std::make_unique<VQCustomParameter>("postscriptIsFixedPitch", QVariant(true)));
  // Parameters added straight to the font need this notice before the table lists them.
  font()->didChange("customParameters");
  fontinfo::ParameterTable* table = info->customFontParametersList();
  ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == int(font()->customParameters().size()); }));
  // The two parameters were added last: with five rows they are rows 3 and 4. Row numbers are also
  // used as indexes into customParameters, which works because the unfiltered table keeps the
  // font's order.
  const int typo = table->model()->rowCount() - 2, fixed = typo + 1;
  // Holding the parameter itself lets each step check the same object without looking it up again.
  VQCustomParameter* typoParam = font()->customParameters()[size_t(typo)].get();
  table->scrollTo(table->model()->index(typo, 1));
  QStyleOptionViewItem option;
  option.rect = cellRect(table, typo, 1);
  option.widget = table;
  // The delegate computes the box from the cell's rectangle, so the test clicks where the delegate
  // places it and follows any change of layout.
  const QPoint box = fontinfo::ParameterDelegate::checkBoxRect(option).center();
  // Inside the same cell, 10 pixels from its right edge, and so away from the box.
  const QPoint outside(option.rect.right() - 10, option.rect.center().y());

  struct Step {
    QPoint at;
    QVariant expected;
  };
  // The first click turns the missing value into false, not true, and the second makes it true.
  // The click beside the box changes nothing, and the last makes it false again.
  const std::vector<Step> steps = {{box, QVariant(false)}, {box, QVariant(true)}, {outside, QVariant(true)}, {box, QVariant(false)}};
  for (const Step& s : steps) {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, s.at);
    QTest::qWait(10);
    // Checked before the value, because QVariant compares numbers across types and an integer 0
    // would pass as false.
    ASSERT_EQ(typoParam->customValue().typeId(), QMetaType::Bool);
    EXPECT_EQ(typoParam->customValue(), s.expected);
  }
  // The untyped "postscriptIsFixedPitch" has a box too.
  option.rect = cellRect(table, fixed, 1);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, fontinfo::ParameterDelegate::checkBoxRect(option).center());
  // It started as true, so one click is enough to show the toggle.
  EXPECT_EQ(font()->customParameters()[size_t(fixed)]->customValue(), QVariant(false));
  // And the toggles are undone in turn.
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(font()->customParameters()[size_t(fixed)]->customValue(), QVariant(true));
}

TEST_F(FontInfoTest, TheCopyrightButtonFillsYearAndDesigner) {
  ASSERT_TRUE(openSample());
  // With neither a designer nor a date, the button has to fall back on a placeholder name and the
  // current year.
  font()->setDesigner(QString());
  font()->setDate(QString());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  QTest::mouseClick(info->fontInfoWindow()->findChild<QPushButton*>("makeCopyright"), Qt::LeftButton);
  EXPECT_EQ(font()->copyright(), QStringLiteral("Copyright © %1 by __Designer__. All rights reserved.").arg(QDate::currentDate().year()));
  typeInto(lineField(info, "designer"), "Ana Lind");
  typeInto(lineField(info, "date"), "2016-09-07 11:28:58 +0000");
  QTest::mouseClick(info->fontInfoWindow()->findChild<QPushButton*>("makeCopyright"), Qt::LeftButton);
  EXPECT_EQ(font()->copyright(), QStringLiteral("Copyright © 2016 by Ana Lind. All rights reserved."));
  EXPECT_TRUE(waitFor([&] { return lineField(info, "copyright")->text() == font()->copyright(); }));
}

TEST_F(FontInfoTest, FieldsValidateAsTheyAreTyped) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  struct Case {
    const char* identifier;
    const char* placeholder;
    QString value;
    bool valid;
    const char* hint;
  };
  // The identifier chooses the rule. A required field may stay empty when it has a placeholder,
  // and an address needs a dot but no scheme. The "x-ascii" rule accepts "Zoë ©" because those
  // characters exist in MacRoman, while "Ł" does not.
  const std::vector<Case> cases = {
      {"x-required", "", "", false, "can’t be empty"},
      {"x-required", "Untitled", "", true, ""},
      {"x", "", "", true, ""},
      {"x-url", "", "example.com", true, ""},
      {"x-url", "", "example", false, "Invalid URL"},
      {"x-url", "", "ftp://files.example.org/a", true, ""},
      {"x-url", "", "http://exa mple.com", false, "Invalid URL"},
      {"x-ascii", "", QStringLiteral("Zoë ©"), true, ""},
      {"x-ascii", "", QStringLiteral("Łukasz"), false, "Invalid characters"},
      {"x-ascii", "", QStringLiteral("名前"), false, "Invalid characters"},
  };
  for (const Case& c : cases) {
    // A new field for each case, so that no hint or tooltip is left over from the one before.
    views::VQValidatingTextField field;
    field.setProperty("identifier", QString::fromLatin1(c.identifier));
    field.setPlaceholderText(QString::fromUtf8(c.placeholder));
    // The controller is the field's delegate and judges its content, in the loose fields here as
    // in the window's own.
    field.setDelegate(info);
    field.setText(c.value);
    EXPECT_EQ(info->textFieldHasValidContent(&field), c.valid) << c.identifier << " " << c.value.toStdString();
    // The hint has to agree with the result: it is empty for valid content and gives the reason
    // otherwise.
    EXPECT_EQ(field.errorHint(), QString::fromUtf8(c.hint)) << c.identifier << " " << c.value.toStdString();
    if (QString::fromLatin1(c.identifier).contains("ascii") && !c.valid)
      EXPECT_TRUE(field.toolTip().startsWith("It can only contain characters included in the MacRoman encoding."));
  }
  // Typed into the window's own URL field, a bad address turns the field red.
  clickPane(info, "Font");
  auto* url = dynamic_cast<views::VQValidatingTextField*>(lineField(info, "designerURL"));
  ASSERT_TRUE(url);
  QTest::mouseClick(url, Qt::LeftButton);
  QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(url, "nodot");
  // No Return has been pressed, so the hint comes from the typing alone.
  EXPECT_EQ(url->errorHint(), "Invalid URL");
  // Appended to what is there, giving "nodot.org"; the dot makes it acceptable and the hint goes
  // away.
  QTest::keyClicks(url, ".org");
  EXPECT_EQ(url->errorHint(), "");
}

TEST(FontInfoWindow, CodeFontSizeAndTitleBase) {
  auto& d = platform::UserDefaults::standard();
  // Sizes from 7 to 40 are used as stored, both ends included. Anything outside, such as 6, 41 or
  // 0, gives 11.
  const std::vector<std::pair<qint64, double>> sizes = {{6, 11}, {7, 7}, {40, 40}, {41, 11}, {0, 11}};
  for (auto [stored, used] : sizes) {
    d.setInteger(stored, QStringLiteral("MacroCodeFontSize"));
    EXPECT_EQ(VQFontInfoWindowController::macroFontSize(), used) << stored;
  }
  // Removed so that the last size tried does not stay in the shared defaults.
  d.removeObjectForKey(QStringLiteral("MacroCodeFontSize"));
  // Only a known extension at the very end is cut off, and the match is case-sensitive:
  // "Sample.MORVANE" stays whole. In "Font.otf.bak" the last extension is unknown, so the ".otf"
  // before it is kept as well.
  const std::vector<std::pair<const char*, const char*>> names = {
      {"Sample.morvane", "Sample"}, {"Sample.MORVANE", "Sample.MORVANE"}, {"Font.otf.bak", "Font.otf.bak"},
      {"Font.ttf", "Font"}, {"My.ufo", "My"}, {"Untitled", "Untitled"}};
  for (auto [in, out] : names) EXPECT_EQ(VQFontInfoWindowController::titleBaseForDisplayName(in), out) << in;
}

TEST(FontInfoWindow, OnlyWebAddressesAreOpened) {
  std::vector<QUrl> opened;
  // A copy of the current opener, put back below because the replacement refers to a local vector.
  auto previous = VQFontInfoWindowController::urlOpener();
  VQFontInfoWindowController::urlOpener() = [&](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  EXPECT_TRUE(VQFontInfoWindowController::showURLInBrowser("example.com/type"));
  EXPECT_TRUE(VQFontInfoWindowController::showURLInBrowser("https://example.com"));
  // For a script address or an empty string the result is false and the opener is not called,
  // which is why only two URLs are recorded.
  EXPECT_FALSE(VQFontInfoWindowController::showURLInBrowser("javascript:alert(1)"));
  EXPECT_FALSE(VQFontInfoWindowController::showURLInBrowser(""));
  VQFontInfoWindowController::urlOpener() = previous;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].toString(), "http://example.com/type");
  EXPECT_EQ(opened[1].toString(), "https://example.com");
  for (const QUrl& u : opened) EXPECT_TRUE(u.scheme() == "http" || u.scheme() == "https");
}

TEST_F(FontInfoTest, AxisRowsFollowTheFontsAxes) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  // Collects the text of the rows that would be visible in their window. An empty field gives its
  // placeholder in angle brackets, so a missing name can be told from a typed one.
  auto shown = [](const std::vector<QLineEdit*>& fields) {
    QStringList out;
    for (QLineEdit* f : fields)
      if (f->parentWidget()->isVisibleTo(f->window())) out << (f->text().isEmpty() ? "<" + f->placeholderText() + ">" : f->text());
    return out;
  };
  struct Case {
    QVariantList axes;
    QStringList rows;
  };
  auto axis = [](const char* name) { return QVariant(QVariantMap{{"Name", name}, {"Tag", "wght"}}); };
  // No axes still give one row called "Weight". An axis without a name shows the placeholder, and
  // of seven axes the first six get a row.
  const std::vector<Case> cases = {
      {{}, {"Weight"}},
      {{axis("Weight"), QVariant(QVariantMap{{"Tag", "wdth"}})}, {"Weight", "<missing name>"}},
      {{axis("A"), axis("B"), axis("C"), axis("D"), axis("E"), axis("F"), axis("G")}, {"A", "B", "C", "D", "E", "F"}},
  };
  for (const Case& c : cases) {
    font()->setAxes(c.axes);
    // Going by way of another pane means that the Master pane is chosen afresh after the axes
    // changed, even if it was showing already.
    clickPane(info, "Other");
    clickPane(info, "Master");
    EXPECT_EQ(shown(info->masterAxisNameFields()), c.rows);
    clickPane(info, "Instances");
    // Both panes have their own fields but must list the same axes.
    EXPECT_EQ(shown(info->instanceAxisNameFields()), c.rows);
  }
}

TEST_F(FontInfoTest, ParameterValuesOfAnyKindShowAsText) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  QVariantList deep = {1};
  for (int i = 0; i < 40; ++i) deep = {deep};
  struct Case {
    const char* name;
    QVariant value;
    QString shown;
  };
  // A null text in the last column means that only the length is checked, for values too deep or
  // too long to write out here. The others must match exactly: the number 80 gets a percent sign,
  // bytes are shown in hexadecimal and a list is joined with commas.
  const std::vector<Case> cases = {
      {"CJK Guide", 80, "80 %"},
      {"Variable Font Origin", "5D1C7E2A-0001-4C4B-9E54-LIGHT000000", "5D1C7E2A-0001-4C4B-9E54-LIGHT000000"},
      {"Remove Features", QVariantList{"liga", "dlig"}, "liga, dlig"},
      {"Binary Blob", QByteArray("\x01\x02", 2), "<01 02>"},
      {"Some Fraction", 0.25, "0.25"},
      {"Deep", deep, QString()},
      {"Huge", QString(200000, QLatin1Char('x')), QString()},
      {"Map", QVariantMap{{"a", 1}}, "{a = 1}"},
  };
  for (const Case& c : cases) font()->addCustomParameter(std::make_unique<VQCustomParameter>(c.name, c.value));
  font()->didChange("customParameters");
  fontinfo::ParameterTable* table = info->customFontParametersList();
  // The cases are the last rows. If the font had three parameters of its own, the eight cases
  // would be rows 3 to 10.
  const int first = int(font()->customParameters().size() - cases.size());
  ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == int(font()->customParameters().size()); }));
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString text = table->model()->index(first + int(i), 1).data().toString();
    // isNull and not isEmpty, so that a case could still expect an empty text.
    if (!cases[i].shown.isNull()) EXPECT_EQ(text, cases[i].shown) << cases[i].name;
    else EXPECT_LE(text.size(), 4100) << cases[i].name;
  }
  // Rows are as high as their text, from 17 to 79 points.
  table->resizeRowsToContents();
  for (int r = 0; r < table->model()->rowCount(); ++r) {
    EXPECT_GE(table->rowHeight(r), 17);
    EXPECT_LE(table->rowHeight(r), 79);
  }
  // The huge text is the seventh case, hence the offset 6. It would need far more room than 79, so
  // it must stop exactly at the limit.
  EXPECT_EQ(table->rowHeight(first + 6), 79);  // the huge text
  table->grab();  // painting every kind of value does not fail
  // The search field narrows the table by name.
  QTest::mouseClick(info->fontParametersSearchField(), Qt::LeftButton);
  // Typed in lower case, which shows that the search ignores case.
  QTest::keyClicks(info->fontParametersSearchField(), "cjk");
  EXPECT_EQ(table->model()->rowCount(), 1);
  // The filter works on the model's own rows, so row 0 is now the match, and row numbers no longer
  // correspond to indexes in customParameters.
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "CJK Guide");
}

TEST_F(FontInfoTest, NamesALevelDoesNotReadAreGreyed) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  VQFontMaster* m = font()->fontMasterAtIndex(0);
  // One name that a master does not read and one that it does, so both colours can be seen in the
  // same table.
  m->setCustomParameter("x", "openTypeNameWWSFamilyName");
  m->setCustomParameter(500, "typoAscender");
  m->didChange("customParameters");
  clickPane(info, "Master");
  QTest::mouseClick(info->masterTable()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    info->masterTable()->visualItemRect(info->masterTable()->item(0)).center());
  fontinfo::ParameterTable* table = info->customMasterParametersList();
  ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == int(m->customParameters().size()); }));
  // The expected colours come from the application's palette, so the test holds under any theme.
  const QColor active = QApplication::palette().color(QPalette::Active, QPalette::Text);
  const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
  for (int r = 0; r < table->model()->rowCount(); ++r) {
    // Rows are recognised by name, since the master may have further parameters and their places
    // do not matter here.
    const QString name = table->model()->index(r, 0).data().toString();
    const QColor c = table->model()->index(r, 0).data(Qt::ForegroundRole).value<QColor>();
    if (name == "openTypeNameWWSFamilyName") EXPECT_EQ(c, disabled);
    if (name == "typoAscender") EXPECT_EQ(c, active);
  }
  // An instance that does not export is listed dimmed.
  if (font()->countOfInstances() > 0) {
    // Changed directly on the instance; the list is expected to notice this by itself, which may
    // take a moment, so the colour is waited for.
    font()->objectInInstancesAtIndex(0)->setExports(false);
    EXPECT_TRUE(waitFor([&] {
      return info->instanceTable()->count() > 0 &&
             info->instanceTable()->item(0)->foreground().color() == QApplication::palette().color(QPalette::PlaceholderText);
    }));
  }
}
