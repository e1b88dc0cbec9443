#pragma once
// Rows of label and field that the parameter dialog adds to the grids of its group boxes.

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QString>

inline QString dialogCaption(const char* text) {
    return QCoreApplication::translate("frmCameraPara", text);
}

// A label in column 0 and a new field of type T in column 1 of row.
template <class T>
T* addGridRow(QGridLayout* grid, int row, QLabel*& label, const char* labelName, QWidget* box,
              const char* name) {
    label = new QLabel(box);
    label->setObjectName(labelName);
    grid->addWidget(label, row, 0, 1, 1);
    T* field = new T(box);
    field->setObjectName(name);
    grid->addWidget(field, row, 1, 1, 1);
    return field;
}
