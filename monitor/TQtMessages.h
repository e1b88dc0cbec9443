#pragma once

// Sends Qt's own warnings through the program's log, so that they, too, never hold the
// thread that raises them when standard error takes nothing.
void routeQtMessagesToLog();
