/*
 * Keeps a detection and a display choice for each of four cameras and opens the streams they call
 * for. SetPlayStreams() only stores the choice, which the next playStreams() reads. One stream
 * serves both when nothing can be drawn or both choices lead to the same address; otherwise the
 * two slots open side by side.
 */
#include "rtspStreams.h"

#include <entryGuard.h>
#include <gstSupport.h>
#include <streamChoiceExport.h>
#include <zkvFunctions.h>

#include <array>
#include <atomic>
#include <future>

namespace {
struct TChoice {
    std::atomic<int> detect{ZKV_STREAM_MAIN};
    std::atomic<int> display{ZKV_STREAM_MAIN};
};

std::array<TChoice, 4>& choices() {
    static std::array<TChoice, 4> all;
    return all;
}

bool validStream(int stream) {
    return stream == ZKV_STREAM_MAIN || stream == ZKV_STREAM_SUB;
}

const TStreamSource& pick(int stream, const TStreamSource& main, const TStreamSource* sub) {
    return stream == ZKV_STREAM_SUB && sub ? *sub : main;
}
} // namespace

bool SetPlayStreams(int index, int detectStream, int displayStream) noexcept {
    return guardEntry(kSetPlayStreamsName, index, [=] {
        // All three values are tested before the first is stored, so a rejected call changes
        // nothing.
        if (index < 0 || index >= static_cast<int>(choices().size()) || !validStream(detectStream) ||
            !validStream(displayStream))
            return false;
        choices()[index].detect = detectStream;
        choices()[index].display = displayStream;
        return true;
    });
}

bool playStreams(int index, const TStreamSource& main, const TStreamSource* sub, intptr_t windowHandle) {
    TGstCamera* camera = cameraSlot(index);
    TGstCamera* pane = paneSlot(index);
    const TChoice& choice = choices()[index];
    if (choice.detect == ZKV_STREAM_SUB && !sub)
        zkv::outPutDebugString(cameraName(index) +
                               ": no sub-stream address; detection reads the main stream");
    const TStreamSource& detected = pick(choice.detect, main, sub);
    const TStreamSource& shown = pick(choice.display, main, sub);
    const bool drawn = windowHandle && !overlaySinkFactory().empty();
    // Comparing addresses rather than choices also covers a missing sub-stream, for which both
    // picks give main.
    if (!drawn || shown.uri == detected.uri) {
        // The pane may still be playing from an earlier call that used two streams.
        pane->close();
        setClipsFromPane(index, false);
        return camera->open(detected, windowHandle);
    }
    // Two different addresses with main on display mean that detection reads the sub-stream, so
    // only the pane has the main stream for clips.
    setClipsFromPane(index, choice.display == ZKV_STREAM_MAIN);
    // Both first attempts at once, so play starts as soon as with one stream.
    auto paneOpen = std::async(std::launch::async, [&] { return pane->open(shown, windowHandle); });
    const bool played = camera->open(detected, 0);
    // The task uses this function's variables, so it must end first. wait() ignores its result and
    // any exception: a failed pane does not fail the play.
    paneOpen.wait();
    return played;
}
