#pragma once

#include "retention/TPictureName.h"
#include "retention/TStateNotice.h"

#include <string>
#include <vector>

// The monitor folder and its picture folders (camera1..4, picture/, SaveImg/, camera1..4/clips/),
// reached only through descriptors: the monitor folder is opened once, each level of a picture
// folder below it with O_NOFOLLOW, so a picture folder that is (or lies below) a link, or is no
// folder, is skipped, with a message, and housekeeping can never list or delete anywhere else.
class TPictureDirs {
public:
    explicit TPictureDirs(const std::string& monitorDir);
    ~TPictureDirs();
    TPictureDirs(const TPictureDirs&) = delete;
    TPictureDirs& operator=(const TPictureDirs&) = delete;

    // The monitor folder; -1 while it cannot be opened (said once).
    int root();
    size_t count() const { return mFolders.size(); }
    TPictureKind kind(size_t folder) const { return mFolders[folder].kind; }
    std::string path(size_t folder) const { return mMonitorDir + "/" + mFolders[folder].name; }
    // Folder's descriptor, opened on first use after close(); -1 when it is missing, a link or
    // no folder.
    int open(size_t folder);
    void close();

private:
    struct TFolder {
        std::string name;
        TPictureKind kind;
        int fd = -1;
        bool tried = false;
        TStateNotice refused;
    };

    std::string mMonitorDir;
    int mRoot = -1;
    TStateNotice mRootMissing;
    std::vector<TFolder> mFolders;
};
