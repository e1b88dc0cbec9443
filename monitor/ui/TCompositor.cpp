#include "ui/TCompositor.h"

#include <QX11Info>

bool isCompositingActive() {
    // The xcb platform watches the selection's owner itself, so this asks the server nothing.
    return !QX11Info::isPlatformX11() || QX11Info::isCompositingManagerRunning();
}
