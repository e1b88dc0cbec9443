#pragma once
// Detector library: finds persons in frames with a YOLOX-style ONNX model run by ONNX Runtime.

#include <opencv2/core.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#define INFERKIT_API __attribute__((visibility("default")))

struct OrtApi;

// One detection. The record crosses the library's interface, so its layout is fixed.
struct TDetectRes {
    double score = 0; // 0..1
    struct {
        double x, y, width, height; // in pixels of the frame given to detectImg; may reach outside it
    } box = {0, 0, 0, 0};
    int classId = 0; // 0 person, 1 cut
};
static_assert(sizeof(TDetectRes) == 48, "TDetectRes must stay 48 bytes");
static_assert(offsetof(TDetectRes, score) == 0 && offsetof(TDetectRes, box) == 8 &&
                  offsetof(TDetectRes, classId) == 40,
              "TDetectRes field offsets are part of the interface");

// The side of the square a frame is fitted into before detection, for a model that takes
// any input size. Larger finds smaller, farther persons at more cost.
constexpr int kInferSizeDefault = 416;
constexpr int kInferSizeMin = 256;
constexpr int kInferSizeMax = 1280;
// Sides of an input of free size are multiples of the coarsest grid stride.
constexpr int kInferSizeStep = 32;
constexpr bool isValidInferSize(int size) {
    return size >= kInferSizeMin && size <= kInferSizeMax && size % kInferSizeStep == 0;
}

// ONNX Runtime's API table (version 3), obtained once when the library is loaded, before
// main. Null when the runtime does not offer that version; no detector loads then.
INFERKIT_API const OrtApi* zkvOrtApi();

// Person detector on one ONNX model. A model with 80 classes reports only class 0 (person);
// a model with exactly two classes reports both (0 person, 1 cut).
//
// No call throws: when the model cannot be loaded, isLoaded() is false, lastError() says
// why and every detection fails. Every failure, of loading or of a later detection, is also
// written as a debug line. One object serves one thread at a time; objects of the same model
// file share one runtime session, each with its own buffers and threshold, so several
// threads detect at once as separate detectors.
class INFERKIT_API ONNX_Net {
public:
    explicit ONNX_Net(std::string modelPath);
    ~ONNX_Net();
    ONNX_Net(const ONNX_Net&) = delete;
    ONNX_Net& operator=(const ONNX_Net&) = delete;

    bool isLoaded() const;
    // The latest failure, of loading or of any detection; kept after later good detections,
    // empty while none happened.
    std::string lastError() const;

    // Later detectImg calls return only detections whose score reaches threshold.
    void setConfThresh(double threshold);
    double confThresh() const;

    // For a model whose input height and width are free, each frame is scaled to fit
    // size x size with its aspect kept and each input side is rounded up to a multiple of 32,
    // so no time goes on padding a wide frame to a square. A model of fixed input size
    // ignores it. False, and the size kept, when isValidInferSize(size) is false.
    bool setInferSize(int size);
    int inferSize() const;

    // Whether the model runs at the input a 1920 x 1080 frame gets at this infer size (a model
    // of fixed input size: at its own size), tried once on a blank input: a model that loads
    // but refuses that size is found before the first frame. False with error set when it
    // does not, the size is not valid or the model is not loaded. Costs one detection.
    bool checkInferSize(int size, std::string& error) const;

    // Detections of an 8-bit BGR frame (grey and BGRA frames are converted) of any size,
    // best score first, overlapping boxes of one class merged. Empty both when nothing is
    // found and when the detection failed: only lastDetectFailed() tells them apart.
    std::vector<TDetectRes> detectImg(cv::Mat frame);
    // True when the latest detectImg gave no answer (the model is not loaded or failed to
    // run, the frame is empty or of another pixel type); lastError() says why. An empty
    // list with this false means no person was found.
    bool lastDetectFailed() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> mImpl;
};
