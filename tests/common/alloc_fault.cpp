// The replaced global operator new behind FailNthLargeAllocation; every allocation still comes from
// malloc and goes back through free. Under AddressSanitizer, whose own operator new still serves part of
// the program, the hook is left out (mixing the two is a mismatch it reports).
#include "common/alloc_fault.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> failAt{0};
std::atomic<long> seen{0};
std::atomic<size_t> threshold{0};

} // namespace

void FailNthLargeAllocation(long n, size_t minBytes)
{
    failAt.store(0);
    seen.store(0);
    threshold.store(minBytes);
    failAt.store(n);
}

long LargeAllocationsSeen() { return seen.load(); }

#if defined(__SANITIZE_ADDRESS__)
bool AllocationFaultsAvailable() { return false; }
#else
bool AllocationFaultsAvailable() { return true; }

namespace {

void* Allocate(size_t n)
{
    if (failAt.load(std::memory_order_relaxed) > 0 && n >= threshold.load(std::memory_order_relaxed)) {
        if (seen.fetch_add(1) + 1 == failAt.load()) throw std::bad_alloc();
    }
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif
