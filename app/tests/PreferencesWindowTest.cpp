// The preferences window driven by clicks and keys on its widgets: panes and the plug-in panes that
// arrive before it exists, the toolbar and the remembered pane, the language switch, the sample
// text files (UTF-8 exactly as Python's strict decoder takes it), the folder, numbers under a
// comma-decimal locale, and the colour reset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/MainMenu.h"
#include "app/VQMenu.h"
#include "app/preferences/VQPreferencesController.h"
#include "platform/Application.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// A minimal plug-in pane whose view is a label showing its own title. With withView false no view
// is set, which is one of the conditions that keeps a pane out of the window.
class Pane : public platform::ViewController {
 public:
  Pane(const QString& title, bool withView) {
    setTitle(title);
    if (withView) setView(new QLabel(title));
  }
};

// The application's menu in a window's menu bar, so its key equivalents reach the delegate.
struct MenuWindow {
  platform::Window window;
  // Read by the member initializer, before the constructor body installs the menu as delegate, so
  // this holds the previous delegate for the destructor to put back.
  platform::ApplicationDelegate* oldDelegate = platform::Application::shared()->delegate();
  explicit MenuWindow(VQMenu& menu) {
    platform::Application::shared()->setDelegate(&menu);
    platform::Application::shared()->setMainMenu(buildMainMenu(menu));
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // Qt delivers key equivalents only in an active window, so a key click sent before activation
    // could be lost.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // The application holds plain pointers to the menu and its delegate, so both are replaced here.
  // A test must declare its VQMenu before the MenuWindow: locals are destroyed in reverse order,
  // and the menu then outlives this step.
  ~MenuWindow() {
    platform::Application::shared()->setMainMenu(nullptr);
    platform::Application::shared()->setDelegate(oldDelegate);
  }
};

// The tests share the standard defaults, so each one clears these keys at its start as well as its
// end. A failed ASSERT returns early and skips the call at the end, which makes the one at the
// start necessary. A test that stores another key has to add it here.
void clearPrefs() {
  for (const char* key : {"SampleTexts", "AppleLanguages", "OTFPluginTempFontsPath", "com.tamrisk.prefspanel.recentpage",
                          "glyphIconCollectionSize", "VQColorBackground"})
    defaults().removeObjectForKey(QString::fromLatin1(key));
}

TEST(PreferencesWindow, PanesFromTheMenuKeyWithEarlyPluginPanesAfterOursAndTheRememberedPane) {
  clearPrefs();
  // Stored before the preferences window is built, so that opening it has to cope with a
  // remembered index past the last pane.
  defaults().setInteger(7, "com.tamrisk.prefspanel.recentpage");
  VQMenu menu;
  menu.addViewToPreferences(std::make_shared<Pane>("Plug", true), "plugpane");
  // Left out: no view, no title, an identifier that is a path.
  menu.addViewToPreferences(std::make_shared<Pane>("Empty", false), "empty");
  menu.addViewToPreferences(std::make_shared<Pane>("", true), "untitled");
  menu.addViewToPreferences(std::make_shared<Pane>("Path", true), "../../etc/passwd");
  MenuWindow w(menu);
  // The key goes to the menu's window, not to the controller, so this covers the whole path from
  // the menu item's shortcut through the delegate to a visible preferences window.
  QTest::keyClick(&w.window, Qt::Key_Comma, Qt::ControlModifier);
  VQPreferencesController* prefs = menu.preferencesController();
  ASSERT_TRUE(prefs->window()->isVisible());
  EXPECT_EQ(prefs->prefsPanel()->tabIdentifiers(),
            (QStringList{"general", "colors", "sampletexts", "folders", "plugpane"}));
  // Index 7 of five panes: the last one.
  EXPECT_EQ(prefs->prefsPanel()->tabView()->currentIndex(), 4);
  EXPECT_EQ(prefs->window()->windowTitle(), "Preferences : Plug");

  // Toolbar buttons carry their pane's identifier as object name, so the lookup uses the same
  // string as tabIdentifiers.
  auto* folders = prefs->prefsPanel()->toolbar()->findChild<QToolButton*>("folders");
  ASSERT_TRUE(folders);
  QTest::mouseClick(folders, Qt::LeftButton);
  EXPECT_EQ(prefs->prefsPanel()->tabView()->currentIndex(), 3);
  EXPECT_TRUE(folders->isChecked());
  // The click replaces the stored 7 with 3, the zero-based place of "folders" after general,
  // colors and sampletexts.
  EXPECT_EQ(defaults().integerForKey("com.tamrisk.prefspanel.recentpage"), 3);
  EXPECT_EQ(prefs->window()->windowTitle(), "Preferences : Folders");

  // A pane added once the window exists joins at once.
  menu.addViewToPreferences(std::make_shared<Pane>("Late", true), "late");
  EXPECT_EQ(prefs->prefsPanel()->tabIdentifiers().last(), "late");
  clearPrefs();
}

TEST(PreferencesWindow, LanguageSwitchStoresEnglishAndWritesAtOnce) {
  clearPrefs();
  VQMenu menu;
  VQPreferencesController* prefs = menu.preferencesController();
  prefs->showWindow();
  QCheckBox* box = prefs->disableLocalizationButton();
  // The box has to be on the visible pane for the mouse clicks below to reach it.
  prefs->showPrefpaneWithIdentifier("general");
  // The test's system list has one language or none: the box starts on.
  const bool startsOn = defaults().appleLanguages().size() < 2;
  EXPECT_EQ(box->isChecked(), startsOn);
  // Whichever way the box started, it is off after this line, so the next click always turns it
  // on.
  if (startsOn) QTest::mouseClick(box, Qt::LeftButton);  // off first
  // persistentValues is checked because appleLanguages can still report the system's list when
  // nothing is stored. Off means the key is absent, not an empty list.
  EXPECT_FALSE(defaults().persistentValues().value("AppleLanguages").isValid());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(defaults().persistentValues().value("AppleLanguages").toStringList(), QStringList{"en"});
  // Written to disk at once, as the system's own reader of the format sees it.
  if (!defaults().filePath().isEmpty()) {
    // A separate process reads the file, so a value held only in this process's memory would not
    // pass. The expected text is how Python prints a list holding one string.
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb')).get('AppleLanguages'))",
                                 defaults().filePath()});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "['en']");
  }
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(defaults().persistentValues().value("AppleLanguages").isValid());
  clearPrefs();
}

