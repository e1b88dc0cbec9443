/*
 * Converts strings between Qt and the local 8-bit encoding, turns OpenCV pictures into Qt images
 * and measures text.
 */
#include "ZKQBase.h"

#include <QFontMetrics>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zkq {

QString str2qstr(const std::string& text) { return QString::fromLocal8Bit(text.data(), int(text.size())); }

std::string qstr2str(const QString& text) { return text.toLocal8Bit().toStdString(); }

QImage mat2QImage(cv::Mat& mat) {
    if (mat.empty()) return QImage();
    cv::Mat rgb;
    switch (mat.type()) {
    case CV_8UC1:
        cv::cvtColor(mat, rgb, cv::COLOR_GRAY2RGB);
        break;
    case CV_8UC4:
        cv::cvtColor(mat, rgb, cv::COLOR_BGRA2RGB);
        break;
    case CV_8UC3:
        cv::cvtColor(mat, rgb, cv::COLOR_BGR2RGB);
        break;
    // Other layouts, such as 16-bit pictures, give a null image, just as an empty one does.
    default:
        return QImage();
    }
    // The QImage only wraps the pixels of rgb, which are freed on return, so copy() is essential.
    return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

QRect getTextBounds(QFont font, QString text) { return QFontMetrics(font).boundingRect(text); }

} // namespace zkq
