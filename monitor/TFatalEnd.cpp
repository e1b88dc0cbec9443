#include "TFatalEnd.h"

#include "TRunningFlags.h"

#include <zkvFunctions.h>

#include <csignal>
#include <cstdlib>
#include <exception>

namespace {

// Signals whose default action ends the process and that nothing here handles otherwise.
constexpr int kEndingSignals[] = {SIGHUP, SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE, SIGSEGV, SIGPIPE, SIGSYS,  SIGXCPU, SIGXFSZ};

std::terminate_handler previousTerminate = nullptr;

// Only async-signal-safe work. The disposition is back to the default on entry
// (SA_RESETHAND), so the signal raised again ends the process with the status and core
// dump it would have given anyway.
void onEndingSignal(int signo) {
    runningflags::stop();
    raise(signo);
}

constexpr int kLastLinesFlushMs = 1000;

// The lines before the end reach the log; the standard handler still names the exception
// before it aborts.
[[noreturn]] void onTerminate() {
    runningflags::stop();
    zkv::flushLog(kLastLinesFlushMs);
    if (previousTerminate) previousTerminate();
    std::abort();
}

void onExit() {
    runningflags::stop();
}

} // namespace

void clearRunningFlagsAtEveryEnd() {
    static bool installed = false; // a second terminate handler would call itself
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signo : kEndingSignals) {
        struct sigaction current {};
        // A signal a library already handles or ignores keeps that.
        if (sigaction(signo, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            sigaction(signo, &action, nullptr);
    }
    previousTerminate = std::set_terminate(onTerminate);
    std::atexit(onExit);
}
