/*
 * Builds the event clip rows in a grid the caller provides and copies their values from and to a
 * TClipPara. setupUi must run first, because the other methods use the widgets it makes.
 */
#include "ui/TClipFields.h"

#include "config/TClipPara.h"
#include "ui/TGridRow.h"

#include <QCheckBox>
#include <QSpinBox>

// Takes four rows from firstRow on; the check box spans both columns, and addGridRow sets each
// label pointer.
void TClipFields::setupUi(QWidget* box, QGridLayout* grid, int firstRow) {
    chkClips = new QCheckBox(box);
    chkClips->setObjectName("chkClips");
    grid->addWidget(chkClips, firstRow, 0, 1, 2);
    sbxClipPre = addGridRow<QSpinBox>(grid, firstRow + 1, lblClipPre, "lblClipPre", box, "sbxClipPre");
    sbxClipPre->setRange(0, TClipPara::kPreMax);
    sbxClipPost = addGridRow<QSpinBox>(grid, firstRow + 2, lblClipPost, "lblClipPost", box, "sbxClipPost");
    sbxClipPost->setRange(0, TClipPara::kPostMax);
    sbxClipMax = addGridRow<QSpinBox>(grid, firstRow + 3, lblClipMax, "lblClipMax", box, "sbxClipMax");
    sbxClipMax->setRange(TClipPara::kMaxMin, TClipPara::kMaxMax);
}

void TClipFields::retranslateUi() {
    chkClips->setText(dialogCaption("保存事件视频"));
    lblClipPre->setText(dialogCaption("事件前(秒)"));
    lblClipPost->setText(dialogCaption("事件后(秒)"));
    lblClipMax->setText(dialogCaption("视频最长(秒)"));
}

// A spin box clamps what it is given, so a value outside its range shows as the nearest limit, and
// store then returns that limit.
void TClipFields::show(const TClipPara& para) {
    chkClips->setChecked(para.enabled);
    sbxClipPre->setValue(para.preSeconds);
    sbxClipPost->setValue(para.postSeconds);
    sbxClipMax->setValue(para.maxSeconds);
}

void TClipFields::store(TClipPara& para) const {
    para.enabled = chkClips->isChecked();
    para.preSeconds = sbxClipPre->value();
    para.postSeconds = sbxClipPost->value();
    para.maxSeconds = sbxClipMax->value();
}
