// The entry points every plug-in kind shares; each kind defines only RealPlay.

#include "TGstCamera.h"
#include "entryGuard.h"

#include <cameraPluginExports.h>

#include <array>

TGstCamera* cameraSlot(int index) {
    // Never destroyed, so no pipeline is torn down while the process exits.
    static const std::array<TGstCamera*, 4> slots{new TGstCamera(0), new TGstCamera(1), new TGstCamera(2),
                                                  new TGstCamera(3)};
    return index >= 0 && index < static_cast<int>(slots.size()) ? slots[index] : nullptr;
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
        return camera && camera->close();
    });
}

bool GetImage(zkv::TZKVImage* image, int index) noexcept {
    return guardEntry(kGetImageName, index, [image, index] {
        TGstCamera* camera = cameraSlot(index);
        return image && camera && camera->takeFrame(image);
    });
}
