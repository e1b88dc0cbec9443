// The Debian package, built by cpack from this build and unpacked: what it holds, what it
// depends on, that nothing in it points back at the build machine, and that the unpacked tree
// runs on its own (program, detector, headless monitor on a simulated camera, host kit).
#include "HostkitBlock.h"
#include "MonitorProcess.h"
#include "PackageBuild.h"
#include "StatusBlockView.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using zkvtest::runCommand;
using zkvtest::TProgramRun;

namespace {
// The version the build was configured with. The package's file name, its Version field and the
// program's --version output are all compared with this one text.
const QString kVersion = ZKV_VERSION_TEXT;

// Paths of this build machine that an installed file must never name.
QStringList buildPaths() {
    // canonicalPath() resolves links in the shared folder's path, so the list holds the real
    // location.
    QStringList paths{ZKV_BINARY_DIR, ZKV_SOURCE_DIR, QDir(zkvtest::sharedDir()).canonicalPath()};
    // An empty entry would match everything, since contains("") and startsWith("") are both true,
    // so the runtime's folder is listed only when it is set.
    if (!QString(ZKV_ORT_ROOT).isEmpty()) paths << ZKV_ORT_ROOT;
    return paths;
}

// A file that cannot be opened reads like an empty one. The check for kept user data relies on
// this: a deleted file gives no bytes, which differ from "kept".
QByteArray readFile(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates no folders, so callers run mkpath first. A failed open is not reported here and shows
// only in what a later check reads.
void writeFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// Compares the first four bytes with the ELF magic, 0x7F followed by "ELF". The octal escape ends
// after three digits; a hex escape would take the E as one more digit. A shorter file gives fewer
// bytes and is no match.
bool isElf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "\177ELF";
}

// The RPATH and RUNPATH entries of an ELF file, as readelf shows them.
QStringList searchPaths(const QString& file) {
    QStringList entries;
    const TProgramRun r = runCommand("readelf", {"-d", file});
    // Matches dynamic section lines such as "(RUNPATH) Library runpath: [$ORIGIN/..]" and the
    // older "(RPATH) Library rpath: [...]"; the group takes what stands between the brackets.
    static const QRegularExpression path(R"(\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\])");
    for (const QByteArray& line : r.out.split('\n')) {
        const QRegularExpressionMatch m = path.match(QString::fromUtf8(line));
        // One tag can hold several folders: "$ORIGIN:$ORIGIN/.." becomes two entries. Empty parts
        // are kept on purpose, because the loader reads an empty part as the current folder, and
        // it then fails the $ORIGIN check.
        if (m.hasMatch()) entries << m.captured(1).split(':');
    }
    return entries;
}

// The package names of a Depends field, alternatives included, without versions.
QStringList dependencyNames(const QString& depends) {
    // "libssl3 (>= 3.0.0), a | b" gives "libssl3", "a" and "b": the split is at commas and bars,
    // and the part before the first space is the name.
    QStringList names;
    for (const QString& item : depends.split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
        names << item.trimmed().section(' ', 0, 0);
    return names;
}

// Writes settings for one camera of type 0 that plays the given video with detection on. The
// content is JSON although the file is called config.xml. Call it before the monitor starts, so
// the settings are there when the program looks for them.
void writeSimulatedCameraSettings(const zkvtest::MonitorProcess& monitor, const QString& video) {
    QDir().mkpath(monitor.monitorDir());
    const QJsonObject camera1{{"needDetecte", true}, {"ConfThresh", 0.3}, {"SimulateVidio", video}};
    writeFile(monitor.monitorDir() + "/config.xml",
              QJsonDocument(QJsonObject{{"cameraType", 0}, {"cameraCnt", 1}, {"camera1", camera1}}).toJson());
}
} // namespace

// Builds and unpacks the package once in initTestCase; the other tests only read that result
// through mPackage. Some inspect the archive or the unpacked files, others run the unpacked
// programs or a maintainer script. Nothing is installed on the machine. A slot ending in _data
// supplies the rows for the slot of the same name, which then runs once for each row.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this first. When it skips or fails, none of the other tests run, so they may
    // take a built package for granted.
    void initTestCase();
    void namedAfterProjectVersion();
    void holdsProgramKitAndNotices_data();
    void holdsProgramKitAndNotices();
    void dependsOnRuntimePackages_data();
    void dependsOnRuntimePackages();
    void namesNoBuildPath();
    void elfSearchPathsStayInsidePackage();
    void programRunsFromUnpackedTree();
    void detectorUsesPackagedModel();
    void monitorRunsHeadlessOnSimulatedCamera();
    void hostKitBuildsThroughPkgConfig();
    void maintainerScriptsKeepUserData_data();
    void maintainerScriptsKeepUserData();

private:
    // Holds the .deb, its unpacked tree, its control files and the compiled host program, and is
    // removed with the test object.
    QTemporaryDir mDir;
    zkvtest::PackageBuild mPackage;
};

