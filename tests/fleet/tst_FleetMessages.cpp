// What the fleet output says and when: topics and payloads from detection outcomes, the
// once-a-second state with changes sent at once, the bounded coalescing queue, and the
// settings with their protected password.
#include "config/TMonitorConfig.h"
#include "fleet/TFleetMessages.h"
#include "fleet/TFleetQueue.h"
#include "fleet/TFleetSettings.h"
#include "hoststatus/TStatusWriter.h"

#include <TestSupport.h>
#include <ZKQBase.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <ctime>

namespace {
using Clock = TFleetTracker::Clock;
using std::chrono::milliseconds;

// Builds one detection pass with a fixed time and inference time, so tests can compare payloads
// with exact values. The camera is a zero-based index while topics and payloads count from one:
// index 1 comes out as camera2. Fields not set here, such as paced and clipPath, keep their
// defaults until a test sets them.
TFleetPass outcome(int camera, bool person, double score = 0, const std::string& picture = {}) {
    TFleetPass p;
    p.camera = camera;
    p.person = person;
    p.bestScore = score;
    p.picturePath = picture;
    p.inferenceMs = 12.5;
    p.time = "2026-12-15 07:00:00";
    return p;
}

// Keeps the order of the messages, so a comparison with a list checks the sending order as well as
// which topics are there.
QStringList topics(const std::vector<TFleetMessage>& messages) {
    QStringList out;
    for (const TFleetMessage& m : messages)
        out << QString::fromStdString(m.topic);
    return out;
}

// The pointer leads into the vector passed in, or is null without a match. When that vector is a
// temporary, as in json(find(tracker.pass(...), ...)), it lives only to the end of the full
// statement, so the result has to be read there and not stored.
const TFleetMessage* find(const std::vector<TFleetMessage>& messages, const QString& topic) {
    for (const TFleetMessage& m : messages)
        if (QString::fromStdString(m.topic) == topic) return &m;
    return nullptr;
}

QJsonObject json(const TFleetMessage* m) {
    return m ? QJsonDocument::fromJson(QByteArray::fromStdString(m->payload)).object() : QJsonObject();
}
} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Each tracker test builds its own tracker and hands it the time points, so seconds of
// pacing are checked without sleeping.
class TestFleetMessages : public QObject {
    Q_OBJECT
private slots:
    void personChangesGivePersonAndEvents();
    void stateAtMostOncePerSecondButAtOnceOnChange();
    void blindCameraAndEndedDetectionReportNoPerson();
    void pacedFollowsTheLatestPassAndEndsWithDetection();
    void eventsNameTheClip();
    void snapshotCoversConfiguredCameras();
    void stateGivesDecisionAgeAndArrivalP95();
    void queueCoalescesAndDropsOldest();
    void settingsProblems_data();
    void settingsProblems();
    void settingsRoundTripKeepsPasswordProtected();
    void clearLoginToRemoteBrokerWarns_data();
    void clearLoginToRemoteBrokerWarns();
};

