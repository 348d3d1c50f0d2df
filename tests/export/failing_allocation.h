// Allocation failures on demand for the bridge's tests: armed on one thread, the k-th allocation from
// there on throws std::bad_alloc, as an exhausted heap would. Other threads are never affected.
#pragma once

#include <cstdint>

// Arms the calling thread: its k-th allocation from now fails (k = 0 disarms).
void FailAllocationIn(int64_t k);

// True when the armed allocation has failed since the last FailAllocationIn.
bool AllocationFailed();
