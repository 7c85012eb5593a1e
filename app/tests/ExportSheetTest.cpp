// The export sheet: tabs of the writing file-format plug-ins in group order, exporting through a
// fresh plug-in object, errors, and the export of every open font.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <stdexcept>

#include "app/export/VQExportSheet.h"
#include "kit/VQPrefsPanel.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/UserDefaults.h"

namespace {

// A real VQExportSheet is driven with fake plug-ins, and what it asks of them is read back from a
// log that all the fakes of one test share. A test names its formats with useFormats, opens the
// sheet with generateFont, and confirms or cancels it; generateAllFontsError exports the open
// documents without that dialog step. The family name of the font decides whether a fake write
// succeeds, fails with or without an error, or throws. The sheet is built on first use, and its
// hooks read the fixture's members when called. The last two tests examine VQPrefsPanel alone.
struct Calls {
  QStringList log;
};

class FakeFormat : public MorvaneFileFormat {
 public:
  // The log is borrowed, not owned, so it must outlive every object made with it.
  FakeFormat(Calls* calls, QString name, quint64 group) : calls_(calls), name_(std::move(name)), group_(group) {}
  // The sheet can ask which optional methods exist before using them; these two let export options
  // pass from one plug-in object to another.
  bool respondsToSelector(std::string_view s) const override { return s == "exportOptions" || s == "setExportOptions:"; }
  bool writeFont(VQFont* font, platform::Error* error) override {
    const QString family = font ? font->familyName() : QString();
    // Logged before the outcome is chosen, so failed and throwing writes leave an entry too.
    // Without a flavor the entry ends in a space, as in "Writer.write A ".
    calls_->log << name_ + ".write " + family + " " + options_.value("flavor").toString();
    // The names pick the outcome: Fails gives false with error 9062, Throws an exception, Quiet
    // false with the error left untouched, and other names succeed.
    if (family == "Fails") return platform::setError(error, "MorvaneErrorDomain", 9062, "cannot export " + family);
    if (family == "Throws") throw std::runtime_error("broken pipe");
    if (family == "Quiet") return false;
    return true;
  }
  bool writeFont(VQFont*, const QUrl&, platform::Error*) override { return false; }
  std::shared_ptr<VQFont> fontFromURL(const QUrl&, const QString&, platform::Error*) override { return nullptr; }
  QWidget* progressWindow() override { return nullptr; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return name_; }
  QWidget* exportSettingsView() override {
    // The font at the moment of the call is logged, which lets a test prove that setFont came
    // first.
    calls_->log << name_ + ".view font=" + (font_ ? font_->familyName() : QString("none"));
    if (name_ == "NoView") return nullptr;
    // Made once and handed out again on later calls; its object name lets a test find it inside
    // the tab.
    if (!view_) {
      view_ = new QLabel(name_);
      view_->setObjectName(name_ + "View");
    }
    return view_;
  }
  std::shared_ptr<VQFont> font() const override { return font_; }
  void setFont(std::shared_ptr<VQFont> font) override { font_ = std::move(font); }
  quint64 groupID() const override { return group_; }
  // Differs from title() on purpose, so the tab text shows which of the two was used.
  QString toolbarTitle() const override { return name_ + " title"; }
  // In lower case, this turns up as the object name of the tab's page, "editor" for Editor.
  QString toolbarIconName() const override { return name_.toLower(); }
  QVariantMap exportOptions() const override { return options_; }
  void setExportOptions(const QVariantMap& o) override { options_ = o; }
  QVariantMap options_;

