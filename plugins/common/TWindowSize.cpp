/*
 * Holds one private X connection and one window number, and asks for the window's geometry on each
 * query(). The connection pointer is null exactly while nothing is open, and both query() and
 * close() go by that.
 */
#include "TWindowSize.h"

#include <xcb/xcb.h>

#include <cstdlib>

TWindowSize::~TWindowSize() {
    close();
}

bool TWindowSize::open(intptr_t window) {
    close();
    mConnection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object must be disconnected too,
    // hence close() here.
    if (xcb_connection_has_error(mConnection)) {
        close();
        return false;
    }
    mWindow = static_cast<uint32_t>(window);
    return true;
}

void TWindowSize::close() {
    if (mConnection) xcb_disconnect(mConnection);
    mConnection = nullptr;
    mWindow = 0;
}

bool TWindowSize::query(int& width, int& height) {
    if (!mConnection) return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, mWindow), &error);
    std::free(error);
    if (!reply) return false;
    width = reply->width;
    height = reply->height;
    std::free(reply);
    return width > 0 && height > 0;
}
