#pragma once
// Event clips of one camera: watches the parser of its compressed stream (between depay or
// demuxer and decoder, so nothing is decoded for it), keeps the pre-roll and feeds the clip
// being written. The parser's streaming thread only takes references and hands them to the
// writer's own thread; the control calls come from the host.

#include "TClipRing.h"
#include "TClipWriter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TClipRecorder {
public:
    explicit TClipRecorder(int index) : mIndex(index) {}
    ~TClipRecorder();
    TClipRecorder(const TClipRecorder&) = delete;
    TClipRecorder& operator=(const TClipRecorder&) = delete;

    // Watches element's stream when it is a video parser.
    void watchIfParser(GstElement* element);
    // The stream is about to be built again: what follows is not continuous with what came.
    void noteRestart();

    void keepPreroll(int seconds);
    bool start(const std::string& path, int preSeconds);
    bool end();
    // Ends the running clip and waits until every clip is closed (each a bounded time).
    void finishAll();
    // Clips dropped since the process started, because writing failed or fell behind.
    int droppedCount() const;

private:
    static GstPadProbeReturn onProbe(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void takeCaps(GstCaps* caps);
    void takeBuffer(GstBuffer* buffer);
    void feedLocked(const TClipItem& item);
    void dropLocked(const std::string& reason);
    void endLocked();
    void reapLocked();
    std::string name() const;

    const int mIndex;
    mutable std::mutex mMutex;
    TClipRing mRing;
    TGstPtr<GstCaps> mCaps;
    bool mDiscont = true;
    std::unique_ptr<TClipWriter> mWriter;
    std::vector<std::unique_ptr<TClipWriter>> mClosing;
    int mDropped = 0;
};