// Whether Python's strict UTF-8 decoder takes the file.
bool pythonDecodes(const QString& path) {
  QProcess p;
  p.start("/usr/bin/python3", {"-c", "import sys; open(sys.argv[1],'rb').read().decode('utf-8')", path});
  p.waitForFinished(20000);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(PreferencesWindow, SampleTextFilesAreReadWherePythonsStrictDecoderReadsThem) {
  clearPrefs();
  VQMenu menu;
  VQPreferencesController* prefs = menu.preferencesController();
  prefs->showWindow();
  prefs->showPrefpaneWithIdentifier("sampletexts");
  QTemporaryDir dir;
  // A row whose stored list equals kept is one the controller must refuse, leaving the earlier
  // texts in place.
  struct Case { const char* name; QByteArray bytes; QStringList stored; };
  const QStringList kept{"kept"};
  // An empty line inside a file stays as an empty text, while the final line break adds none:
  // "abc\n\ndef\n" gives three texts, not four. The row with a NUL passes its length, 4, because a
  // plain C string would end at the NUL.
  const Case cases[] = {
      {"lines", "abc\n\ndef\n", {"abc", "", "def"}},
      {"no final newline", "abc\ndef", {"abc", "def"}},
      {"crlf", "abc\r\ndef\r\n", {"abc", "def"}},
      {"non-latin", "\xd0\x96\xe2\x80\x94\xf0\x9f\x98\x80\n", {QString::fromUtf8("\xd0\x96\xe2\x80\x94\xf0\x9f\x98\x80")}},
      {"nul kept", QByteArray("a\0b\n", 4), {QString(QStringLiteral("a")) + QChar(0) + "b"}},
      {"latin-1", "caf\xe9\n", kept},
      {"overlong slash", "\xc0\xaf\n", kept},
      {"encoded surrogate", "\xed\xa0\x80\n", kept},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80\n", kept},
      {"truncated", "ab\xe2\x80", kept},
  };
  auto* open = prefs->window()->findChild<QPushButton*>("openSampleTextFile");
  ASSERT_TRUE(open);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, so a refused file is compared with "kept" and not with what the previous
    // row loaded.
    defaults().setObject(kept, "SampleTexts");
    const QString path = dir.filePath(QString::fromUtf8(c.name) + ".txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    // Closing flushes the bytes to disk before Python and the controller open the file.
    f.close();
    const bool accepted = c.stored != kept;
    EXPECT_EQ(pythonDecodes(path), accepted);
    QString asked;
    // The chooser answers with the path in place of a dialog. It captures asked and path by
    // reference, so the old chooser must be back before this pass of the loop ends.
    auto old = VQPreferencesController::setFileChooser([&](QWidget*, const QString& title, const QString&) {
      asked = title;
      return path;
    });
    QTest::mouseClick(open, Qt::LeftButton);
    VQPreferencesController::setFileChooser(old);
    EXPECT_EQ(asked, "Select Sample Text File");
    QStringList stored;
    for (const QVariant& v : defaults().arrayForKey("SampleTexts")) stored << v.toString();
    EXPECT_EQ(stored, c.stored);
    auto* status = prefs->window()->findChild<QLabel*>("sampleTextStatus");
    EXPECT_EQ(status->text().contains("not UTF-8"), !accepted);
    // The view shows one text per line, so {"abc", "", "def"} reads "abc\n\ndef". Texts with a NUL
    // are compared only in the defaults, above.
    if (!stored.join(QString()).contains(QChar(0))) EXPECT_EQ(prefs->sampleTextView()->toPlainText(), stored.join('\n'));
  }
  // A cancelled panel changes nothing.
  auto old = VQPreferencesController::setFileChooser([](QWidget*, const QString&, const QString&) { return QString(); });
  QTest::mouseClick(open, Qt::LeftButton);
  VQPreferencesController::setFileChooser(old);
  // The last row of the table was refused, so "kept" is still the stored list before the cancelled
  // panel.
  EXPECT_EQ(defaults().arrayForKey("SampleTexts"), QVariantList{"kept"});

  // Typed texts are kept when the window closes.
  prefs->sampleTextView()->setFocus();
  // Moves the caret behind "kept"; Return then starts a new line, so the typed letters become a
  // second text instead of extending the first.
  QTest::keyClick(prefs->sampleTextView(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(prefs->sampleTextView(), Qt::Key_Return);
  QTest::keyClicks(prefs->sampleTextView(), "Hxo");
  prefs->window()->close();
  EXPECT_EQ(defaults().arrayForKey("SampleTexts"), (QVariantList{"kept", "Hxo"}));

  // The standard texts come back with their button.
  prefs->showWindow();
  QTest::mouseClick(prefs->window()->findChild<QPushButton*>("setStandardTextFile"), Qt::LeftButton);
  EXPECT_EQ(QVariant(defaults().arrayForKey("SampleTexts")).toStringList(), VQPreferencesController::standardSampleTexts());
  EXPECT_EQ(prefs->sampleTextView()->toPlainText().section('\n', 0, 0), "Hamburgefonstiv");
  clearPrefs();
}

TEST(PreferencesWindow, FolderNumbersUnderACommaLocaleAndColourReset) {
  clearPrefs();
  const QLocale before;
  // Set before the window is created, because widgets take up the default locale when they are
  // constructed.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  VQMenu menu;
  defaults().registerDefaults(VQMenu::registeredDefaults());
  defaults().setObject(QStringLiteral("#ff0000"), "VQColorBackground");
  defaults().setObject(QStringLiteral("/nowhere/at/all"), "OTFPluginTempFontsPath");
  VQPreferencesController* prefs = menu.preferencesController();
  prefs->showWindow();

  prefs->showPrefpaneWithIdentifier("general");
  auto* size = prefs->window()->findChild<QDoubleSpinBox*>("glyphIconCollectionSize");
  ASSERT_TRUE(size);
  // clearPrefs removed any stored size, so this is the value without one, written with the German
  // decimal comma.
  EXPECT_EQ(size->text(), "100,0");
  size->setFocus();
  // Selects the old number so that typing replaces it; Return then commits the entry. The typed
  // "120,5" must be stored as the number 120.5, whatever the locale.
  QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(size, "120,5");
  QTest::keyClick(size, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(defaults().doubleForKey("glyphIconCollectionSize"), 120.5);

  // A stored folder that does not exist: the panel starts at home.
  prefs->showPrefpaneWithIdentifier("folders");
  QTemporaryDir dir;
  QString start;
  // Records the folder the panel would open in and answers with dir, which exists. The first click
  // therefore starts at home and stores dir, and the second starts at dir.
  auto old = VQPreferencesController::setFolderChooser([&](QWidget*, const QString&, const QString& s) {
    start = s;
    return dir.path();
  });
  QTest::mouseClick(prefs->window()->findChild<QPushButton*>("openDoc"), Qt::LeftButton);
  EXPECT_EQ(start, QDir::homePath());
  EXPECT_EQ(defaults().stringForKey("OTFPluginTempFontsPath"), dir.path());
  EXPECT_EQ(prefs->tempFontsPathLabel()->text(), dir.path());
  QTest::mouseClick(prefs->window()->findChild<QPushButton*>("openDoc"), Qt::LeftButton);
  EXPECT_EQ(start, dir.path());
  VQPreferencesController::setFolderChooser(old);

  prefs->showPrefpaneWithIdentifier("colors");
  QTest::mouseClick(prefs->window()->findChild<QPushButton*>("resetColors"), Qt::LeftButton);
  // The reset removes the stored red, and a lookup then finds no value at all.
  EXPECT_FALSE(defaults().objectForKey("VQColorBackground").isValid());
  // The default locale is process-wide, so it is restored for the tests that run after this one.
  QLocale::setDefault(before);
  clearPrefs();
}

}  // namespace
