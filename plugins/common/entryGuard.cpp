#include "entryGuard.h"

#include "gstSupport.h"

#include <zkvFunctions.h>

#include <string>

void logEscaped(const char* entry, int index, const char* what) noexcept {
    try {
        zkv::APPshowMessage(std::string(entry) + " of " + cameraName(index) + " failed: " + what,
                            zkv::LK_FAILURE);
    } catch (...) {
        // Out of memory even for the message: the entry point's false result still tells.
    }
}
