#pragma once

class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSpinBox;
class QWidget;
class TRetentionPara;

// The housekeeping limits of the parameter dialog: three rows of a grid.
struct TRetentionFields {
    QLabel* lblMinFreePercent = nullptr;
    QSpinBox* sbxMinFreePercent = nullptr;
    QLabel* lblMaxGB = nullptr;
    QDoubleSpinBox* sbxMaxGB = nullptr;
    QLabel* lblMaxDays = nullptr;
    QSpinBox* sbxMaxDays = nullptr;

    void setupUi(QWidget* box, QGridLayout* grid, int firstRow);
    void retranslateUi();
    void show(const TRetentionPara& para);
    // The size cap only when it was edited: the box rounds to two decimals, and a finer
    // value from the file must not change by merely pressing OK.
    void store(TRetentionPara& para) const;

private:
    double mShownMaxGB = 0;
};
