// Fuzz target: the headless host's scene-file reader, with the plug-in's objects in the scene. A refused
// file leaves the scene as it was; an accepted one saves and loads again to the same bytes, and still
// does after a node is added to it.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadTornadoModule();
  fuzz::ResetSceneWithABox();
  return 0;
}

namespace {

// The scene in force (loaded, or kept after a refusal) takes one node more, or none when no handle is
// left; either way what it saves then loads again, so no two nodes came to share a handle.
void AddANodeAndCheck() {
  bwt::sdk::Scene& scene = bwt::sdk::GetCore().GetScene();
  const bool handleLeft = scene.HandlesLeft() > 0;
  if ((scene.CreateNode(nullptr, L"Added") != nullptr) != handleLeft)
    fuzz::Finding("a node was made without a handle left, or refused with handles left");
  std::string error;
  if (!bwt::host::LoadSceneBytes(fuzz::SceneBytes(), "fuzz-added.bwt", error))
    fuzz::Finding("the scene with a node added does not load: " + error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadAndCheck(std::vector<unsigned char>(data, data + size));
  AddANodeAndCheck();
  fuzz::ResetSceneWithABox();  // frees what the input made within its own run
  return 0;
}
