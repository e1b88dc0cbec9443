/*
 * Works out frame margins and window rectangles by plain QRect arithmetic, in client coordinates
 * without the frame.
 */
#include "ui/TScreenFit.h"

#include <QWidget>

QMargins windowFrame(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

void renewSizeHints(QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>())
        widget->updateGeometry();
}

QRect fitInside(const QRect& area, const QMargins& frame, const QSize& wanted, const QPoint& centre) {
    const QRect room = area.marginsRemoved(frame);
    QRect client(QPoint(), wanted.boundedTo(room.size()));
    client.moveCenter(centre);
    // QRect::right() is left + width - 1, hence the + 1: a room from 0 to 99 and a client 40 wide
    // allow left from 0 to 60. The size was bounded to the room above, so the upper limit is not
    // below the lower.
    client.moveLeft(qBound(room.left(), client.left(), room.right() + 1 - client.width()));
    client.moveTop(qBound(room.top(), client.top(), room.bottom() + 1 - client.height()));
    return client;
}
