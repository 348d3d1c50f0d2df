// Fuzz target: the tornado object's own scene data (the burst-schedule chunk 0x7101 and whatever else an
// object's data may hold), read through the scene loader inside an otherwise sound scene file. The input
// is the object's data; a refused file leaves the scene as it was, an accepted one round-trips.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

namespace {

// A chunk that holds only the given bytes.
void Leaf(bwt::sdk::MemorySave& s, USHORT id, const void* data, size_t size) {
  ULONG n;
  s.BeginChunk(id);
  if (size) s.Write(data, (ULONG)size, &n);
  s.EndChunk();
}

std::vector<unsigned char> SceneWithObjectData(const uint8_t* data, size_t size) {
  bwt::sdk::MemorySave s;
  const uint32_t version = 1, handle = 1;
  const uint32_t cls[3] = {GEOMOBJECT_CLASS_ID, 0x5e2c1c01u, 0x2b8e41d7u};  // the tornado's class
  s.BeginChunk(0x4200);
  ULONG n;
  s.Write("BWTSCENE", 8, &n);
  s.Write(&version, 4, &n);
  s.EndChunk();
  for (USHORT id : {0x4210, 0x4300}) s.BeginChunk(id);
  Leaf(s, 0x4301, &handle, sizeof handle);
  for (USHORT id : {0x4310, 0x4400}) s.BeginChunk(id);
  Leaf(s, 0x4401, cls, sizeof cls);
  Leaf(s, 0x4408, data, size);
  for (int i = 0; i < 4; ++i) s.EndChunk();
  return s.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadTornadoModule();
  fuzz::ResetSceneWithABox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  fuzz::LoadAndCheck(SceneWithObjectData(data, size));
  fuzz::ResetSceneWithABox();  // frees what the input made within its own run
  return 0;
}
