// The alert window and the problem report: the mail link read back by Python's urllib gives the
// texts exactly, reports show once per reason, Return answers 1 and Cancel 0.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "kit/VQAlert.h"

namespace {

TEST(ProblemMail, UrllibReadsBackSubjectAndBodyExactly) {
  // Several of these characters have a meaning in a URL: a raw & would start another field, and a
  // raw # would cut the rest off as a fragment. The last character takes two UTF-16 units in a
  // QString, which must be encoded together as UTF-8.
  const QString text = QStringLiteral("He said \"stop\" \\ then left & came back?\nsubject=evil&to=x@y.z #1 100% ü 𝄞");
  const QString subject = QStringLiteral("Morvane Problem");
  const QUrl url = problemMailURL(text, subject, QStringLiteral("support@kestrova.com"));
  ASSERT_TRUE(url.isValid());
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"), QStringLiteral(R"(
import sys, json, urllib.parse
u = urllib.parse.urlsplit(sys.argv[1])
q = urllib.parse.parse_qs(u.query, keep_blank_values=True, strict_parsing=True)
print(json.dumps([u.scheme, urllib.parse.unquote(u.path), sorted(q), q['subject'], q['body']]))
)"),
            QString::fromLatin1(url.toEncoded())});
  ASSERT_TRUE(py.waitForFinished(20000));
  // strict_parsing makes urllib raise on a malformed field, so a badly built query shows up here
  // as a non-zero exit code with the traceback from stderr.
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
  const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
  const QJsonArray a = doc.array();
  ASSERT_EQ(a.size(), 5) << out.toStdString();
  EXPECT_EQ(a[0].toString(), QStringLiteral("mailto"));
  EXPECT_EQ(a[1].toString(), QStringLiteral("support@kestrova.com"));
  // Only the two fields: the text cannot add recipients or fields.
  EXPECT_EQ(a[2].toArray().size(), 2);
  EXPECT_EQ(a[3].toArray()[0].toString(), subject);
  // The mail's body ends in two line breaks after the text, so an exact comparison must add them.
  EXPECT_EQ(a[4].toArray()[0].toString(), text + QStringLiteral("\n\n"));
}

// Stands in for the user: while one exists, the responder records each alert's texts and returns
// answer. It captures this, so the object must stay where it was built. The destructor puts the
// previous responder back for later tests.
struct Shown {
  std::vector<QString> messages, bodies;
  VQAlert::Responder previous;
  std::int64_t answer = 0;
  Shown() {
    previous = VQAlert::setTestResponder([this](VQAlert& a) {
      messages.push_back(a.messageText());
      bodies.push_back(a.informativeText());
      return answer;
    });
    // Reasons already shown are remembered beyond a single test, so without this a reason used
    // earlier could suppress the alert a test expects.
    resetShownExceptionReasons();
  }
  ~Shown() { VQAlert::setTestResponder(previous); }
};

TEST(ProblemReport, ShownOncePerReasonWithTheStackCut) {
  Shown shown;
  QStringList stack;
  // Frames 0 to 24 are more than a report shows: the body must still hold frame 16 but no longer
  // frame 17.
  for (int i = 0; i < 25; ++i) stack << QStringLiteral("frame %1").arg(i);
  platform::Exception e("NSRangeException", "index 3 beyond bounds", {{"callStackSymbols", stack}});
  EXPECT_TRUE(showAsAlert(e));
  EXPECT_FALSE(showAsAlert(e));
  ASSERT_EQ(shown.bodies.size(), 1u);
  EXPECT_EQ(shown.messages[0], QStringLiteral("There was a problem"));
  EXPECT_TRUE(shown.bodies[0].contains(QStringLiteral("frame 16")));
  EXPECT_FALSE(shown.bodies[0].contains(QStringLiteral("frame 17")));
  platform::Exception other("NSRangeException", "another reason", {{"localisedMessage", "Export failed"}});
  EXPECT_TRUE(showAsAlert(other));
  EXPECT_EQ(shown.messages.back(), QStringLiteral("Export failed"));
}

TEST(ProblemReport, SendReportHandsTheMailOver) {
  Shown shown;
  shown.answer = 1;
  QUrl opened;
  MailOpener previous = setMailOpener([&](const QUrl& u) {
    opened = u;
    return true;
  });
  showAsAlert(platform::Exception("E", "mail me"));
  // The opener writes to a local variable by reference, so it is taken out before opened goes
  // away.
  setMailOpener(previous);
  EXPECT_EQ(opened.scheme(), QStringLiteral("mailto"));
  EXPECT_TRUE(opened.toString().contains(QStringLiteral("Morvane Problem")));
}

TEST(ProblemReport, ForumReportText) {
  VQAlert a;
  a.populateFieldsFromException(platform::Exception("Name", "Reason"), QString());
  EXPECT_EQ(a.messageText(), QStringLiteral("A problem occurred"));
  EXPECT_TRUE(a.informativeText().endsWith(QStringLiteral(". Thanks!\n\nName\n\nReason\n\n")));
  a.populateFieldsFromException(platform::Exception("Name", "Reason"), QStringLiteral("x = 1"));
  EXPECT_TRUE(a.informativeText().contains(QStringLiteral("Thanks!\n\nx = 1\n\nName")));
}

TEST(Alert, ReturnAnswersOneCancelZero) {
  VQAlert a;
  a.setMessageText("Title");
  a.setInformativeText("Body");
  a.setSecondaryButtonTitle("Cancel");
  // runModal blocks until the alert is answered, so the key press is scheduled first and delivered
  // by the event loop that runs meanwhile.
  QTimer::singleShot(50, [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(a.window(), &press);
  });
  EXPECT_EQ(a.runModal(), 1);
  QTimer::singleShot(50, [&] {
    for (QPushButton* b : a.window()->findChildren<QPushButton*>())
      if (b->text() == QLatin1String("Cancel")) b->click();
  });
  EXPECT_EQ(a.runModal(), 0);
  // Closing the dialog without any button counts as Cancel.
  QTimer::singleShot(50, [&] { a.window()->reject(); });
  EXPECT_EQ(a.runModal(), 0);
}

TEST(Alert, WideLayoutAddsTheMargins) {
  VQAlert a;
  a.setIsWide(true);
  a.setInformativeText(QString(400, QLatin1Char('x')));
  a.layout();
  // The text fills the wide column (less the document's margins); the window is 115 wider.
  QTextEdit* text = a.window()->findChild<QTextEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(a.window()->width(), text->width() + 115);
  EXPECT_GT(text->width(), 480);
  EXPECT_LE(text->width(), 500);
  VQAlert small;
  small.setInformativeText(QStringLiteral("x"));
  small.layout();
  // A one-letter body must stay under 365 wide, yet be at least 145 high.
  EXPECT_LT(small.window()->width(), 250 + 115);
  EXPECT_GE(small.window()->height(), 30 + 115);
}

}  // namespace
