// ByteStream: a growable byte array with the little-endian appends the OpenVDB file writer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class ByteStream {
 public:
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }
  void Clear() { bytes_.clear(); }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }

  void AppendBytes(const void* data, size_t n);
  void AppendZeros(size_t n);
  void AppendUInt8(uint8_t v);
  void AppendInt32(int32_t v) { AppendUInt32(static_cast<uint32_t>(v)); }
  void AppendUInt32(uint32_t v);
  void AppendInt64(int64_t v);
  void AppendFloat(float v);
  void AppendDouble(double v);
  // int64 0x56444220, the first eight bytes of every OpenVDB file.
  void AppendVdbMagic() { AppendInt64(0x56444220); }
  // int32 length, then the characters without a terminator.
  void AppendString(std::string_view text);
  // Metadata entries: name, type name, int32 value size, value.
  void AppendStringMeta(std::string_view name, std::string_view value);
  void AppendInt64Meta(std::string_view name, int64_t value);
  void AppendVec3iMeta(std::string_view name, const int32_t (&value)[3]);

 private:
  uint8_t* Grow(size_t n);
  std::vector<uint8_t> bytes_;
};