 private:
  Calls* calls_;
  QString name_;
  quint64 group_;
  std::shared_ptr<VQFont> font_;
  QWidget* view_ = nullptr;
};

// The second entry is Editor whatever role is given, so a plug-in passed as Viewer gets no tab
// only if the first entry alone decides. An empty role gives a dictionary without document types.
QVariantMap infoWithRole(const QString& role) {
  if (role.isEmpty()) return {};
  return {{"CFBundleDocumentTypes", QVariantList{QVariantMap{{"CFBundleTypeRole", role}},
                                                 QVariantMap{{"CFBundleTypeRole", "Editor"}}}}};
}

// The pane buttons of a toolbar (the toolbar's own extension button is not one).
int paneButtons(QToolBar* toolbar) {
  int n = 0;
  for (QToolButton* b : toolbar->findChildren<QToolButton*>()) n += b->objectName() == QLatin1String("qt_toolbar_ext_button") ? 0 : 1;
  return n;
}

std::shared_ptr<VQFont> fontNamed(const QString& family) {
  auto font = std::make_shared<VQFont>();
  font->setFamilyName(family);
  return font;
}

class ExportSheetTest : public ::testing::Test {
 protected:
  // Formats given in group order, as the host sorts them.
  void useFormats(const std::vector<std::pair<QString, QString>>& nameAndRole) {
    quint64 group = 0;
    for (const auto& [name, role] : nameAndRole) {
      VQExportSheet::FileFormat f;
      f.info = infoWithRole(role);
      // A plain copy, because a structured binding cannot be captured by a lambda in C++17; the
      // factory also runs after the loop has ended.
      const QString n = name;
      // The assignment yields the new value, so the groups are 10, 20, 30 and so on in the order
      // given.
      const quint64 g = group += 10;
      f.instance = std::make_shared<FakeFormat>(&calls_, n, g);
      // A new object per call, with the same log, name and group as the one that fills the tab,
      // but with empty options and no font.
      f.make = [this, n, g] { return std::make_shared<FakeFormat>(&calls_, n, g); };
      formats_.push_back(f);
    }
  }
  VQExportSheet& sheet() {
    // Built late so that a test can add formats first. The hooks capture this and read the members
    // when called, so documents_ may still change afterwards.
    if (!sheet_) {
      VQExportSheet::Hooks h;
      h.fileFormats = [this] {
        ++sourceCalls_;
        return formats_;
      };
      h.documentFonts = [this] { return documents_; };
      h.presentErrorOnDocument = [this](VQFont* font, const platform::Error& e) {
        onDocument_ << font->familyName() + ": " + e.localizedDescription();
      };
      h.presentError = [this](const platform::Error& e) { appErrors_.push_back(e); };
      sheet_ = std::make_unique<VQExportSheet>(h);
    }
    return *sheet_;
  }
  void TearDown() override {
    // The remembered tab lives in the process-wide defaults and would otherwise select a tab in
    // the next test.
    platform::UserDefaults::standard().removeObjectForKey("com.kestrova.de.exportTab.prefspanel.recentpage");
  }

  Calls calls_;
  std::vector<VQExportSheet::FileFormat> formats_;
  std::vector<std::shared_ptr<VQFont>> documents_;
  QStringList onDocument_;
  std::vector<platform::Error> appErrors_;
  int sourceCalls_ = 0;
  // Declared last and so destroyed first, while the log, formats and documents its hooks refer to
  // still exist.
  std::unique_ptr<VQExportSheet> sheet_;
};

TEST_F(ExportSheetTest, OnlyEditorsAndWritersGetTabsInGroupOrder) {
  useFormats({{"Editor", "Editor"}, {"Viewer", "Viewer"}, {"Writer", "Writer"}, {"Plain", ""}});
  auto font = fontNamed("Sans");
  sheet().generateFont(font);
  QTabWidget* tabs = sheet().exportTabView();
  // Four formats go in; the one whose first role is Viewer and the one without document types are
  // left out.
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "Editor title");
  EXPECT_EQ(tabs->tabText(1), "Writer title");
  EXPECT_EQ(tabs->widget(0)->objectName(), "editor");
  EXPECT_EQ(sheet().activeFileFormatInstances().size(), 2u);
  // The font is set before the settings view is asked for, and the view fills its tab.
  EXPECT_TRUE(calls_.log.contains("Editor.view font=Sans"));
  // The rejected plug-in is not even asked for its settings view.
  EXPECT_FALSE(calls_.log.join(' ').contains("Viewer"));
  QWidget* view = tabs->widget(1)->findChild<QWidget*>("WriterView");
  ASSERT_NE(view, nullptr);
  // Two tabs: switched from a toolbar, one button per tab, the tab bar hidden.
  QToolBar* toolbar = sheet().exportPrefsPanel()->toolbar();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->objectName(), "com.kestrova.de.exportTab.prefspanel.toolbar");
  EXPECT_EQ(paneButtons(toolbar), 2);
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  EXPECT_TRUE(sheet().exportWindow()->isVisible());
  sheet().cancelDialog();
}

