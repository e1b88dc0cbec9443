#pragma once

// The data volume as housekeeping sees it, through the monitor folder's descriptor.
struct TVolume {
    bool known = false;
    long long total = 0;
    long long free = 0; // what the monitor's user may still write
};

TVolume volumeOf(int monitorDirFd);

// Room the monitor's log takes (ZKVMonitor.log and its rotated files): the monitor's own, like
// its pictures, when telling its share of the volume from other programs'.
long long logBytes(int monitorDirFd);
