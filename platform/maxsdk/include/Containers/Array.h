// MaxSDK::Array: the SDK's growable array.
#pragma once
#include <cstddef>
#include <vector>
#include "../maxheap.h"

namespace MaxSDK {
// Growable array over std::vector. Indexing is unchecked, and removeLast needs a non-empty array.
template <class T>
class Array : public MaxHeapOperators {
 public:
  Array() = default;
  size_t length() const { return v_.size(); }
  bool isEmpty() const { return v_.empty(); }
  Array& append(const T& e) { v_.push_back(e); return *this; }
  void removeAll() { v_.clear(); }
  void removeLast() { v_.pop_back(); }
  void reserve(size_t n) { v_.reserve(n); }
  // Only reserves capacity. length() is unchanged.
  void setLengthReserve(size_t n) { v_.reserve(n); }
  T& operator[](size_t i) { return v_[i]; }
  const T& operator[](size_t i) const { return v_[i]; }
  T* asArrayPtr() { return v_.data(); }
  const T* asArrayPtr() const { return v_.data(); }

 private:
  std::vector<T> v_;
};
}  // namespace MaxSDK
