#pragma once

class QCheckBox;
class QGridLayout;
class QLabel;
class QSpinBox;
class QWidget;
struct TClipPara;

// The event clip settings in the global part of the parameter dialog: four rows of a grid.
struct TClipFields {
    QCheckBox* chkClips = nullptr;
    QLabel* lblClipPre = nullptr;
    QSpinBox* sbxClipPre = nullptr;
    QLabel* lblClipPost = nullptr;
    QSpinBox* sbxClipPost = nullptr;
    QLabel* lblClipMax = nullptr;
    QSpinBox* sbxClipMax = nullptr;

    static constexpr int kRows = 4;
    void setupUi(QWidget* box, QGridLayout* grid, int firstRow);
    void retranslateUi();
    void show(const TClipPara& para);
    void store(TClipPara& para) const;
};
