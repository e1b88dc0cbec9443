#include "InferKit.h"

#include <onnxruntime_cxx_api.h>

namespace {

// The oldest table whose functions the detector calls; the runtime hands out its full
// table for any version it supports.
constexpr uint32_t kOrtApiVersion = 3;

const OrtApi* obtainApi() {
    const OrtApi* api = OrtGetApiBase()->GetApi(kOrtApiVersion);
    if (api) Ort::InitApi(api);
    return api;
}

// Taken when the library loads, so a program whose runtime is missing or too old fails
// at start-up instead of when the first camera starts detecting.
[[maybe_unused]] const OrtApi* const gApiAtLoad = zkvOrtApi();

} // namespace

const OrtApi* zkvOrtApi() {
    static const OrtApi* const api = obtainApi();
    return api;
}
