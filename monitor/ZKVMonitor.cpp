/*
 * Builds the main window, brings up the services behind it and switches its stacked widget between
 * the camera form and the picture box. Both views are created on first use and then kept, so later
 * switches only change the current page. Parameter changes arrive from visionSystem as a signal
 * and end in updateAll, which picks the view again and passes camera restarts to the form. Window
 * moves go out through signalManager, one position per active camera.
 */
#include "ZKVMonitor.h"

#include "camera/TCameraPlugin.h"
#include "config/TMonitorConfig.h"
#include "retention/THousekeeper.h"
#include "fleet/TFleetPublisher.h"
#include "modbus/TModbusServer.h"
#include "ui/TFormMain.h"
#include "ui/TSignalManager.h"
#include "vision/TNetworkProbe.h"
#include "vision/TVisionSystem.h"
#include "TDataPaths.h"

#include <TLogServer.h>
#include <TPictureBox.h>
#include <ZKQBase.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMenuBar>
#include <QMoveEvent>
#include <QStackedWidget>

#include <opencv2/imgcodecs.hpp>

void Ui_ZKVMonitorClass::setupUi(QMainWindow* window) {
    if (window->objectName().isEmpty()) window->setObjectName("ZKVMonitorClass");
    window->resize(600, 400);
    QIcon icon;
    icon.addFile(QString::fromUtf8(":/新前缀/ico/title.ico"), QSize(), QIcon::Normal, QIcon::Off);
    window->setWindowIcon(icon);
    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setSpacing(0);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setContentsMargins(0, 0, 0, 0);
    stackedWidget = new QStackedWidget(centralWidget);
    stackedWidget->setObjectName("stackedWidget");
    // Built without a parent; addWidget below makes the stacked widget its owner.
    page = new QWidget();
    page->setObjectName("page");
    stackedWidget->addWidget(page);
    page_2 = new QWidget();
    page_2->setObjectName("page_2");
    stackedWidget->addWidget(page_2);
    gridLayout->addWidget(stackedWidget, 0, 0, 1, 1);
    window->setCentralWidget(centralWidget);
    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    menuBar->setGeometry(QRect(0, 0, 600, 22));
    window->setMenuBar(menuBar);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_ZKVMonitorClass::retranslateUi(QMainWindow* window) {
    // The lookup uses the translators installed at this moment, so runMonitor installs the
    // language before it builds the window.
    window->setWindowTitle(QCoreApplication::translate("ZKVMonitorClass", "ZKVMonitorMainForm"));
}

ZKVMonitor::ZKVMonitor(QWidget* parent) : QMainWindow(parent) {
    mUi.setupUi(this);
    // The log server and the housekeeper below are both given monitorDir, so the data root must be
    // settled first.
    selectDataRoot();
    createDataFolders();
    logServer.setLogDir(zkq::str2qstr(monitorDir));
    logServer.startWork();
    housekeeper.startWork(monitorDir);
    // Changing the flags hides a visible window, so this is done before runMonitor calls show().
    if (visionSystem.mOpenedByProcess) setWindowFlags(Qt::FramelessWindowHint);
    visionSystem.initShareMemory();
    networkProbe.startIfPermitted(visionSystem.mUploadPermission);
    fleetPublisher.startPublishing(monitorConfig.mqtt);
    modbusServer.startServing(monitorConfig.modbus);
    if (visionSystem.mCameraType == CT_PICTURE) {
        connect(&mTimer, &QTimer::timeout, this, &ZKVMonitor::showNextPicture, Qt::UniqueConnection);
        startPictureMode();
    } else {
        showFormMain();
        visionSystem.startCameras();
    }
    // Queued, so updateAll runs from the window's event loop and not inside the emitter's call,
    // whichever thread emits.
    connect(&visionSystem, &TVisionSystem::changeParams, this, &ZKVMonitor::updateAll, Qt::QueuedConnection);
}

// The pictures are kept in bounds for as long as the window runs the cameras.
ZKVMonitor::~ZKVMonitor() { housekeeper.stopWork(); }

void ZKVMonitor::showFormMain() {
    if (!mFormMain) {
        mFormMain = new TFormMain();
        mUi.stackedWidget->addWidget(mFormMain);
    }
    mUi.stackedWidget->setCurrentWidget(mFormMain);
    mFormMain->show();
}

void ZKVMonitor::showPictureBox() {
    if (!mPictureBox) {
        mPictureBox = new TPictureBox(nullptr);
        mPictureBox->setMode(PB_MODE_FIT);
        mUi.stackedWidget->addWidget(mPictureBox);
    }
    mUi.stackedWidget->setCurrentWidget(mPictureBox);
    mPictureBox->show();
}

// Shows the first picture at once, then one per tick.
void ZKVMonitor::startPictureMode() {
    // The box must exist first, since showNextPicture returns at once without it.
    showPictureBox();
    showNextPicture();
    // Starting a running timer restarts it, so a changed interval takes effect here.
    mTimer.start(int(visionSystem.mTimerInterval));
}

void ZKVMonitor::changeMainForm(int type) {
    if (type == 0)
        showFormMain();
    else if (type == 1)
        showPictureBox();
}

void ZKVMonitor::updateAll(int idx, int type) {
    if (visionSystem.mCameraType == CT_PICTURE) {
        if (type == 1 && mTimer.isActive()) mTimer.stop();
        // The timer is still unconnected if the program began with cameras; the unique connection
        // keeps repeated calls from showing two pictures per tick.
        connect(&mTimer, &QTimer::timeout, this, &ZKVMonitor::showNextPicture, Qt::UniqueConnection);
        startPictureMode();
        return;
    }
    // Also guarantees that mFormMain is not null for the calls below.
    showFormMain();
    const int count = monitorConfig.activeCameraCount();
    cameraPlugin.activeCount = count;
    // A camera that the same OK took out of the count is not reopened: its pane is gone.
    if (type == 3)
        mFormMain->updateCameraView(count);
    else if ((type == 1 || type == 2) && idx < count)
        mFormMain->queueRestart({idx});
    else
        mFormMain->queueStartAll();
}

// Takes files from the back of the list, so a, b, c appear as c, b, a, and scans again once the
// list is empty. An unreadable file is dropped and the old picture stays until the next tick.
void ZKVMonitor::showNextPicture() {
    if (!mPictureBox) return;
    std::vector<std::string>& files = visionSystem.mPictureFiles;
    if (files.empty()) visionSystem.scanPictureDir();
    if (files.empty()) return;
    cv::Mat picture = cv::imread(files.back(), cv::IMREAD_COLOR);
    files.pop_back();
    if (picture.empty()) return;
    mPictureBox->setImage(zkq::mat2QImage(picture), true, 1.0);
}

void ZKVMonitor::moveEvent(QMoveEvent* event) {
    const int x = event->pos().x();
    const int y = event->pos().y();
    const int w = visionSystem.mCameraViewSize[0].first;
    const int h = visionSystem.mCameraViewSize[0].second;
    // Offsets of a two by two grid, with the size of view 0 used for every pane. With 640 x 480
    // and the window at (100, 50), index 3 gets (740, 530).
    const int offsets[MAX_CAMERA_CNT][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    // The smaller bound keeps i inside the offsets table.
    for (int i = 0; i < std::min(cameraPlugin.activeCount, MAX_CAMERA_CNT); ++i)
        emit signalManager.sigMoveEvent(i, x + offsets[i][0], y + offsets[i][1]);
}

void ZKVMonitor::showEvent(QShowEvent*) {
    visionSystem.mMainWindowShown = true;
}
void ZKVMonitor::hideEvent(QHideEvent*) {
    visionSystem.mMainWindowShown = false;
}
