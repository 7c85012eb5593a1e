// One instance per session: the command line's files, the files a peer hands over (only local
// absolute paths, never options), and the hand-off between two connections to the session bus.
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFuture>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <functional>

using platform::SingleInstance;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QString uniqueId() {
  return QStringLiteral("org.morvane.test.SingleInstance.p%1").arg(QCoreApplication::applicationPid());
}

}  // namespace

TEST(SingleInstance, CommandLineFilesAreAbsolutePathsAfterTheOptions) {
  const QStringList args{"morvane", "a.morvane", "-platform", "../b.otf", "file:///tmp/c%20d.morvane",
                         "--", "-e.morvane", "--version", "/abs/f.ttf"};
  EXPECT_EQ(SingleInstance::filesFromArguments(args, "/work/fonts"),
            (QStringList{"/work/fonts/a.morvane", "/work/b.otf", "/tmp/c d.morvane", "/work/fonts/-e.morvane",
                         "/work/fonts/--version", "/abs/f.ttf"}));
  EXPECT_TRUE(SingleInstance::filesFromArguments({"morvane"}, "/x").isEmpty());
}

TEST(SingleInstance, OnlyLocalAbsolutePathsAreTakenFromAPeer) {
  struct Case {
    const char* uri;
    const char* path;  // null: refused
  } cases[] = {
      {"file:///home/u/A%20Font.morvane", "/home/u/A Font.morvane"},
      {"file:///tmp/--version", "/tmp/--version"},
      {"file:///tmp/a/../b.otf", "/tmp/b.otf"},
      {"file:///tmp/%23x%3F.morvane", "/tmp/#x?.morvane"},
      {"--version", nullptr},
      {"relative.morvane", nullptr},
      {"/plain/path.morvane", nullptr},
      {"http://example.com/a.morvane", nullptr},
      {"file://otherhost/a.morvane", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    QStringList refused;
    const QStringList paths = SingleInstance::pathsFromUris({QString::fromUtf8(c.uri)}, &refused);
    if (c.path) {
      EXPECT_EQ(paths, QStringList{QString::fromUtf8(c.path)}) << c.uri;
      EXPECT_TRUE(refused.isEmpty()) << c.uri;
    } else {
      EXPECT_TRUE(paths.isEmpty()) << c.uri;
      EXPECT_EQ(refused, QStringList{QString::fromUtf8(c.uri)}) << c.uri;
    }
  }
  EXPECT_EQ(SingleInstance::objectPath("com.kestrova.Morvane"), "/com/kestrova/Morvane");
}

TEST(SingleInstance, ALaterStartHandsItsFilesToTheFirst) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session D-Bus";
  const QString id = uniqueId();
  SingleInstance first(id);
  ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
  QList<QStringList> opened;
  int activated = 0;
  QObject::connect(&first, &SingleInstance::openRequested, [&](const QStringList& p) { opened << p; });
  QObject::connect(&first, &SingleInstance::activateRequested, [&] { ++activated; });

  // Another connection stands in for the later process.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "morvane-test-second");
  ASSERT_TRUE(other.isConnected());
  {
    SingleInstance second(id, other);
    ASSERT_EQ(second.claim(), SingleInstance::Role::Secondary);
    const QStringList files{"/tmp/one.morvane", "/tmp/two #2.otf", "/tmp/-rf"};
    // The hand-off blocks until answered; the first instance answers from this thread's loop.
    QString error;
    QFuture<bool> handed = QtConcurrent::run([&] { return second.handOff(files, &error); });
    ASSERT_TRUE(waitFor([&] { return handed.isFinished() && activated == 1; }));
    EXPECT_TRUE(handed.result()) << error.toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], files);
    EXPECT_EQ(activated, 1);

    // With no files, the first instance only comes forward.
    handed = QtConcurrent::run([&] { return second.handOff({}, &error); });
    ASSERT_TRUE(waitFor([&] { return handed.isFinished() && activated == 2; }));
    EXPECT_TRUE(handed.result());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(activated, 2);
  }

  // What a peer sends is filtered: only the local file URL arrives, as a path.
  QDBusMessage call = QDBusMessage::createMethodCall(id, SingleInstance::objectPath(id),
                                                     "org.freedesktop.Application", "Open");
  call << QStringList{"--help", "file:///tmp/ok.morvane", "http://x/y.morvane"} << QVariantMap();
  other.asyncCall(call);
  ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[1], QStringList{"/tmp/ok.morvane"});
  QDBusConnection::disconnectFromBus("morvane-test-second");
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstHasGone) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session D-Bus";
  const QString id = uniqueId() + "_again";
  // The first keeps its connection open: only giving the name back frees it.
  QDBusConnection firstBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "morvane-test-first");
  {
    SingleInstance first(id, firstBus);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    EXPECT_EQ(SingleInstance(id).claim(), SingleInstance::Role::Secondary);
  }
  SingleInstance next(id);
  EXPECT_EQ(next.claim(), SingleInstance::Role::Primary);
  QDBusConnection::disconnectFromBus("morvane-test-first");
}

TEST(SingleInstance, WithoutASessionBusItRunsAlone) {
  QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/morvane-bus"),
                                                       "morvane-test-none");
  SingleInstance alone(uniqueId(), none);
  EXPECT_EQ(alone.claim(), SingleInstance::Role::Alone);
  QString error;
  EXPECT_FALSE(alone.handOff({"/tmp/a.morvane"}, &error, 1000));
  EXPECT_FALSE(error.isEmpty());
  QDBusConnection::disconnectFromBus("morvane-test-none");
}
