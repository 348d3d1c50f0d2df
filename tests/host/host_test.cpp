// The headless host end to end: loading a module as the host does, a scene script through creation,
// keys, parameters, rollouts, dialogs, primitives and redraws; script errors with their lines; scene files
// saved and loaded without the accessor; damaged files refused with the scene untouched.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <iparamb2.h>
#include <istdplug.h>

#include "bwt/host_session.h"
#include "bwt/render_device.h"
#include "bwt/scene_file.h"
#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

using namespace bwt;

namespace {

std::string MakeTempDir() {
  char tmpl[] = "/tmp/bwt_host_XXXXXX";
  char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

struct ErrorCase {
  const char* script;
  int line;
  const char* message;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::ResetHostState();
    win32::ResetWin32State();
    sdk::GetRenderDevice().Reset();
    dir = MakeTempDir();
    session = std::make_unique<host::HostSession>(out, dir);
    std::string error;
    ASSERT_TRUE(session->AddModule(BLOB_MODULE, BLOB_RC, error)) << error;
  }
  void TearDown() override {
    session.reset();
    sdk::ResetHostState();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)system(cmd.c_str());
  }
  int Run(const std::string& script) { return session->RunScript(script, "test.scene"); }
  std::string Last() { return session->Output().empty() ? "" : session->Output().back(); }
  // Each script stops with status 2 at the named line, its last output line naming the file, line and
  // mistake, and nothing after that line runs (no script echoes "never" but past its failing line).
  void ExpectScriptErrors(const ErrorCase* begin, const ErrorCase* end) {
    for (const ErrorCase* c = begin; c != end; ++c) {
      sdk::GetCore().ResetScene();
      EXPECT_EQ(Run(c->script), 2) << c->script;
      const std::string want = "test.scene:" + std::to_string(c->line) + ": ";
      EXPECT_EQ(Last().rfind(want, 0), 0u) << Last();
      EXPECT_NE(Last().find(c->message), std::string::npos) << Last();
      EXPECT_FALSE(Contains("never"));
    }
  }
  std::string Call(const std::string& line) {
    std::string error;
    EXPECT_TRUE(session->RunLine(line, error)) << error;
    return Last();
  }
  bool Contains(const std::string& s) {
    for (const std::string& l : session->Output())
      if (l.find(s) != std::string::npos) return true;
    return false;
  }

  std::ostringstream out;
  std::string dir;
  std::unique_ptr<host::HostSession> session;
};

TEST_F(HostTest, ModuleLoadsThroughItsEntryPoints) {
  EXPECT_TRUE(Contains("TestBlob - a module for the host's tests"));
  ClassDesc* cd = sdk::FindClassByName(L"TestBlob");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->SuperClassID(), (SClass_ID)GEOMOBJECT_CLASS_ID);
  EXPECT_NE(cd->HInstance(), nullptr);  // DllMain received the module handle
  wchar_t title[32];
  EXPECT_GT(LoadStringW(cd->HInstance(), 202, title, 32), 0);
  EXPECT_NE(FindPrimitive(L"blobInfo"), nullptr);
  // One SDK for host and module: the module sees the host's core interface.
  EXPECT_TRUE(Contains("loaded module"));
  for (unsigned long v : {0x65904000ul, 0x69784200ul, 0x6d604400ul, 0x71484600ul}) EXPECT_TRUE(host::IsSupportedVersion(v));
  for (unsigned long v : {0x0ul, 0x61a83c00ul, 0x75304800ul}) EXPECT_FALSE(host::IsSupportedVersion(v));
  host::LoadedModule m;
  std::string error;
  EXPECT_FALSE(host::LoadModule(dir + "/missing.so", "", m, error));
  EXPECT_NE(error.find("cannot load the module"), std::string::npos);
}

