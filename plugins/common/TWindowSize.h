#pragma once
// Asks the X server for the size of a native window the plug-in draws into. Uses its own
// connection, so a window that is gone yields an error reply, never a process exit.

#include <cstdint>

struct xcb_connection_t;

class TWindowSize {
public:
    TWindowSize() = default;
    ~TWindowSize();
    TWindowSize(const TWindowSize&) = delete;
    TWindowSize& operator=(const TWindowSize&) = delete;

    bool open(intptr_t window);
    void close();
    // False when not open or the window is gone.
    bool query(int& width, int& height);

private:
    xcb_connection_t* mConnection = nullptr;
    uint32_t mWindow = 0;
};