void TestFleetMessages::personChangesGivePersonAndEvents() {
    TFleetTracker tracker("zkv/line1/");
    const auto t0 = Clock::now();
    auto first = tracker.pass(outcome(1, false), t0);
    QCOMPARE(topics(first), QStringList{"zkv/line1/camera2/state"}); // no person yet: nothing changed

    // Only 30 ms after the first state, yet a second one goes out, because the person changed. The
    // order is fixed too: the person topic, then the event, then the state.
    auto enter = tracker.pass(outcome(1, true, 0.61, "/d/camera2/a.jpg"), t0 + milliseconds(30));
    QCOMPARE(topics(enter),
             (QStringList{"zkv/line1/camera2/person", "zkv/line1/events", "zkv/line1/camera2/state"}));
    QCOMPARE(enter[0].payload, std::string("ON"));
    // Retained, so the broker hands the current person state to a subscriber that connects later.
    QVERIFY(enter[0].retain);
    const QJsonObject in = json(&enter[1]);
    QCOMPARE(in["camera"].toInt(), 2);
    QCOMPARE(in["type"].toString(), QString("enter"));
    QCOMPARE(in["score"].toDouble(), 0.61);
    QCOMPARE(in["picture"].toString(), QString("/d/camera2/a.jpg"));
    QCOMPARE(in["time"].toString(), QString("2026-12-15 07:00:00"));

    // Staying in view says nothing new; the leave event carries the best score of the visit.
    QVERIFY(tracker.pass(outcome(1, true, 0.83), t0 + milliseconds(60)).empty());
    // This pass carries score 0 itself, so the 0.83 expected below can only come from what the
    // tracker kept: the higher of 0.61 at the enter and 0.83 while in view.
    auto leave = tracker.pass(outcome(1, false), t0 + milliseconds(90));
    QCOMPARE(leave[0].payload, std::string("OFF"));
    const QJsonObject out = json(find(leave, "zkv/line1/events"));
    QCOMPARE(out["type"].toString(), QString("leave"));
    QCOMPARE(out["score"].toDouble(), 0.83);
    // The picture belongs to the enter event; the key is left out of the leave, not sent empty.
    QVERIFY(!out.contains("picture"));
}

void TestFleetMessages::stateAtMostOncePerSecondButAtOnceOnChange() {
    TFleetTracker tracker("p/n/");
    const auto t0 = Clock::now();
    int states = 0;
    QJsonObject last;
    // 40 passes a second, no person, for three seconds: one state at the start, then one a second.
    for (int i = 0; i <= 120; ++i) {
        // Passes are 25 ms apart, so i = 0, 40, 80 and 120 fall on 0, 1000, 2000 and 3000 ms: four
        // states. A limit that let a state out only after more than a full second would miss these
        // marks.
        const auto messages = tracker.pass(outcome(0, false), t0 + milliseconds(25 * i));
        if (const TFleetMessage* m = find(messages, "p/n/camera1/state")) {
            ++states;
            last = json(m);
        }
    }
    QCOMPARE(states, 4);
    QCOMPARE(last["running"].toBool(), true);
    QCOMPARE(last["camera_online"].toBool(), true);
    QCOMPARE(last["person"].toBool(), false);
    QCOMPARE(last["inference_ms"].toDouble(), 12.5);
    // One pass each 25 ms makes 40 a second. The tolerance of 0.5 allows for rounding, but a rate
    // that counts one pass too many over a second, 41, fails.
    QVERIFY2(std::abs(last["detect_fps"].toDouble() - 40.0) < 0.5,
             qPrintable(QString::number(last["detect_fps"].toDouble())));
    QVERIFY(last.contains("time"));
    // A person 10 ms after the last state: the state goes out at once.
    const auto changed = tracker.pass(outcome(0, true, 0.5), t0 + milliseconds(25 * 120 + 10));
    QVERIFY(find(changed, "p/n/camera1/state"));
    QCOMPARE(json(find(changed, "p/n/camera1/state"))["person"].toBool(), true);
}

void TestFleetMessages::blindCameraAndEndedDetectionReportNoPerson() {
    TFleetTracker tracker("p/n/");
    const auto t0 = Clock::now();
    tracker.pass(outcome(3, true, 0.7), t0);
    // Losing the picture has to close the visit by itself, since no further pass may come to
    // report the person gone. The state also goes out at once, 10 ms after the last one, with
    // running false and the rate at 0 rather than the last measured value.
    auto blind = tracker.answerState(3, false, "no picture", "t1", t0 + milliseconds(10));
    QCOMPARE(blind[0].payload, std::string("OFF"));
    QCOMPARE(json(find(blind, "p/n/events"))["type"].toString(), QString("leave"));
    const QJsonObject state = json(find(blind, "p/n/camera4/state"));
    QCOMPARE(state["camera_online"].toBool(), false);
    QCOMPARE(state["running"].toBool(), false);
    QCOMPARE(state["detect_fps"].toDouble(), 0.0);

    // Getting the picture back is enough for running to turn true again; no pass is needed first.
    // It doesn't bring the person back, which is why the end of detection below gives no leave
    // event.
    auto back = tracker.answerState(3, true, "", "t2", t0 + milliseconds(20));
    QCOMPARE(json(find(back, "p/n/camera4/state"))["running"].toBool(), true);
    auto ended = tracker.detectionEnded(3, "t3", t0 + milliseconds(30));
    QCOMPARE(json(find(ended, "p/n/camera4/state"))["running"].toBool(), false);
    QVERIFY(!find(ended, "p/n/events"));                 // no person was in view: no leave
    QVERIFY(tracker.pass(outcome(7, true), t0).empty()); // no such camera
}

