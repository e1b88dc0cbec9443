#pragma once
// Which network the machine stands in, judged by pinging a public and an intranet host.
// Blocking, at most a few seconds: a ping that takes longer is killed and counts as no
// answer, as it does when the calling QThread is asked to stop (requestInterruption).
// Callable from any thread.

#include "ZKQIpcGlobal.h"

// 0: no network, 1: public internet only, 2: company intranet.
ZKQIPC_API int checkNetwork();
// True when the company intranet host answers.
ZKQIPC_API bool isQmNet();
