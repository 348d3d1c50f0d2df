// Reading PRT files back with zlib, the independent inflater: the stored stream must inflate to the
// record bytes with a matching Adler-32.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "export/prt_writer.h"
#include "export_test_util.h"

namespace export_test {

// Inflates a zlib stream with zlib itself; inflate reports Z_STREAM_END only when the Adler-32 matches.
inline bool Inflate(const uint8_t* stream, size_t size, std::vector<uint8_t>& out, size_t expected) {
  out.assign(expected + 16, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END && whole;
}

// The records of a PRT file: ok only when the magic, the particle count and the channel count are
// where the format puts them and the stream inflates to exactly count records.
struct PrtFile {
  bool ok = false;
  std::string error;
  std::vector<PrtParticle> records;
};

inline PrtFile ReadPrt(const std::string& path) {
  static const uint8_t kMagic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
  PrtFile out;
  const std::vector<uint8_t> f = ReadBytes(path);
  if (f.size() < kPrtHeaderBytes || std::memcmp(f.data(), kMagic, 8) != 0) {
    out.error = "not a PRT file: " + path;
    return out;
  }
  int64_t count = 0;
  int32_t channels = 0;
  std::memcpy(&count, f.data() + 48, 8);
  std::memcpy(&channels, f.data() + 60, 4);
  std::vector<uint8_t> bytes;
  const size_t expected = static_cast<size_t>(count) * sizeof(PrtParticle);
  if (count < 1 || channels != 6 ||
      !Inflate(f.data() + kPrtHeaderBytes, f.size() - kPrtHeaderBytes, bytes, expected) || bytes.size() != expected) {
    out.error = "the stream of " + path + " does not inflate to its particle count";
    return out;
  }
  out.records.resize(static_cast<size_t>(count));
  std::memcpy(out.records.data(), bytes.data(), expected);
  out.ok = true;
  return out;
}

}  // namespace export_test
