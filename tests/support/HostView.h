#pragma once
// What a host program sees of one camera when it reads the status block every few
// milliseconds: how often the person flag fell and rose again, and the longest time the
// time text stood still while running was 1.

#include "StatusBlockView.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace zkvtest {

struct THostView {
    int drops = 0;             // person 1 -> 0 -> 1, over the reads with running 1
    qint64 longestStillMs = 0; // with running 1 all along
    double seconds = 0;
};

// Reads camera's bytes every intervalMs for durationMs.
inline THostView watchHost(const StatusBlockView& block, int camera, int durationMs, int intervalMs = 20) {
    THostView view;
    QElapsedTimer clock;
    clock.start();
    bool seen = false; // a person was seen, so the next rise ends a drop
    bool last = false;
    QByteArray lastText = block.timeText(camera);
    qint64 changedAt = 0;
    while (clock.elapsed() < durationMs) {
        const qint64 now = clock.elapsed();
        const bool running = block.running(camera) == 1;
        const QByteArray text = block.timeText(camera);
        if (!running || text != lastText) changedAt = now;
        view.longestStillMs = std::max(view.longestStillMs, now - changedAt);
        lastText = text;
        if (running) {
            const bool person = block.person(camera) == 1;
            if (person && !last && seen) ++view.drops;
            seen = seen || person;
            last = person;
        }
        QThread::msleep(intervalMs);
    }
    view.seconds = double(clock.elapsed()) / 1000.0;
    return view;
}

} // namespace zkvtest