// The pace flips with the load from pass to pass: it rides on the once-a-second state and
// never sends one of its own.
void TestFleetMessages::pacedFollowsTheLatestPassAndEndsWithDetection() {
    TFleetTracker tracker("p/n/");
    const auto t0 = Clock::now();
    QCOMPARE(json(find(tracker.pass(outcome(1, false), t0), "p/n/camera2/state"))["paced"].toBool(), false);
    TFleetPass held = outcome(1, false);
    held.paced = true;
    // A changed pace halfway through the second gives no state, but the tracker must still
    // remember it: the snapshot on the next line already shows it.
    QVERIFY(!find(tracker.pass(held, t0 + milliseconds(500)), "p/n/camera2/state"));
    QCOMPARE(json(find(tracker.snapshot(2), "p/n/camera2/state"))["paced"].toBool(), true);
    // 1100 ms after the state at t0 the next one is due and carries the pace of this pass. The one
    // at 2200 ms is again 1100 ms later and shows the pace released.
    const auto later = tracker.pass(held, t0 + milliseconds(1100));
    QCOMPARE(json(find(later, "p/n/camera2/state"))["paced"].toBool(), true);
    const auto free = tracker.pass(outcome(1, false), t0 + milliseconds(2200));
    QCOMPARE(json(find(free, "p/n/camera2/state"))["paced"].toBool(), false);

    // Too early for a state, 100 ms after the last, so this only sets the remembered pace. The end
    // of detection must then clear it, or the last state would go on saying paced with nothing
    // running.
    tracker.pass(held, t0 + milliseconds(2300));
    const auto ended = tracker.detectionEnded(1, "t", t0 + milliseconds(2400));
    QCOMPARE(json(find(ended, "p/n/camera2/state"))["paced"].toBool(), false);
}

// The enter and the leave of a visit name its clip, also when the camera is lost meanwhile.
void TestFleetMessages::eventsNameTheClip() {
    TFleetTracker tracker("p/n/");
    const auto t0 = Clock::now();
    TFleetPass enter = outcome(0, true, 0.7);
    enter.clipPath = "/d/camera1/clips/20261215_070000_000.mp4";
    const auto in = json(find(tracker.pass(enter, t0), "p/n/events"));
    QCOMPARE(in["clip"].toString(), QString::fromStdString(enter.clipPath));
    TFleetPass leave = outcome(0, false);
    leave.clipPath = enter.clipPath; // the clip runs on for the post-roll
    const auto out = json(find(tracker.pass(leave, t0 + milliseconds(50)), "p/n/events"));
    QCOMPARE(out["clip"].toString(), QString::fromStdString(enter.clipPath));

    // A new visit after the leave at 50 ms, so that there is a person in view to lose.
    QVERIFY(find(tracker.pass(enter, t0 + milliseconds(100)), "p/n/events"));
    // answerState is given no clip path, so the name in this leave has to come from the one the
    // tracker kept from the pass before.
    const auto lost =
        json(find(tracker.answerState(0, false, "no picture", "t", t0 + milliseconds(150)), "p/n/events"));
    QCOMPARE(lost["type"].toString(), QString("leave"));
    QCOMPARE(lost["clip"].toString(), QString::fromStdString(enter.clipPath));
    // Without clips, no clip key.
    const auto plain = json(find(tracker.pass(outcome(0, true), t0 + milliseconds(200)), "p/n/events"));
    QVERIFY(!plain.contains("clip"));
}

