#pragma once
// The running flags of the status block, cleared however the program ends: a host reads
// "running 1, person 0" as "nobody in view", so a flag left standing by a dead program would
// promise what nobody checks any more. Once the end has begun, no flag rises again.

namespace runningflags {

// The mapped status block whose running flags clear() zeroes; null forgets it.
void watch(unsigned char* block) noexcept;
// Zeroes the four running flags. Async-signal-safe: no locks, no allocation, no library calls.
void clear() noexcept;
// The end begins: the running flags go to 0, and raise() sets none from now on. A raise
// under way is waited for (briefly, bounded), so none lands after the clear.
// Async-signal-safe.
void stop() noexcept;
// Sets flag, a running byte, to 1 unless the end has begun; false when it has.
bool raise(volatile unsigned char* flag) noexcept;

} // namespace runningflags
