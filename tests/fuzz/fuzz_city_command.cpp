// Fuzz target: the city stand-in's script command, as the city destruction sends it. The scene holds one
// city of 2 x 3 buildings under node handle 7 (the handle the seed commands name). No exception may leave
// the script call, and a command never makes more buildings than the city has.
#include <cstddef>
#include <cstdint>
#include <string>

#include <maxscript/maxscript.h>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bwt::sdk::Scene& scene = bwt::sdk::GetCore().GetScene();
  bwt::sdk::SceneNode* city =
      scene.CreateNodeWithHandle(bwt::sdk::CreateCityObject(2, 3, 40.0f, 20.0f, 30.0f), L"City", 7, nullptr);
  // Bytes widen one to one, so the seeds stay readable text.
  const std::wstring script(data, data + size);
  ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, FALSE);
  if (city->NumberOfChildren() > 6) fuzz::Finding("more buildings than the city has");
  bwt::sdk::TakeScriptRuns();
  fuzz::ResetScene();  // frees what the input made within its own run
  return 0;
}
