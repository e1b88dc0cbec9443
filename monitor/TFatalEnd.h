#pragma once

// Makes every end of the program clear the running flags first: exit(), an uncaught
// exception, and each signal whose default action ends the process (crashes such as
// SIGSEGV and SIGABRT included). Call once, before the status block is opened. SIGTERM and
// SIGINT are not among them: they quit through the event loop (quitOnTerminationSignals).
void clearRunningFlagsAtEveryEnd();