void TestPackage::initTestCase() {
    const QString missing = zkvtest::PackageBuild::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable("the package cannot be built or inspected without " + missing +
                         " (scripts/setup.sh installs them)"));
    QVERIFY(mDir.isValid());
    // An empty text means success. After that mPackage knows the .deb's path, and root() and
    // controlDir() are filled.
    const QString error = mPackage.build(mDir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestPackage::namedAfterProjectVersion() {
    QCOMPARE(QFileInfo(mPackage.deb()).fileName(), "zkvmonitor_" + kVersion + "_amd64.deb");
    QCOMPARE(mPackage.field("Package"), QString("zkvmonitor"));
    QCOMPARE(mPackage.field("Version"), kVersion);
    QCOMPARE(mPackage.field("Architecture"), QString("amd64"));
    // The link in usr/bin is relative, so it leads to the program inside the unpacked tree and not
    // to an installed one.
    const TProgramRun version = runCommand(mPackage.path("/usr/bin/ZKVMonitor"), {"--version"});
    QCOMPARE(version.out, QByteArray("ZKVMonitor " + kVersion.toUtf8() + "\n"));
}

// Each row is a whole line as PackageBuild::contents() gives it: a path starting with "./", and
// for a link also " -> " and its target. Changing where a link points therefore fails its row.
void TestPackage::holdsProgramKitAndNotices_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("program on the PATH") << "./usr/bin/ZKVMonitor -> ../lib/zkvmonitor/ZKVMonitor";
    QTest::newRow("zkv-status on the PATH") << "./usr/bin/zkv-status -> ../lib/zkvmonitor/zkv-status";
    QTest::newRow("zkv-detect on the PATH") << "./usr/bin/zkv-detect -> ../lib/zkvmonitor/zkv-detect";
    QTest::newRow("program") << "./usr/lib/zkvmonitor/ZKVMonitor";
    QTest::newRow("its library") << "./usr/lib/zkvmonitor/libzkvFunctions.so";
    QTest::newRow("detector library") << "./usr/lib/zkvmonitor/libInferKit.so";
    QTest::newRow("simulated camera") << "./usr/lib/zkvmonitor/simulate/libmonitorSimulate.so";
    // The rows depend on how the build was configured, so a build without these plugins is not
    // asked for their files.
    if (ZKV_RTSP_PLUGINS) {
        QTest::newRow("hik camera") << "./usr/lib/zkvmonitor/hik/libMonitor.so";
        QTest::newRow("Ahua camera") << "./usr/lib/zkvmonitor/Ahua/libMonitorAhua.so";
        QTest::newRow("hik address template, kept over upgrades")
            << "./usr/lib/zkvmonitor/hik/camera.json -> /etc/zkvmonitor/hik/camera.json";
        // The link above has an absolute target, so the file it stands for needs a row of its own;
        // the link's row does not show that the package carries it.
        QTest::newRow("hik address template itself") << "./etc/zkvmonitor/hik/camera.json";
    }
    QTest::newRow("model") << "./usr/lib/zkvmonitor/models/yolox_nano.onnx";
    QTest::newRow("model notice") << "./usr/share/doc/zkvmonitor/models/NOTICE";
    if (!QString(ZKV_ORT_ROOT).isEmpty()) {
        QTest::newRow("ONNX Runtime") << "./usr/lib/zkvmonitor/libonnxruntime.so.1";
        QTest::newRow("ONNX Runtime licence") << "./usr/share/doc/zkvmonitor/onnxruntime/LICENSE";
        QTest::newRow("ONNX Runtime notices")
            << "./usr/share/doc/zkvmonitor/onnxruntime/ThirdPartyNotices.txt";
    }
    QTest::newRow("reader header") << "./usr/include/zkvmonitor/zkv_status.h";
    QTest::newRow("reader library") << "./usr/lib/libzkv_status.a";
    QTest::newRow("pkg-config file") << "./usr/lib/pkgconfig/zkv-status.pc";
    QTest::newRow("user unit") << "./usr/lib/systemd/user/zkvmonitor.service";
    QTest::newRow("headless user unit") << "./usr/lib/systemd/user/zkvmonitor-headless.service";
    QTest::newRow("system unit") << "./lib/systemd/system/zkvmonitor@.service";
    QTest::newRow("README") << "./usr/share/doc/zkvmonitor/README.md";
}