TEST_F(ExportSheetTest, ASingleWritingPluginShowsItsViewWithoutToolbar) {
  useFormats({{"Viewer", "Viewer"}, {"NoView", "Writer"}});
  sheet().generateFont(fontNamed("Sans"));
  ASSERT_EQ(sheet().exportTabView()->count(), 1);
  EXPECT_EQ(sheet().exportPrefsPanel()->toolbar(), nullptr);
  // Without a settings view the tab gets an empty view of 100 by 20.
  const auto children = sheet().exportTabView()->widget(0)->findChildren<QWidget*>();
  // The search goes through all levels, so this placeholder is the only widget in the page.
  ASSERT_EQ(children.size(), 1);
  EXPECT_EQ(children[0]->size(), QSize(100, 20));
  sheet().cancelDialog();
  EXPECT_FALSE(calls_.log.join(' ').contains(".write")) << "cancelling exports nothing";
}

TEST_F(ExportSheetTest, OpeningAgainSetsTheFontWithoutRebuildingTheTabs) {
  useFormats({{"Editor", "Editor"}, {"Writer", "Writer"}});
  sheet().generateFont(fontNamed("First"));
  sheet().cancelDialog();
  auto second = fontNamed("Second");
  sheet().generateFont(second);
  // The formats are fetched once and kept; the second opening only passes the new font to the
  // objects already there, which the pointer comparison below confirms.
  EXPECT_EQ(sourceCalls_, 1);
  EXPECT_EQ(sheet().exportTabView()->count(), 2);
  for (const auto& format : sheet().activeFileFormatInstances()) EXPECT_EQ(format->font(), second);
  sheet().cancelDialog();
}

TEST_F(ExportSheetTest, TheRememberedTabIsShownAndConfirmingExportsWithAFreshObjectOfItsPlugin) {
  useFormats({{"Editor", "Editor"}, {"Writer", "Writer"}});
  // Stored before the sheet opens, as that is when it is read. With two tabs the valid indexes are
  // 0 and 1, so 7 ends up as 1.
  platform::UserDefaults::standard().setInteger(7, "com.kestrova.de.exportTab.prefspanel.recentpage");
  sheet().generateFont(fontNamed("Sans"));
  EXPECT_EQ(sheet().exportTabView()->currentIndex(), 1) << "an index past the end shows the last tab";
  auto* tabInstance = dynamic_cast<FakeFormat*>(sheet().activeFileFormatInstances()[1].get());
  // Set on the object behind the tab. The write below must log "cff", so the options have to reach
  // the object that does the export.
  tabInstance->options_ = {{"flavor", "cff"}};
  // Drops the entries for the settings views, leaving just the write to compare.
  calls_.log.clear();
  sheet().okExportWindow();
  EXPECT_EQ(calls_.log, QStringList{"Writer.write Sans cff"});
  EXPECT_FALSE(sheet().exportWindow()->isVisible());

  // Choosing the first tab on the toolbar remembers it.
  sheet().exportPrefsPanel()->changePanes(0);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("com.kestrova.de.exportTab.prefspanel.recentpage"), 0);
}

