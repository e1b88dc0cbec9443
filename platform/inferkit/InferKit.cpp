#include "InferKit.h"

#include "Letterbox.h"
#include "OrtModel.h"
#include "YoloxDecode.h"

#include <zkvFunctions.h>

#include <opencv2/imgproc.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace {
// The frame size of the usual camera, the one an infer size is checked for.
const cv::Size kUsualFrame(1920, 1080);

std::mutex sharedModelsMutex;
std::map<std::string, std::weak_ptr<inferkit::TOrtModel>> sharedModels;

// One session per model file, shared by every detector of that file while any of them lives:
// ONNX Runtime runs one session from several threads at once, and each detector brings its own
// buffers, so cameras still detect side by side at the memory cost of one model.
// A file replaced since its session was made gets a session of its own.
std::string fileIdentity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path;
    return path + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + '\n' + std::to_string(st.st_ino);
}

std::shared_ptr<inferkit::TOrtModel> sharedModel(const std::string& path) {
    const std::string key = fileIdentity(path);
    std::lock_guard<std::mutex> lock(sharedModelsMutex);
    if (std::shared_ptr<inferkit::TOrtModel> model = sharedModels[key].lock()) return model;
    auto model = std::make_shared<inferkit::TOrtModel>();
    // A model that failed to load is not kept, so the next detector tries the file again.
    if (model->load(path)) sharedModels[key] = model;
    return model;
}
} // namespace

struct ONNX_Net::TImpl {
    std::shared_ptr<inferkit::TOrtModel> model;
    inferkit::TOrtBuffers buffers;
    inferkit::TLetterbox letterbox;
    cv::Mat converted; // grey or BGRA frames turned into BGR
    double threshold = 0.3;
    int inferSize = kInferSizeDefault;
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
        return nullptr;
    }

    // One detection; false with error set when it gives no answer.
    bool detect(const cv::Mat& frame, std::vector<TDetectRes>& found, std::string& why) {
        inferkit::TOrtModel& net = *model;
        if (!net.isLoaded()) {
            why = net.error();
            return false;
        }
        if (frame.empty()) {
            why = "empty frame";
            return false;
        }
        const cv::Mat* bgr = bgrOf(frame);
        if (!bgr) {
            why = "frame of pixel type " + cv::typeToString(frame.type()) + " skipped; 8-bit BGR expected";
            return false;
        }
        const cv::Size input = inputSizeFor(bgr->size());
        buffers.fit(input.width, input.height, net.outputColumns());
        const double ratio = letterbox.apply(*bgr, buffers.input(), input.width, input.height);
        if (!net.run(buffers, why)) return false;
        found = decoded(ratio);
        return true;
    }

    std::vector<TDetectRes> decoded(double ratio) const {
        inferkit::TYoloxOutput out;
        out.data = buffers.output();
        out.rows = buffers.outputRows();
        out.columns = buffers.outputColumns();
        out.inputWidth = buffers.width();
        out.inputHeight = buffers.height();
        return inferkit::suppressOverlaps(inferkit::decodeYolox(out, ratio, threshold), inferkit::kNmsIou);
    }

    cv::Size inputSizeFor(cv::Size frame) const {
        if (model->hasFreeInput()) return inferkit::fittedInputSize(frame, inferSize);
        return cv::Size(model->inputWidth(), model->inputHeight());
    }
};

ONNX_Net::ONNX_Net(std::string modelPath) : mImpl(std::make_unique<TImpl>()) {
    mImpl->model = sharedModel(modelPath);
    if (!mImpl->model->isLoaded()) mImpl->fail(mImpl->model->error());
}

ONNX_Net::~ONNX_Net() = default;

bool ONNX_Net::isLoaded() const {
    return mImpl->model->isLoaded();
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
bool ONNX_Net::setInferSize(int size) {
    if (!isValidInferSize(size)) return false;
    mImpl->inferSize = size;
    return true;
}
int ONNX_Net::inferSize() const {
    return mImpl->inferSize;
}

bool ONNX_Net::checkInferSize(int size, std::string& error) const {
    inferkit::TOrtModel& model = *mImpl->model;
    if (!model.isLoaded()) {
        error = model.error();
        return false;
    }
    if (!isValidInferSize(size)) {
        error = "infer size " + std::to_string(size) + " is not a multiple of " +
                std::to_string(kInferSizeStep) + " from " + std::to_string(kInferSizeMin) + " to " +
                std::to_string(kInferSizeMax);
        return false;
    }
    const cv::Size input = model.hasFreeInput() ? inferkit::fittedInputSize(kUsualFrame, size)
                                                : cv::Size(model.inputWidth(), model.inputHeight());
    try {
        inferkit::TOrtBuffers blank; // filled with the letterbox pad
        blank.fit(input.width, input.height, model.outputColumns());
        if (model.run(blank, error)) return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown exception";
    }
    error = "infer size " + std::to_string(size) + ": " + error;
    return false;
}

std::vector<TDetectRes> ONNX_Net::detectImg(cv::Mat frame) {
    std::vector<TDetectRes> found;
    std::string error;
    bool answered = false;
    // Nothing may leave the library: a failure is an answer the caller must see, not an end.
    try {
        answered = mImpl->detect(frame, found, error);
    } catch (const std::exception& e) {
        error = std::string("detection failed: ") + e.what();
    } catch (...) {
        error = "detection failed with an unknown exception";
    }
    if (!answered) {
        mImpl->fail(error);
        return {};
    }
    mImpl->failing = false;
    return found;
}

bool ONNX_Net::lastDetectFailed() const {
    return mImpl->failing;
}