TEST_F(HostTest, ScriptRunsEndToEnd) {
  const char* script = R"(# a whole session with the test object
fps 30
range 0 30
create TestBlob name Blob at 10 20
key Blob 0 10 20 0
key Blob 30 100 20 0
param Blob radius 10 at 30
get Blob radius at 15
expect "7.5"
open Blob
text IDC_RADIUS_EDIT
expect "5.0"
select IDC_MODE_COMBO 0
get Blob mode
expect "0"
text IDC_MODE_COMBO
expect "Calm"
type IDC_COUNT_EDIT 2000
get Blob count
expect "1000"
press IDC_SHOW_CHECK
get Blob show
expect "0"
press IDC_SHOW_CHECK
answer-save "blob_out"
press IDC_EXPORT
text IDC_STATUS
expect "Wrote"
press IDC_EXPORT
call blobInfo $Blob
expect "count=1000"
call blobInfo
expect "-- Argument count error: blobInfo wanted 1, got 0"
call blobInfo "Blob"
expect "Unable to convert"
redraw 15
picture blob.png 200 150
close
)";
  ASSERT_EQ(Run(script), 0) << out.str();
  EXPECT_TRUE(Contains("created Blob at 10 20 0"));
  EXPECT_TRUE(Contains("message box \"TestBlob - export\" (information): Wrote "));
  EXPECT_TRUE(Contains("opened 3 rollouts: \"Blob\", \"Blob Extras\", \"About Blob\""));
  // The cancelled second export changed nothing and showed no second box.
  EXPECT_EQ(win32::TakeMessageBoxes().size(), 1u);
  EXPECT_FALSE(ReadBytes(dir + "/blob_out.txt").empty());
  std::vector<unsigned char> png = ReadBytes(dir + "/blob.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // The redraw drew the object's 1000 points around its position at frame 15 (x 55), radius 7.5.
  const auto& pts = session->GetViewport().Points();
  ASSERT_EQ(pts.size(), 1000u);
  Point3 sum(0.0f, 0.0f, 0.0f);
  for (const auto& p : pts) sum += p.p;
  sum /= 1000.0f;
  EXPECT_NEAR(sum.x, 55.0f, 1e-2);
  EXPECT_NEAR(sum.y, 20.0f, 1e-2);
  EXPECT_NEAR((pts[0].p - Point3(55.0f, 20.0f, 0.0f)).Length(), 7.5f, 1e-3);
  EXPECT_EQ(pts[0].colour, 0xFF0000FFu);
  EXPECT_TRUE(sdk::GetCore().RollupPages().empty());
}

TEST_F(HostTest, EveryRedrawAsksTheObjectForItsItems) {
  ASSERT_EQ(Run("create TestBlob name Blob at 0 0\nredraw 0\nredraw 0\n"), 0) << out.str();
  // The object bumps its item's version on every update, so each redraw uploads again.
  EXPECT_EQ(sdk::GetRenderDevice().uploads.size(), 4u);
  sdk::GetCore().RedrawViews(0);  // the core's redraw reaches the same viewport
  EXPECT_EQ(sdk::GetRenderDevice().uploads.size(), 6u);
}

TEST_F(HostTest, EscapeStopsALongActionAndThePromptIsPopped) {
  ASSERT_EQ(Run("create TestBlob name Blob at 0 0\nopen Blob\nescape down\npress IDC_BUSY\nescape up\ntext IDC_STATUS\n"), 0) << out.str();
  EXPECT_EQ(Last(), "IDC_STATUS: Stopped at step 1");
  EXPECT_EQ(sdk::GetCore().PromptDepth(), 0);
  ASSERT_GE(sdk::GetCore().PromptLog().size(), 2u);
  EXPECT_EQ(sdk::GetCore().PromptLog()[0], L"TestBlob: working... (Esc stops)");
  EXPECT_EQ(sdk::GetCore().PromptLog()[1], L"TestBlob: step 1 / 5");
}

