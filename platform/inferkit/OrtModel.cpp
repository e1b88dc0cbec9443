/*
 * Loads a detector model into an ONNX Runtime session and runs it on float buffers that each
 * detector owns. Loading checks the input shape, then does a trial run whose actual output shape
 * must match the decoder's row count and gives the column count. A detector then fits its buffers,
 * fills the input planes and calls run, which binds them as tensors on the first run after a size
 * change and lets the runtime write the rows in place. What changes between runs stays in the
 * buffers, not in the model object.
 */
#include "OrtModel.h"

#include "Letterbox.h"
#include "YoloxDecode.h"

#include <onnxruntime_cxx_api.h>
#include <onnxruntime_session_options_config_keys.h>

#include <algorithm>

namespace inferkit {

namespace {

constexpr int kDefaultInputSide = 416; // a side the model leaves open, when the other is fixed
// A model free in both sides is checked on a non-square input, so one that only runs square
// fails at load instead of on every frame.
constexpr int kProbeWidth = 416;
constexpr int kProbeHeight = 256;

// One environment for all detectors of the process. Never destroyed, so no session left
// alive at exit can outlive it.
Ort::Env& sharedEnv() {
    static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "InferKit");
    return *env;
}

// Up to four detectors share a process held to a small processor share: each runs on its
// caller's thread only, and no pool thread spins waiting for work.
Ort::SessionOptions detectorOptions() {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
    return options;
}

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text;
    for (int64_t dim : shape)
        text += (text.empty() ? "" : " x ") + std::to_string(dim);
    return text.empty() ? "(scalar)" : text;
}

// The runtime reports an open side as zero or less, so a shape of 1 x 3 x -1 x 640 is run at 416
// high and 640 wide.
int inputSide(int64_t dim) {
    return dim > 0 ? int(dim) : kDefaultInputSide;
}

// The tensor borrows the vector's memory without copying it, so the vector must outlive the tensor
// and must not be resized meanwhile.
Ort::Value floatTensor(std::vector<float>& data, const std::vector<int64_t>& shape) {
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    return Ort::Value::CreateTensor<float>(memory, data.data(), data.size(), shape.data(), shape.size());
}

} // namespace

struct TOrtBuffers::TTensors {
    Ort::Value input{nullptr};
    Ort::Value output{nullptr};
};

// Defaulted here, where TTensors is complete, because the unique_ptr in the header cannot destroy
// an incomplete type.
TOrtBuffers::TOrtBuffers() = default;
TOrtBuffers::~TOrtBuffers() = default;

void TOrtBuffers::fit(int width, int height, int outputColumns) {
    if (width == mWidth && height == mHeight && outputColumns == mColumns) return;
    mTensors.reset(); // bound to the old size; the next run binds anew
    mWidth = width;
    mHeight = height;
    mRows = yoloxRowCount(width, height);
    mColumns = outputColumns;
    // Assigning may move the storage, which is why tensors bound to the old address had to go
    // first.
    mInput.assign(size_t(3) * width * height, kLetterboxPad);
    mOutput.assign(size_t(mRows) * mColumns, 0.0f);
}

struct TOrtModel::TSession {
    Ort::Session session{nullptr};
    std::string inputName;
    std::string outputName;
};

TOrtModel::TOrtModel() = default;
TOrtModel::~TOrtModel() = default;

bool TOrtModel::fail(const std::string& text) {
    mSession.reset();
    mError = text;
    return false;
}

