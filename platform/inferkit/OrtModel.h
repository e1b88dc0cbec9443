#pragma once
// One ONNX Runtime session of a detector model, with input and output buffers bound once
// and reused by every run.

#include "InferKit.h"

#include <memory>
#include <string>
#include <vector>

namespace inferkit {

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

    int inputWidth() const { return mInputWidth; }
    int inputHeight() const { return mInputHeight; }
    float* input() { return mInput.data(); } // 3 planes of inputHeight x inputWidth: B, G, R

    // Runs the model on input(); false with error() when the runtime fails.
    bool run();
    const float* output() const { return mOutput.data(); }
    int outputRows() const { return mOutputRows; }
    int outputColumns() const { return mOutputColumns; }

  private:
    struct TSession;
    bool fail(const std::string& text);

    std::unique_ptr<TSession> mSession;
    std::string mError;
    int mInputWidth = 0;
    int mInputHeight = 0;
    int mOutputRows = 0;
    int mOutputColumns = 0;
    std::vector<float> mInput;
    std::vector<float> mOutput;
};

} // namespace inferkit
