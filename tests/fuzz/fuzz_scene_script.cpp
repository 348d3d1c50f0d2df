// Fuzz target: the headless host's scene-script interpreter with the plug-in module loaded, as a pipeline
// script or a new user drives it. Lines whose verb runs the simulation (redraw, picture, mesh, press, call)
// or names a file (save, load, try-load, answer-save) are left out: the simulation's cost per input would
// starve the search, files are the scene-file target's, and no input may write outside the run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bwt/host_session.h"
#include "fuzz_host.h"

namespace {

bool LeftOut(const std::string& line) {
  static const std::set<std::string> verbs = {"redraw", "picture", "mesh", "press", "call",
                                              "save", "load", "try-load", "answer-save"};
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  return verbs.count(verb) != 0;
}

std::ostringstream sink;
std::unique_ptr<bwt::host::HostSession> session;

// Closes the rollouts and empties the scene and the printed output, so that every input starts from the
// same state and frees within its own run what it made (the fuzzer's leak check looks at each run).
void Reset() {
  std::string error;
  session->RunLine("close", error);
  fuzz::ResetScene();
  session->ClearOutput();
  sink.str("");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = std::make_unique<bwt::host::HostSession>(sink, "/nonexistent-fuzz-output");
  std::string error;
  if (!session->AddModule(TORNADO_MODULE, TORNADO_RC, error)) fuzz::Finding("the module did not load: " + error);
  Reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line, error;
  while (std::getline(in, line)) {
    if (LeftOut(line)) continue;
    if (!session->RunLine(line, error)) break;  // as a script stops at its first failing line
  }
  Reset();
  return 0;
}
