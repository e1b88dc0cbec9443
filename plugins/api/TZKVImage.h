#pragma once
// The frame record a camera plug-in fills in GetImage, shared by the plug-ins, the program
// and the utility library's conversion.

namespace zkv {

// Pixel layouts a plug-in may hand over in a TZKVImage.
enum TZKVPixelFormat { PF_BGR24 = 0, PF_GRAY8 = 1, PF_BGRA32 = 2, PF_RGB24 = 3 };

// The pixels belong to the plug-in and stay valid until the caller has converted and
// copied them.
struct TZKVImage {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
    int format = PF_BGR24;
    const unsigned char* data = nullptr;
    long long arrivalNs = 0; // CLOCK_MONOTONIC time the plug-in received the frame; 0 if unknown
};

} // namespace zkv
