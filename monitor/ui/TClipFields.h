#pragma once

class QCheckBox;
class QGridLayout;
class QLabel;
class QSpinBox;
class QWidget;
struct TClipPara;

// The event clip settings of the parameter dialog: four rows of a grid.
struct TClipFields {
    QCheckBox* chkClips = nullptr;
    QLabel* lblClipPre = nullptr;
    QSpinBox* sbxClipPre = nullptr;
    QLabel* lblClipPost = nullptr;
    QSpinBox* sbxClipPost = nullptr;
    QLabel* lblClipMax = nullptr;
    QSpinBox* sbxClipMax = nullptr;

    void setupUi(QWidget* box, QGridLayout* grid, int firstRow);
    void retranslateUi();
    void show(const TClipPara& para);
    void store(TClipPara& para) const;
};