void TestFleetMessages::snapshotCoversConfiguredCameras() {
    TFleetTracker tracker("p/n/");
    tracker.pass(outcome(0, true, 0.9), Clock::now());
    // Camera 2 has had no pass, yet it gets a person message and a state too, so a subscriber
    // finds a value for each configured camera. Within a camera the person comes before the state.
    const auto snap = tracker.snapshot(2);
    QCOMPARE(topics(snap), (QStringList{"p/n/camera1/person", "p/n/camera1/state", "p/n/camera2/person",
                                        "p/n/camera2/state"}));
    QCOMPARE(snap[0].payload, std::string("ON"));
    QCOMPARE(snap[2].payload, std::string("OFF"));
    // Asking for 9 cameras is cut to MAX_CAMERA_CNT, with two messages for each: person and state.
    QCOMPARE(tracker.snapshot(9).size(), size_t(2 * MAX_CAMERA_CNT));
}

// The decision's age and the arrival p95 come from what the status block's writer says; null
// where it has said nothing yet.
void TestFleetMessages::stateGivesDecisionAgeAndArrivalP95() {
    TFleetTracker tracker("p/n/");
    const auto t0 = Clock::now();
    const QJsonObject untold = json(find(tracker.pass(outcome(1, false), t0), "p/n/camera2/state"));
    // Both checks matter: a key that is left out reads as undefined, for which isNull() is false,
    // and the keys have to be present even before there is a value.
    for (const char* key : {"decision_age_ms", "arrival_to_block_p95_ms", "arrival_samples"})
        QVERIFY2(untold.contains(key) && untold[key].isNull(), key);

    TStatusWriter writer;
    unsigned char block[ZKV_STATUS_SIZE] = {};
    // The arrival time is handed over in nanoseconds of the monotonic clock, so the test reads
    // that same clock and sets the arrival 40 ms back.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nowNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    writer.writeState(block, 1, false, "2026-12-15 07:00:00.000", nowNs - 40 * 1000000LL);
    const TStatusSnapshot status = writer.snapshot(block);
    tracker.noteStatus(status);
    const QJsonObject told = json(find(tracker.snapshot(2), "p/n/camera2/state"));
    // Counting from the decision time in the snapshot, not from now, makes the age exactly 250 ms
    // however slowly the test runs.
    const auto later = status.decidedAt[1] + milliseconds(250);
    // The person turns from false to true here, which forces a state out even if less than a
    // second has passed since the one at t0.
    const QJsonObject aged = json(find(tracker.pass(outcome(1, true), later), "p/n/camera2/state"));
    // snapshot() takes no time point, so the age depends on how fast the test ran and only its
    // sign can be checked.
    QVERIFY(told["decision_age_ms"].toDouble() >= 0);
    QCOMPARE(aged["decision_age_ms"].toDouble(), 250.0);
    // Microseconds become milliseconds with one decimal: 40123 / 100 is 401.23, rounded to 401,
    // and divided by 10 gives 40.1.
    QCOMPARE(aged["arrival_to_block_p95_ms"].toDouble(), std::round(status.arrival[1].p95Us / 100.0) / 10);
    // Only a lower bound holds: the time between reading the clock and writing the block adds to
    // the 40 ms.
    QVERIFY2(aged["arrival_to_block_p95_ms"].toDouble() >= 40,
             qPrintable(QString::number(status.arrival[1].p95Us)));
    QCOMPARE(aged["arrival_samples"].toDouble(), 1.0);
    // A camera the block has no answer of yet.
    const QJsonObject first = json(find(tracker.snapshot(1), "p/n/camera1/state"));
    QVERIFY(first["decision_age_ms"].isNull());
    QVERIFY(first["arrival_to_block_p95_ms"].isNull());
    QCOMPARE(first["arrival_samples"].toDouble(), 0.0);
}