TEST_F(HostTest, ScriptErrorsNameTheLineAndStop) {
  const ErrorCase cases[] = {
      {"fps 30\nbogus 1\necho never\n", 2, "unknown verb \"bogus\""},
      {"create Nothing at 0 0\n", 1, "no loaded class is called \"Nothing\""},
      {"\n\nparam Missing radius 1\n", 3, "there is no node named \"Missing\""},
      {"create TestBlob name B at 0 0\nparam B radius 1000\n", 2, "outside the range of radius"},
      {"create TestBlob name C at 0 0\nparam C count 3 at 10\n", 2, "not animatable"},
      {"create TestBlob name D at 0 0\nparam D radius abc\n", 2, "expected a number"},
      {"press 1010\n", 1, "no open rollout has control 1010"},
      {"press IDC_NOT_THERE\n", 1, "unknown control"},
      {"picture x.png\n", 1, "nothing has been redrawn"},
      {"echo \"unterminated\n", 1, "closing quote"},
      {"load missing.bwt\n", 1, "cannot open the scene file"},
      {"fps 7\n", 1, "does not divide 4800"},
      {"range 0 2147483647\n", 1, "frame 2147483647 is outside the time line"},
      {"range -2147483648 0\n", 1, "outside the time line"},
      {"call blobCounts\nexpect \"sets=999\"\n", 2, "expected the last result to contain"},
  };
  ExpectScriptErrors(std::begin(cases), std::end(cases));
}

TEST_F(HostTest, FloatValuesAreRangeCheckedAsTheFloatTheyBecome) {
  // 100.0000001 rounds to the float 100, the range's upper limit: accepted, as the spinner would.
  ASSERT_EQ(Run("create TestBlob name R at 0 0\nparam R radius 100.0000001\nget R radius\n"), 0) << Last();
  EXPECT_NE(Last().find("100"), std::string::npos) << Last();
  // A value whose float is past the limit is still refused.
  EXPECT_EQ(Run("create TestBlob name S at 0 0\nparam S radius 100.001\n"), 2);
  EXPECT_NE(Last().find("outside the range of radius"), std::string::npos) << Last();
}

TEST_F(HostTest, SceneRoundTripDoesNotCallTheAccessor) {
  const char* script = R"(fps 25
range 0 50
units centimeters
box Target at 50 0 0 size 10 10 10 prop BrimwellCityBuildingIndex 7
create TestBlob name Blob at 5 5
key Blob 0 5 5 0
key Blob 50 105 5 0
offset Blob 0 0 2
param Blob radius 20 at 50
param Blob count 12
param Blob targets Target
call blobTag $Blob 77
modifier Blob
call blobCounts
save scene.bwt
)";
  ASSERT_EQ(Run(script), 0) << out.str();
  std::string before = Call("call blobCounts");
  // Change everything, then load the saved scene back.
  ASSERT_EQ(Run("fps 30\nunits meters\nparam Blob count 3\nmove Blob 0 0 0\n"), 0) << out.str();
  std::string changed = Call("call blobCounts");
  ASSERT_NE(changed, before);
  ASSERT_EQ(Run("load scene.bwt\n"), 0) << out.str();
  EXPECT_EQ(Call("call blobCounts"), changed);  // loading called no Set and no TabChanged
  EXPECT_EQ(GetTicksPerFrame(), 192);
  EXPECT_NEAR(GetSystemUnitScale(UNITS_METERS), 0.01, 1e-9);
  EXPECT_EQ(sdk::GetCore().GetCurFilePath().str(), win32::Utf8ToWide(dir + "/scene.bwt"));
  sdk::SceneNode* blob = sdk::GetCore().GetScene().FindByName(L"Blob");
  sdk::SceneNode* target = sdk::GetCore().GetScene().FindByName(L"Target");
  ASSERT_NE(blob, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_NEAR(blob->GetNodeTM(25 * 192).GetTrans().x, 55.0f, 1e-3);
  EXPECT_NEAR(blob->GetObjectTM(0).GetTrans().z, 2.0f, 1e-6);
  MSTR prop;
  EXPECT_TRUE(target->GetUserPropString(MSTR(L"BrimwellCityBuildingIndex"), prop));
  EXPECT_EQ(prop.str(), L"7");
  Object* base = blob->GetObjectRef()->FindBaseObject();
  ASSERT_NE(base, blob->GetObjectRef());  // still under its modifier
  IParamBlock2* pb = base->GetParamBlock(0);
  ASSERT_NE(pb, nullptr);
  EXPECT_FLOAT_EQ(pb->GetFloat(1, 25 * 192), 12.5f);
  EXPECT_EQ(pb->GetInt(2, 0), 12);
  ASSERT_EQ(pb->Count(5), 1);
  EXPECT_EQ(pb->GetINode(5, 0, 0), target);
  EXPECT_NE(Call("call blobInfo $Blob").find("tag=77"), std::string::npos);
}

