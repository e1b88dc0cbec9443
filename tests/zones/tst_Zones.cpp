// Danger zones: the geometry of "inside", which detections count, reading the settings'
// "zones" value, and how a camera's zones are stored.
#include "config/TMonitorConfig.h"

#include <TZones.h>

#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {
// Corners run from (x0, y0) along the top edge, in fractions of the picture with y growing
// downwards. The JSON comparison in settingsKeepWhatTheUserWrote() relies on this order.
TZonePolygon square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// An L: the square 0.2..0.8 without its upper right quarter (x > 0.5, y < 0.5).
TZonePolygon notched() {
    // The third point, (0.5, 0.5), is the inner corner; the notch beside it lies within the
    // shape's bounding box but not in the shape.
    return {{0.2, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0.8, 0.5}, {0.8, 0.8}, {0.2, 0.8}};
}

// QJsonDocument reads only an object or an array at the top level, so the value is wrapped in an
// object and taken out again. This lets the tables use a bare null.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + text + "}").object().value("v");
}

// The box is in pixels with x, y as its upper left corner, unlike zones, which are fractions.
// Class 0 is the one that counts as a person.
TDetectRes person(double x, double y, double w, double h, int classId = 0) {
    TDetectRes res;
    res.score = 0.9;
    res.box = {x, y, w, h};
    res.classId = classId;
    return res;
}
} // namespace

// QtTest can carry these types in data columns only once they are declared as metatypes.
Q_DECLARE_METATYPE(TZoneList)
Q_DECLARE_METATYPE(TDetectRes)
Q_DECLARE_METATYPE(TZonePolygon)

class TestZones : public QObject {
    Q_OBJECT
private slots:
    void inside_data();
    void inside();
    void countsByWhereTheFeetAre();
    void feetPastTheEdgeCount_data();
    void feetPastTheEdgeCount();
    void wholePictureZoneIsNoZones();
    void badPolygonMakesTheWholePictureCount_data();
    void badPolygonMakesTheWholePictureCount();
    void shapes_data();
    void shapes();
    void settingsKeepWhatTheUserWrote();
};

void TestZones::inside_data() {
    QTest::addColumn<TZoneList>("zones");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("expected");
    const TZoneList one{square(0.2, 0.2, 0.6, 0.6)};
    // An empty list means no restriction, not that nothing is inside.
    QTest::newRow("no zones: everywhere") << TZoneList{} << 0.99 << 0.01 << true;
    QTest::newRow("inside") << one << 0.4 << 0.4 << true;
    QTest::newRow("outside") << one << 0.7 << 0.4 << false;
    // The border belongs to the zone: 0.6 on the right edge is inside, while 0.601 below is
    // already out, so any tolerance must stay under 0.001.
    QTest::newRow("on an edge") << one << 0.6 << 0.4 << true;
    QTest::newRow("on a corner") << one << 0.2 << 0.2 << true;
    QTest::newRow("just outside an edge") << one << 0.601 << 0.4 << false;
    QTest::newRow("concave: in the foot") << TZoneList{notched()} << 0.7 << 0.7 << true;
    // (0.7, 0.3) is within the bounding box 0.2 to 0.8, so a test of the box alone would wrongly
    // accept it.
    QTest::newRow("concave: in the notch") << TZoneList{notched()} << 0.7 << 0.3 << false;
    QTest::newRow("concave: inner corner") << TZoneList{notched()} << 0.5 << 0.5 << true;
    // Being in any one zone is enough; the first one does not contain this point.
    QTest::newRow("second of two zones")
        << TZoneList{square(0, 0, 0.1, 0.1), square(0.8, 0.8, 1, 1)} << 0.9 << 0.9 << true;
    QTest::newRow("between two zones")
        << TZoneList{square(0, 0, 0.1, 0.1), square(0.8, 0.8, 1, 1)} << 0.5 << 0.5 << false;
}

void TestZones::inside() {
    QFETCH(TZoneList, zones);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, expected);
    QCOMPARE(insideZones(zones, {x, y}), expected);
}

void TestZones::countsByWhereTheFeetAre() {
    // The feet are at the bottom of the box. For y 20 and height 40 that is 60 of 100 pixels, or
    // 0.6, which is inside; the head at 0.2 does not matter.
    const TZoneList floor{square(0, 0.5, 1, 1)}; // the lower half of a 200 x 100 frame
    // Head above the zone, feet in it: counts. Feet above it: not.
    QVERIFY(isCountedPerson(person(10, 20, 20, 40), floor, 200, 100));
    // The bottom is at 0 + 40, which is 0.4 and above the zone's edge at 0.5.
    QVERIFY(!isCountedPerson(person(10, 0, 20, 40), floor, 200, 100));
    // Feet exactly on the zone's edge count.
    QVERIFY(isCountedPerson(person(10, 10, 20, 40), floor, 200, 100));
    // Only persons count, in zones or not.
    QVERIFY(!isCountedPerson(person(10, 20, 20, 40, 1), floor, 200, 100));
    // No zones lifts the limit on place, not the one on class.
    QVERIFY(!isCountedPerson(person(10, 20, 20, 40, 1), {}, 200, 100));
    // The same box that the floor zone turned away counts when there are no zones.
    QVERIFY(isCountedPerson(person(10, 0, 20, 40), {}, 200, 100));
}

