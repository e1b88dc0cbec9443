#pragma once

// Whether see-through windows are blended by a compositing manager. On X11 that is whoever
// owns the _NET_WM_CM_S<screen> selection, followed while the program runs; other platforms
// always blend.
bool isCompositingActive();
