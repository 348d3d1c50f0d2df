// The test executable's global operator new, with the failure switch of failing_allocation.h. Kept in its
// own file so that the compiler pairs every new and delete of the tests with these two.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int64_t allocationsLeft = 0;
thread_local bool failed = false;
}  // namespace

void FailAllocationIn(int64_t k)
{
    allocationsLeft = k;
    failed = false;
}

bool AllocationFailed() { return failed; }

void* operator new(std::size_t bytes)
{
    if (allocationsLeft > 0 && --allocationsLeft == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Every other plain form goes through the one above, so each new pairs with these deletes.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return ::operator new(bytes, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
