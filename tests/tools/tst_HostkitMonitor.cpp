// A real monitor, started the way a host starts it, publishes a person on camera 1 in the
// status block, and zkv-status shows it.
#include "HostkitRun.h"
#include "MonitorProcess.h"
#include "TestSupport.h"

#include <zkv_status.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Clears camera 1's bytes of the real block, creating it as a host may, so values left by
// an earlier run cannot pass for this one. The monitor uses an existing block as it is.
class CameraOneCleared {
public:
    CameraOneCleared() {
        int fd = shm_open(ZKV_STATUS_NAME, O_CREAT | O_EXCL | O_RDWR, 0600);
        mCreated = fd >= 0;
        if (!mCreated && errno == EEXIST) fd = shm_open(ZKV_STATUS_NAME, O_RDWR, 0);
        if (fd < 0) return;
        struct stat st;
        const bool sized = mCreated ? ftruncate(fd, ZKV_STATUS_SIZE) == 0
                                    : fstat(fd, &st) == 0 && st.st_size >= ZKV_STATUS_SIZE;
        void* view =
            sized ? mmap(nullptr, ZKV_STATUS_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        close(fd);
        if (view == MAP_FAILED) return;
        auto* bytes = static_cast<unsigned char*>(view);
        bytes[ZKV_STATUS_PERSON_OFFSET] = 0;
        bytes[ZKV_STATUS_RUNNING_OFFSET] = 0;
        std::memset(bytes + ZKV_STATUS_TIME_OFFSET, 0, ZKV_STATUS_TIME_SLOT);
        munmap(view, ZKV_STATUS_SIZE);
        mOk = true;
    }
    ~CameraOneCleared() {
        if (mCreated) shm_unlink(ZKV_STATUS_NAME);
    }
    bool ok() const { return mOk; }

private:
    bool mCreated = false;
    bool mOk = false;
};

struct CameraOne {
    int running = -1;
    int person = -1;
    QString time;
};

bool readCameraOne(CameraOne& camera) {
    const hostkit::RunResult r = hostkit::runProgram("zkv-status", {"--json"});
    if (r.exitCode != 0) return false;
    const QJsonObject first =
        QJsonDocument::fromJson(r.out).object().value("cameras").toArray().at(0).toObject();
    camera = {first.value("running").toInt(-1), first.value("person").toInt(-1),
              first.value("time").toString()};
    return true;
}
} // namespace

class TestHostkitMonitor : public QObject {
    Q_OBJECT
private slots:
    void hostSeesPersonOnCameraOne();
};

void TestHostkitMonitor::hostSeesPersonOnCameraOne() {
    const QString video = zkvtest::mediaPath("people.mp4");
    QVERIFY(QFile::exists(video));
    CameraOneCleared cleared;
    QVERIFY(cleared.ok());

    QTemporaryDir home;
    zkvtest::MonitorProcess monitor(home.path(), false);
    QVERIFY(QDir().mkpath(monitor.monitorDir()));
    QFile settings(monitor.monitorDir() + "/config.xml");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    const QJsonObject camera1{{"needDetecte", true}, {"ConfThresh", 0.3}, {"SimulateVidio", video}};
    settings.write(
        QJsonDocument(QJsonObject{{"cameraType", 0}, {"cameraCnt", 1}, {"camera1", camera1}}).toJson());
    settings.close();

    QVERIFY(monitor.start(
        {"--cameraType", "Sim", "--product", "Vantor", "--language", "English", "--timer", "5000"}));
    CameraOne seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && monitor.process().state() == QProcess::Running) {
        if (readCameraOne(seen) && seen.running == 1 && seen.person == 1) break;
        QThread::msleep(500);
    }
    const QByteArray why = "running " + QByteArray::number(seen.running) + " person " +
                           QByteArray::number(seen.person) + "\n" + monitor.logText().right(3000).toUtf8();
    QVERIFY2(seen.running == 1 && seen.person == 1, why.constData());
    QVERIFY2(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$")
                 .match(seen.time)
                 .hasMatch(),
             qPrintable(seen.time));
    QVERIFY(monitor.stop());
}

QTEST_GUILESS_MAIN(TestHostkitMonitor)
#include "tst_HostkitMonitor.moc"