// A repeated call drops the previous session even when the new model fails. The size members are
// set before the trial run, so they describe a usable model only after a true result.
bool TOrtModel::load(const std::string& path) {
    mSession.reset();
    mError.clear();
    // Must precede every other runtime call, since the C++ wrappers go through the table that
    // zkvOrtApi installs.
    if (!zkvOrtApi()) return fail("ONNX Runtime does not offer API version 3");

    // Kept local until every check has passed, so isLoaded() cannot report a model that was only
    // partly checked.
    auto loaded = std::make_unique<TSession>();
    try {
        loaded->session = Ort::Session(sharedEnv(), path.c_str(), detectorOptions());
        Ort::Session& session = loaded->session;
        if (session.GetInputCount() != 1 || session.GetOutputCount() < 1)
            return fail("model " + path + " needs one input and an output");
        Ort::AllocatorWithDefaultOptions allocator;
        // The returned name is freed at the end of the statement, so it is copied into a string
        // that lives as long as the session.
        loaded->inputName = session.GetInputNameAllocated(0, allocator).get();
        loaded->outputName = session.GetOutputNameAllocated(0, allocator).get();

        // Held in a variable because the shape info below is only a view into it.
        const Ort::TypeInfo inputType = session.GetInputTypeInfo(0);
        const auto inputInfo = inputType.GetTensorTypeAndShapeInfo();
        const std::vector<int64_t> inputShape = inputInfo.GetShape();
        if (inputInfo.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || inputShape.size() != 4 ||
            inputShape[0] > 1 || (inputShape[1] > 0 && inputShape[1] != 3))
            return fail("model " + path + " input " + shapeText(inputShape) +
                        " is not a float image of 1 x 3 x height x width");
        // Both sides must be open to count as free; with one open side the model is treated as
        // fixed.
        mFreeInput = inputShape[2] <= 0 && inputShape[3] <= 0;
        mInputHeight = mFreeInput ? kProbeHeight : inputSide(inputShape[2]);
        mInputWidth = mFreeInput ? kProbeWidth : inputSide(inputShape[3]);

        // A first run on a blank input gives the output shape, whatever the model declares.
        std::vector<float> blank(size_t(3) * mInputWidth * mInputHeight, kLetterboxPad);
        const Ort::Value probeInput = floatTensor(blank, {1, 3, mInputHeight, mInputWidth});
        const char* inputNames[] = {loaded->inputName.c_str()};
        const char* outputNames[] = {loaded->outputName.c_str()};
        // No output tensor is passed here because its size is not known yet; the runtime allocates
        // one.
        std::vector<Ort::Value> probe =
            session.Run(Ort::RunOptions{nullptr}, inputNames, &probeInput, 1, outputNames, 1);
        const auto outputInfo = probe.front().GetTensorTypeAndShapeInfo();
        const std::vector<int64_t> outputShape = outputInfo.GetShape();
        const int rows = yoloxRowCount(mInputWidth, mInputHeight);
        // At 416 x 256 an 80-class model must give 1 x 2184 x 85. Six columns is the minimum: four
        // box values, objectness and one class.
        if (outputInfo.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || outputShape.size() != 3 ||
            outputShape[0] != 1 || outputShape[1] != rows || outputShape[2] < 6)
            return fail("model " + path + " output " + shapeText(outputShape) + " is not 1 x " +
                        std::to_string(rows) + " x (5 + classes) for an input of " +
                        std::to_string(mInputWidth) + " x " + std::to_string(mInputHeight));
        mOutputColumns = int(outputShape[2]);
    } catch (const std::exception& e) {
        return fail("cannot load model " + path + ": " + e.what());
    }
    mSession = std::move(loaded);
    return true;
}

// Errors go to the caller's string rather than mError, so detectors sharing this model do not
// write to a common member.
bool TOrtModel::run(TOrtBuffers& buffers, std::string& error) {
    if (!mSession) {
        error = "no model loaded";
        return false;
    }
    if (buffers.mInput.empty()) {
        error = "no input size set";
        return false;
    }
    const char* inputNames[] = {mSession->inputName.c_str()};
    const char* outputNames[] = {mSession->outputName.c_str()};
    try {
        if (!buffers.mTensors) {
            // Built locally first: if creating either tensor throws, mTensors stays null and the
            // next run binds again.
            auto tensors = std::make_unique<TOrtBuffers::TTensors>();
            tensors->input = floatTensor(buffers.mInput, {1, 3, buffers.mHeight, buffers.mWidth});
            tensors->output = floatTensor(buffers.mOutput, {1, buffers.mRows, buffers.mColumns});
            buffers.mTensors = std::move(tensors);
        }
        mSession->session.Run(Ort::RunOptions{nullptr}, inputNames, &buffers.mTensors->input, 1, outputNames,
                              &buffers.mTensors->output, 1);
        return true;
    } catch (const std::exception& e) {
        error = "model run on a " + std::to_string(buffers.mWidth) + " x " + std::to_string(buffers.mHeight) +
                " input failed: " + e.what();
        return false;
    }
}

} // namespace inferkit
