// When clips start, follow on and end, from a camera's person answers over time.
#include "clips/TClipTrigger.h"

#include <QtTest>

namespace {
// Steps "<seconds><+|->" apart by spaces; the actions they give, one letter a step:
// S start, N next clip, E end, . none.
QString run(TClipTrigger& trigger, const QString& steps, const TClipPara& para) {
    // One base time for the whole run: the steps are offsets from it, so a timeline of 21 seconds
    // needs no waiting.
    const auto t0 = TClipTrigger::Clock::now();
    QString actions;
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
        const double seconds = step.chopped(1).toDouble();
        const auto at = t0 + std::chrono::milliseconds(qint64(seconds * 1000));
        // The action's value is the index into the letters, so this needs none, start, next and
        // end to be 0, 1, 2 and 3 in that order.
        actions += ".SNE"[trigger.update(step.endsWith('+'), at, para)];
    }
    return actions;
}
} // namespace

// Feeds a clip trigger made-up times and person answers and compares the actions it returns, one
// letter for each step. The timeline rows share one runner and use a new trigger each, since a
// trigger remembers its running clip between calls.
class TestClipTrigger : public QObject {
    Q_OBJECT
private slots:
    void timeline_data();
    void timeline();
    void stopEndsARunningClip();
};

void TestClipTrigger::timeline_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("post");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("actions");
    // The post-roll counts from the last answer with a person, at 2, not from the first without,
    // at 3: 2 + 5 = 7, so 6.9 is still too early.
    QTest::newRow("enter, leave, post-roll") << true << 5 << 120 << "0- 1+ 2+ 3- 6.9- 7-"
                                             << ".S...E";
    // The person seen again at 4 moves the end from 5 to 9, within the same clip.
    QTest::newRow("back within the post-roll") << true << 5 << 120 << "0+ 1- 4+ 5- 8.9- 9-"
                                               << "S....E";
    QTest::newRow("no post-roll") << true << 0 << 120 << "0+ 1+ 1.1-"
                                  << "S.E";
    // With a person there, reaching 10 seconds goes straight on to a next clip, and its length
    // counts from 10, so the following cut is at 20.
    QTest::newRow("cut while the person stays") << true << 5 << 10 << "0+ 9.9+ 10+ 19+ 20+ 21-"
                                                << "S.N.N.";
    // The post-roll would last until 7 + 5 = 12, but the clip is full at 10. Nobody is there any
    // more, so it ends instead of going on to a next clip.
    QTest::newRow("longest reached in the post-roll") << true << 5 << 10 << "0+ 7+ 8- 10-"
                                                      << "S..E";
    QTest::newRow("off: nothing") << false << 5 << 120 << "0- 1+ 2- 9-"
                                  << "....";
}

void TestClipTrigger::timeline() {
    QFETCH(bool, enabled);
    QFETCH(int, post);
    QFETCH(int, max);
    QFETCH(QString, steps);
    QFETCH(QString, actions);
    TClipPara para;
    para.enabled = enabled;
    para.postSeconds = post;
    para.maxSeconds = max;
    TClipTrigger trigger;
    QCOMPARE(run(trigger, steps, para), actions);
}

// Detection ending ends a running clip, once.
void TestClipTrigger::stopEndsARunningClip() {
    TClipPara para;
    para.enabled = true;
    TClipTrigger trigger;
    QCOMPARE(run(trigger, "0+", para), QString("S"));
    QCOMPARE(trigger.stop(), TClipTrigger::CA_END);
    QCOMPARE(trigger.stop(), TClipTrigger::CA_NONE);
    QVERIFY(!trigger.recording());
}

QTEST_GUILESS_MAIN(TestClipTrigger)
#include "tst_ClipTrigger.moc"
