// The clip entry points every plug-in kind shares.

#include "TGstCamera.h"
#include "entryGuard.h"

#include <cameraClipExports.h>

bool KeepClipPreroll(int preSeconds, int index) noexcept {
    return guardEntry(kKeepClipPrerollName, index, [preSeconds, index] {
        // Both streams keep it: which one serves clips may change at the next RealPlay.
        TGstCamera* camera = cameraSlot(index);
        TGstCamera* pane = paneSlot(index);
        if (!camera || !pane) return false;
        camera->clips().keepPreroll(preSeconds);
        pane->clips().keepPreroll(preSeconds);
        return true;
    });
}

bool StartClip(const char* path, int preSeconds, int index) noexcept {
    return guardEntry(kStartClipName, index, [path, preSeconds, index] {
        TGstCamera* camera = clipSlot(index);
        return camera && path && *path && camera->clips().start(path, preSeconds);
    });
}

bool EndClip(int index) noexcept {
    return guardEntry(kEndClipName, index, [index] {
        TGstCamera* camera = clipSlot(index);
        return camera && camera->clips().end();
    });
}

bool RepairClip(const char* partPath, const char* clipPath, int index) noexcept {
    return guardEntry(kRepairClipName, index, [partPath, clipPath, index] {
        // The detection stream's slot is closed with the camera, which stops the repair.
        TGstCamera* camera = cameraSlot(index);
        return camera && partPath && clipPath && *partPath && *clipPath &&
               camera->clips().repair(partPath, clipPath);
    });
}
