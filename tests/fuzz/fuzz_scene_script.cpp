// Fuzz target: the headless host's scene-script interpreter with the plug-in module and the renderer plug-in
// loaded, as a pipeline script or a new user drives it: the script primitives, the rollout buttons, the
// simulation, the exports, the renderer bridge and the city destruction. Every input runs inside a folder the
// target owns (its working folder during the input, emptied after it); a line that names a path (a '/', a
// '\' or "..") is left out, so nothing is written elsewhere. The simulation is held small whatever the input
// sets: the costly counts by the ranges the plug-in holds its parameters in, and the time line within a few
// dozen frames. Give libFuzzer an absolute -artifact_prefix: a finding is written while the working folder
// is the target's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <iparamb2.h>

#include "bwt/host_session.h"
#include "fuzz_host.h"

namespace {

// The frames a run may simulate: enough for breaks before frame 0, a burst and a few exported frames.
constexpr int kFirstFrame = -3;
constexpr int kLastFrame = 6;
// An input stops once its lines have run this long (as if the script ended there), so that no input, however
// many costly lines it holds, reaches the fuzzer's timeout.
constexpr std::chrono::seconds kInputBudget{4};

// Pictures and render meshes only draw what the simulated frames hold; their cost would starve the search.
bool LeftOutVerb(const std::string& verb) {
  static const std::set<std::string> verbs = {"picture", "mesh", "mesh-picture"};
  return verbs.count(verb) != 0;
}

// Verbs whose first argument is the frame they simulate to.
bool FrameVerb(const std::string& verb) { return verb == "redraw" || verb == "render" || verb == "time"; }

bool NamesAPath(const std::string& line) {
  return line.find('/') != std::string::npos || line.find('\\') != std::string::npos ||
         line.find("..") != std::string::npos;
}

bool OutsideTheFrames(const std::string& frame) {
  char* end = nullptr;
  const double f = std::strtod(frame.c_str(), &end);
  if (frame.empty() || *end != '\0') return false;  // not a number: the host refuses the line
  return !(f >= kFirstFrame && f <= kLastFrame);
}

bool LeftOut(const std::string& line) {
  if (NamesAPath(line)) return true;
  std::istringstream in(line);
  std::string verb, first;
  in >> verb >> first;
  return LeftOutVerb(verb) || (FrameVerb(verb) && OutsideTheFrames(first));
}

// The simulation's sizes held small whatever the input sets: the plug-in holds every parameter it reads
// within the range its descriptor declares, so the target narrows the declared ranges (and the defaults with
// them) of the counts that drive the cost: a few hundred particles and points, the coarsest grids, a few
// lightning strikes, a funnel a few metres across and some tens of metres high (the renderer bridge fills
// a fixed budget of cells over the funnel's box, or one cell per half metre when the box is small), no
// storm cloud (its density grids cost tens of seconds a frame in the sanitizer build), and a start frame
// on the held time line.
void NarrowCostlyRanges(ClassDesc* tornado) {
  struct Range {
    const wchar_t* name;
    double lowest, highest;
  };
  const Range ranges[] = {{L"particlesM", 0.0001, 0.0005},  {L"viewportPointsM", 0.0001, 0.0005},
                          {L"stormPointsM", 0.0001, 0.0005}, {L"gridRes", 16, 16},
                          {L"pressureIters", 2, 4},          {L"volumeRes", 16, 16},
                          {L"debrisPerBuilding", 0, 100},    {L"strikesPerMinute", 0, 600},
                          {L"cloudBase", 20, 60},            {L"coreRadius", 1, 4},
                          {L"flare", 0, 2},                  {L"funnelWidth", 0.05, 1},
                          {L"pickupRadius", 0.2, 2},         {L"stormCloud", 0, 0},
                          {L"startFrame", kFirstFrame, kLastFrame}};
  for (int b = 0; b < tornado->NumParamBlockDescs(); ++b) {
    ParamBlockDesc2* desc = tornado->GetParamBlockDesc(b);
    for (const Range& r : ranges) {
      const int index = desc ? desc->NameToIndex(r.name) : -1;
      if (index < 0) continue;
      ParamDef& d = desc->paramdefs[static_cast<size_t>(index)];
      d.has_range = true;
      if (base_type(d.type) == TYPE_INT || base_type(d.type) == TYPE_BOOL) {
        d.range_low.i = static_cast<int>(r.lowest);
        d.range_high.i = static_cast<int>(r.highest);
        d.def.i = std::min(std::max(d.def.i, d.range_low.i), d.range_high.i);
      } else {
        d.range_low.f = static_cast<float>(r.lowest);
        d.range_high.f = static_cast<float>(r.highest);
        d.def.f = std::fmin(std::fmax(d.def.f, d.range_low.f), d.range_high.f);
      }
    }
  }
}

// Holds the animation range and the current time within the frames a run may simulate (fps changes the
// frames a range in ticks spans, so this follows every line).
void HoldTheTimeLine() {
  bwt::sdk::Core& core = bwt::sdk::GetCore();
  const TimeValue tpf = GetTicksPerFrame();
  const TimeValue lo = kFirstFrame * tpf, hi = kLastFrame * tpf;
  auto held = [&](TimeValue t) { return t < lo ? lo : (t > hi ? hi : t); };
  const Interval range = core.GetAnimRange();
  if (held(range.Start()) != range.Start() || held(range.End()) != range.End())
    core.SetAnimRange(Interval(held(range.Start()), held(range.End())));
  if (held(core.GetTime()) != core.GetTime()) core.SetTime(held(core.GetTime()), FALSE);
}

std::string folder;        // the target's own folder, the working folder while an input runs
std::string launchFolder;  // the working folder the fuzzer was started in
std::ostringstream sink;
std::unique_ptr<bwt::host::HostSession> session;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void EmptyFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry, ec);
}

