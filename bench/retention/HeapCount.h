#pragma once
// Bytes the program holds through operator new, counted by its replacement in HeapCount.cpp.

namespace zkvbench {

long long heapInUse();
long long heapPeak();
// Starts a new peak at what is in use now.
void resetHeapPeak();

} // namespace zkvbench
