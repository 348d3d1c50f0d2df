// PRT particle files: the particle record, the stored zlib stream and the file writer.
#include "export/prt_writer.h"

#include <cstring>

#include "export/adler32.h"
#include "export/atomic_file.h"

namespace {

// One row of the header's channel table; arity is the number of 4-byte components per particle.
struct PrtChannel {
  const char* name;
  int32_t type;  // 1 int32, 4 float32
  int32_t arity;
};

constexpr PrtChannel kChannels[] = {
    {"Position", 4, 3}, {"Velocity", 4, 3}, {"Color", 4, 3},
    {"Age", 4, 1},      {"MtlIndex", 1, 1}, {"ID", 1, 1},
};
constexpr int32_t kChannelCount = 6;
// Each definition is a 32-byte NUL-padded name followed by type, arity and offset as int32, so 32
// + 3 * 4 = 44, and the header is 68 + 6 * 44 = 332 bytes, kPrtHeaderBytes.
constexpr int32_t kChannelDefBytes = 44;
static_assert(sizeof(kChannels) / sizeof(kChannels[0]) == kChannelCount, "six channels");

// Bytes go out least significant first, whatever the host's byte order.
void PutInt32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void PutInt64(uint8_t* p, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void BuildHeader(uint8_t (&h)[kPrtHeaderBytes], int64_t count) {
  static const uint8_t kMagic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
  std::memset(h, 0, sizeof h);
  std::memcpy(h, kMagic, 8);
  PutInt32(h + 8, 56);
  std::memcpy(h + 12, "Extensible Particle Format", 26);  // NUL-padded to 32 by the memset
  PutInt32(h + 44, 1);
  PutInt64(h + 48, count);
  PutInt32(h + 56, 4);
  PutInt32(h + 60, kChannelCount);
  PutInt32(h + 64, kChannelDefBytes);
  uint8_t* def = h + 68;
  int32_t offset = 0;
  for (const PrtChannel& c : kChannels) {
    // The name is copied without its NUL; the memset leaves the rest of the 32-byte field zero.
    std::memcpy(def, c.name, std::strlen(c.name));
    PutInt32(def + 32, c.type);
    PutInt32(def + 36, c.arity);
    PutInt32(def + 40, offset);
    // Offsets run 0, 12, 24, 36, 40, 44, the same as PrtParticle's static_asserts, so the records
    // can be written byte for byte.
    offset += c.arity * 4;
    def += kChannelDefBytes;
  }
}

bool WriteAll(FILE* stream, const void* data, size_t bytes) {
  // A zero-length write counts as done without calling fwrite.
  return bytes == 0 || std::fwrite(data, 1, bytes, stream) == bytes;
}

}  // namespace

uint64_t PrtFileSize(uint64_t count) {
  const uint64_t data = count * sizeof(PrtParticle);
  // At least one block even for no data, like the do-while in WriteZlibStored. For 2000 particles:
  // 96,000 data bytes in 2 blocks give 332 + 2 + 10 + 96,000 + 4 = 96,348.
  const uint64_t blocks = data == 0 ? 1 : (data + kZlibStoredBlock - 1) / kZlibStoredBlock;
  return kPrtHeaderBytes + 2 + 5 * blocks + data + 4;
}

bool WriteZlibStored(FILE* stream, const void* data, uint64_t length) {
  if (stream == nullptr || (data == nullptr && length > 0)) return false;
  static const uint8_t kZlibHeader[2] = {0x78, 0x01};
  if (!WriteAll(stream, kZlibHeader, 2)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t adler = 1;
  uint64_t pos = 0;
  // A do-while so an empty input still writes one final, empty block.
  do {
    const uint64_t left = length - pos;
    const uint32_t len = static_cast<uint32_t>(left < kZlibStoredBlock ? left : kZlibStoredBlock);
    const bool final = pos + len >= length;
    // Stored-block header: the final flag with block type 0, then LEN little-endian and NLEN, its
    // ones' complement.
    const uint8_t block[5] = {static_cast<uint8_t>(final ? 1 : 0), static_cast<uint8_t>(len & 0xFF),
                              static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len & 0xFF),
                              static_cast<uint8_t>((~len >> 8) & 0xFF)};
    if (!WriteAll(stream, block, 5)) return false;
    if (len > 0) {
      if (!WriteAll(stream, bytes + pos, len)) return false;
      // Summed right after the write has pulled the block into cache: one pass over memory, not two.
      adler = Adler32Update(adler, bytes + pos, len);
    }
    pos += len;
  } while (pos < length);
  // The Adler-32 goes out most significant byte first, as zlib stores it.
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  return WriteAll(stream, trailer, 4);
}

bool WritePrtFile(const wchar_t* path, const PrtParticle* records, int32_t count, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // Refused before any file is opened, so nothing is created.
  if (count < 1) return fail("no particles to write");
  if (records == nullptr) return fail("no particle records");
  // The records are already one contiguous array of 48-byte file records: written as they are.
  const uint64_t dataBytes = static_cast<uint64_t>(count) * sizeof(PrtParticle);
  uint8_t header[kPrtHeaderBytes];
  BuildHeader(header, count);

  AtomicFileWriter file;
  if (!file.Open(path)) return fail(file.Error());
  if (!file.Write(header, sizeof header)) return fail(file.Error());
  if (!WriteZlibStored(file.Stream(), records, dataBytes)) {
    file.Fail("cannot write");  // the writer removes its temporary file when it goes out of scope
    return fail(file.Error());
  }
  if (!file.Commit()) return fail(file.Error());
  return true;
}
