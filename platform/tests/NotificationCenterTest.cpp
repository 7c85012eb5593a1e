#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <memory>

#include "platform/DistributedNotificationCenter.h"

using platform::DistributedNotificationCenter;
using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

namespace {

TEST(NotificationCenter, MatchesByNameAndSenderInTheOrderObserversWereAdded) {
  NotificationCenter center;
  int documentA = 0, documentB = 0;
  QStringList seen;
  center.addObserver("VQDocumentWasSavedSuccessfully", &documentA,
                     [&](const Notification& n) { seen << "A:" + n.userInfo.value("path").toString(); });
  center.addObserver("VQDocumentWasSavedSuccessfully", nullptr,
                     [&](const Notification& n) { seen << QString(n.object == &documentB ? "any:B" : "any:A"); });
  center.addObserver({}, nullptr, [&](const Notification& n) { seen << "all:" + n.name; });

  center.post("VQDocumentWasSavedSuccessfully", &documentA, {{"path", "/a"}});
  center.post("VQDocumentWasSavedSuccessfully", &documentB);
  center.post("documentReady");
  EXPECT_EQ(seen, (QStringList{"A:/a", "any:A", "all:VQDocumentWasSavedSuccessfully", "any:B",
                               "all:VQDocumentWasSavedSuccessfully", "all:documentReady"}));
}

TEST(NotificationCenter, RemovedObserversAreNotCalledEvenDuringDelivery) {
  NotificationCenter center;
  int calls = 0;
  ObserverToken second = 0;
  const ObserverToken first = center.addObserver("n", nullptr, [&](const Notification&) {
    ++calls;
    center.removeObserver(second);  // removed while this notification is being delivered
  });
  second = center.addObserver("n", nullptr, [&](const Notification&) { calls += 100; });
  center.post("n");
  EXPECT_EQ(calls, 1);
  center.removeObserver(first);
  center.removeObserver(first);  // removing twice is harmless
  center.post("n");
  EXPECT_EQ(calls, 1);

  // An observer added during delivery sees only later notifications.
  int late = 0;
  center.addObserver("m", nullptr, [&](const Notification&) {
    center.addObserver("m", nullptr, [&](const Notification&) { ++late; });
  });
  center.post("m");
  EXPECT_EQ(late, 0);
}

TEST(NotificationCenter, ObserverEndsWithItsContext) {
  NotificationCenter center;
  int calls = 0;
  auto context = std::make_unique<QObject>();
  center.addObserver("n", nullptr, [&](const Notification&) { ++calls; }, context.get());
  center.post("n");
  context.reset();
  center.post("n");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, DeliversOnThePostingThreadOrOnTheMainThread) {
  NotificationCenter center;
  std::atomic<QThread*> deliveredOn{nullptr};
  center.addObserver("n", nullptr, [&](const Notification&) { deliveredOn = QThread::currentThread(); });

  std::unique_ptr<QThread> worker(QThread::create([&] { center.post("n"); }));
  worker->start();
  worker->wait();
  EXPECT_EQ(deliveredOn.load(), worker.get());

  deliveredOn = nullptr;
  std::unique_ptr<QThread> waiting(QThread::create([&] { center.postOnMainThread({"n"}, false); }));
  waiting->start();
  waiting->wait();
  EXPECT_EQ(deliveredOn.load(), nullptr);  // queued until the main loop runs
  QCoreApplication::processEvents();
  EXPECT_EQ(deliveredOn.load(), QCoreApplication::instance()->thread());

  deliveredOn = nullptr;
  center.postOnMainThread({"n"});  // already on the main thread: at once
  EXPECT_EQ(deliveredOn.load(), QThread::currentThread());
}

// --- Distributed --------------------------------------------------------------------------------

// Names carry the process id so that tests running side by side on one bus do not meet.
QString unique(const char* name) {
  return QStringLiteral("%1.%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(DistributedNotificationCenter, PostsLocallyAndOnlyOnce) {
  DistributedNotificationCenter center;
  QStringList seen;
  const QString name = unique("applicationDidFinishLaunching");
  center.addObserver(name, "com.kestrova.Morvane", [&](const Notification& n) { seen << n.name + "/" + n.objectString; });
  center.addObserver(name, "other.app", [&](const Notification&) { seen << "wrong"; });
  center.postNotificationName(name, "com.kestrova.Morvane", {}, true);
  EXPECT_EQ(seen, QStringList{name + "/com.kestrova.Morvane"});
  // Our own signal comes back from the bus but is not delivered a second time.
  QCoreApplication::processEvents();
  waitFor([] { return false; }, 300);
  EXPECT_EQ(seen.size(), 1);
}

// The far side of the two-process test: runs only when started by it.
TEST(DistributedNotificationPeer, AnswersPing) {
  if (!qEnvironmentVariableIsSet("MORVANE_NOTIFICATION_PEER")) GTEST_SKIP() << "started by the two-process test";
  const QString tag = qEnvironmentVariable("MORVANE_NOTIFICATION_PEER");
  DistributedNotificationCenter center;
  ASSERT_TRUE(center.isConnected());
  QVariantMap received;
  bool got = false;
  center.addObserver("ping." + tag, "org.morvane.test", [&](const Notification& n) {
    received = n.userInfo;
    got = true;
  });
  center.postNotificationName("peerReady." + tag, "org.morvane.test.peer");
  ASSERT_TRUE(waitFor([&] { return got; }));
  received.insert("answeredBy", "peer");
  center.postNotificationName("pong." + tag, "org.morvane.test.peer", received);
  waitFor([] { return false; }, 200);  // let the signal leave before exiting
}

TEST(DistributedNotificationCenter, TravelsBetweenProcessesOverTheSessionBus) {
  if (qEnvironmentVariableIsSet("MORVANE_NOTIFICATION_PEER")) GTEST_SKIP();
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session D-Bus";
  DistributedNotificationCenter center;
  ASSERT_TRUE(center.isConnected());
  bool peerReady = false;
  QVariantMap pong;
  int pings = 0;
  center.addObserver(unique("peerReady"), {}, [&](const Notification&) { peerReady = true; });
  center.addObserver(unique("pong"), "org.morvane.test.peer", [&](const Notification& n) { pong = n.userInfo; });
  center.addObserver(unique("ping"), {}, [&](const Notification&) { ++pings; });

  QProcess peer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVANE_NOTIFICATION_PEER", QString::number(QCoreApplication::applicationPid()));
  peer.setProcessEnvironment(env);
  peer.setProcessChannelMode(QProcess::ForwardedChannels);
  peer.start(QCoreApplication::applicationFilePath(),
             {"--gtest_filter=DistributedNotificationPeer.AnswersPing"});
  ASSERT_TRUE(peer.waitForStarted());
  ASSERT_TRUE(waitFor([&] { return peerReady; })) << "the peer never announced itself";

  const QVariantMap info{{"text", QString::fromUtf8("héllo <&>")}, {"n", 3}, {"list", QVariantList{1, "two"}}};
  center.postNotificationName(unique("ping"), "org.morvane.test", info, true);
  EXPECT_EQ(pings, 1);  // delivered here at once
  ASSERT_TRUE(waitFor([&] { return !pong.isEmpty(); })) << "no answer from the peer";
  QVariantMap expected = info;
  expected.insert("answeredBy", "peer");
  EXPECT_EQ(pong, expected);
  EXPECT_EQ(pings, 1);  // not a second time from the bus
  ASSERT_TRUE(peer.waitForFinished(10000));
  EXPECT_EQ(peer.exitCode(), 0);
}

TEST(DistributedNotificationCenter, IgnoresDamagedUserInfoFromOtherProcesses) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session D-Bus";
  DistributedNotificationCenter center;
  std::vector<Notification> seen;
  center.addObserver(unique("odd"), {}, [&](const Notification& n) { seen.push_back(n); });
  // Another connection stands in for a foreign process.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "morvane-test-other");
  ASSERT_TRUE(other.isConnected());
  for (const char* info : {"<plist><dict><key>a</key>", "(not, a, dictionary)", ""}) {
    QDBusMessage m = QDBusMessage::createSignal(platform::kDistributedNotificationPath,
                                                platform::kDistributedNotificationInterface,
                                                platform::kDistributedNotificationSignal);
    m << unique("odd") << QString("sender") << QString::fromLatin1(info);
    other.send(m);
  }
  EXPECT_TRUE(waitFor([&] { return seen.size() == 3; }));
  for (const auto& n : seen) {
    EXPECT_EQ(n.objectString, "sender");
    EXPECT_TRUE(n.userInfo.isEmpty());
  }
  QDBusConnection::disconnectFromBus("morvane-test-other");
}

}  // namespace
