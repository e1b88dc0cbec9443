#pragma once

#include <QWidget>

// The camera page of the main window: the camera panes above the log panel.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    TFormMain();
    ~TFormMain() override;

public slots:
    void updateCameraView(int cnt);
};
