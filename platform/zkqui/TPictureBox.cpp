/*
 * Paints one kept image on a black background. The setters store image, scale and mode, and
 * paintEvent() draws into the rectangle that imageRect() works out afresh from them and the
 * widget's current size.
 */
#include "TPictureBox.h"

#include <QPainter>

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
}

void TPictureBox::setMode(PB_MODE mode) {
    mMode = mode;
    update();
}

bool TPictureBox::setImage(const QImage& image, bool repaint, double scale) {
    if (image.isNull()) return false;
    mImage = image;
    // A scale of zero or less counts as 1.0; PB_MODE_ORIGINAL alone uses it.
    mScale = scale > 0 ? scale : 1.0;
    if (repaint) update();
    return true;
}

QRect TPictureBox::imageRect() const {
    if (mImage.isNull()) return QRect();
    switch (mMode) {
    case PB_MODE_STRETCH:
        return rect();
    case PB_MODE_ORIGINAL:
        return QRect(QPoint(0, 0), mImage.size() * mScale);
    case PB_MODE_FIT:
    default: {
        // A 1920x1080 image in an 800x600 widget becomes 800x450, drawn 75 pixels from the top.
        QSize fitted = mImage.size().scaled(size(), Qt::KeepAspectRatio);
        return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    }
}

void TPictureBox::paintEvent(QPaintEvent*) {
    if (mImage.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), mImage);
}
