#include "ui/TSettingsPage.h"

#include <QScrollBar>
#include <QVBoxLayout>

TSettingsPage::TSettingsPage(QWidget* parent, const char* name) : QScrollArea(parent) {
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Tab walks the page's fields, not the page.
    setFocusPolicy(Qt::NoFocus);
    auto* boxes = new QWidget(this);
    boxes->setObjectName(QString(name) + "Boxes");
    mBoxes = new QVBoxLayout(boxes);
    mBoxes->addStretch(1);
    setWidget(boxes);
    // The page looks like the dialog, not like a list.
    boxes->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void TSettingsPage::addBox(QWidget* box) {
    mBoxes->insertWidget(mBoxes->count() - 1, box);
}

QSize TSettingsPage::sizeHint() const {
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
}