// Boxes on a 200 x 100 frame that run past an edge, against a zone along that edge: the feet
// are taken where they leave the frame, and only there.
void TestZones::feetPastTheEdgeCount_data() {
    QTest::addColumn<TDetectRes>("box");
    QTest::addColumn<TZoneList>("zones");
    QTest::addColumn<bool>("expected");
    const TZoneList bottom{square(0, 0.9, 1, 1)};
    const TZoneList right{square(0.9, 0, 1, 1)};
    const TZoneList left{square(0, 0, 0.1, 1)};
    const TZoneList top{square(0, 0, 1, 0.1)};
    const TZoneList bottomLeft{square(0, 0.9, 0.3, 1)};
    // The bottom lies at 40 + 100 = 140, past the 100 pixel frame. It is taken as 100, or 1.0,
    // which is in the zone from 0.9 to 1.
    QTest::newRow("legs cut off below") << person(90, 40, 20, 100) << bottom << true;
    QTest::newRow("far below") << person(90, 80, 20, 1000) << bottom << true;
    QTest::newRow("past the right edge") << person(190, 50, 40, 40) << right << true;
    // The box spans -40 to -10 and misses the frame entirely; its feet are taken at x 0.
    QTest::newRow("past the left edge") << person(-40, 50, 30, 40) << left << true;
    // The bottom is at -80 + 60 = -20 and is taken as 0, so clamping works at the top edge too.
    QTest::newRow("above the top") << person(90, -80, 20, 60) << top << true;
    QTest::newRow("past the lower right corner")
        << person(190, 80, 40, 40) << TZoneList{square(0.9, 0.9, 1, 1)} << true;
    // Both directions are clamped at once: x from below 0 to 0, and y from 120 to 100.
    QTest::newRow("past the lower left corner")
        << person(-40, 80, 30, 40) << TZoneList{square(0, 0.9, 0.1, 1)} << true;
    // Clamped into the frame, not into a zone.
    QTest::newRow("below, beside the zone") << person(150, 40, 20, 100) << bottomLeft << false;
    // Clamping moves the feet to the nearest edge only: they stay at the right side of the frame,
    // far from a zone that ends at 0.1.
    QTest::newRow("past the right, zone on the left") << person(190, 50, 40, 40) << left << false;
    QTest::newRow("past the bottom, zone above it") << person(90, 40, 20, 100) << top << false;
}

void TestZones::feetPastTheEdgeCount() {
    QFETCH(TDetectRes, box);
    QFETCH(TZoneList, zones);
    QFETCH(bool, expected);
    QCOMPARE(isCountedPerson(box, zones, 200, 100), expected);
}