// Closes the rollouts, empties the scene, the printed output and the folder, so that every input starts from
// the same state and frees within its own run what it made (the fuzzer's leak check looks at each run).
void Reset() {
  std::string error;
  session->RunLine("close", error);
  fuzz::ResetScene();
  bwt::sdk::GetCore().SetAnimRange(Interval(0, kLastFrame * GetTicksPerFrame()));
  session->ClearOutput();
  sink.str("");
  EmptyFolder();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Grids run on the calling thread: an input runs the same way every time, and when the module is unloaded
  // at exit no worker thread keeps it loaded, so the leak check then sees what the runtime left behind.
  setenv("BWT_CPURT_WORKERS", "1", 1);
  char pattern[] = "/tmp/bwt_fuzz_scene_script_XXXXXX";
  if (!mkdtemp(pattern)) fuzz::Finding("cannot make the target's folder");
  folder = pattern;
  std::atexit(RemoveFolder);
  // The city destruction of an unsaved scene writes under the per-user folder: keep that inside too.
  setenv("LOCALAPPDATA", folder.c_str(), 1);
  launchFolder = std::filesystem::current_path().string();
  session = std::make_unique<bwt::host::HostSession>(sink, folder);
  std::string error;
  if (!session->AddModule(TORNADO_MODULE, TORNADO_RC, error)) fuzz::Finding("the module did not load: " + error);
  if (!session->AddRenderer(TORNADO_RENDERER, error)) fuzz::Finding("the renderer did not load: " + error);
  ClassDesc* tornado = bwt::sdk::FindClassByName(L"BrimwellTornado");
  if (!tornado) fuzz::Finding("the module registered no BrimwellTornado class");
  NarrowCostlyRanges(tornado);
  Reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  if (chdir(folder.c_str()) != 0) fuzz::Finding("cannot enter the target's folder");
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line, error;
  const auto start = std::chrono::steady_clock::now();
  while (std::getline(in, line) && std::chrono::steady_clock::now() - start < kInputBudget) {
    if (LeftOut(line)) continue;
    const bool ok = session->RunLine(line, error);
    HoldTheTimeLine();
    if (!ok) break;  // as a script stops at its first failing line
  }
  Reset();
  if (chdir(launchFolder.c_str()) != 0) fuzz::Finding("cannot return to the fuzzer's folder");
  return 0;
}
