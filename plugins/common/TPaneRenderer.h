#pragma once
// Draws a camera's decoded frames into a native X window whose server cannot scale them
// (ximagesink): each frame is scaled to the window's size in the decoder's own format and only
// then converted, so no time goes on pixels the window never shows. An X sink of its own draws
// the result through shared memory.

#include "gstHandles.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <mutex>
#include <string>

class TPaneRenderer {
public:
    TPaneRenderer() = default;
    ~TPaneRenderer() { close(); }
    TPaneRenderer(const TPaneRenderer&) = delete;
    TPaneRenderer& operator=(const TPaneRenderer&) = delete;

    // Keeper thread: open, close and resize.
    bool open(intptr_t window, std::string& reason);
    void close();
    bool isOpen() const { return static_cast<bool>(mPipeline); }
    // The window's size; nothing is drawn before the first one.
    void resize(int width, int height);
    // Streaming thread: draws one frame of kFrameFormats.
    void draw(GstSample* sample);

private:
    GstBuffer* newPicture();
    void dropPool();

    std::mutex mMutex; // the size and the source, between the keeper and the streaming thread
    TGstPipeline mPipeline;
    GstElement* mSource = nullptr;
    // The sink's own shared-memory images at the window's size, drawn without a copy; null
    // when the sink offers none (then plain buffers, which it copies).
    GstBufferPool* mPool = nullptr;
    GstVideoInfo mPicture{}; // BGRx at the window's size
    int mWidth = 0;
    int mHeight = 0;
};
