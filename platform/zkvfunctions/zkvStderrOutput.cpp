#include "zkvStderrOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace zkv {
namespace {
constexpr int kLineStartWaitMs = 50;
constexpr int kLineRestWaitMs = 200;

// True when standard error takes up to PIPE_BUF bytes without blocking. A reader that went
// away counts as not writable: writing would raise SIGPIPE.
bool writable(int waitMs) {
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, waitMs)) < 0 && errno == EINTR) {
    }
    return r > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

ssize_t writePiece(const std::string& text, size_t from) {
    ssize_t n;
    while ((n = ::write(STDERR_FILENO, text.data() + from, std::min(text.size() - from, size_t(PIPE_BUF)))) <
               0 &&
           errno == EINTR) {
    }
    return n;
}
} // namespace

void TStderrOutput::write(const std::string& text) {
    if (mLost > 0) {
        const std::string report = (mCutLine ? "\n" : "") + std::to_string(mLost) + " log lines lost\n";
        if (!send(report)) {
            ++mLost;
            return;
        }
        mLost = 0;
        mCutLine = false;
    }
    if (!send(text)) ++mLost;
}

// Writes in pieces of at most PIPE_BUF, each only once poll says it fits.
bool TStderrOutput::send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const int waitMs = done > 0 ? kLineRestWaitMs : mBlocked ? 0 : kLineStartWaitMs;
        const ssize_t n = writable(waitMs) ? writePiece(text, done) : 0;
        if (n <= 0) {
            mBlocked = true;
            mCutLine = mCutLine || done > 0;
            return false;
        }
        done += size_t(n);
    }
    mBlocked = false;
    return true;
}

} // namespace zkv
