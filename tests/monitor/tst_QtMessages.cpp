// Qt's own messages reach the program's log (and through it standard error), so they are
// written by the log writer thread like every other line.
#include "TQtMessages.h"
#include "TestSupport.h"

#include <QtTest>

class TestQtMessages : public QObject {
    Q_OBJECT
private slots:
    void qtMessagesAreLogLines_data();
    void qtMessagesAreLogLines();
};

void TestQtMessages::qtMessagesAreLogLines_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::newRow("debug") << int(QtDebugMsg) << int(zkv::LK_DEBUG);
    QTest::newRow("warning") << int(QtWarningMsg) << int(zkv::LK_DEBUG);
    QTest::newRow("critical") << int(QtCriticalMsg) << int(zkv::LK_FAILURE);
}

void TestQtMessages::qtMessagesAreLogLines() {
    QFETCH(int, type);
    QFETCH(int, kind);
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    routeQtMessagesToLog();
    zkvtest::LogCapture log;
    qt_message_output(QtMsgType(type), QMessageLogContext(), QString("a Qt message"));
    qInstallMessageHandler(testHandler);
    QCOMPARE(log.texts(kind), QStringList{"Qt: a Qt message"});
}

QTEST_GUILESS_MAIN(TestQtMessages)
#include "tst_QtMessages.moc"
