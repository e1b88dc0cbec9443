/*
 * A handle that matches no widget of this process gives false.
 */
#include "ui/TWindowVisible.h"

bool isWindowVisible(WId handle) {
    const QWidget* widget = QWidget::find(handle);
    return widget && widget->isVisible() && !widget->window()->isMinimized();
}
