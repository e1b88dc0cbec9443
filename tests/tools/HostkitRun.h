#pragma once
// The hostkit tests run their tools through the shared bounded runner.

#include <ProgramRun.h>

namespace hostkit {

using RunResult = zkvtest::TProgramRun;
using zkvtest::binPath;
using zkvtest::runProgram;

} // namespace hostkit