TEST_F(HostTest, DamagedSceneFilesAreRefusedAndTheSceneStays) {
  ASSERT_EQ(Run("create TestBlob name Blob at 1 2\nparam Blob count 9\nbox B1 at 0 0 0\nsave good.bwt\n"), 0) << out.str();
  std::vector<unsigned char> good = ReadBytes(dir + "/good.bwt");
  ASSERT_GT(good.size(), 100u);
  ASSERT_EQ(Run("param Blob count 4\n"), 0);
  std::wstring path = sdk::GetCore().GetCurFilePath().str();

  std::vector<std::pair<std::string, std::vector<unsigned char>>> bad;
  for (size_t cut : {size_t(0), size_t(5), size_t(20), good.size() / 2, good.size() - 1})
    bad.push_back({"cut at " + std::to_string(cut), std::vector<unsigned char>(good.begin(), good.begin() + (long)cut)});
  std::vector<unsigned char> longer = good;
  longer[2 + 0] = 0xee;  // the header chunk claims more than the file holds
  bad.push_back({"overlong header", longer});
  std::vector<unsigned char> magic = good;
  magic[10] = 'X';
  bad.push_back({"wrong magic", magic});
  std::vector<unsigned char> tail = good;
  tail.push_back(0x01);
  bad.push_back({"trailing byte", tail});

  for (auto& c : bad) {
    WriteBytes(dir + "/bad.bwt", c.second);
    std::string error;
    EXPECT_FALSE(host::LoadScene(dir + "/bad.bwt", error)) << c.first;
    EXPECT_NE(error.find("damaged and was not loaded"), std::string::npos) << c.first << ": " << error;
    // The scene in memory is the one from before.
    sdk::SceneNode* blob = sdk::GetCore().GetScene().FindByName(L"Blob");
    ASSERT_NE(blob, nullptr) << c.first;
    EXPECT_EQ(blob->GetObjectRef()->FindBaseObject()->GetParamBlock(0)->GetInt(2, 0), 4) << c.first;
    EXPECT_NE(sdk::GetCore().GetScene().FindByName(L"B1"), nullptr);
    EXPECT_EQ(sdk::GetCore().GetCurFilePath().str(), path);
  }
  // A scene whose class no loaded module provides is refused the same way.
  ClassDesc* cd = sdk::FindClassByName(L"TestBlob");
  sdk::UnregisterClass(cd);
  std::string error;
  EXPECT_FALSE(host::LoadScene(dir + "/good.bwt", error));
  EXPECT_NE(error.find("which no loaded module provides"), std::string::npos) << error;
  sdk::RegisterClass(cd);
  EXPECT_NE(sdk::GetCore().GetScene().FindByName(L"B1"), nullptr);
  // The script form reports and goes on.
  WriteBytes(dir + "/bad.bwt", bad[3].second);
  ASSERT_EQ(Run("try-load bad.bwt\necho after\n"), 0);
  EXPECT_TRUE(Contains("refused: the scene file"));
  EXPECT_EQ(Last(), "after");
  ASSERT_EQ(Run("load good.bwt\nget Blob count\n"), 0) << out.str();
  EXPECT_EQ(Last(), "count = 9");
}

// Opens a scene file's header and node list, then the node with this handle (its handle chunk written).
void BeginSceneNode(sdk::MemorySave& s, uint32_t handle, bool first) {
  ULONG n;
  if (first) {
    s.BeginChunk(0x4200);
    s.Write("BWTSCENE", 8, &n);
    uint32_t version = 1;
    s.Write(&version, 4, &n);
    s.EndChunk();
    s.BeginChunk(0x4210);
  }
  s.BeginChunk(0x4300);
  s.BeginChunk(0x4301);
  s.Write(&handle, 4, &n);
  s.EndChunk();
}

