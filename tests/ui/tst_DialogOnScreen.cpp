// The parameter dialog as a user on a small panel meets it: opened by a right-click on a pane,
// on a desktop with a window manager, driven by real keys and clicks through the X server. The
// whole window, frame included, lies on the screen as the X server places it; OK and Cancel
// show on the screen on every page; Tab reaches every field, scrolled into view; Enter saves
// the later pages' changes, Escape and Cancel save nothing. Run on a 1024 x 768 and an
// 800 x 600 screen.
#include "UiTestSupport.h"

#include "ZKVMonitor.h"
#include "fleet/TFleetSettingsBox.h"
#include "ui/TCameraView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TFormMain.h"
#include "ui/TSettingsPage.h"
#include "vision/TVisionSystem.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include <memory>

using zkvuitest::clickAt;
using zkvuitest::clickButton;
using zkvuitest::xdotool;

namespace {

// Generous: the whole suite may keep both cores busy meanwhile.
const int kWaitMs = 10000;

QString xwininfo(const QStringList& args) {
    QProcess process;
    process.start("xwininfo", args);
    if (!process.waitForFinished(5000)) return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

int field(const QString& info, const char* name) {
    const QRegularExpression pattern(QString(name) + R"(:\s*(-?\d+))");
    return pattern.match(info).captured(1).toInt();
}

// The X server's geometry of a window: its outer edge on the root window.
QRect serverGeometry(const QString& window) {
    const QString info = xwininfo({"-id", window});
    const int border = field(info, "Border width");
    return QRect(field(info, "Absolute upper-left X") - border, field(info, "Absolute upper-left Y") - border,
                 field(info, "Width") + 2 * border, field(info, "Height") + 2 * border);
}

// The top-level X window that holds window: the window manager's frame around it, or the
// window itself while it has none. Empty when X does not answer.
QString outermost(WId window) {
    QString id = "0x" + QString::number(window, 16);
    const QRegularExpression root(R"(Root window id:\s*(0x[0-9a-fA-F]+))");
    const QRegularExpression parent(R"(Parent window id:\s*(0x[0-9a-fA-F]+))");
    for (int depth = 0; depth < 8; ++depth) {
        const QString tree = xwininfo({"-id", id, "-tree"});
        const QString up = parent.match(tree).captured(1);
        if (up.isEmpty()) return QString();
        if (up == root.match(tree).captured(1)) return id;
        id = up;
    }
    return QString();
}

// Share of the widget's pixels that the X screen shows as the widget draws itself.
double shownShare(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.size() != drawn.size()) return 0;
    int same = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = screen.pixel(x, y), b = drawn.pixel(x, y);
            same += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) < 24;
        }
    return double(same) / (drawn.width() * drawn.height());
}

// The window manager's frame around a window as the X server has it.
QRect frameOnServer(const QWidget* window) {
    const QString frame = outermost(window->winId());
    return frame.isEmpty() ? QRect() : serverGeometry(frame);
}

// Inside the X screen and inside the area the window manager leaves free.
bool lies(const QRect& frame) {
    const QString root = xwininfo({"-root"});
    const QRect screen(0, 0, field(root, "Width"), field(root, "Height"));
    return frame.isValid() && screen.contains(frame) &&
           QGuiApplication::primaryScreen()->availableGeometry().contains(frame);
}

// Within a bound, the window manager's frame is there, holds the window and lies on the
// screen; the last frame seen in the message.
void expectFrameOnScreen(const QWidget* window) {
    QRect frame;
    const auto placed = [&] {
        frame = frameOnServer(window);
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        return lies(frame) && frame.contains(inside) && frame.height() > inside.height();
    };
    QVERIFY2(QTest::qWaitFor(placed, kWaitMs), qPrintable(QString("frame %1,%2 %3 x %4")
                                                              .arg(frame.x())
                                                              .arg(frame.y())
                                                              .arg(frame.width())
                                                              .arg(frame.height())));
}

