// Tab<T>: the SDK's growable table of plain values.
#pragma once
#include <vector>
#include "maxheap.h"

template <class T>
class Tab : public MaxHeapOperators {
 public:
  int Count() const { return (int)v_.size(); }
  void ZeroCount() { v_.clear(); }
  // A negative count is clamped to 0. New elements are value-initialised, which is zero for plain
  // types, and the second argument is ignored.
  void SetCount(int n, bool = true) { v_.resize(n < 0 ? 0 : (size_t)n); }
  // Only reserves capacity; unlike SetCount, Count stays the same.
  void Resize(int n) { v_.reserve(n < 0 ? 0 : (size_t)n); }
  // Pointers from Addr become invalid once the table grows or shrinks.
  T* Addr(int i) { return v_.data() + i; }
  const T* Addr(int i) const { return v_.data() + i; }
  // Returns the index of the first appended element, so appending 3 elements to a table of 2
  // returns 2. The third argument is ignored.
  int Append(int num, const T* el, int = 0) { int at = Count(); v_.insert(v_.end(), el, el + num); return at; }
  int Insert(int at, int num, const T* el) { v_.insert(v_.begin() + at, el, el + num); return at; }
  // Returns the count left after erasing, not the start index.
  int Delete(int start, int num) { v_.erase(v_.begin() + start, v_.begin() + start + num); return Count(); }
  T& operator[](int i) { return v_[i]; }
  const T& operator[](int i) const { return v_[i]; }

 private:
  std::vector<T> v_;
};
