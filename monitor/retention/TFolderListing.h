#pragma once

#include <dirent.h>
#include <functional>

// Calls visit for every entry of the folder open as dirFd, which stays open and in place for
// the caller's *at() calls. False when it cannot be listed.
bool listFolder(int dirFd, const std::function<void(const dirent&)>& visit);
