// MaxHeapOperators: the SDK's allocation base. Objects the host and the plug-in exchange are allocated
// with these operators so both sides use one heap.
#pragma once
#include <cstddef>
#include <new>
#include "maxexport.h"

class CoreExport MaxHeapOperators {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new[](size_t size);
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
  static void operator delete[](void* p) noexcept;
  static void operator delete(void*, void*) noexcept {}
};
