#pragma once

// The program's whole run: command line, main window, event loop, orderly end. prepare,
// when given, runs after the command line is read and before the window is built.
int runMonitor(int argc, char* argv[], void (*prepare)() = nullptr);