void TestPackage::holdsProgramKitAndNotices() {
    QFETCH(QString, entry);
    // The function runs once for each row; being static, the list is fetched from dpkg-deb only on
    // the first. The comparison takes whole entries, so the link "./usr/bin/ZKVMonitor -> ..."
    // cannot satisfy the row for the program itself.
    static const QStringList contents = mPackage.contents();
    QVERIFY2(contents.contains(entry), qPrintable(entry + " is not in\n" + contents.join('\n')));
}

// The rows are prefixes, because library package names may carry a version or suffix:
// "libopencv-core" also accepts "libopencv-core4.5d".
void TestPackage::dependsOnRuntimePackages_data() {
    QTest::addColumn<QString>("prefix");
    for (const char* name :
         {"libqt5core5a", "libqt5gui5", "libqt5widgets5", "libopencv-core", "libopencv-imgcodecs",
          "libgstreamer1.0-0", "libgstreamer-plugins-base1.0-0", "gstreamer1.0-plugins-base",
          "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav", "gstreamer1.0-x",
          "libmosquitto1", "libssl3", "iputils-ping", "libmodbus5"})
        QTest::newRow(name) << name;
}

void TestPackage::dependsOnRuntimePackages() {
    QFETCH(QString, prefix);
    const QStringList names = dependencyNames(mPackage.field("Depends"));
    QVERIFY2(std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(prefix); }),
             qPrintable(prefix + " is not among " + names.join(", ")));
    // The runtime the package carries is no dependency.
    QVERIFY(!names.join(' ').contains("onnxruntime"));
}

// Searches the raw bytes of each regular file, binaries included, so a path left in a string
// constant, in debug data or in a text file is found alike. Link targets are not searched, as
// files() leaves links out.
void TestPackage::namesNoBuildPath() {
    const QStringList forbidden = buildPaths();
    for (const QString& file : mPackage.files()) {
        const QByteArray bytes = readFile(file);
        for (const QString& path : forbidden)
            QVERIFY2(!bytes.contains(path.toUtf8()), qPrintable(file + " names " + path));
    }
}

