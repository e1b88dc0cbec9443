/*
 * Tests the platform first, because winId() turns the pane into a native window.
 */
#include "ui/TPaneHandle.h"

#include <QGuiApplication>

std::intptr_t paneWindowHandle(QWidget* pane) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
    return static_cast<std::intptr_t>(pane->winId());
}
