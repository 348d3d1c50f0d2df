// PRT particle files: the particle record, the stored zlib stream and the file writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One particle as stored in the file, 48 bytes copied byte for byte (little-endian).
struct PrtParticle {
  float Position[3];  // scene units
  float Velocity[3];  // scene units per second
  float Color[3];     // red, green, blue in 0..1
  float Age;          // age / lifespan, 0 at birth; 0 for storm-cloud points
  int32_t MtlIndex;   // ParticleKind: 0 dust, 1 debris, 2 condensation, 3 storm-cloud point
  int32_t ID;         // index of the record in the file
};
static_assert(sizeof(PrtParticle) == 48, "PrtParticle is a 48-byte file record");
static_assert(offsetof(PrtParticle, Position) == 0, "PrtParticle layout");
static_assert(offsetof(PrtParticle, Velocity) == 12, "PrtParticle layout");
static_assert(offsetof(PrtParticle, Color) == 24, "PrtParticle layout");
static_assert(offsetof(PrtParticle, Age) == 36, "PrtParticle layout");
static_assert(offsetof(PrtParticle, MtlIndex) == 40, "PrtParticle layout");
static_assert(offsetof(PrtParticle, ID) == 44, "PrtParticle layout");

constexpr size_t kPrtHeaderBytes = 332;     // header and channel table before the zlib stream
constexpr size_t kZlibStoredBlock = 65535;  // largest stored deflate block

// Bytes of the whole file for `count` particles (count >= 1): header, zlib framing, 5 bytes per block.
uint64_t PrtFileSize(uint64_t count);

// Writes `length` bytes as a zlib stream of stored deflate blocks with its Adler-32 at the stream's
// current position. False as soon as one write comes short.
bool WriteZlibStored(FILE* stream, const void* data, uint64_t length);

// Writes the first `count` records to a PRT file at `path`, replacing an existing file only once the
// new one is complete. False (nothing created, an existing file untouched) when count < 1 or when the
// file cannot be written; `error`, when given, then receives the reason.
bool WritePrtFile(const wchar_t* path, const PrtParticle* records, int32_t count,
                  std::string* error = nullptr);
