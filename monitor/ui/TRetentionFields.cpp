/*
 * Carries the housekeeping limits between the dialog's fields and a TRetentionPara. The widgets
 * exist only once setupUi has run, so it comes before the other methods. show also records what
 * the size box displays, and store compares the box with that record.
 */
#include "ui/TRetentionFields.h"

#include "config/TRetentionPara.h"
#include "ui/TGridRow.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

void TRetentionFields::setupUi(QWidget* box, QGridLayout* grid, int firstRow) {
    sbxMinFreePercent = addGridRow<QSpinBox>(grid, firstRow, lblMinFreePercent, "lblMinFreePercent", box,
                                             "sbxMinFreePercent");
    sbxMinFreePercent->setMaximum(TRetentionPara::kMaxFreePercent);
    sbxMaxGB = addGridRow<QDoubleSpinBox>(grid, firstRow + 1, lblMaxGB, "lblMaxGB", box, "sbxMaxGB");
    sbxMaxGB->setMaximum(TRetentionPara::kMaxGB);
    sbxMaxGB->setDecimals(2);
    sbxMaxDays = addGridRow<QSpinBox>(grid, firstRow + 2, lblMaxDays, "lblMaxDays", box, "sbxMaxDays");
    sbxMaxDays->setMaximum(TRetentionPara::kMaxDays);
}

void TRetentionFields::retranslateUi() {
    lblMinFreePercent->setText(dialogCaption("最少空闲空间(%)"));
    lblMaxGB->setText(dialogCaption("图片总量上限(GB)"));
    lblMaxDays->setText(dialogCaption("图片保留天数"));
    // A spin box shows this text instead of the number at its minimum, which stays at the default
    // 0 here.
    sbxMaxGB->setSpecialValueText(dialogCaption("不限"));
    sbxMaxDays->setSpecialValueText(dialogCaption("不限"));
}

void TRetentionFields::show(const TRetentionPara& para) {
    sbxMinFreePercent->setValue(para.minFreePercent);
    sbxMaxGB->setValue(para.maxGB);
    // Read back after the box has rounded: 1.234 becomes 1.23 here, so an untouched box compares
    // equal in store and para.maxGB keeps 1.234.
    mShownMaxGB = sbxMaxGB->value();
    sbxMaxDays->setValue(para.maxDays);
}

void TRetentionFields::store(TRetentionPara& para) const {
    para.minFreePercent = sbxMinFreePercent->value();
    if (sbxMaxGB->value() != mShownMaxGB) para.maxGB = sbxMaxGB->value();
    para.maxDays = sbxMaxDays->value();
}
