#include "ui/TRetentionFields.h"

#include "config/TRetentionPara.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace {

QString caption(const char* text) {
    return QCoreApplication::translate("frmCameraPara", text);
}

template <class T>
T* addRow(QGridLayout* grid, int row, QLabel*& label, const char* labelName, QWidget* box, const char* name) {
    label = new QLabel(box);
    label->setObjectName(labelName);
    grid->addWidget(label, row, 0, 1, 1);
    T* field = new T(box);
    field->setObjectName(name);
    grid->addWidget(field, row, 1, 1, 1);
    return field;
}

} // namespace

void TRetentionFields::setupUi(QWidget* box, QGridLayout* grid, int firstRow) {
    sbxMinFreePercent =
        addRow<QSpinBox>(grid, firstRow, lblMinFreePercent, "lblMinFreePercent", box, "sbxMinFreePercent");
    sbxMinFreePercent->setMaximum(TRetentionPara::kMaxFreePercent);
    sbxMaxGB = addRow<QDoubleSpinBox>(grid, firstRow + 1, lblMaxGB, "lblMaxGB", box, "sbxMaxGB");
    sbxMaxGB->setMaximum(TRetentionPara::kMaxGB);
    sbxMaxGB->setDecimals(2);
    sbxMaxDays = addRow<QSpinBox>(grid, firstRow + 2, lblMaxDays, "lblMaxDays", box, "sbxMaxDays");
    sbxMaxDays->setMaximum(TRetentionPara::kMaxDays);
}

void TRetentionFields::retranslateUi() {
    lblMinFreePercent->setText(caption("最少空闲空间(%)"));
    lblMaxGB->setText(caption("图片总量上限(GB)"));
    lblMaxDays->setText(caption("图片保留天数"));
    sbxMaxGB->setSpecialValueText(caption("不限"));
    sbxMaxDays->setSpecialValueText(caption("不限"));
}

void TRetentionFields::show(const TRetentionPara& para) {
    sbxMinFreePercent->setValue(para.minFreePercent);
    sbxMaxGB->setValue(para.maxGB);
    mShownMaxGB = sbxMaxGB->value();
    sbxMaxDays->setValue(para.maxDays);
}

void TRetentionFields::store(TRetentionPara& para) const {
    para.minFreePercent = sbxMinFreePercent->value();
    if (sbxMaxGB->value() != mShownMaxGB) para.maxGB = sbxMaxGB->value();
    para.maxDays = sbxMaxDays->value();
}
