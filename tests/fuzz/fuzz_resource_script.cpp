// Fuzz target: the resource-script reader the host reads a module's dialogs and strings with. Includes
// resolve beside the plug-in's own resource script, so "resource.h" is found as in the real build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bwt/resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bwt::win32::ResourceScript script;
  std::string error;
  if (!bwt::win32::ParseResourceScript(text, TORNADO_RESOURCES, "fuzz.rc", script, error) && error.empty()) {
    std::abort();  // a refusal must say where and why
  }
  return 0;
}