// A zone that covers the whole picture counts exactly what no zones count, wherever the box
// lies and whatever it is.
void TestZones::wholePictureZoneIsNoZones() {
    const TZoneList whole{square(0, 0, 1, 1)};
    // The same square with its corners in the opposite direction; the answer must not depend on
    // the winding.
    const TZoneList wholeReversed{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    // NaN makes every ordering comparison false, so it can slip through a clamp and then fail the
    // polygon test, while an empty zone list never looks at the position.
    const double nan = std::nan("");
    const TDetectRes boxes[] = {
        person(10, 10, 20, 40),    person(90, 40, 20, 100),
        person(190, 50, 40, 40),   person(-40, 50, 30, 40),
        person(90, -80, 20, 60),   person(-50, -50, 400, 300),
        person(0, 0, 0, 0),        person(200, 100, 0, 0),
        person(nan, 10, 20, 40),   person(10, 10, 20, std::numeric_limits<double>::infinity()),
        person(10, 20, 20, 40, 1), person(300, 300, 10, 10, 1)};
    for (const TDetectRes& box : boxes) {
        // The answer without zones is the yardstick. The test does not fix what a NaN or empty box
        // gives, only that a full-picture zone gives the same.
        const bool plain = isCountedPerson(box, {}, 200, 100);
        QCOMPARE(isCountedPerson(box, whole, 200, 100), plain);
        QCOMPARE(isCountedPerson(box, wholeReversed, 200, 100), plain);
        // With a frame of 0 x 0 pixels there is no size to divide by, and the two answers must
        // still agree.
        QCOMPARE(isCountedPerson(box, whole, 0, 0), isCountedPerson(box, {}, 0, 0));
    }
}

// One bad polygon among good ones leaves no zones, so the whole picture counts; the problem
// names each bad polygon.
void TestZones::badPolygonMakesTheWholePictureCount_data() {
    QTest::addColumn<QString>("zones");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("problem");
    // Neither a null value nor an empty list is a mistake: there are no zones and no problem text.
    QTest::newRow("absent") << "null" << 0 << "";
    QTest::newRow("empty") << "[]" << 0 << "";
    QTest::newRow("good") << "[[[0,0],[1,0],[1,1]]]" << 1 << "";
    QTest::newRow("two good") << "[[[0,0],[1,0],[1,1]], [[0,0],[0.5,0],[0,0.5]]]" << 2 << "";
    // The second polygon is good, yet nothing is kept. Keeping it would quietly narrow the watched
    // area to part of what the user drew. Zones are numbered from 1 in the text.
    QTest::newRow("two points") << "[[[0,0],[1,0]], [[0,0],[1,0],[1,1]]]" << 0
                                << "zone 1 of 2 has fewer than three points";
    // A number written as a string is refused, not converted.
    QTest::newRow("text") << "[[[0,0],[\"1\",0],[1,1]]]" << 0
                          << "zone 1 of 1 has points that are not pairs of numbers";
    QTest::newRow("three numbers") << "[[[0,0,0],[1,0],[1,1]]]" << 0
                                   << "zone 1 of 1 has points that are not pairs of numbers";
    // Each bad polygon gets its own entry, joined by a comma, so that all can be corrected in one
    // go.
    QTest::newRow("outside 0-1")
        << "[[[0,0],[1.5,0],[1,1]], [[0,0],[1,0],[1,-0.1]]]" << 0
        << "zone 1 of 2 has points outside 0 to 1, zone 2 of 2 has points outside 0 to 1";
    // The first polygon also has its corners on the picture's diagonal and border, but it has an
    // area, so only the second is named.
    QTest::newRow("on one line") << "[[[0,0],[1,1],[1,0]], [[0.1,0.1],[0.2,0.2],[0.4,0.4]]]" << 0
                                 << "zone 2 of 2 has no area";
    // The edge from (0.6, 0.2) to (0.2, 0.6) meets the closing edge from (0.6, 0.6) to (0.2, 0.2)
    // at (0.4, 0.4). Closing edges are therefore checked too.
    QTest::newRow("crossing") << "[[[0,0],[1,0],[1,1]], [[0.2,0.2],[0.6,0.2],[0.2,0.6],[0.6,0.6]]]" << 0
                              << "zone 2 of 2 has edges that cross";
    // Zone 3 is good and goes unnamed, but it still counts in the numbering and in the total of 4.
    QTest::newRow("mixed")
        << "[[[0,0]], [[0,0],[2,0],[1,1]], [[0,0],[1,0],[1,1]], [[0,0],[1,1],[1,0],[0,1]]]" << 0
        << "zone 1 of 4 has fewer than three points, zone 2 of 4 has points outside 0 to 1, "
           "zone 4 of 4 has edges that cross";
    QTest::newRow("not a list") << "{\"a\":1}" << 0 << "zones are not a list of polygons";
    QTest::newRow("a polygon not a list")
        << "[[[0,0],[1,0],[1,1]], 7]" << 0 << "zone 2 of 2 has points that are not pairs of numbers";
}

void TestZones::badPolygonMakesTheWholePictureCount() {
    QFETCH(QString, zones);
    QFETCH(int, kept);
    QFETCH(QString, problem);
    std::string why;
    const TZoneList list = zonesFromJson(json(zones.toUtf8().constData()), why);
    QCOMPARE(int(list.size()), kept);
    QCOMPARE(QString::fromStdString(why), problem);
}

void TestZones::shapes_data() {
    QTest::addColumn<TZonePolygon>("polygon");
    QTest::addColumn<int>("problem");
    QTest::newRow("triangle") << TZonePolygon{{0, 0}, {1, 0}, {1, 1}} << int(ZP_NONE);
    QTest::newRow("concave") << notched() << int(ZP_NONE);
    // Repeating the first point makes a closing edge of no length, which must not be taken for a
    // crossing.
    QTest::newRow("closed ring: first point again at the end")
        << TZonePolygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}} << int(ZP_NONE);
    QTest::newRow("a point twice in a row") << TZonePolygon{{0, 0}, {1, 0}, {1, 0}, {1, 1}} << int(ZP_NONE);
    // The area is 0.001 * 0.001 / 2, or 5e-7, and passes. The triangle marked below a pixel has
    // 5e-11 and does not, so the limit lies between the two.
    QTest::newRow("tiny but real") << TZonePolygon{{0.5, 0.5}, {0.501, 0.5}, {0.5, 0.501}} << int(ZP_NONE);
    QTest::newRow("two points") << TZonePolygon{{0, 0}, {1, 1}} << int(ZP_FEW_POINTS);
    // Three entries pass the count of points, so it is the missing area that is reported.
    QTest::newRow("one point three times")
        << TZonePolygon{{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}} << int(ZP_NO_AREA);
    QTest::newRow("on one line") << TZonePolygon{{0, 0}, {0.5, 0.5}, {1, 1}} << int(ZP_NO_AREA);
    // These edges also run over each other, but a shape without any width is reported as having no
    // area, not as crossing.
    QTest::newRow("on one line, back and forth")
        << TZonePolygon{{0, 0.5}, {1, 0.5}, {0.2, 0.5}, {0.8, 0.5}} << int(ZP_NO_AREA);
    QTest::newRow("below a pixel") << TZonePolygon{{0.5, 0.5}, {0.50001, 0.5}, {0.5, 0.50001}}
                                   << int(ZP_NO_AREA);
    // The two halves cancel out and the signed area is 0, yet the answer must be crossing. A
    // signed area of 0 alone therefore does not prove that the points lie on one line.
    QTest::newRow("bow tie") << TZonePolygon{{0, 0}, {1, 1}, {1, 0}, {0, 1}} << int(ZP_CROSSING);
    // Here the halves differ and the signed area is 0.35, so the crossing has to be found from the
    // edges themselves.
    QTest::newRow("lopsided bow tie") << TZonePolygon{{0, 0}, {1, 0.2}, {1, 0}, {0, 0.9}} << int(ZP_CROSSING);
    // The corner (0.5, 0) only touches the first edge, from (0, 0) to (1, 0), and touching counts
    // as crossing.
    QTest::newRow("corner on another edge")
        << TZonePolygon{{0, 0}, {1, 0}, {1, 1}, {0.5, 0}, {0, 1}} << int(ZP_CROSSING);
    // Neighbouring edges always share a corner, so that alone is allowed; going back along the
    // edge before it is not.
    QTest::newRow("edge running back over the last")
        << TZonePolygon{{0, 0}, {1, 0}, {0.5, 0}, {0.5, 1}} << int(ZP_CROSSING);
    // (0.5, 0.5) is visited twice with other points between, so edges that are not neighbours meet
    // there. The same point twice in a row, as further up, is fine.
    QTest::newRow("figure eight through a corner")
        << TZonePolygon{{0, 0}, {0.5, 0.5}, {1, 0}, {1, 1}, {0.5, 0.5}, {0, 1}} << int(ZP_CROSSING);
}

