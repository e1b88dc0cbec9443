#include "OrtModel.h"

#include "Letterbox.h"
#include "YoloxDecode.h"

#include <onnxruntime_cxx_api.h>
#include <onnxruntime_session_options_config_keys.h>

#include <algorithm>

namespace inferkit {

namespace {

constexpr int kDefaultInputSide = 416; // used when the model leaves the input size open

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

int inputSide(int64_t dim) {
    return dim > 0 ? int(dim) : kDefaultInputSide;
}

} // namespace

struct TOrtModel::TSession {
    Ort::Session session{nullptr};
    std::string inputName;
    std::string outputName;
    Ort::Value input{nullptr};
    Ort::Value output{nullptr};

    bool run(std::string& error) {
        const char* inputNames[] = {inputName.c_str()};
        const char* outputNames[] = {outputName.c_str()};
        try {
            session.Run(Ort::RunOptions{nullptr}, inputNames, &input, 1, outputNames, &output, 1);
            return true;
        } catch (const std::exception& e) {
            error = std::string("model run failed: ") + e.what();
            return false;
        }
    }
};

TOrtModel::TOrtModel() = default;
TOrtModel::~TOrtModel() = default;

bool TOrtModel::fail(const std::string& text) {
    mSession.reset();
    mError = text;
    return false;
}

bool TOrtModel::load(const std::string& path) {
    mSession.reset();
    mError.clear();
    if (!zkvOrtApi()) return fail("ONNX Runtime does not offer API version 3");

    auto loaded = std::make_unique<TSession>();
    try {
        loaded->session = Ort::Session(sharedEnv(), path.c_str(), detectorOptions());
        Ort::Session& session = loaded->session;
        if (session.GetInputCount() != 1 || session.GetOutputCount() < 1)
            return fail("model " + path + " needs one input and an output");
        Ort::AllocatorWithDefaultOptions allocator;
        loaded->inputName = session.GetInputNameAllocated(0, allocator).get();
        loaded->outputName = session.GetOutputNameAllocated(0, allocator).get();

        const Ort::TypeInfo inputType = session.GetInputTypeInfo(0);
        const auto inputInfo = inputType.GetTensorTypeAndShapeInfo();
        const std::vector<int64_t> inputShape = inputInfo.GetShape();
        if (inputInfo.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || inputShape.size() != 4 ||
            inputShape[0] > 1 || (inputShape[1] > 0 && inputShape[1] != 3))
            return fail("model " + path + " input " + shapeText(inputShape) +
                        " is not a float image of 1 x 3 x height x width");
        mInputHeight = inputSide(inputShape[2]);
        mInputWidth = inputSide(inputShape[3]);

        mInput.assign(size_t(3) * mInputWidth * mInputHeight, kLetterboxPad);
        const std::vector<int64_t> boundShape = {1, 3, mInputHeight, mInputWidth};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        loaded->input = Ort::Value::CreateTensor<float>(memory, mInput.data(), mInput.size(),
                                                        boundShape.data(), boundShape.size());

        // A first run on the blank input gives the output shape, whatever the model declares.
        const char* inputNames[] = {loaded->inputName.c_str()};
        const char* outputNames[] = {loaded->outputName.c_str()};
        std::vector<Ort::Value> probe =
            session.Run(Ort::RunOptions{nullptr}, inputNames, &loaded->input, 1, outputNames, 1);
        const auto outputInfo = probe.front().GetTensorTypeAndShapeInfo();
        const std::vector<int64_t> outputShape = outputInfo.GetShape();
        const int rows = yoloxRowCount(mInputWidth, mInputHeight);
        if (outputInfo.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || outputShape.size() != 3 ||
            outputShape[0] != 1 || outputShape[1] != rows || outputShape[2] < 6)
            return fail("model " + path + " output " + shapeText(outputShape) + " is not 1 x " +
                        std::to_string(rows) + " x (5 + classes)");
        mOutputRows = rows;
        mOutputColumns = int(outputShape[2]);
        mOutput.assign(size_t(mOutputRows) * mOutputColumns, 0.0f);
        loaded->output = Ort::Value::CreateTensor<float>(memory, mOutput.data(), mOutput.size(),
                                                         outputShape.data(), outputShape.size());
    } catch (const std::exception& e) {
        return fail("cannot load model " + path + ": " + e.what());
    }
    mSession = std::move(loaded);
    return true;
}

bool TOrtModel::run() {
    if (!mSession) {
        mError = "no model loaded";
        return false;
    }
    return mSession->run(mError);
}

} // namespace inferkit
