#pragma once
// Placing a top-level window so that it shows whole, frame included.

#include <QMargins>
#include <QRect>

class QWidget;

// The window manager's frame around window; none while it has no frame (not shown yet,
// or no window manager).
QMargins windowFrame(const QWidget* window);

// A hidden window's layouts follow fields shown or hidden only once it shows; after this its
// size hint counts them at once.
void renewSizeHints(QWidget* window);

// Where a window that would like the size wanted goes, as its geometry without the frame:
// it and its frame lie inside area, it is no larger than that allows, and its centre is as
// close to centre as that allows.
QRect fitInside(const QRect& area, const QMargins& frame, const QSize& wanted, const QPoint& centre);