// The loader replaces $ORIGIN with the folder of the file being loaded, so such entries work
// wherever the tree is unpacked. A fixed folder fails the check.
void TestPackage::elfSearchPathsStayInsidePackage() {
    int elfFiles = 0;
    for (const QString& file : mPackage.files()) {
        if (!isElf(file)) continue;
        ++elfFiles;
        for (const QString& entry : searchPaths(file))
            QVERIFY2(entry.startsWith("$ORIGIN"), qPrintable(file + " searches " + entry));
    }
    // Without a minimum, a tree with no ELF files would pass, as the loop would have checked
    // nothing.
    QVERIFY(elfFiles >= 10);
    // The program sits beside its libraries and needs only its own folder. The plugin lies one
    // folder deeper, in simulate/, and has to look one level up.
    QCOMPARE(searchPaths(mPackage.path("/usr/lib/zkvmonitor/ZKVMonitor")), QStringList{"$ORIGIN"});
    QCOMPARE(searchPaths(mPackage.path("/usr/lib/zkvmonitor/simulate/libmonitorSimulate.so")),
             QStringList{"$ORIGIN/.."});
}

// Started through its link on the PATH, the program loads its own libraries from the package
// tree and nothing from the build machine's folders.
void TestPackage::programRunsFromUnpackedTree() {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the glibc loader report on standard error which libraries it finds and initialises;
    // the program's own output stays on standard output.
    env.insert("LD_DEBUG", "libs");
    program.setProcessEnvironment(env);
    program.start(mPackage.path("/usr/bin/ZKVMonitor"), {"--help"});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().contains("--cameraType"));
    QStringList loaded;
    // The loader writes "calling init: <path>" for a library it has loaded, so these lines show
    // what was really used and not merely what was searched.
    static const QRegularExpression init(R"(calling init: (\S+))");
    for (const QByteArray& line : program.readAllStandardError().split('\n')) {
        const QRegularExpressionMatch m = init.match(QString::fromLocal8Bit(line));
        if (m.hasMatch()) loaded << m.captured(1);
    }
    QVERIFY(loaded.contains(mPackage.path("/usr/lib/zkvmonitor/libzkvFunctions.so")));
    if (!QString(ZKV_ORT_ROOT).isEmpty())
        QVERIFY(loaded.contains(mPackage.path("/usr/lib/zkvmonitor/libonnxruntime.so.1")));
    // Catches a library that was found in a build folder, which would work here and fail on
    // another machine.
    for (const QString& library : loaded)
        for (const QString& path : buildPaths())
            QVERIFY2(!library.startsWith(path), qPrintable(library));
}

void TestPackage::detectorUsesPackagedModel() {
    const QString picture = zkvtest::mediaPath("pictures/person_0139.jpg");
    // Tells a missing test picture apart from a failing detector.
    QVERIFY(QFile::exists(picture));
    // The picture is the only argument, so the program has to find its model by itself. A "score"
    // in the output shows that at least one object was detected.
    const TProgramRun r = runCommand(mPackage.path("/usr/bin/zkv-detect"), {picture}, 60000);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("\"score\""), r.out.constData());
}

void TestPackage::monitorRunsHeadlessOnSimulatedCamera() {
    // A block left by an earlier run could already show camera 0 as running and end the wait below
    // too early.
    zkvtest::StatusBlockView::removeBlock();
    QTemporaryDir home;
    // home is declared first and so is destroyed after the monitor that works in it.
    zkvtest::MonitorProcess monitor(home.path(), false);
    writeSimulatedCameraSettings(monitor, zkvtest::mediaPath("people.mp4"));
    monitor.process().setProgram(mPackage.path("/usr/bin/ZKVMonitor"));
    QVERIFY(monitor.start());
    zkvtest::StatusBlockView block;
    QElapsedTimer timer;
    timer.start();
    // Polls every 200 ms and ends when the camera runs, the process is gone or 60 seconds have
    // passed. The check after the loop tells these apart and shows the end of the log on failure.
    while (timer.elapsed() < 60000 && monitor.process().state() == QProcess::Running &&
           !(block.open() && block.running(0) == 1))
        QThread::msleep(200);
    QVERIFY2(block.running(0) == 1, qPrintable(monitor.logText().right(3000)));
    // The packaged zkv-status reads the same block.
    const TProgramRun status = runCommand(mPackage.path("/usr/bin/zkv-status"), {"--json"});
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.contains("\"running\": 1"), status.out.constData());
    QVERIFY(monitor.stop());
}

