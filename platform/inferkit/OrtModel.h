#pragma once
// One ONNX Runtime session of a detector model, and the input and output buffers one
// detector binds to it.

#include "InferKit.h"

#include <memory>
#include <string>
#include <vector>

namespace inferkit {

// Input planes and output rows of one detector, bound as runtime tensors for one input size.
// Each detector keeps its own, so several detectors may run one session.
class INFERKIT_API TOrtBuffers {
public:
    TOrtBuffers();
    ~TOrtBuffers();
    TOrtBuffers(const TOrtBuffers&) = delete;
    TOrtBuffers& operator=(const TOrtBuffers&) = delete;

    // Sizes the buffers for an input of width x height (output rows follow from it); kept,
    // with their bindings, while the size stays the same.
    void fit(int width, int height, int outputColumns);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    float* input() { return mInput.data(); } // 3 planes of height x width: B, G, R
    const float* output() const { return mOutput.data(); }
    int outputRows() const { return mRows; }
    int outputColumns() const { return mColumns; }

private:
    friend class TOrtModel;
    struct TTensors;
    std::unique_ptr<TTensors> mTensors;
    std::vector<float> mInput;
    std::vector<float> mOutput;
    int mWidth = 0;
    int mHeight = 0;
    int mRows = 0;
    int mColumns = 0;
};

class INFERKIT_API TOrtModel {
public:
    TOrtModel();
    ~TOrtModel();
    TOrtModel(const TOrtModel&) = delete;
    TOrtModel& operator=(const TOrtModel&) = delete;

    // Loads the model and runs it once on a blank input to learn and check the output
    // layout (1 x rows x columns). False with error() on any failure.
    bool load(const std::string& path);
    bool isLoaded() const { return mSession != nullptr; }
    const std::string& error() const { return mError; }

    // True when the model takes any input height and width (multiples of 32).
    bool hasFreeInput() const { return mFreeInput; }
    // The input size of a model with a fixed one; for a free one, the size it was checked at.
    int inputWidth() const { return mInputWidth; }
    int inputHeight() const { return mInputHeight; }
    int outputColumns() const { return mOutputColumns; }

    // Runs the model on the buffers' input into their output; false with error set when
    // the buffers are not fitted or the runtime fails.
    bool run(TOrtBuffers& buffers, std::string& error);

private:
    struct TSession;
    bool fail(const std::string& text);

    std::unique_ptr<TSession> mSession;
    std::string mError;
    bool mFreeInput = false;
    int mInputWidth = 0;
    int mInputHeight = 0;
    int mOutputColumns = 0;
};

} // namespace inferkit
