#pragma once

#include <QImage>
#include <QWidget>

enum PB_MODE { PB_MODE_ORIGINAL = 0, PB_MODE_STRETCH = 1, PB_MODE_FIT = 2 };

// Shows one image. Mode 2 scales the whole image to fit, keeps its aspect and centres it.
class __attribute__((visibility("default"))) TPictureBox : public QWidget {
    Q_OBJECT
public:
    explicit TPictureBox(QWidget* parent = nullptr);
    void setMode(PB_MODE mode);
    bool setImage(const QImage& image, bool repaint, double scale);
    const QImage& image() const { return mImage; }
    // Where the image is drawn in widget coordinates for the current mode and size.
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mImage;
    PB_MODE mMode = PB_MODE_FIT;
    double mScale = 1.0;
};
