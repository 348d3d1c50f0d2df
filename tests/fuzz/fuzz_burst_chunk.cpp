// Fuzz target: the tornado object's own scene data (the burst-schedule chunk 0x7101 and whatever else an
// object's data may hold), read through the scene loader inside an otherwise sound scene file. The input
// is the object's data; a refused file leaves the scene as it was, an accepted one round-trips.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

namespace {

std::vector<unsigned char> SceneWithObjectData(const uint8_t* data, size_t size) {
  bwt::sdk::MemorySave s;
  ULONG n;
  s.BeginChunk(0x4200);
  s.Write("BWTSCENE", 8, &n);
  const uint32_t version = 1;
  s.Write(&version, 4, &n);
  s.EndChunk();
  s.BeginChunk(0x4210);
  s.BeginChunk(0x4300);
  s.BeginChunk(0x4301);
  const uint32_t handle = 1;
  s.Write(&handle, 4, &n);
  s.EndChunk();
  s.BeginChunk(0x4310);
  s.BeginChunk(0x4400);
  s.BeginChunk(0x4401);
  const uint32_t cls[3] = {GEOMOBJECT_CLASS_ID, 0x5e2c1c01u, 0x2b8e41d7u};  // the tornado's class
  s.Write(cls, sizeof cls, &n);
  s.EndChunk();
  s.BeginChunk(0x4408);
  if (size) s.Write(data, (ULONG)size, &n);
  s.EndChunk();
  s.EndChunk();
  s.EndChunk();
  s.EndChunk();
  s.EndChunk();
  return s.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadTornadoModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  fuzz::ResetScene();
  fuzz::LoadAndCheck(SceneWithObjectData(data, size));
  return 0;
}