void TestFleetMessages::queueCoalescesAndDropsOldest() {
    // Room for three. The last field of a message is the key it coalesces under; messages with an
    // empty key are each kept, even on the same topic.
    TFleetQueue queue(3);
    queue.push({"s1", "a", false, 0, "s1"});
    queue.push({"e", "1", false, 1, ""});
    queue.push({"s1", "b", false, 0, "s1"}); // replaces the queued state, keeps its place
    QCOMPARE(queue.size(), size_t(2));
    queue.push({"e", "2", false, 1, ""});
    queue.push({"e", "3", false, 1, ""}); // full: the oldest (s1) goes
    // Reading the count also resets it, so the second call gives 0. The state replaced above is
    // not counted as dropped: the queue went from b, 1, 2 to 1, 2, 3, and only b was lost.
    QCOMPARE(queue.takeDropped(), 1LL);
    QCOMPARE(queue.takeDropped(), 0LL);
    QStringList payloads;
    while (auto m = queue.pop())
        payloads << QString::fromStdString(m->payload);
    QCOMPARE(payloads, (QStringList{"1", "2", "3"}));
}

// Each row names the one setting to spoil and its value; an empty field leaves the valid settings
// as they are.
void TestFleetMessages::settingsProblems_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("usable");
    QTest::newRow("good") << ""
                          << "" << true;
    QTest::newRow("no host") << "host"
                             << "" << false;
    QTest::newRow("port 0") << "port"
                            << "0" << false;
    QTest::newRow("port 70000") << "port"
                                << "70000" << false;
    // The value is not used in this row: the test turns tls on and leaves the CA file unset.
    QTest::newRow("tls without CA") << "tls"
                                    << "" << false;
    QTest::newRow("prefix with levels") << "topicPrefix"
                                        << "factory/hall2" << true;
    QTest::newRow("prefix wildcard") << "topicPrefix"
                                     << "zkv/#" << false;
    QTest::newRow("prefix empty level") << "topicPrefix"
                                        << "a//b" << false;
    // The node name has to stay a single topic level, while the prefix may have several, as long
    // as none is empty or a wildcard.
    QTest::newRow("node with slash") << "nodeName"
                                     << "line/1" << false;
    QTest::newRow("node wildcard") << "nodeName"
                                   << "line+" << false;
}

void TestFleetMessages::settingsProblems() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, usable);
    TFleetSettings s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.nodeName = "line1";
    if (field == "host") s.host = value.toStdString();
    if (field == "port") s.port = value.toInt();
    if (field == "tls") s.tls = true;
    if (field == "topicPrefix") s.topicPrefix = value.toStdString();
    if (field == "nodeName") s.nodeName = value.toStdString();
    QCOMPARE(s.problem().empty(), usable);
    // With the prefix factory/hall2 the base is factory/hall2/line1/, ending in a slash so that a
    // topic such as camera1/state can be appended directly.
    if (usable) QCOMPARE(s.topicBase(), s.topicPrefix + "/line1/");
}

// A warning is due when three things meet: the host is not this machine, tls is off, and a user or
// a password is set. The rows vary one of them at a time.
void TestFleetMessages::clearLoginToRemoteBrokerWarns_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("warns");
    QTest::newRow("remote name, login") << "broker.example" << false << "alice"
                                        << "secret" << true;
    QTest::newRow("remote address, user only") << "192.0.2.7" << false << "alice"
                                               << "" << true;
    QTest::newRow("remote, password only") << "10.0.0.1" << false << ""
                                           << "secret" << true;
    QTest::newRow("remote IPv6, login") << "2001:db8::1" << false << "alice"
                                        << "secret" << true;
    // The host has to be compared as a whole; a check on the ending alone would take this name for
    // the local machine.
    QTest::newRow("name that ends in localhost") << "evil-localhost" << false << "alice"
                                                 << "" << true;
    QTest::newRow("remote, tls") << "broker.example" << true << "alice"
                                 << "secret" << false;
    QTest::newRow("remote, no login") << "broker.example" << false << ""
                                      << "" << false;
    QTest::newRow("localhost") << "LocalHost" << false << "alice"
                               << "secret" << false;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false << "alice"
                               << "secret" << false;
    QTest::newRow("127.8.9.10") << "127.8.9.10" << false << "alice"
                                << "secret" << false;
    QTest::newRow("::1") << "::1" << false << "alice"
                         << "secret" << false;
    QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << false << "alice"
                                        << "" << false;
}

