// A changed MQTT setting while connected: the GUI thread is not held while the old
// connection says goodbye, the old connection is gone before the new one starts, and
// nothing with the old identity (client id, login, topics) comes after it. Settings that
// were overtaken before they ran never connect at all.
#include "TTestBroker.h"
#include "TestSupport.h"
#include "fleet/TFleetPublisher.h"

#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using zkvfleet::TTestBroker;
using zkvfleet::TTestSubscriber;

namespace {
TFleetSettings settingsOf(int port, const std::string& prefix, const std::string& user) {
    TFleetSettings s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = port;
    s.topicPrefix = prefix;
    s.nodeName = "line1";
    s.user = user;
    return s;
}

// Index of the first broker log line containing text, or -1.
int logLine(const QStringList& log, const QString& text) {
    for (int i = 0; i < log.size(); ++i)
        if (log[i].contains(text)) return i;
    return -1;
}
} // namespace

class TestFleetRestart : public QObject {
    Q_OBJECT
private slots:
    void oldConnectionEndsBeforeNewOne();
    void clearLoginWarnedOncePerStart();
};

void TestFleetRestart::oldConnectionEndsBeforeNewOne() {
    QTemporaryDir home;
    TTestBroker broker(home.path());
    QVERIFY2(broker.start("listener %PORT% 127.0.0.1\nallow_anonymous true\n"), qPrintable(broker.log()));
    TTestSubscriber sub(broker.port(), "#");
    QVERIFY(fleetPublisher.startPublishing(settingsOf(broker.port(), "zkvold", "alice")));
    QVERIFY2(sub.waitForLast("zkvold/line1/availability", "online"), qPrintable(broker.log()));

    // A broker that does not answer for a while: the old goodbye waits for it.
    QCOMPARE(::kill(pid_t(broker.pid()), SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(fleetPublisher.startPublishing(settingsOf(broker.port(), "zkvmid", "bob")));
    QVERIFY(fleetPublisher.startPublishing(settingsOf(broker.port(), "zkvnew", "carol")));
    const qint64 heldMs = clock.elapsed();
    QThread::msleep(500);
    QCOMPARE(::kill(pid_t(broker.pid()), SIGCONT), 0);
    QVERIFY2(heldMs < 1000, qPrintable(QString("the GUI thread was held %1 ms").arg(heldMs)));

    QVERIFY2(sub.waitForLast("zkvnew/line1/availability", "online"), qPrintable(broker.log()));
    // The old connection is gone, and whatever it sent before has come through.
    QVERIFY2(zkvfaults::waitFor(
                 [&] { return broker.log().contains("Client zkvmonitor-zkvold-line1 disconnected"); }, 10000),
             qPrintable(broker.log()));
    QVERIFY(sub.passMarker("zkvtest/marker"));
    const auto messages = sub.messages();
    bool newSeen = false;
    for (const auto& m : messages) {
        newSeen = newSeen || m.topic.startsWith("zkvnew/");
        QVERIFY2(!(newSeen && m.topic.startsWith("zkvold/")),
                 qPrintable(m.topic + " after the new connection"));
        QVERIFY2(!m.topic.startsWith("zkvmid/"), qPrintable(m.topic));
    }
    QCOMPARE(sub.last("zkvold/line1/availability"), QByteArray("offline"));

    const QStringList log = broker.log().split('\n');
    const int oldGone = logLine(log, "Client zkvmonitor-zkvold-line1 disconnected");
    const int newIn = logLine(log, "as zkvmonitor-zkvnew-line1");
    QVERIFY2(oldGone >= 0 && newIn > oldGone, qPrintable(broker.log()));
    QCOMPARE(broker.log().count("as zkvmonitor-zkvold-line1"), 1);
    QCOMPARE(broker.log().count("u'alice'"), 1);
    QVERIFY2(!broker.log().contains("zkvmonitor-zkvmid"), qPrintable(broker.log()));
    QVERIFY(broker.log().contains("u'carol'"));

    fleetPublisher.stopPublishing();
    QVERIFY(!fleetPublisher.isRunning());
}

// 0.0.0.0 reaches this machine's broker, yet is no loopback address, so it stands for a
// broker elsewhere without anything leaving the machine.
void TestFleetRestart::clearLoginWarnedOncePerStart() {
    QTemporaryDir home;
    TTestBroker broker(home.path());
    QVERIFY2(broker.start("listener %PORT% 127.0.0.1\nallow_anonymous true\n"), qPrintable(broker.log()));
    TTestSubscriber sub(broker.port(), "#");
    zkvtest::LogCapture log;
    TFleetSettings settings = settingsOf(broker.port(), "zkvclear", "alice");
    settings.host = "0.0.0.0";
    QVERIFY(fleetPublisher.startPublishing(settings));
    QVERIFY2(sub.waitForLast("zkvclear/line1/availability", "online"), qPrintable(broker.log()));
    const auto warnings = [&] { return log.texts(zkv::LK_FAILURE).filter("in the clear").size(); };
    QCOMPARE(warnings(), 1);
    settings.user.clear();
    QVERIFY(fleetPublisher.startPublishing(settings)); // no login, nothing to warn of
    QVERIFY2(sub.waitForLast("zkvclear/line1/availability", "online"), qPrintable(broker.log()));
    QCOMPARE(warnings(), 1);
    fleetPublisher.stopPublishing();
}

QTEST_GUILESS_MAIN(TestFleetRestart)
#include "tst_FleetRestart.moc"
