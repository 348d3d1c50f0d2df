// Fuzz target: the headless host's scene-file reader, with the plug-in's objects in the scene. A refused
// file leaves the scene as it was; an accepted one saves and loads again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadTornadoModule();
  fuzz::ResetSceneWithABox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadAndCheck(std::vector<unsigned char>(data, data + size));
  fuzz::ResetSceneWithABox();  // frees what the input made within its own run
  return 0;
}
