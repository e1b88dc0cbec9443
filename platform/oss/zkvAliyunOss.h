#pragma once
// Cloud-upload contract: who may upload, where the pictures to upload are put, and the
// process-wide network status the detection threads share.

#include <atomic>
#include <mutex>
#include <string>

#define ZKVOSS_API __attribute__((visibility("default")))

class ZKVOSS_API TUploadPermission {
public:
    TUploadPermission();
    ~TUploadPermission();
    // True only when the upload settings file lists name in its "permitted" array.
    bool getPermission(std::string name);
    static std::string settingsPath();
};

class ZKVOSS_API TOssManager {
public:
    void setUploadDir(std::string dir, std::string app);
    std::string uploadDir() const;

private:
    mutable std::mutex mMutex; // every detection thread sets the folder
    std::string mUploadDir;
};

// Written once, off the detection threads, by the start-up network check: result first,
// then tested. The detection threads only read it.
struct TNetworkStatus {
    std::atomic<bool> tested{false};
    std::atomic<int> result{0};
};

extern ZKVOSS_API TOssManager ossManager;
extern ZKVOSS_API TNetworkStatus netWorkStatus;
