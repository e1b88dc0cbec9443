/*
 * Passes the command line to runMonitor, whose result becomes the exit code.
 */
#include "TMonitorMain.h"

int main(int argc, char* argv[]) { return runMonitor(argc, argv); }
