// Shared set-up of the fuzz targets: the plug-in module loaded once as the host loads it, a scene reset
// to the host's start-up state between inputs, and the scene-file round trip every accepted file must pass.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <maxapi.h>
#include <units.h>

#include "bwt/module_loader.h"
#include "bwt/scene_file.h"
#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace fuzz {

// A finding: the fuzzer stops on the abort and keeps the input.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

// Loads the plug-in module (and its resource script) once per process; a failure ends the run.
inline void LoadTornadoModule() {
  static bwt::host::LoadedModule module;
  if (module.handle) return;
  std::string error;
  if (!bwt::host::LoadModule(TORNADO_MODULE, TORNADO_RC, module, error)) Finding("the module did not load: " + error);
}

// The scene and settings a freshly started host has.
inline void ResetScene() {
  bwt::sdk::Core& core = bwt::sdk::GetCore();
  core.ResetScene();
  core.SetTime(0, FALSE);
  core.SetAnimRange(Interval(0, 100 * 160));
  core.SetCurFilePath(L"");
  SetTicksPerFrame(160);
  SetFrameRate(30);
  SetSystemUnitInfo(UNITS_METERS, 1.0f);
  bwt::win32::ResetWin32State();
}

// The start-up scene with one box in it, so that a refused file has a scene to leave as it was.
inline void ResetSceneWithABox() {
  ResetScene();
  bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(10.0f, 10.0f, 10.0f), L"Keep");
}

inline std::vector<unsigned char> SceneBytes() {
  std::vector<unsigned char> bytes;
  std::string error;
  if (!bwt::host::SaveSceneBytes(bytes, error)) Finding("the scene cannot be saved: " + error);
  return bytes;
}

// Loads the bytes as a scene file. A refused file must leave the scene exactly as it was; an accepted one
// must save, and its saved bytes must load again and save to the same bytes.
inline void LoadAndCheck(const std::vector<unsigned char>& file) {
  const std::vector<unsigned char> before = SceneBytes();
  const std::wstring path = bwt::sdk::GetCore().GetCurFilePath().str();
  std::string error;
  if (!bwt::host::LoadSceneBytes(file, "fuzz.bwt", error)) {
    if (error.empty()) Finding("a refusal without a message");
    if (SceneBytes() != before || bwt::sdk::GetCore().GetCurFilePath().str() != path)
      Finding("a refused file changed the scene: " + error);
    return;
  }
  const std::vector<unsigned char> saved = SceneBytes();
  if (!bwt::host::LoadSceneBytes(saved, "fuzz-again.bwt", error)) Finding("a saved scene does not load: " + error);
  if (SceneBytes() != saved) Finding("a saved scene loads to different bytes");
}

}  // namespace fuzz
