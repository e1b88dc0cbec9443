#pragma once

// Makes SIGTERM and SIGINT end the event loop the way closing the window does.
void quitOnTerminationSignals();
