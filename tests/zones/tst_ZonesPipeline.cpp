// Danger zones end to end: the real program and detector on the people clip, where people
// walk on a road across the upper middle of the picture and nobody on the lawn at the lower
// left; and zkv-detect trying zones on a picture.
#include "FaultSupport.h"

#include <ProgramRun.h>
#include <TZones.h>

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

using zkvtest::MonitorProcess;
using zkvtest::StatusBlockView;

namespace {
const char* kLawn = "[[[0,0.85],[0.45,0.85],[0.45,1],[0,1]]]";
const char* kRoad = "[[[0,0.3],[1,0.3],[1,0.65],[0,0.65]]]";

QJsonValue json(const QByteArray& text) {
    return QJsonDocument::fromJson("{\"v\":" + text + "}").object().value("v");
}

// Starts the program on the people clip with the given zones of camera 1.
bool startWithZones(MonitorProcess& monitor, const QJsonValue& zones, StatusBlockView& block) {
    QJsonObject settings = zkvfaults::simSettings({zkvtest::mediaPath("people.mp4")});
    QJsonObject camera = settings["camera1"].toObject();
    camera["zones"] = zones;
    settings["camera1"] = camera;
    if (!zkvfaults::writeSettings(monitor.monitorDir(), settings)) return false;
    StatusBlockView::removeBlock();
    return monitor.start() && zkvfaults::waitUntilDetecting(block, {0});
}

int personPictures(const MonitorProcess& monitor) {
    return QDir(monitor.monitorDir() + "/camera1").entryList({"*.jpg"}).size();
}

QJsonArray detect(const QStringList& args, int& exitCode) {
    const zkvtest::TProgramRun run = zkvtest::runProgram("zkv-detect", args, 60000);
    exitCode = run.exitCode;
    const QJsonObject all = QJsonDocument::fromJson(run.out).object();
    return all.isEmpty() ? QJsonArray() : all.begin().value().toArray();
}
} // namespace

class TestZonesPipeline : public QObject {
    Q_OBJECT
private slots:
    void zoneWhereNobodyWalksKeepsPersonDown();
    void zoneOverTheRoadSetsPerson();
    void badZoneAmongGoodCountsTheWholePicture();
    void zkvDetectMarksCountedDetections();
    void zkvDetectAgreesWithTheMonitor();
};

void TestZonesPipeline::zoneWhereNobodyWalksKeepsPersonDown() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    StatusBlockView block;
    QVERIFY(startWithZones(monitor, json(kLawn), block));
    bool raised = false;
    zkvfaults::waitFor(
        [&] {
            raised = raised || block.person(0) != 0;
            return false;
        },
        8000);
    QVERIFY(!raised);
    QVERIFY(zkvfaults::detectionGoesOn(block, 0));
    QCOMPARE(personPictures(monitor), 0);
    QVERIFY(monitor.stop());
}

void TestZonesPipeline::zoneOverTheRoadSetsPerson() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    StatusBlockView block;
    QVERIFY(startWithZones(monitor, json(kRoad), block));
    QVERIFY(zkvfaults::waitFor([&] { return block.person(0) == 1; }, 20000));
    QVERIFY(zkvfaults::waitFor([&] { return personPictures(monitor) > 0; }, 20000));
    QVERIFY(monitor.stop());
}