QByteArray savedFile() {
    QFile file(zkq::str2qstr(monitorConfig.configPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject savedSettings() {
    return QJsonDocument::fromJson(savedFile()).object();
}

} // namespace

class TestDialogOnScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void opensWhollyOnScreen();
    void fitsAgainOnceTheFrameIsKnown();
    void enterSavesLaterPages();
    void cancelSavesNothing_data();
    void cancelSavesNothing();

private:
    TFormCameraPara* dialog() const { return mWindow->formMain()->mFrmCameraPara; }
    QTabWidget* pages() const { return dialog()->mUi.tabPages; }
    bool openDialog();
    bool key(const QString& keys);
    bool turnPageTo(int page, const QString& keys = "ctrl+Tab");
    bool tabTo(QWidget* target);
    bool tabThroughPage();
    bool buttonsShown();

    zkvuitest::FakeCamera mCamera;
    std::unique_ptr<zkvuitest::DesktopProcess> mWindowManager;
    std::unique_ptr<ZKVMonitor> mWindow;
};

void TestDialogOnScreen::initTestCase() {
    QVERIFY(mCamera.isValid());
    mWindowManager = std::make_unique<zkvuitest::DesktopProcess>("openbox");
    QVERIFY(mWindowManager->started());
    QTRY_VERIFY_WITH_TIMEOUT(zkvuitest::windowManagerRunning(), kWaitMs);
    monitorConfig.cameraCnt = 1;
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.save();
    mWindow = std::make_unique<ZKVMonitor>(nullptr);
    mWindow->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
}

void TestDialogOnScreen::cleanupTestCase() {
    QTRY_VERIFY_WITH_TIMEOUT(!visionSystem.isRunning(), kWaitMs);
    mWindow.reset();
    mWindowManager.reset();
}

void TestDialogOnScreen::cleanup() {
    if (mWindow && dialog()) dialog()->close();
}

// Right-click on the pane, as a user opens the camera's settings; ready once shown, focused
// and drawn.
bool TestDialogOnScreen::openDialog() {
    TCameraView* pane = mWindow->formMain()->mCameraViews[0];
    const QRect onScreen = QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size())
                               .intersected(QGuiApplication::primaryScreen()->geometry());
    return clickAt(onScreen.center(), 3) &&
           QTest::qWaitFor([&] { return dialog() && dialog()->isVisible() && dialog()->isActiveWindow(); },
                           kWaitMs) &&
           QTest::qWaitForWindowExposed(dialog());
}

// Keys go to the window that has the X input focus.
bool TestDialogOnScreen::key(const QString& keys) {
    return QTest::qWaitFor([&] { return dialog()->isActiveWindow(); }, kWaitMs) && xdotool({"key", keys});
}

bool TestDialogOnScreen::turnPageTo(int page, const QString& keys) {
    return key(keys) && QTest::qWaitFor([&] { return pages()->currentIndex() == page; }, kWaitMs);
}

// Presses Tab until target has the focus; each press waits until the focus moved.
bool TestDialogOnScreen::tabTo(QWidget* target) {
    for (int press = 0; press < 40; ++press) {
        if (target->hasFocus()) return true;
        QWidget* before = QApplication::focusWidget();
        if (!key("Tab") || !QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, kWaitMs))
            return false;
    }
    return target->hasFocus();
}

// Tab from the tab bar to OK: each field of the page the focus reaches is scrolled into view
// and lies on the screen.
bool TestDialogOnScreen::tabThroughPage() {
    auto* page = static_cast<TSettingsPage*>(pages()->currentWidget());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    int fields = 0;
    for (int press = 0; press < 40; ++press) {
        QWidget* focused = QApplication::focusWidget();
        if (focused == dialog()->mUi.btnOK) return fields > 0;
        if (page->isAncestorOf(focused)) {
            ++fields;
            const auto shown = [&] {
                const QRect inPage(focused->mapTo(page->viewport(), QPoint(0, 0)), focused->size());
                const QRect global(focused->mapToGlobal(QPoint(0, 0)), focused->size());
                return page->viewport()->rect().contains(inPage) && screen.contains(global);
            };
            if (!QTest::qWaitFor(shown, kWaitMs)) {
                qWarning() << focused->objectName() << "not in view";
                return false;
            }
        }
        if (!key("Tab") || !QTest::qWaitFor([&] { return QApplication::focusWidget() != focused; }, kWaitMs))
            return false;
    }
    return false;
}

bool TestDialogOnScreen::buttonsShown() {
    return QTest::qWaitFor(
        [&] { return shownShare(dialog()->mUi.btnOK) > 0.95 && shownShare(dialog()->mUi.btnCancel) > 0.95; },
        kWaitMs);
}

// The frame the window manager drew lies on the screen; no page makes the dialog grow past
// it, and on each OK and Cancel show and every field can be reached.
void TestDialogOnScreen::opensWhollyOnScreen() {
    QVERIFY(openDialog());
    QCOMPARE(pages()->currentIndex(), 0);
    expectFrameOnScreen(dialog());
    if (QTest::currentTestFailed()) return;
    for (int page = 0; page < pages()->count(); ++page) {
        if (page > 0) QVERIFY(turnPageTo(page));
        QVERIFY2(buttonsShown(), qPrintable(pages()->tabText(page)));
        QVERIFY(tabTo(pages()->tabBar()));
        QVERIFY2(tabThroughPage(), qPrintable(pages()->tabText(page)));
        QVERIFY(lies(frameOnServer(dialog())));
    }
    QVERIFY(turnPageTo(0));
}

