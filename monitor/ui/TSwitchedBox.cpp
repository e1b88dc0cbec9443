/*
 * Keeps the fields in one child widget, so that a single setVisible hides or shows them all.
 */
#include "ui/TSwitchedBox.h"

#include <QFormLayout>
#include <QVBoxLayout>

TSwitchedBox::TSwitchedBox(QWidget* parent, const char* name, const QString& title) : QGroupBox(parent) {
    setObjectName(name);
    setTitle(title);
    setCheckable(true);
    auto* outer = new QVBoxLayout(this);
    mFields = new QWidget(this);
    outer->addWidget(mFields);
    auto* fieldsForm = new QFormLayout(mFields);
    fieldsForm->setContentsMargins(0, 0, 0, 0);
    connect(this, &QGroupBox::toggled, mFields, &QWidget::setVisible);
}

QFormLayout* TSwitchedBox::form() const {
    return static_cast<QFormLayout*>(mFields->layout());
}

void TSwitchedBox::setSwitchedOn(bool on) {
    setChecked(on);
    // setChecked emits toggled only when the state changes, so the fields are set here for a box
    // that is already as wanted.
    mFields->setVisible(on);
}
