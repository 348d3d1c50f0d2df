// Test hook over the program's global operator new: the n-th allocation of at least a given size from
// now on (counted over every thread) throws std::bad_alloc, as it would when memory runs out.
#pragma once

#include <cstddef>

// False in a build whose sanitizer keeps its own operator new, where the hook is not installed.
bool AllocationFaultsAvailable();

// n > 0 arms the fault; 0 disarms it and stops the count.
void FailNthLargeAllocation(long n, size_t minBytes);

// Allocations of at least minBytes seen since the fault was last armed.
long LargeAllocationsSeen();
