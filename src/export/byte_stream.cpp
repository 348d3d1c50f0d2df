// ByteStream: a growable byte array with the little-endian appends the OpenVDB file writer uses.
#include "export/byte_stream.h"

#include <cstring>

// Returns the start of the n new bytes; a later append may reallocate and move them.
uint8_t* ByteStream::Grow(size_t n) {
  const size_t old = bytes_.size();
  bytes_.resize(old + n);
  return bytes_.data() + old;
}

void ByteStream::AppendBytes(const void* data, size_t n) {
  // With n of 0 nothing is copied, so data may be null then.
  if (n > 0) std::memcpy(Grow(n), data, n);
}

void ByteStream::AppendZeros(size_t n) { bytes_.resize(bytes_.size() + n, 0); }

void ByteStream::AppendUInt8(uint8_t v) { bytes_.push_back(v); }

void ByteStream::AppendUInt32(uint32_t v) {
  uint8_t* p = Grow(4);
  // Byte i holds bits 8i to 8i + 7, so 0x11223344 is written as 44 33 22 11.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void ByteStream::AppendInt64(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  uint8_t* p = Grow(8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void ByteStream::AppendFloat(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  AppendUInt32(bits);
}

void ByteStream::AppendDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // The double's bit pattern, written as eight little-endian bytes.
  AppendInt64(static_cast<int64_t>(bits));
}

void ByteStream::AppendString(std::string_view text) {
  AppendInt32(static_cast<int32_t>(text.size()));
  AppendBytes(text.data(), text.size());
}

void ByteStream::AppendStringMeta(std::string_view name, std::string_view value) {
  AppendString(name);
  AppendString("string");
  AppendString(value);  // the value size is the character count, as a string's length prefix
}

void ByteStream::AppendInt64Meta(std::string_view name, int64_t value) {
  AppendString(name);
  AppendString("int64");
  // The value size in bytes: 8 for one int64, and 12 below for three int32s.
  AppendInt32(8);
  AppendInt64(value);
}

void ByteStream::AppendVec3iMeta(std::string_view name, const int32_t (&value)[3]) {
  AppendString(name);
  AppendString("vec3i");
  AppendInt32(12);
  for (int32_t v : value) AppendInt32(v);
}