void TestZones::shapes() {
    QFETCH(TZonePolygon, polygon);
    QFETCH(int, problem);
    QCOMPARE(int(polygonProblem(polygon)), problem);
}

void TestZones::settingsKeepWhatTheUserWrote() {
    // Bad zones count the whole picture and stay in the file until the user sets new zones.
    TCameraPara para;
    // The 2 makes the first polygon bad; the second is good but is dropped from use with it.
    const QJsonValue written = json("[[[0,0],[2,0],[1,1]], [[0.1,0.2],[0.3,0.2],[0.3,0.4]]]");
    para.fromJson(QJsonObject{{"zones", written}});
    QVERIFY(para.zones()->empty());
    QVERIFY(!para.zonesProblem().empty());
    // toJson() gives back the value as it was read, not the empty list in use. Otherwise saving
    // any other setting would erase what the user wrote.
    QCOMPARE(para.toJson().value("zones"), written);

    para.setZones({square(0, 0, 0.5, 0.5)});
    // Holds the list as a reader on another thread would. setZones() has to put a new list in
    // place and leave this one unchanged.
    const std::shared_ptr<const TZoneList> held = para.zones();
    para.setZones({square(0.25, 0.5, 0.75, 1)});
    QCOMPARE(*held, TZoneList{square(0, 0, 0.5, 0.5)}); // a reader's list stays as it was
    // The new zones also replace the bad value kept from the file. Corners are written in the
    // order they were given, and fractions such as 0.25 are exact in binary, so a plain comparison
    // works.
    QCOMPARE(para.toJson().value("zones"), json("[[[0.25,0.5],[0.75,0.5],[0.75,1],[0.25,1]]]"));
    TCameraPara back;
    back.fromJson(para.toJson());
    // Compares the lists themselves, since the two cameras hold separate pointers.
    QCOMPARE(*back.zones(), *para.zones());

    // Cleared zones, and a camera that never had any, write none.
    para.setZones({});
    // The key is left out altogether instead of being written as an empty list.
    QVERIFY(!para.toJson().contains("zones"));
    QVERIFY(!TCameraPara().toJson().contains("zones"));
}

QTEST_GUILESS_MAIN(TestZones)
#include "tst_Zones.moc"
