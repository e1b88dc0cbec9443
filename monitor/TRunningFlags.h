#pragma once
// The running flags of the status block, cleared however the program ends: a host reads
// "running 1, person 0" as "nobody in view", so a flag left standing by a dead program would
// promise what nobody checks any more.

namespace runningflags {

// The mapped status block whose running flags clear() zeroes; null forgets it.
void watch(unsigned char* block) noexcept;
// Zeroes the four running flags. Async-signal-safe: no locks, no allocation, no library calls.
void clear() noexcept;

} // namespace runningflags
