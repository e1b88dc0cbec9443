#pragma once

#include <QWidget>

// Whether the native window handle belongs to a widget of this process that is shown on
// screen: the widget is visible and its top-level window is not minimised.
bool isWindowVisible(WId handle);
