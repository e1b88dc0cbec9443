#include "InferKit.h"

#include "Letterbox.h"
#include "OrtModel.h"
#include "YoloxDecode.h"

#include <zkvFunctions.h>

#include <opencv2/imgproc.hpp>

struct ONNX_Net::TImpl {
    inferkit::TOrtModel model;
    inferkit::TLetterbox letterbox;
    cv::Mat converted; // grey or BGRA frames turned into BGR
    double threshold = 0.3;
    std::string error;
    bool failing = false; // the last detection failed

    // Logs a failure once while it repeats frame after frame.
    void fail(const std::string& text) {
        if (failing && text == error) return;
        error = text;
        failing = true;
        zkv::outPutDebugString("InferKit: " + text);
    }

    // The frame as 8-bit BGR, or nullptr for a pixel type the model cannot take.
    const cv::Mat* bgrOf(const cv::Mat& frame) {
        if (frame.depth() == CV_8U && frame.channels() == 3) return &frame;
        if (frame.depth() == CV_8U && frame.channels() == 1) {
            cv::cvtColor(frame, converted, cv::COLOR_GRAY2BGR);
            return &converted;
        }
        if (frame.depth() == CV_8U && frame.channels() == 4) {
            cv::cvtColor(frame, converted, cv::COLOR_BGRA2BGR);
            return &converted;
        }
        fail("frame of pixel type " + cv::typeToString(frame.type()) + " skipped; 8-bit BGR expected");
        return nullptr;
    }
};

ONNX_Net::ONNX_Net(std::string modelPath) : mImpl(std::make_unique<TImpl>()) {
    if (!mImpl->model.load(modelPath)) mImpl->fail(mImpl->model.error());
}

ONNX_Net::~ONNX_Net() = default;

bool ONNX_Net::isLoaded() const {
    return mImpl->model.isLoaded();
}
std::string ONNX_Net::lastError() const {
    return mImpl->error;
}
void ONNX_Net::setConfThresh(double threshold) {
    mImpl->threshold = threshold;
}
double ONNX_Net::confThresh() const {
    return mImpl->threshold;
}

std::vector<TDetectRes> ONNX_Net::detectImg(cv::Mat frame) {
    inferkit::TOrtModel& model = mImpl->model;
    if (!model.isLoaded() || frame.empty()) return {};
    const cv::Mat* bgr = mImpl->bgrOf(frame);
    if (!bgr) return {};
    mImpl->failing = false;

    const double ratio = mImpl->letterbox.apply(*bgr, model.input(), model.inputWidth(), model.inputHeight());
    if (!model.run()) {
        mImpl->fail(model.error());
        return {};
    }
    inferkit::TYoloxOutput out;
    out.data = model.output();
    out.rows = model.outputRows();
    out.columns = model.outputColumns();
    out.inputWidth = model.inputWidth();
    out.inputHeight = model.inputHeight();
    return inferkit::suppressOverlaps(inferkit::decodeYolox(out, ratio, mImpl->threshold), inferkit::kNmsIou);
}
