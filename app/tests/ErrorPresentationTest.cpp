// Errors that name a file offer "Show", which reveals the file (or the destination's folder).
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"

namespace {

// An error that carries a path is turned by addShowOptionToError into one with the options OK and
// Show plus a recovery attempter, and an error without a path is passed through. The tests then
// either call the attempter directly or let the application present the error in a captured alert.
// Reveals go through a static handler on VQMenu, so RevealCapture swaps in its own, records the
// path and flag, and puts the former handler back when it goes out of scope.
struct RevealCapture {
  std::vector<std::pair<QString, bool>> revealed;
  VQMenu::RevealHandler previous;
  RevealCapture() {
    // The handler holds this, so the object has to stay where it was built for as long as the
    // handler is installed; use it as a plain local.
    previous = VQMenu::setRevealHandler([this](const QString& p, bool s) { revealed.emplace_back(p, s); });
  }
  ~RevealCapture() { VQMenu::setRevealHandler(previous); }
};

struct ShowCase {
  const char* name;
  QVariantMap userInfo;
  QString shown;  // the path "Show" reveals
};

TEST(ErrorPresentation, ShowRevealsTheFileOrTheDestinationsFolder) {
  // With both keys present the source path is ignored: /out/x.ttf and /src/y.morvane give /out. A
  // lone NSFilePath is shown as the file itself.
  const ShowCase cases[] = {
      {"file only", {{"NSFilePath", "/a/b.ttf"}}, "/a/b.ttf"},
      {"destination wins", {{"NSDestinationFilePath", "/out/x.ttf"}, {"NSFilePath", "/src/y.morvane"}}, "/out"},
      {"destination only", {{"NSDestinationFilePath", "/out/sub/x.otf"}}, "/out/sub"},
  };
  VQMenu menu;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap info = c.userInfo;
    info.insert("NSLocalizedDescription", "The file could not be saved.");
    info.insert("NSUnderlyingError", "dropped");
    const platform::Error in("VQMorvaneDomain", 11234, info);
    const platform::Error out = menu.addShowOptionToError(in);
    EXPECT_EQ(out.domain(), "VQMorvaneDomain");
    EXPECT_EQ(out.code(), 11234);
    EXPECT_EQ(out.localizedRecoveryOptions(), (QStringList{"OK", "Show"}));
    EXPECT_EQ(out.localizedDescription(), "The file could not be saved.");
    // No suggestion in, none out; all other information is dropped.
    EXPECT_FALSE(out.userInfo().contains("NSLocalizedRecoverySuggestion"));
    EXPECT_FALSE(out.userInfo().contains("NSUnderlyingError"));
    // The destination key does not survive, because its folder now stands under NSFilePath:
    // /out/sub/x.otf becomes /out/sub.
    EXPECT_FALSE(out.userInfo().contains("NSDestinationFilePath"));
    EXPECT_EQ(out.userInfo().value("NSFilePath").toString(), c.shown);
    // Fatal, since the attempter is dereferenced below.
    ASSERT_TRUE(out.recoveryAttempter());

    // Built anew in every pass, so the counts of 0 and then 1 hold per case.
    RevealCapture reveal;
    EXPECT_TRUE(out.recoveryAttempter()->attemptRecoveryFromError(out, 0));  // OK: nothing
    EXPECT_TRUE(reveal.revealed.empty());
    EXPECT_TRUE(out.recoveryAttempter()->attemptRecoveryFromError(out, 1));
    ASSERT_EQ(reveal.revealed.size(), 1u);
    EXPECT_EQ(reveal.revealed[0], std::make_pair(c.shown, true));
  }
}

TEST(ErrorPresentation, ErrorWithoutAPathComesBackUnchanged) {
  VQMenu menu;
  const platform::Error in = platform::Error::withDescription("VQMorvaneDomain", 100, "Something went wrong while exporting: x",
                                                              "Try again");
  const platform::Error out = menu.addShowOptionToError(in);
  EXPECT_EQ(out.userInfo(), in.userInfo());
  EXPECT_EQ(out.code(), 100);
  EXPECT_TRUE(out.localizedRecoveryOptions().isEmpty());
  EXPECT_FALSE(out.recoveryAttempter());
}

TEST(ErrorPresentation, ChoosingShowInTheAlertRevealsAndCountsAsHandled) {
  shelltest::AlertCapture alerts;
  RevealCapture reveal;
  VQMenu menu;
  platform::Error e = platform::Error::withDescription("VQMorvaneDomain", 11234, "The file “b.morvane” is locked.",
                                                       "If you want to make changes to this document, click Duplicate.");
  e.userInfo().insert("NSFilePath", "/fonts/b.morvane");
  const platform::Error shown = menu.addShowOptionToError(e);
  EXPECT_EQ(shown.localizedRecoverySuggestion(), "If you want to make changes to this document, click Duplicate.");
  // The answer must be set before presentError, which takes it while it runs. The second button
  // matches option index 1, Show.
  alerts.answer = platform::Alert::SecondButtonReturn;
  EXPECT_TRUE(VQApplication::sharedApplication()->presentError(shown));
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0].buttonTitles(), (QStringList{"OK", "Show"}));
  EXPECT_EQ(alerts.seen[0].informativeText(), "If you want to make changes to this document, click Duplicate.");
  ASSERT_EQ(reveal.revealed.size(), 1u);
  EXPECT_EQ(reveal.revealed[0].first, "/fonts/b.morvane");
  // "OK" is handled too, and shows nothing.
  alerts.answer = platform::Alert::FirstButtonReturn;
  EXPECT_TRUE(VQApplication::sharedApplication()->presentError(shown));
  // Still the one entry from the first presentation, as the capture was not cleared.
  EXPECT_EQ(reveal.revealed.size(), 1u);
}

}  // namespace
