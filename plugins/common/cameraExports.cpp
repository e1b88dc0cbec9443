// The entry points every plug-in kind shares; each kind defines only RealPlay.

#include "TGstCamera.h"
#include "entryGuard.h"

#include <cameraPluginExports.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>

namespace {
using TSlots = std::array<TGstCamera*, 4>;

// Never destroyed, so no pipeline is torn down while the process exits.
TSlots newSlots() {
    // The position in the array equals the number each TGstCamera is given, so slot index and
    // camera number agree.
    return {new TGstCamera(0), new TGstCamera(1), new TGstCamera(2), new TGstCamera(3)};
}

TGstCamera* slotAt(const TSlots& slots, int index) {
    return index >= 0 && index < static_cast<int>(slots.size()) ? slots[index] : nullptr;
}
} // namespace

TGstCamera* cameraSlot(int index) {
    // Built on the first call, once even if threads race for it. paneSlot has a static of its own,
    // so one index names two different cameras.
    static const TSlots slots = newSlots();
    return slotAt(slots, index);
}

TGstCamera* paneSlot(int index) {
    static const TSlots slots = newSlots();
    return slotAt(slots, index);
}

namespace {
// Starts all false, so clips come from cameraSlot until setClipsFromPane says otherwise.
std::array<std::atomic<bool>, 4> gClipsFromPane{};
} // namespace

void setClipsFromPane(int index, bool fromPane) {
    if (index >= 0 && index < static_cast<int>(gClipsFromPane.size())) gClipsFromPane[index] = fromPane;
}

TGstCamera* clipSlot(int index) {
    // The range is tested before the array is read. Index 4 gives false here and then a null
    // camera from cameraSlot.
    const bool fromPane =
        index >= 0 && index < static_cast<int>(gClipsFromPane.size()) && gClipsFromPane[index];
    return fromPane ? paneSlot(index) : cameraSlot(index);
}

bool GetCameraStatus(int index) noexcept {
    return guardEntry(kGetCameraStatusName, index, [index] {
        TGstCamera* camera = cameraSlot(index);
        return camera && camera->isPlaying();
    });
}

bool ClosePlay(int index) noexcept {
    return guardEntry(kClosePlayName, index, [index] {
        TGstCamera* camera = cameraSlot(index);
        TGstCamera* pane = paneSlot(index);
        // Closed first and kept in a variable: inside the || below, a successful camera->close()
        // would skip closing the pane.
        const bool paneClosed = pane && pane->close();
        return camera && (camera->close() || paneClosed);
    });
}

bool GetImage(zkv::TZKVImage* image, int index) noexcept {
    return guardEntry(kGetImageName, index, [image, index] {
        TGstCamera* camera = cameraSlot(index);
        return image && camera && camera->takeFrame(image);
    });
}

bool WaitImage(int index, int timeoutMs) noexcept {
    return guardEntry(kWaitImageName, index, [index, timeoutMs] {
        TGstCamera* camera = cameraSlot(index);
        // A negative timeout counts as 0.
        return camera && camera->waitFrame(std::chrono::milliseconds(std::max(timeoutMs, 0)));
    });
}