// A scene file of `count` nodes, each inside the one before (nested) or all side by side; every node may
// carry an object made of `derived` derived objects nested one in another.
std::vector<unsigned char> NodeFile(int count, bool nested, int derived = 0) {
  sdk::MemorySave s;
  ULONG n;
  for (int i = 0; i < count; ++i) {
    BeginSceneNode(s, (uint32_t)i + 1, i == 0);
    if (derived > 0) {
      s.BeginChunk(0x4310);
      for (int d = 0; d < derived; ++d) {
        s.BeginChunk(0x4400);
        s.BeginChunk(0x4401);
        uint32_t cls[3] = {GEN_DERIVOB_CLASS_ID, 0, 0};
        s.Write(cls, sizeof(cls), &n);
        s.EndChunk();
        s.BeginChunk(0x4410);
      }
      for (int d = 0; d < derived; ++d) {
        s.EndChunk();
        s.EndChunk();
      }
      s.EndChunk();
    }
    if (nested) s.BeginChunk(0x4320);
    else s.EndChunk();
  }
  if (nested)
    for (int i = 0; i < count; ++i) {
      s.EndChunk();
      s.EndChunk();
    }
  s.EndChunk();
  return s.Bytes();
}

// A scene file of one node whose object is a box carrying a chunk that only a derived object may hold.
std::vector<unsigned char> BoxWithDerivedChunk(USHORT chunk) {
  sdk::MemorySave s;
  ULONG n;
  BeginSceneNode(s, 1, true);
  s.BeginChunk(0x4310);
  s.BeginChunk(0x4400);
  s.BeginChunk(0x4401);
  uint32_t cls[3] = {GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID, 0};
  s.Write(cls, sizeof(cls), &n);
  s.EndChunk();
  s.BeginChunk(chunk);
  int32_t modifiers = 1;
  if (chunk == 0x4411) s.Write(&modifiers, 4, &n);
  s.EndChunk();
  s.EndChunk();
  s.EndChunk();
  s.EndChunk();
  s.EndChunk();
  return s.Bytes();
}

// A base or modifier stack given to an object that is not a derived object is damage, not a cast.
TEST_F(HostTest, ModifierChunksOnAPlainObjectAreRefused) {
  ASSERT_EQ(Run("box Keep at 0 0 0\n"), 0) << out.str();
  for (USHORT chunk : {USHORT(0x4410), USHORT(0x4411)}) {
    WriteBytes(dir + "/plain.bwt", BoxWithDerivedChunk(chunk));
    std::string error;
    EXPECT_FALSE(host::LoadScene(dir + "/plain.bwt", error)) << chunk;
    EXPECT_NE(error.find("not a derived object"), std::string::npos) << chunk << ": " << error;
    EXPECT_NE(sdk::GetCore().GetScene().FindByName(L"Keep"), nullptr) << chunk;
  }
}

