#pragma once

#include <QMainWindow>
#include <QTimer>

class QGridLayout;
class QMenuBar;
class QStackedWidget;
class TFormMain;
class TPictureBox;

struct Ui_ZKVMonitorClass {
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    QWidget* page_2 = nullptr;
    QMenuBar* menuBar = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The program's one top-level window: start-up of the whole system happens in its
// constructor; afterwards it shows the camera grid or the picture mode.
class ZKVMonitor : public QMainWindow {
    Q_OBJECT
public:
    explicit ZKVMonitor(QWidget* parent = nullptr);
    ~ZKVMonitor() override;

    void selectDataRoot();
    void createDataFolders();

    TFormMain* formMain() const { return mFormMain; }
    TPictureBox* pictureBox() const { return mPictureBox; }
    QTimer& pictureTimer() { return mTimer; }

private slots:
    void changeMainForm(int type);
    void updateAll(int idx, int type);
    void showNextPicture(); // the picture step, on mTimer

protected:
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showFormMain();
    void showPictureBox();
    void startPictureMode();

    Ui_ZKVMonitorClass mUi;
    TFormMain* mFormMain = nullptr;
    TPictureBox* mPictureBox = nullptr;
    QTimer mTimer;
};
