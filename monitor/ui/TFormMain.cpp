#include "ui/TFormMain.h"

#include <TLogServer.h>

#include <QVBoxLayout>

TFormMain::TFormMain() {
    setObjectName("frmMain");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    QWidget* log = logServer.logView();
    log->setFixedHeight(80);
    layout->addWidget(log, 0);
}

TFormMain::~TFormMain() = default;

void TFormMain::updateCameraView(int) {}