// Bad zones never narrow what counts: a crossing polygon beside the lawn, where nobody walks,
// leaves no zones, with one message naming the camera and the polygon; the whole picture counts,
// and the file stays as the user wrote it.
void TestZonesPipeline::badZoneAmongGoodCountsTheWholePicture() {
    QTemporaryDir home;
    MonitorProcess monitor(home.path(), false);
    zkvfaults::TOutput output(monitor, home.path() + "/output.txt");
    StatusBlockView block;
    QVERIFY(startWithZones(
        monitor, json("[[[0,0.85],[0.45,0.85],[0.45,1],[0,1]], [[0,0],[1,1],[1,0],[0,1]]]"), block));
    const QByteArray before = zkvfaults::readFile(monitor.monitorDir() + "/config.xml");
    QVERIFY(zkvfaults::waitFor([&] { return block.person(0) == 1; }, 20000));
    QCOMPARE(output.count("camera1: zone 2 of 2 has edges that cross; the whole picture counts"), 1);
    const bool stopped = monitor.stop();
    QVERIFY2(
        stopped,
        qPrintable(
            QString("exit %1 status %2\n").arg(monitor.exitCode()).arg(int(monitor.process().exitStatus())) +
            output.text().right(3000)));
    QCOMPARE(zkvfaults::readFile(monitor.monitorDir() + "/config.xml"), before);
}

void TestZonesPipeline::zkvDetectMarksCountedDetections() {
    const QString picture = zkvtest::mediaPath("pictures/person_0139.jpg");
    int code = -1;
    const QJsonArray plain = detect({picture}, code);
    QCOMPARE(code, 0);
    QVERIFY(!plain.isEmpty());
    QVERIFY(!plain[0].toObject().contains("counted"));

    const QJsonArray everywhere = detect({"--zones", "[[[0,0],[1,0],[1,1],[0,1]]]", picture}, code);
    QCOMPARE(everywhere.size(), plain.size());
    for (const QJsonValue& d : everywhere)
        QCOMPARE(d.toObject().value("counted").toBool(), d.toObject().value("classId").toInt() == 0);
    const QJsonArray corner = detect({"--zones", "[[[0,0],[0.01,0],[0.01,0.01]]]", picture}, code);
    QCOMPARE(corner.size(), plain.size());
    for (const QJsonValue& d : corner)
        QCOMPARE(d.toObject().value("counted").toBool(), false);

    detect({"--zones", "[[[0,0],[1,0]]]", picture}, code);
    QCOMPARE(code, 2);
    detect({"--zones", "[[[0,0],[1,0],[1,1]], [[0,0],[1,1],[1,0],[0,1]]]", picture}, code);
    QCOMPARE(code, 2);
    detect({"--zones", "not json", picture}, code);
    QCOMPARE(code, 2);
}

// zkv-detect marks a detection counted exactly when the monitor's rule counts it. The person
// nearest the camera, legs cut off by the picture's lower edge, has a box running past that
// edge and counts by a strip along it.
void TestZonesPipeline::zkvDetectAgreesWithTheMonitor() {
    QTemporaryDir dir;
    const cv::Mat whole = cv::imread(zkvtest::mediaPath("pictures/person_0785.jpg").toStdString());
    QVERIFY(!whole.empty());
    const cv::Mat cut = whole.rowRange(0, 330); // just above the feet
    const QString picture = dir.filePath("cut.png");
    QVERIFY(cv::imwrite(picture.toStdString(), cut));
    const QByteArray strip = "[[[0,0.97],[1,0.97],[1,1],[0,1]]]";
    int code = -1;
    const QJsonArray detections = detect({"--zones", strip, picture}, code);
    QCOMPARE(code, 0);
    std::string problem;
    const TZoneList zones = zonesFromJson(json(strip), problem);
    int pastTheEdge = 0;
    for (const QJsonValue& value : detections) {
        const QJsonObject d = value.toObject();
        TDetectRes res;
        res.classId = d["classId"].toInt();
        res.score = d["score"].toDouble();
        res.box = {d["x"].toDouble(), d["y"].toDouble(), d["width"].toDouble(), d["height"].toDouble()};
        const bool counted = isCountedPerson(res, zones, cut.cols, cut.rows);
        QCOMPARE(d["counted"].toBool(), counted);
        if (counted && res.box.y + res.box.height > cut.rows) ++pastTheEdge;
    }
    QVERIFY2(pastTheEdge > 0, QJsonDocument(detections).toJson().constData());
}

QTEST_GUILESS_MAIN(TestZonesPipeline)
#include "tst_ZonesPipeline.moc"