// A host program starts the monitor without a frame, so the dialog cannot learn the frame
// from its caller before it first shows: it fits again once the window manager has put it on.
void TestDialogOnScreen::fitsAgainOnceTheFrameIsKnown() {
    QWidget caller(nullptr, Qt::FramelessWindowHint);
    caller.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    caller.show();
    QVERIFY(QTest::qWaitForWindowExposed(&caller));
    TFormCameraPara fresh(&caller);
    fresh.showCameraPara(0);
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    expectFrameOnScreen(&fresh);
    fresh.close();
}

// Keys alone: a change on the Camera page and one on the Storage page survive turning the
// pages, and Enter in a field saves both.
void TestDialogOnScreen::enterSavesLaterPages() {
    monitorConfig.retention.maxDays = 0;
    monitorConfig.cameraPara[0].displayStream = ZKV_STREAM_MAIN;
    monitorConfig.save();
    QVERIFY(openDialog());
    const Ui_frmCameraPara& ui = dialog()->mUi;
    QVERIFY(turnPageTo(1));
    QVERIFY(tabTo(ui.cbbDisplayStream));
    QVERIFY(key("Down"));
    QTRY_COMPARE_WITH_TIMEOUT(ui.cbbDisplayStream->currentIndex(), int(ZKV_STREAM_SUB), kWaitMs);
    QVERIFY(turnPageTo(2));
    QVERIFY(tabTo(ui.retention.sbxMaxDays));
    QVERIFY(key("ctrl+a"));
    QVERIFY(xdotool({"type", "--delay", "50", "45"}));
    QTRY_COMPARE_WITH_TIMEOUT(ui.retention.sbxMaxDays->value(), 45, kWaitMs);
    QVERIFY(turnPageTo(3));
    QVERIFY(turnPageTo(2, "ctrl+shift+Tab"));
    QVERIFY(turnPageTo(1, "ctrl+shift+Tab"));
    QVERIFY(turnPageTo(2));
    QCOMPARE(ui.retention.sbxMaxDays->value(), 45);
    QCOMPARE(ui.cbbDisplayStream->currentIndex(), int(ZKV_STREAM_SUB));
    QCOMPARE(monitorConfig.retention.maxDays, 0);

    QVERIFY(tabTo(ui.retention.sbxMinFreePercent));
    QVERIFY(key("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), kWaitMs);
    QCOMPARE(monitorConfig.retention.maxDays, 45);
    QCOMPARE(monitorConfig.cameraPara[0].displayStream, int(ZKV_STREAM_SUB));
    const QJsonObject saved = savedSettings();
    QCOMPARE(saved["retention"].toObject()["maxDays"].toInt(), 45);
    QCOMPARE(saved["camera1"].toObject()["displayStream"].toString(), QString("sub"));
}

void TestDialogOnScreen::cancelSavesNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("Cancel button") << false;
}

// Changes on every page, then Escape or a click on Cancel: the file and the running settings
// stay as they were, and the dialog shows the stored values when opened again.
void TestDialogOnScreen::cancelSavesNothing() {
    QFETCH(bool, escape);
    monitorConfig.retention.maxDays = 7;
    monitorConfig.save();
    const QByteArray before = savedFile();
    const std::string address = monitorConfig.cameraPara[0].IP;
    QVERIFY(openDialog());
    const Ui_frmCameraPara& ui = dialog()->mUi;
    ui.edtIP->setText("10.9.9.9");
    ui.cbbDetectStream->setCurrentIndex(1 - ui.cbbDetectStream->currentIndex());
    ui.retention.sbxMaxDays->setValue(99);
    ui.gbFleet->setChecked(!ui.gbFleet->isChecked());
    QVERIFY(turnPageTo(1));
    QVERIFY(turnPageTo(2));
    QVERIFY(tabTo(ui.retention.sbxMaxDays));
    if (escape) {
        QVERIFY(key("Escape"));
    } else {
        QVERIFY(buttonsShown());
        QVERIFY(clickButton(ui.btnCancel));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), kWaitMs);
    QCOMPARE(savedFile(), before);
    QCOMPARE(monitorConfig.cameraPara[0].IP, address);
    QCOMPARE(monitorConfig.retention.maxDays, 7);
    QVERIFY(!monitorConfig.mqtt.enabled);
    QVERIFY(openDialog());
    QCOMPARE(ui.edtIP->text(), zkq::str2qstr(address));
    QCOMPARE(ui.retention.sbxMaxDays->value(), 7);
    QCOMPARE(pages()->currentIndex(), 0);
}

ZKV_UI_TEST_MAIN(TestDialogOnScreen)
#include "tst_DialogOnScreen.moc"
