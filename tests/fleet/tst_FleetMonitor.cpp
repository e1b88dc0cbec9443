// The real monitor publishing to a real mosquitto on 127.0.0.1: availability with its last
// will, person states of the people and the empty clip, state JSON, events, reconnection
// after a broker restart, a refused login, TLS with a CA made here, and the pace detection
// is held to when decoding alone spends the processor share.
#include "FaultSupport.h"
#include "TTestBroker.h"
#include "fleet/TFleetMessages.h"
#include "health/TDecodeShare.h"

#include <TestClips.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

using zkvfaults::TOutput;
using zkvfleet::TTestBroker;
using zkvfleet::TTestSubscriber;
using zkvtest::MonitorProcess;

namespace {
const QString kBase = "zkvtest/line1/";
// The one message a broker outage gives; each further try is a debug line.
const QString kFailureMessage = "the monitor works on without it";
const char* kPlainListener = "per_listener_settings true\n"
                             "listener %PORT% 127.0.0.1\n"
                             "allow_anonymous true\n";

QJsonObject mqttSettings(int port) {
    return QJsonObject{{"enabled", true},
                       {"host", "127.0.0.1"},
                       {"port", port},
                       {"topicPrefix", "zkvtest"},
                       {"nodeName", "line1"}};
}

// Runs the monitor with the clips as simulated cameras and mqtt as its fleet settings.
bool startMonitor(MonitorProcess& monitor, const QStringList& clips, const QJsonObject& mqtt) {
    QJsonObject settings = zkvfaults::simSettings(clips);
    settings.insert("mqtt", mqtt);
    if (!zkvfaults::writeSettings(monitor.monitorDir(), settings)) return false;
    monitor.env().insert("ZKQIPC_PUBLIC_HOST", "127.0.0.1");
    monitor.env().insert("ZKQIPC_INTRANET_HOST", "127.0.0.1");
    zkvtest::StatusBlockView::removeBlock();
    return monitor.start();
}

QJsonObject lastJson(const TTestSubscriber& sub, const QString& topic) {
    return QJsonDocument::fromJson(sub.last(topic)).object();
}

// The processors this thread, and the programs it starts, may run on; restored on leaving.
class TPinned {
public:
    explicit TPinned(int cpu) {
        sched_getaffinity(0, sizeof(mBefore), &mBefore);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        mPinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~TPinned() { sched_setaffinity(0, sizeof(mBefore), &mBefore); }
    bool pinned() const { return mPinned; }

private:
    cpu_set_t mBefore;
    bool mPinned = false;
};

bool allPayloads(const TTestSubscriber& sub, const QString& topic, const QByteArray& payload) {
    for (const auto& m : sub.on(topic))
        if (m.payload != payload) return false;
    return true;
}
} // namespace

class TestFleetMonitor : public QObject {
    Q_OBJECT
private slots:
    void personStatesEventsReconnectAndGoodbye();
    void lastWillOverTlsWithLogin();
    void refusedLoginReportedOnceDetectionGoesOn();
    void starvedDecodingSaidOnceAndStateIsPaced();
};

void TestFleetMonitor::personStatesEventsReconnectAndGoodbye() {
    QTemporaryDir home;
    TTestBroker broker(home.path());
    QVERIFY2(broker.start(kPlainListener), qPrintable(broker.log()));
    auto sub = std::make_unique<TTestSubscriber>(broker.port(), "zkvtest/#");
    MonitorProcess monitor(home.path(), false);
    TOutput output(monitor, home.path() + "/output.txt");
    QVERIFY(startMonitor(monitor, {zkvtest::mediaPath("people.mp4"), zkvtest::mediaPath("no_people.mp4")},
                         mqttSettings(broker.port())));

    QVERIFY2(sub->waitForLast(kBase + "availability", "online", 60000), qPrintable(output.text()));
    QVERIFY2(sub->waitForLast(kBase + "camera1/person", "ON", 60000), qPrintable(output.text()));
    {
        TTestSubscriber late(broker.port(), kBase + "camera1/person"); // gets the retained state
        QVERIFY(zkvfaults::waitFor([&] { return !late.on(kBase + "camera1/person").empty(); }, 5000));
        QVERIFY(late.on(kBase + "camera1/person").front().retained);
    }
    QVERIFY(zkvfaults::waitFor([&] { return lastJson(*sub, kBase + "camera2/state")["running"].toBool(); },
                               20000));
    QVERIFY(zkvfaults::waitFor([&] { return !sub->on(kBase + "camera2/person").empty(); }, 20000));
    QVERIFY(zkvfaults::waitFor(
        [&] { return lastJson(*sub, kBase + "camera1/state")["detect_fps"].toDouble() > 0; }, 20000));

    // While nothing changes, at most one state per period and camera: counted over a fixed
    // number of periods, a state under way at either end aside.
    const size_t statesBefore = sub->on(kBase + "camera2/state").size();
    QElapsedTimer window;
    window.start();
    QThread::msleep(3 * kFleetStateEveryMs);
    const size_t states = sub->on(kBase + "camera2/state").size() - statesBefore;
    const qint64 periods = window.elapsed() / kFleetStateEveryMs;
    QVERIFY2(qint64(states) <= periods + 2,
             qPrintable(QString("%1 states in %2 periods").arg(states).arg(periods)));
    QVERIFY(allPayloads(*sub, kBase + "camera2/person", "OFF"));

    const QJsonObject state = lastJson(*sub, kBase + "camera1/state");
    QCOMPARE(state["running"].toBool(), true);
    QCOMPARE(state["camera_online"].toBool(), true);
    QVERIFY(state["detect_fps"].toDouble() > 0);
    QVERIFY(state["inference_ms"].toDouble() > 0);
    QVERIFY(!state["time"].toString().isEmpty());
    QVERIFY(state.contains("person"));
    // From the block's writer: the age of the decision, and the arrival p95 (null while the
    // frames' arrival is not handed over).
    QVERIFY2(state["decision_age_ms"].isDouble() && state["decision_age_ms"].toDouble() >= 0,
             qPrintable(QJsonDocument(state).toJson()));
    QVERIFY(state.contains("arrival_to_block_p95_ms") && state.contains("arrival_samples"));

    QJsonObject enter;
    for (const auto& m : sub->on(kBase + "events")) {
        const QJsonObject e = QJsonDocument::fromJson(m.payload).object();
        QCOMPARE(e["camera"].toInt(), 1); // the empty clip has no events
        if (e["type"] == "enter" && enter.isEmpty()) enter = e;
    }
    QVERIFY(!enter.isEmpty());
    QVERIFY(enter["score"].toDouble() >= 0.3);
    QVERIFY(!enter["time"].toString().isEmpty());
    QVERIFY2(QFile::exists(enter["picture"].toString()), qPrintable(enter["picture"].toString()));

    // The broker goes away and comes back on the same port: one message, then everything again.
    sub.reset();
    broker.stop();
    // Away until the monitor has said so and a further try has failed too.
    QVERIFY2(output.waitFor(kFailureMessage) && output.waitFor(", next try in ms"),
             qPrintable(output.text()));
    QVERIFY2(broker.start(kPlainListener), qPrintable(broker.log()));
    sub = std::make_unique<TTestSubscriber>(broker.port(), "zkvtest/#");
    QVERIFY2(sub->waitForLast(kBase + "availability", "online", 30000), qPrintable(output.text()));
    QVERIFY(sub->waitForLast(kBase + "camera2/person", "OFF"));
    QVERIFY(zkvfaults::waitFor([&] { return !sub->on(kBase + "camera1/person").empty(); }, 20000));
    QCOMPARE(output.count(kFailureMessage), 1);
    QCOMPARE(monitor.process().state(), QProcess::Running);

    // A normal quit says goodbye; the cameras' persons are gone.
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QVERIFY(sub->waitForLast(kBase + "availability", "offline", 5000));
    QCOMPARE(sub->last(kBase + "camera1/person"), QByteArray("OFF"));
    QCOMPARE(lastJson(*sub, kBase + "camera1/state")["running"].toBool(), false);
}

void TestFleetMonitor::lastWillOverTlsWithLogin() {
    QTemporaryDir home;
    TTestBroker broker(home.path());
    QVERIFY(broker.makeCertificates());
    QVERIFY(broker.addUser("line1", "pa ss:wörd"));
    QVERIFY2(broker.start(QString(kPlainListener) +
                          "listener %PORT2% 127.0.0.1\n"
                          "allow_anonymous false\n"
                          "password_file %DIR%/passwd\n"
                          "cafile %DIR%/ca.crt\ncertfile %DIR%/server.crt\nkeyfile %DIR%/server.key\n"),
             qPrintable(broker.log()));
    QVERIFY(TTestBroker::waitListening(broker.port2()));
    TTestSubscriber sub(broker.port(), "zkvtest/#");
    MonitorProcess monitor(home.path(), false);
    TOutput output(monitor, home.path() + "/output.txt");
    QJsonObject mqtt = mqttSettings(broker.port2());
    mqtt["tls"] = true;
    mqtt["caFile"] = home.path() + "/ca.crt";
    mqtt["user"] = "line1";
    mqtt["passWord"] = "pa ss:wörd";
    QVERIFY(startMonitor(monitor, {zkvtest::mediaPath("no_people.mp4")}, mqtt));
    QVERIFY2(sub.waitForLast(kBase + "availability", "online", 60000),
             qPrintable(output.text() + broker.log()));
    QVERIFY(sub.waitForLast(kBase + "camera1/person", "OFF"));
    QVERIFY(!output.text().contains("pa ss:wörd")); // the password is never logged

    ::kill(pid_t(monitor.process().processId()), SIGKILL);
    QVERIFY(monitor.waitForExit(10000));
    QVERIFY2(sub.waitForLast(kBase + "availability", "offline", 10000), qPrintable(broker.log()));
}

void TestFleetMonitor::refusedLoginReportedOnceDetectionGoesOn() {
    QTemporaryDir home;
    TTestBroker broker(home.path());
    QVERIFY(broker.addUser("line1", "right"));
    QVERIFY(broker.start(QString(kPlainListener) + "listener %PORT2% 127.0.0.1\n"
                                                   "allow_anonymous false\n"
                                                   "password_file %DIR%/passwd\n"));
    TTestSubscriber sub(broker.port(), "zkvtest/#");
    MonitorProcess monitor(home.path(), false);
    TOutput output(monitor, home.path() + "/output.txt");
    QJsonObject mqtt = mqttSettings(broker.port2());
    mqtt["user"] = "line1";
    mqtt["passWord"] = "wrong";
    QVERIFY(startMonitor(monitor, {zkvtest::mediaPath("people.mp4")}, mqtt));

    zkvtest::StatusBlockView block;
    QVERIFY2(zkvfaults::waitUntilDetecting(block, {0}), qPrintable(output.text()));
    // Tries at about 1, 2 and 4 s after the first refusal: several refusals, one message.
    QVERIFY(zkvfaults::waitFor([&] { return broker.log().count("not authorised") >= 3; }, 20000));
    QVERIFY2(zkvfaults::detectionGoesOn(block, 0), qPrintable(output.text()));
    QCOMPARE(output.count(kFailureMessage), 1);
    QVERIFY(output.text().contains("login refused"));
    QVERIFY(sub.on(kBase + "availability").empty());
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
}

// Four 1080p cameras of picture noise on one processor: decoding alone is past the share, so
// the limiter holds every pass at its slowest pace.
void TestFleetMonitor::starvedDecodingSaidOnceAndStateIsPaced() {
    const int processors = int(sysconf(_SC_NPROCESSORS_ONLN));
    if (100 / processors <= 30) QSKIP("one processor is inside the 30 % share of this machine's");
    QTemporaryDir home;
    TTestBroker broker(home.path());
    QVERIFY2(broker.start(kPlainListener), qPrintable(broker.log()));
    TTestSubscriber sub(broker.port(), "zkvtest/#");
    MonitorProcess monitor(home.path(), false);
    TOutput output(monitor, home.path() + "/output.txt");
    const QString clip = home.path() + "/noise.avi";
    QVERIFY(zkvtest::makeNoiseClip(clip, 1920, 1080, 25, 50));
    {
        TPinned pinned(0);
        QVERIFY(pinned.pinned());
        QVERIFY(startMonitor(monitor, {clip, clip, clip, clip}, mqttSettings(broker.port())));
    }
    const QRegularExpression said("decoding takes (\\d+) % of the processor, above the 30 % share: use the "
                                  "sub-stream for detection or fewer cameras");

    QVERIFY2(zkvfaults::waitFor([&] { return said.match(output.text()).hasMatch(); }, 60000),
             qPrintable(output.text()));
    const int percent = said.match(output.text()).captured(1).toInt();
    QVERIFY2(percent > 30 && percent <= 100 / processors + 1, qPrintable(output.text()));
    QVERIFY2(
        zkvfaults::waitFor([&] { return lastJson(sub, kBase + "camera1/state")["paced"].toBool(); }, 30000),
        qPrintable(output.text()));
    // Another whole window of the same load says nothing new: silence has no mark, so it is
    // watched for a fixed time, one window of the share and a second more.
    QThread::msleep(int(TDecodeShare::kWindowSeconds * 1000) + 1000);
    QCOMPARE(output.count("above the 30 % share"), 1);
    QVERIFY2(monitor.stop(), qPrintable(output.text()));
    QCOMPARE(lastJson(sub, kBase + "camera1/state")["paced"].toBool(), false);
}

QTEST_GUILESS_MAIN(TestFleetMonitor)
#include "tst_FleetMonitor.moc"
