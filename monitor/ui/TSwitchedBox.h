#pragma once
// A part of the parameter dialog for something switched on and off: a checkable group box
// (checked = on) whose fields, in a form, show only while it is checked.

#include <QGroupBox>

class QFormLayout;

class TSwitchedBox : public QGroupBox {
public:
    TSwitchedBox(QWidget* parent, const char* name, const QString& title);

protected:
    // The parent of the fields, and their form.
    QWidget* fields() const { return mFields; }
    QFormLayout* form() const;
    // Checks the box and shows its fields, or neither.
    void setSwitchedOn(bool on);

private:
    QWidget* mFields;
};
