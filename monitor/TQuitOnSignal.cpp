#include "TQuitOnSignal.h"

#include "TShutdownWatch.h"

#include <zkvFunctions.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop reads the pipe.
void onSignal(int signo) {
    const char byte = char(signo);
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    // Counted from the signal, so a GUI thread stuck in a plug-in call cannot hold the end.
    shutdownwatch::arm();
}
} // namespace

void quitOnTerminationSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        zkv::outPutDebugString("cannot watch termination signals");
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] ssize_t n = read(signalPipe[0], &byte, 1);
        zkv::APPshowMessage("termination signal " + std::to_string(int(byte)) + ", quitting", zkv::LK_NOTICE);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