void TestFleetMessages::clearLoginToRemoteBrokerWarns() {
    QFETCH(QString, host);
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, warns);
    TFleetSettings s;
    s.host = host.toStdString();
    s.tls = tls;
    s.user = user.toStdString();
    s.passWord = password.toStdString();
    const std::string warning = s.clearLoginWarning();
    QCOMPARE(!warning.empty(), warns);
    if (warns) QVERIFY2(warning.find(s.host + " in the clear") != std::string::npos, warning.c_str());
    // The warning must not give away the password. Rows without one are skipped, because searching
    // for an empty string matches at position 0 and would fail the check.
    if (!password.isEmpty()) QVERIFY(warning.find(s.passWord) == std::string::npos);
}

void TestFleetMessages::settingsRoundTripKeepsPasswordProtected() {
    QTemporaryDir dir;
    // Points the user's configuration folder into the temporary directory before anything is
    // saved, so the test doesn't touch the real one. The variable stays set for the rest of the
    // process.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit() + "/config");
    TFleetSettings defaults;
    QVERIFY(!defaults.enabled);
    QCOMPARE(defaults.port, 1883);
    QCOMPARE(defaults.topicPrefix, std::string("zkvmonitor"));
    QVERIFY(!defaults.effectiveNodeName().empty()); // the host name

    TMonitorConfig config;
    config.configPath = zkq::qstr2str(dir.path() + "/config.xml");
    config.mqtt.enabled = true;
    config.mqtt.host = "broker.local";
    config.mqtt.user = "line1";
    config.mqtt.passWord = "s3cret-Pw";
    config.mqtt.tls = true;
    config.mqtt.caFile = "/etc/ca.pem";
    config.save();
    QFile file(dir.path() + "/config.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds JSON despite its name. This first saved text is kept, because the file is
    // overwritten twice below and the protected password is taken from it again.
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("\"mqtt\""));
    QVERIFY2(!text.contains("s3cret-Pw"), text.constData());

    TMonitorConfig loaded;
    loaded.load(config.configPath);
    // Compares the whole mqtt block, so the password has to come back in clear after having been
    // stored protected.
    QVERIFY(loaded.mqtt == config.mqtt);

    // A hand-written clear password still loads.
    QJsonObject root = QJsonDocument::fromJson(text).object();
    QJsonObject mqtt = root["mqtt"].toObject();
    mqtt["passWord"] = "plain";
    // QJsonObject values are copies, so the changed block has to be put back into the root before
    // saving.
    root["mqtt"] = mqtt;
    QVERIFY(zkq::JsonObjectSaveToFile(root, dir.path() + "/config.xml"));
    TMonitorConfig hand;
    hand.load(config.configPath);
    QCOMPARE(hand.mqtt.passWord, std::string("plain"));

    // A protected value that does not decrypt loads empty and is written back as it was.
    QString damaged = QJsonDocument::fromJson(text).object()["mqtt"].toObject()["passWord"].toString();
    const int middle = damaged.size() / 2; // a character all of whose bits count
    // Swapping in A, or B where an A already stands, makes sure the character really changes.
    damaged[middle] = damaged[middle] == 'A' ? 'B' : 'A';
    mqtt["passWord"] = damaged;
    root["mqtt"] = mqtt;
    QVERIFY(zkq::JsonObjectSaveToFile(root, dir.path() + "/config.xml"));
    TMonitorConfig broken;
    broken.load(config.configPath);
    QVERIFY(broken.mqtt.passWord.empty());
    // Saving with the password empty in memory must not wipe the stored value; otherwise one
    // failed decryption followed by a save would lose it for good.
    broken.save();
    QJsonObject again;
    QVERIFY(zkq::JsonObjectFromFile(dir.path() + "/config.xml", again));
    QCOMPARE(again["mqtt"].toObject()["passWord"].toString(), damaged);
}

// The guiless main runs on QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFleetMessages)
#include "tst_FleetMessages.moc"