// A host program builds against the unpacked kit alone and reads a block.
void TestPackage::hostKitBuildsThroughPkgConfig() {
    // pkg-config searches this folder before its default ones, so the unpacked .pc file wins over
    // an installed one.
    zkvtest::ScopedEnv pcPath("PKG_CONFIG_PATH", mPackage.path("/usr/lib/pkgconfig").toLocal8Bit());
    const TProgramRun flags = runCommand("pkg-config", {"--cflags", "--libs", "zkv-status"});
    QVERIFY2(flags.exitCode == 0, flags.err.constData());
    const QString host = mDir.filePath("host");
    // With warnings as errors under C99, the header and the example must compile cleanly as plain
    // C.
    QStringList args{"-std=c99", "-Wall",
                     "-Werror",  mPackage.path("/usr/share/doc/zkvmonitor/examples/zkv_status_example.c"),
                     "-o",       host};
    // The flags go after the source file because the linker takes from a static library only what
    // is already needed. simplified() drops the final newline, which would otherwise end up in the
    // last argument.
    args << QString::fromUtf8(flags.out).simplified().split(' ', Qt::SkipEmptyParts);
    const TProgramRun compile = runCommand("cc", args, 60000);
    QVERIFY2(compile.exitCode == 0, compile.err.constData());

    hostkit::TestBlock block(hostkit::privateName("package"), hostkit::kBlockSize);
    QVERIFY(block.ok());
    // Camera index 0 is printed as "camera 1" in the line expected below.
    block.setCamera(0, 1, 1, "2026-12-15 06:43:29.123");
    const TProgramRun run = runCommand(host, {QString::fromLatin1(block.name())});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.startsWith("camera 1 running 1 person 1 at 2026-12-15 06:43:29.123\n"),
             run.out.constData());
}

// The scripts dpkg runs on an upgrade and a purge leave an account's settings, pictures and
// key where they are; the purge names those places.
void TestPackage::maintainerScriptsKeepUserData_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("action");
    QTest::newRow("upgrade: the old package's postrm") << "postrm"
                                                       << "upgrade";
    QTest::newRow("purge") << "postrm"
                           << "purge";
}

void TestPackage::maintainerScriptsKeepUserData() {
    QFETCH(QString, script);
    QFETCH(QString, action);
    QTemporaryDir home;
    const QStringList data{"/.local/share/Quillmore/0.0/ZKV/ZKVMonitor/config.xml",
                           "/.local/share/Quillmore/0.0/ZKV/ZKVMonitor/camera1/20261215_064329_123_s0.87.jpg",
                           "/.config/Quillmore/zkvmonitor.key"};
    // One file of each kind: settings, a picture and the key. Their folders must exist before
    // writeFile can create them.
    for (const QString& file : data) {
        QVERIFY(QDir().mkpath(QFileInfo(home.path() + file).path()));
        writeFile(home.path() + file, "kept");
    }
    // The script looks for an account's data under HOME, so it is pointed at the temporary folder
    // before the script starts.
    zkvtest::ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    // Runs the script with the action and a version as arguments, the form dpkg uses for "postrm
    // upgrade <new version>".
    const TProgramRun r = runCommand("sh", {mPackage.controlDir() + "/" + script, action, kVersion});
    QCOMPARE(r.exitCode, 0);
    for (const QString& file : data)
        QCOMPARE(readFile(home.path() + file), QByteArray("kept"));
    if (action == "purge")
        QVERIFY2(r.out.contains("qmdata/ZKV/ZKVMonitor") && r.out.contains(".local/share/Quillmore/0.0") &&
                     r.out.contains("zkvmonitor.key"),
                 r.out.constData());
}

// Runs without a GUI application object, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_Package.moc"
