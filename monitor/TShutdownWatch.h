#pragma once
// Bounds the program's end. Once armed (by SIGTERM or SIGINT, or when the event loop has
// ended), the end must finish within a limit; otherwise the watch logs what it was still
// waiting for, clears the running flags and ends the process itself, since a thread stuck
// in a camera plug-in call can neither be stopped nor waited for.

#include <string>

namespace shutdownwatch {

constexpr int kLimitMs = 8000;

// Starts the watch thread; call once, early.
void start();
// Arms the countdown. Async-signal-safe.
void arm();
// What the end is waiting for now; named in the log if the limit passes.
void step(const std::string& what);
// The end is done: the watch stands down.
void finish();

} // namespace shutdownwatch
