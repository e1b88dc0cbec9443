// The log service: file, rotation, view and calls from other threads.
#include "TestSupport.h"

#include <TLogServer.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// Both tests work on the one global logServer and depend on their order: the first sets the folder
// and starts the service, the second fills the files of that running service.
class TestLogServer : public QObject {
    Q_OBJECT
private slots:
    void earlyLinesReachFileAndView();
    void rotatesAndKeepsThreeFiles();

private:
    QTemporaryDir mDir; // outlives both tests: the log file stays open
};

void TestLogServer::earlyLinesReachFileAndView() {
    zkv::APPshowMessage("before start", zkv::LK_NOTICE);
    logServer.setLogDir(mDir.path());
    logServer.startWork();
    std::thread worker([] { zkv::APPshowMessage("from a worker", zkv::LK_FAILURE); });
    worker.join();
    auto* view = qobject_cast<QPlainTextEdit*>(logServer.logView());
    QVERIFY(view);
    // The line comes from another thread, so the view is polled while events are processed.
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains("from a worker"), 5000);
    QVERIFY(view->toPlainText().contains("before start"));
    QFile file(logServer.logFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("[I] before start"));
    QVERIFY(text.contains("[E] from a worker"));
}

void TestLogServer::rotatesAndKeepsThreeFiles() {
    zkv::setStderrEcho(false);
    const std::string line(20000, 'x');
    // Enough for three full files plus ten lines: a limit of 1,000,000 bytes would give 150 + 10 =
    // 160 lines.
    const qint64 lines = 3 * TLogServer::kMaxFileBytes / 20000 + 10;
    for (qint64 i = 0; i < lines; ++i) zkv::outPutDebugString(line);
    // Rotation can be judged only once the queued lines are written.
    QVERIFY(zkv::flushLog(10000));
    const QString path = logServer.logFilePath();
    QVERIFY(QFile::exists(path + ".1"));
    QVERIFY(QFile::exists(path + ".2"));
    QVERIFY(!QFile::exists(path + ".3"));
    for (const QString& p : {path, path + ".1", path + ".2"}) QVERIFY(QFileInfo(p).size() <= TLogServer::kMaxFileBytes);
}

QTEST_MAIN(TestLogServer)
#include "tst_LogServer.moc"
