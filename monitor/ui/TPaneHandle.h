#pragma once

#include <QWidget>

#include <cstdint>

// The window handle a camera plug-in may draw into: the pane's X window under the xcb
// platform, else 0. Other platforms' window ids mean nothing to X, and a plug-in drawing
// into one would end the process with an X error.
std::intptr_t paneWindowHandle(QWidget* pane);