TEST_F(ExportSheetTest, AFailedWriteIsPresentedOnTheDocumentAndAnExceptionByTheApplication) {
  useFormats({{"Writer", "Writer"}});
  sheet().generateFont(fontNamed("Fails"));
  sheet().okExportWindow();
  EXPECT_EQ(onDocument_, QStringList{"Fails: cannot export Fails"});

  sheet().generateFont(fontNamed("Quiet"));
  sheet().okExportWindow();
  // The list still holds the entry from Fails, so a count of 1 means nothing was added.
  EXPECT_EQ(onDocument_.size(), 1) << "a failure without an error shows nothing";

  sheet().generateFont(fontNamed("Throws"));
  sheet().okExportWindow();
  ASSERT_EQ(appErrors_.size(), 1u);
  // The exception is turned into an error with code 100 whose text ends in what(), and it goes
  // through the application hook instead of the document's.
  EXPECT_EQ(appErrors_[0].code(), 100);
  EXPECT_EQ(appErrors_[0].localizedDescription(), "Something went wrong while exporting: broken pipe");
}

TEST_F(ExportSheetTest, ExportAllStopsAtTheFirstFailureWithItsError) {
  useFormats({{"Editor", "Editor"}, {"Writer", "Writer"}});
  // Selects the second plug-in without opening the sheet, so the expected entries all come from
  // Writer.
  platform::UserDefaults::standard().setInteger(1, "com.kestrova.de.exportTab.prefspanel.recentpage");
  struct Case {
    QStringList families;
    bool ok;
    QStringList written;
  };
  // What stops the run is an error, not a false result: A, Quiet, C writes all three and succeeds,
  // while Fails or Throws in the middle keeps C from being written.
  for (const Case& c : {Case{{"A", "Fails", "C"}, false, {"Writer.write A ", "Writer.write Fails "}},
                        Case{{"A", "Quiet", "C"}, true, {"Writer.write A ", "Writer.write Quiet ", "Writer.write C "}},
                        Case{{"A", "Throws", "C"}, false, {"Writer.write A ", "Writer.write Throws "}}}) {
    // One sheet serves all cases; the hook hands out the current list on each run.
    documents_.clear();
    for (const QString& f : c.families) documents_.push_back(fontNamed(f));
    calls_.log.clear();
    platform::Error error;
    EXPECT_EQ(sheet().generateAllFontsError(&error), c.ok) << c.families.join(',').toStdString();
    EXPECT_EQ(calls_.log, c.written);
    if (!c.ok && c.families[1] == "Fails") EXPECT_EQ(error.code(), 9062);
    if (!c.ok && c.families[1] == "Throws") EXPECT_EQ(error.code(), 100);
  }
}

TEST_F(ExportSheetTest, ExportAllWithoutPluginsFailsWithError100) {
  platform::Error error;
  // A document is open, so the failure can come only from the lack of formats.
  documents_.push_back(fontNamed("A"));
  EXPECT_FALSE(sheet().generateAllFontsError(&error));
  EXPECT_EQ(error.code(), 100);
  EXPECT_TRUE(error.localizedDescription().startsWith("No Export Bundle found: "));
}

TEST(PrefsPanelTest, BaseWindowNameGetsASeparatorUnlessItEndsInAColon) {
  struct Case {
    QString given, stored;
  };
  // "Preferences" is stored as "Preferences : ", while "Export:" already ends in a colon and stays
  // as it is.
  for (const Case& c : {Case{"Preferences", "Preferences : "}, Case{"Export:", "Export:"}}) {
    VQPrefsPanel panel;
    panel.setBaseWindowName(c.given);
    EXPECT_EQ(panel.baseWindowName(), c.stored);
  }
}

TEST(PrefsPanelTest, AnEmptyTabViewGetsAnEmptyToolbarAndNothingSelected) {
  QDialog window;
  // The window owns the tab view, and being declared before the panel it is destroyed after it.
  auto* tabs = new QTabWidget(&window);
  VQPrefsPanel panel;
  panel.setTabView(tabs);
  // The tab view must be set first, as the buttons are made from its tabs. No tabs still give a
  // toolbar, unlike the single tab of the export sheet.
  panel.mapTabsToToolbar();
  ASSERT_NE(panel.toolbar(), nullptr);
  EXPECT_EQ(paneButtons(panel.toolbar()), 0);
  // QTabWidget reports -1 when it has no pages.
  EXPECT_EQ(tabs->currentIndex(), -1);
}

}  // namespace