// Nesting deep enough to exhaust the stack in a recursive reader is refused like any damage, with the
// scene kept; a flat file of many nodes loads in time proportional to its size.
TEST_F(HostTest, DeeplyNestedScenesAreRefusedAndLargeFlatScenesLoad) {
  ASSERT_EQ(Run("box Keep at 0 0 0\n"), 0) << out.str();
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  const Case refused[] = {
      {"5,000 nested nodes", NodeFile(5000, true)},
      {"1,001 nested nodes", NodeFile(1001, true)},
      {"10,000 nested derived objects", NodeFile(1, false, 10000)},
  };
  for (const Case& c : refused) {
    WriteBytes(dir + "/deep.bwt", c.bytes);
    std::string error;
    EXPECT_FALSE(host::LoadScene(dir + "/deep.bwt", error)) << c.what;
    EXPECT_NE(error.find("damaged and was not loaded"), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("nested deeper than"), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(sdk::GetCore().GetScene().FindByName(L"Keep"), nullptr) << c.what;
  }
  struct Accepted {
    const char* what;
    std::vector<unsigned char> bytes;
    int nodes;
  };
  const Accepted accepted[] = {
      {"1,000 nested nodes", NodeFile(1000, true), 1000},
      {"20,000 nodes side by side", NodeFile(20000, false), 20000},
  };
  for (const Accepted& c : accepted) {
    WriteBytes(dir + "/ok.bwt", c.bytes);
    std::string error;
    ASSERT_TRUE(host::LoadScene(dir + "/ok.bwt", error)) << c.what << ": " << error;
    int nodes = 0;
    sdk::GetCore().GetScene().ForEachNode([&](sdk::SceneNode*) { ++nodes; });
    EXPECT_EQ(nodes, c.nodes) << c.what;
  }
  // Two nodes with one handle are still refused.
  std::vector<unsigned char> twice = NodeFile(2, false);
  for (size_t i = 0; i + 14 <= twice.size(); ++i)
    if (twice[i] == 0x01 && twice[i + 1] == 0x43 && twice[i + 10] == 2) twice[i + 10] = 1;
  WriteBytes(dir + "/twice.bwt", twice);
  std::string error;
  EXPECT_FALSE(host::LoadScene(dir + "/twice.bwt", error));
  EXPECT_NE(error.find("two nodes with the handle 1"), std::string::npos) << error;
}

// A scene file of one node with this handle and nothing else.
std::vector<unsigned char> OneNodeFile(uint32_t handle) {
  sdk::MemorySave s;
  BeginSceneNode(s, handle, true);
  s.EndChunk();
  s.EndChunk();
  return s.Bytes();
}

// Handles never wrap: a file holding the handle no scene gives out is damage, and a scene that reaches its
// last handle refuses every way of making a node after it, so what it saves loads again.
TEST_F(HostTest, NodeHandlesNeverWrap) {
  ASSERT_EQ(Run("box Keep at 0 0 0\n"), 0) << out.str();
  WriteBytes(dir + "/wrap.bwt", OneNodeFile(0xFFFFFFFFu));
  std::string error;
  EXPECT_FALSE(host::LoadScene(dir + "/wrap.bwt", error));
  EXPECT_NE(error.find("damaged and was not loaded: a node with the handle 4294967295, past the last handle"), std::string::npos)
      << error;
  EXPECT_NE(sdk::GetCore().GetScene().FindByName(L"Keep"), nullptr);

  WriteBytes(dir + "/high.bwt", OneNodeFile(sdk::Scene::kLastNodeHandle - 1));
  ASSERT_EQ(Run("load high.bwt\nbox Last at 0 0 0\n"), 0) << out.str();
  const std::string noHandle = win32::WideToUtf8(sdk::kNoNodeHandleLeft);
  for (const char* script : {"box More at 0 0 0\n", "create TestBlob name Blob at 0 0\n", "city Town at 0 0 grid 1 1\n",
                             "clone Last Copy\n"}) {
    EXPECT_EQ(Run(script), 2) << script;
    EXPECT_EQ(Last(), "test.scene:1: " + noHandle) << script;
  }
  ASSERT_EQ(Run("save full.bwt\nload full.bwt\n"), 0) << out.str();
  std::map<ULONG, int> handles;
  sdk::GetCore().GetScene().ForEachNode([&](sdk::SceneNode* n) { ++handles[n->GetHandle()]; });
  EXPECT_EQ(handles, (std::map<ULONG, int>{{sdk::Scene::kLastNodeHandle - 1, 1}, {sdk::Scene::kLastNodeHandle, 1}}));
}

// A scene file holding only its settings, with this unit type and scale, and an empty node list.
std::vector<unsigned char> SettingsFile(int32_t unitType, float unitScale) {
  sdk::MemorySave s;
  ULONG n;
  s.BeginChunk(0x4200);
  s.Write("BWTSCENE", 8, &n);
  const uint32_t version = 1;
  s.Write(&version, 4, &n);
  s.EndChunk();
  s.BeginChunk(0x4201);
  const int32_t time[4] = {160, 0, 100 * 160, 0};  // ticks per frame, range, current time
  s.Write(time, sizeof(time), &n);
  s.Write(&unitType, 4, &n);
  s.Write(&unitScale, 4, &n);
  s.EndChunk();
  s.BeginChunk(0x4210);
  s.EndChunk();
  return s.Bytes();
}

// A unit scale the plug-in cannot carry in float is refused from the script and from a file, naming the
// reason, and the units in force stay.
TEST_F(HostTest, UnitScalesOutsideTheFloatRangeAreRefusedWithTheirReason) {
  struct Case {
    const char* typed;   // after "units meters"
    float inFile;        // in a scene file's settings
    const char* reason;  // null when the scale is taken
  };
  const Case cases[] = {
      {"1e300", INFINITY, "is too large"}, {"inf", INFINITY, "is too large"}, {"-1", -1.0f, "is not positive"},
      {"0", 0.0f, "is not positive"},     {"1e-40", 1e-40f, "is too small"}, {"nan", NAN, "is not a number"},
      {"0.01", 0.01f, nullptr},           {"100", 100.0f, nullptr},
  };
  auto units = [] {
    int type;
    float scale;
    GetSystemUnitInfo(&type, &scale);
    return std::make_pair(type, scale);
  };
  const auto before = std::make_pair(UNITS_CENTIMETERS, 2.0f);
  for (const Case& c : cases) {
    sdk::GetCore().ResetScene();
    ASSERT_EQ(Run("box Keep at 0 0 0\nunits centimeters 2\n"), 0) << out.str();
    const int status = Run(std::string("units meters ") + c.typed + "\n");
    if (c.reason) {
      EXPECT_EQ(status, 2) << c.typed;
      EXPECT_NE(Last().find(c.reason), std::string::npos) << Last();
      EXPECT_NE(Last().find("the units stay as they were"), std::string::npos) << Last();
      EXPECT_EQ(units(), before) << c.typed;
    } else {
      EXPECT_EQ(status, 0) << Last();
      EXPECT_EQ(units(), std::make_pair(UNITS_METERS, c.inFile)) << c.typed;
    }

    ASSERT_EQ(Run("units centimeters 2\n"), 0) << out.str();
    WriteBytes(dir + "/units.bwt", SettingsFile(UNITS_METERS, c.inFile));
    std::string error;
    const bool loaded = host::LoadScene(dir + "/units.bwt", error);
    EXPECT_EQ(loaded, c.reason == nullptr) << c.typed << ": " << error;
    if (c.reason) {
      EXPECT_NE(error.find("damaged and was not loaded: the unit scale"), std::string::npos) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_EQ(units(), before) << c.typed;
      EXPECT_NE(sdk::GetCore().GetScene().FindByName(L"Keep"), nullptr) << c.typed;
    } else {
      EXPECT_EQ(units(), std::make_pair(UNITS_METERS, c.inFile)) << c.typed;
    }
  }
}

// A city makes a node per building when asked, so a scene file is held to the bound the city verb sets:
// a grid beyond it is refused as damage, saying why, and the scene stays; one at the bound loads.
TEST_F(HostTest, ACityInAFileIsHeldToTheCityVerbsBound) {
  struct Case {
    int nx, ny;
    bool loads;
  };
  const Case cases[] = {
      {100000, 100000, false}, {100001, 1, false}, {317, 316, false}, {2147483647, 2147483647, false},
      {100000, 1, true},       {316, 316, true},   {0, 7, true},
  };
  for (const Case& c : cases) {
    const std::string grid = std::to_string(c.nx) + " x " + std::to_string(c.ny);
    sdk::GetCore().ResetScene();
    sdk::GetCore().GetScene().CreateNode(sdk::CreateCityObject(c.nx, c.ny, 40.0f, 20.0f, 30.0f), L"Big");
    std::vector<unsigned char> file;
    std::string error;
    ASSERT_TRUE(host::SaveSceneBytes(file, error)) << error;
    sdk::GetCore().ResetScene();
    ASSERT_EQ(Run("box Keep at 0 0 0\n"), 0) << out.str();
    EXPECT_EQ(host::LoadSceneBytes(file, "city.bwt", error), c.loads) << grid;
    EXPECT_EQ(sdk::GetCore().GetScene().FindByName(L"Big") != nullptr, c.loads) << grid;
    EXPECT_EQ(sdk::GetCore().GetScene().FindByName(L"Keep") == nullptr, c.loads) << grid;
    if (!c.loads)
      EXPECT_EQ(error, "the scene file city.bwt is damaged and was not loaded: a BrimwellCity of " + grid +
                           " buildings (a city holds 0 to 100000)");
  }
  // The verb draws the same line.
  sdk::GetCore().ResetScene();
  EXPECT_EQ(Run("city Most at 0 0 grid 100000 1\n"), 0) << out.str();
  const ErrorCase tooMany[] = {{"city More at 0 0 grid 317 316\n", 1, "the city grid must hold 0 to 100000 buildings"}};
  ExpectScriptErrors(std::begin(tooMany), std::end(tooMany));
}

TEST_F(HostTest, RenderMeshHitTestAndBoundsReachTheObject) {
  ASSERT_EQ(Run("box B at 10 0 0 size 4 6 8\nmodifier B\nmesh B 0\nexpect \"8 vertices, 12 faces\"\nbounds B 0\n"
                "expect \"8 -3 0 to 12 3 8\"\ncreate TestBlob name Blob at 0 0\nhit Blob 0 0 0 0\nexpect \"no\"\n"
                "mesh Blob 0\nexpect \"0 vertices\"\n"),
            0)
      << out.str();
}

TEST_F(HostTest, MeshPictureDrawsTheRenderMesh) {
  ASSERT_EQ(Run("box B at 10 0 0 size 4 6 8\nmesh-picture B 0 box.png 64 48\nexpect \"12 faces\"\n"), 0) << out.str();
  const std::vector<unsigned char> png = ReadBytes(dir + "/box.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  // The rendering itself: the box fills the middle of its frame in the grey of a mesh without colours.
  Mesh box;
  box.setNumVerts(3);
  box.setNumFaces(1);
  box.setVert(0, Point3(-1.0f, 0.0f, -1.0f));
  box.setVert(1, Point3(1.0f, 0.0f, -1.0f));
  box.setVert(2, Point3(0.0f, 0.0f, 1.0f));
  box.faces[0].setVerts(0, 1, 2);
  box.setNumVertCol(1);
  box.setNumVCFaces(1);
  box.vertCol[0] = Point3(1.0f, 0.5f, 0.0f);
  box.vcFace[0].setTVerts(0, 0, 0);
  const std::vector<unsigned char> img = host::RenderMesh(box, Matrix3(), 64, 48);
  const size_t centre = 3 * (24 * 64 + 32);
  EXPECT_EQ(img[centre], 255);
  EXPECT_EQ(img[centre + 1], 128);
  EXPECT_EQ(img[centre + 2], 0);
  const ErrorCase cases[] = {
      {"box B at 0 0 0\nmesh-picture B 0 x.png 8 8\n", 2, "out of range"},
      {"mesh-picture Missing 0 x.png\n", 1, "there is no node named \"Missing\""},
      {"box B at 0 0 0\nmesh-picture B\n", 2, "too few arguments"},
  };
  ExpectScriptErrors(std::begin(cases), std::end(cases));
}

TEST_F(HostTest, CloneCarriesParametersIntoANewObject) {
  ASSERT_EQ(Run("create TestBlob name Blob at 0 0\nparam Blob radius 9\ncall blobTag $Blob 5\nclone Blob Copy\n"
                "param Copy radius 3\nget Blob radius\nexpect \"9.0\"\ncall blobInfo $Copy\nexpect \"tag=5\"\n"),
            0)
      << out.str();
}

}  // namespace
