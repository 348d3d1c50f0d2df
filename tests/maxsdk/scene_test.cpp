// Scene services: node transforms at a time, object offsets, a base object under a modifier, mesh
// conversion, time and unit settings, the city stand-in's script command and the prompt line.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <set>

#include <istdplug.h>
#include <maxscript/maxscript.h>
#include <modstack.h>
#include <triobj.h>

#include "bwt/sdk_host.h"
#include "bwt/view.h"

using namespace bwt::sdk;

namespace {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHostState(); }
  void TearDown() override { ResetHostState(); }
  Scene& scene() { return GetCore().GetScene(); }
};

void ExpectNear(const Point3& a, const Point3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

// Keys at the two ends of the time line interpolate without an integer overflow.
TEST_F(SceneTest, KeysAtTheEndsOfTheTimeLineInterpolate) {
  SceneNode* n = scene().CreateNode(CreateBoxObject(1, 1, 1), L"Far");
  n->SetPositionKey(INT_MIN, Point3(-100.0f, 0.0f, 0.0f));
  n->SetPositionKey(INT_MAX, Point3(100.0f, 0.0f, 0.0f));
  ExpectNear(n->GetNodeTM(0).GetTrans(), Point3(0.0f, 0.0f, 0.0f));
  ExpectNear(n->GetNodeTM(INT_MAX - 1).GetTrans(), Point3(100.0f, 0.0f, 0.0f));
}

TEST_F(SceneTest, NodeTransformFollowsPositionKeys) {
  SceneNode* n = scene().CreateNode(CreateBoxObject(1, 1, 1), L"Mover");
  n->SetPositionKey(0, Point3(0.0f, 0.0f, 0.0f));
  n->SetPositionKey(30 * 160, Point3(300.0f, -60.0f, 0.0f));
  ExpectNear(n->GetNodeTM(-160).GetTrans(), Point3(0.0f, 0.0f, 0.0f));
  ExpectNear(n->GetNodeTM(10 * 160).GetTrans(), Point3(100.0f, -20.0f, 0.0f));
  ExpectNear(n->GetNodeTM(45 * 160).GetTrans(), Point3(300.0f, -60.0f, 0.0f));
  // The object offset moves the object transform, not the node transform.
  n->SetObjOffsetPos(Point3(0.0f, 0.0f, 5.0f));
  ExpectNear(n->GetNodeTM(0).GetTrans(), Point3(0.0f, 0.0f, 0.0f));
  ExpectNear(n->GetObjectTM(0).GetTrans(), Point3(0.0f, 0.0f, 5.0f));
  // A rotated node carries the offset along its axes.
  n->SetRotationScale(RotateZMatrix(3.14159265f / 2.0f));
  n->SetObjOffsetPos(Point3(1.0f, 0.0f, 0.0f));
  ExpectNear(n->GetObjectTM(0).GetTrans(), Point3(0.0f, 1.0f, 0.0f));
  // A child follows its parent.
  SceneNode* c = scene().CreateNode(nullptr, L"Child", n);
  c->SetPosition(Point3(2.0f, 0.0f, 0.0f));
  ExpectNear(c->GetNodeTM(0).GetTrans(), Point3(0.0f, 2.0f, 0.0f));
  EXPECT_EQ(n->NumberOfChildren(), 1);
  EXPECT_EQ(c->GetParentNode(), n);
}

TEST_F(SceneTest, MatrixInverseUndoesTheTransform) {
  Matrix3 m = RotateZMatrix(0.7f) * TransMatrix(Point3(3.0f, -2.0f, 9.0f));
  m.Scale(Point3(2.0f, 2.0f, 2.0f));
  Point3 p(1.5f, -4.0f, 2.25f);
  ExpectNear((p * m) * Inverse(m), p);
}

TEST_F(SceneTest, BaseObjectUnderAModifier) {
  Object* box = CreateBoxObject(4.0f, 2.0f, 3.0f);
  SceneNode* n = scene().CreateNode(box, L"Stacked");
  ASSERT_TRUE(AddIdentityModifier(n));
  Object* ref = n->GetObjectRef();
  EXPECT_NE(ref, box);
  EXPECT_EQ(ref->SuperClassID(), (SClass_ID)GEN_DERIVOB_CLASS_ID);
  EXPECT_EQ(ref->FindBaseObject(), box);
  EXPECT_EQ(static_cast<IDerivedObject*>(ref)->NumModifiers(), 1);
  const ObjectState& os = n->EvalWorldState(0);
  ASSERT_NE(os.obj, nullptr);
  ASSERT_TRUE(os.obj->CanConvertToType(triObjectClassID));
  Object* tri = os.obj->ConvertToType(0, triObjectClassID);
  ASSERT_NE(tri, nullptr);
  Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
  EXPECT_EQ(mesh.getNumFaces(), 12);
  EXPECT_EQ(mesh.getNumVerts(), 8);
  Box3 b = mesh.getBoundingBox();
  ExpectNear(b.pmin, Point3(-1.0f, -2.0f, 0.0f));
  ExpectNear(b.pmax, Point3(1.0f, 2.0f, 3.0f));
  if (tri != os.obj) tri->MaybeAutoDelete();
}

TEST_F(SceneTest, TimeAndUnits) {
  EXPECT_EQ(GetTicksPerFrame(), 160);
  SetFrameRate(25);
  EXPECT_EQ(GetTicksPerFrame(), 192);
  EXPECT_EQ(GetFrameRate(), 25);
  EXPECT_DOUBLE_EQ(GetSystemUnitScale(UNITS_METERS), 1.0);
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  EXPECT_NEAR(GetSystemUnitScale(UNITS_METERS), 0.01, 1e-12);
  EXPECT_NEAR(1.0 / GetSystemUnitScale(UNITS_METERS), 100.0, 1e-9);
  SetSystemUnitInfo(UNITS_METERS, -1.0f);  // refused
  EXPECT_NEAR(GetSystemUnitScale(UNITS_METERS), 0.01, 1e-12);
}

// Only a scale that the plug-in can carry in float, as a scale and as one unit in metres, is taken; any
// other leaves the setting in force and is named with its reason.
TEST_F(SceneTest, UnitSettingsOutsideTheFloatRangeAreRefused) {
  struct Case {
    int type;
    double scale;
    const char* problem;  // null when the setting is taken
  };
  const Case cases[] = {
      {UNITS_METERS, 1e300, "too large"},
      {UNITS_METERS, HUGE_VAL, "too large"},
      {UNITS_KILOMETERS, FLT_MAX, "too large"},  // fits as a scale, not as metres
      {UNITS_METERS, -1.0, "not positive"},
      {UNITS_METERS, 0.0, "not positive"},
      {UNITS_METERS, -HUGE_VAL, "not positive"},
      {UNITS_METERS, std::nan(""), "not a number"},
      {UNITS_METERS, 1e-40, "too small"},  // a denormal float
      {UNITS_MILLIMETERS, FLT_MIN, "too small"},
      {UNITS_KILOMETERS + 1, 1.0, "unknown unit type 7"},
      {UNITS_METERS, 0.01, nullptr},
      {UNITS_METERS, 100.0, nullptr},
      {UNITS_METERS, FLT_MAX, nullptr},
      {UNITS_METERS, FLT_MIN, nullptr},
      {UNITS_MILES, 1e30, nullptr},
  };
  for (const Case& c : cases) {
    SetSystemUnitInfo(UNITS_CENTIMETERS, 2.0f);
    const std::string problem = UnitSettingProblem(c.type, c.scale);
    SetSystemUnitInfo(c.type, c.scale > FLT_MAX ? INFINITY : (float)c.scale);  // as the float it becomes
    int type;
    float scale;
    GetSystemUnitInfo(&type, &scale);
    if (c.problem) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.scale << ": " << problem;
      EXPECT_EQ(type, UNITS_CENTIMETERS) << c.scale;
      EXPECT_EQ(scale, 2.0f) << c.scale;
    } else {
      EXPECT_EQ(problem, "") << c.scale;
      EXPECT_EQ(type, c.type) << c.scale;
      EXPECT_EQ(scale, (float)c.scale) << c.scale;
      // What the plug-in reads back, and its reciprocal, stay finite and normal in float.
      const float metres = (float)GetSystemUnitScale(UNITS_METERS);
      EXPECT_TRUE(std::isnormal(metres)) << c.scale;
      EXPECT_TRUE(std::isfinite((float)(1.0 / GetSystemUnitScale(UNITS_METERS)))) << c.scale;
    }
  }
}

// Handles count up to the last one and stop there: every way of making a node then makes none, and no
// two nodes ever share a handle.
TEST_F(SceneTest, NodeHandlesNeverWrap) {
  ASSERT_NE(scene().CreateNodeWithHandle(nullptr, L"High", Scene::kLastNodeHandle - 1, nullptr), nullptr);
  EXPECT_EQ(scene().HandlesLeft(), 1u);
  SceneNode* last = scene().CreateNode(CreateBoxObject(1, 1, 1), L"Last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetHandle(), Scene::kLastNodeHandle);
  EXPECT_EQ(scene().HandlesLeft(), 0u);

  EXPECT_EQ(scene().CreateNode(nullptr, L"None"), nullptr);
  Object* box = CreateBoxObject(1, 1, 1);
  EXPECT_EQ(GetCore().CreateObjectNode(box), nullptr);
  box->DeleteThis();  // still the caller's
  for (ULONG handle : {0u, 0xFFFFFFFFu}) EXPECT_EQ(scene().CreateNodeWithHandle(nullptr, L"Bad", handle, nullptr), nullptr);

  std::set<ULONG> handles;
  int nodes = 0;
  scene().ForEachNode([&](SceneNode* n) { handles.insert(n->GetHandle()); ++nodes; });
  EXPECT_EQ(nodes, 2);
  EXPECT_EQ(handles.size(), 2u);
}

// A city asks for all its buildings at once: with too few handles left it makes none and says why.
TEST_F(SceneTest, CityCommandNeedsAHandlePerBuilding) {
  for (int buildings : {2, 1}) {
    ResetHostState();
    SceneNode* city = scene().CreateNodeWithHandle(CreateCityObject(buildings, 1, 40.0f, 20.0f, 30.0f), L"City",
                                                   Scene::kLastNodeHandle - 1, nullptr);
    ASSERT_NE(city, nullptr);
    const std::wstring cmd = L"BrimwellCityTool.cityCommand (maxOps.getNodeByHandle " + std::to_wstring(city->GetHandle()) + L") 46";
    const bool built = ExecuteMAXScriptScript(cmd.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, FALSE);
    auto runs = TakeScriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    if (buildings == 1) {
      EXPECT_TRUE(built) << runs[0].error;
      EXPECT_EQ(city->NumberOfChildren(), 1);
    } else {
      EXPECT_FALSE(built);
      EXPECT_EQ(runs[0].error, L"-- Runtime error: the city needs 2 building nodes; the scene can make 1 more before it runs out of node "
                                 L"handles");
      EXPECT_EQ(city->NumberOfChildren(), 0);
    }
  }
}

TEST_F(SceneTest, PromptLineStack) {
  Core& c = GetCore();
  c.PushPrompt(L"one");
  c.ReplacePrompt(L"two");
  EXPECT_EQ(c.PromptText(), L"two");
  c.PushPrompt(L"three");
  c.PopPrompt();
  EXPECT_EQ(c.PromptText(), L"two");
  c.PopPrompt();
  EXPECT_EQ(c.PromptText(), L"");
  EXPECT_EQ(c.PromptLog(), (std::vector<std::wstring>{L"one", L"two", L"three"}));
}

TEST_F(SceneTest, CityCommandMakesMarkedBuildings) {
  SceneNode* city = scene().CreateNode(CreateCityObject(2, 3, 40.0f, 20.0f, 30.0f), L"City");
  MSTR cls;
  city->GetObjectRef()->FindBaseObject()->GetClassName(cls, true);
  EXPECT_EQ(cls.str(), L"BrimwellCity");
  std::wstring cmd = L"BrimwellCityTool.cityCommand (maxOps.getNodeByHandle " + std::to_wstring(city->GetHandle()) + L") 46";
  EXPECT_TRUE(ExecuteMAXScriptScript(cmd.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, TRUE));
  ASSERT_EQ(city->NumberOfChildren(), 6);
  MSTR index;
  EXPECT_TRUE(city->GetChildNode(5)->GetUserPropString(MSTR(L"BrimwellCityBuildingIndex"), index));
  EXPECT_EQ(index.str(), L"5");
  // Running it again makes no second set.
  ExecuteMAXScriptScript(cmd.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, FALSE);
  EXPECT_EQ(city->NumberOfChildren(), 6);
  // Scripts nobody understands fail.
  EXPECT_FALSE(ExecuteMAXScriptScript(L"deleteEverything()", MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, FALSE));
  auto runs = TakeScriptRuns();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].source, 2);
  EXPECT_FALSE(runs[2].ok);
}

// The buildings carry the city's whole name however long it is, followed by "_Bldg" and the index.
TEST_F(SceneTest, CityCommandNamesBuildingsAfterCitiesOfAnyNameLength) {
  for (size_t length : {55u, 56u, 63u, 64u, 200u}) {
    std::wstring name(length, L'c');
    name.back() = L'Z';
    SceneNode* city = scene().CreateNode(CreateCityObject(2, 3, 40.0f, 20.0f, 30.0f), name);
    std::wstring cmd = L"BrimwellCityTool.cityCommand (maxOps.getNodeByHandle " + std::to_wstring(city->GetHandle()) + L") 46";
    EXPECT_TRUE(ExecuteMAXScriptScript(cmd.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, TRUE));
    ASSERT_EQ(city->NumberOfChildren(), 6) << length;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(std::wstring(city->GetChildNode(i)->GetName()), name + L"_Bldg00" + std::to_wstring(i)) << length;
  }
}

// Numbers too large for a handle or a command are the handler's own errors, never an exception out of
// the script call; blanks of any length cost one pass, not a backtracking match.
TEST_F(SceneTest, CityCommandRejectsHugeNumbersAndReadsLongBlanks) {
  SceneNode* city = scene().CreateNode(CreateCityObject(1, 2, 40.0f, 20.0f, 30.0f), L"City");
  const std::wstring handle = std::to_wstring(city->GetHandle());
  const std::wstring head = L"BrimwellCityTool.cityCommand (maxOps.getNodeByHandle ";
  struct Case {
    std::wstring script;
    const wchar_t* error;  // the handler's error, or null when the script is not the city's
  };
  const Case cases[] = {
      {head + handle + L") 99999999999", L"-- Runtime error: unknown city command 99999999999"},
      {head + L"99999999999) 46", L"-- Runtime error: no node with handle 99999999999"},
      {head + L"184467440737095516170) 46", L"-- Runtime error: no node with handle 184467440737095516170"},
      // A handle past 32 bits must not wrap onto an existing node.
      {head + std::to_wstring(0x100000000ull + city->GetHandle()) + L") 46", L"-- Runtime error: no node with handle "},
      {head + handle + L")" + std::wstring(50000, L' '), nullptr},
      {std::wstring(50000, L' ') + L"x", nullptr},
      {head + handle + L")46", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ExecuteMAXScriptScript(c.script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, FALSE));
    auto runs = TakeScriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    if (c.error) {
      EXPECT_EQ(runs[0].error.rfind(c.error, 0), 0u) << runs[0].error;
    }
    EXPECT_EQ(city->NumberOfChildren(), 0);
  }
  const std::wstring blanks(50000, L' ');
  const std::wstring spaced = blanks + head + handle + L")" + blanks + L"46" + blanks;
  EXPECT_TRUE(ExecuteMAXScriptScript(spaced.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, FALSE));
  EXPECT_EQ(city->NumberOfChildren(), 2);
}

TEST_F(SceneTest, HostViewSnapsClicksToTheGround) {
  HostView view(TopView(Point3(0.0f, 0.0f, 0.0f), 1000.0f, 1000, 1000));
  IPoint2 m = view.WindowPointOf(Point3(120.0f, -40.0f, 0.0f));
  IPoint2 out;
  ExpectNear(view.SnapPoint(m, out), Point3(120.0f, -40.0f, 0.0f));
  view.SetSnapSpacing(100.0f);
  ExpectNear(view.SnapPoint(m, out), Point3(100.0f, 0.0f, 0.0f));
  // Perspective views hit the ground plane too.
  HostView persp(LookAt(Point3(0.0f, -500.0f, 300.0f), Point3(0.0f, 0.0f, 0.0f), true, 0.8f, 800, 600));
  IPoint2 c = persp.WindowPointOf(Point3(50.0f, 20.0f, 0.0f));
  Point3 back = persp.SnapPoint(c, out);
  EXPECT_NEAR(back.x, 50.0f, 1.0f);
  EXPECT_NEAR(back.y, 20.0f, 1.0f);
  // Projection to integer window pixels.
  GraphicsWindow* gw = view.getGW();
  gw->setTransform(TransMatrix(Point3(100.0f, 0.0f, 0.0f)));
  IPoint3 px;
  Point3 origin(0.0f, 0.0f, 0.0f);
  gw->wTransPoint(&origin, &px);
  EXPECT_EQ(px.x, 600);
  EXPECT_EQ(px.y, 500);
  // Device coordinates count rows from the bottom.
  gw->hTransPoint(&origin, &px);
  EXPECT_EQ(px.x, 600);
  EXPECT_EQ(px.y, 499);
}

TEST_F(SceneTest, CreationCallbackMessages) {
  Object* box = static_cast<Object*>(GetBoxDesc()->Create(FALSE));
  CreateMouseCallBack* cb = box->GetCreateMouseCallBack();
  ASSERT_NE(cb, nullptr);
  HostView view(TopView(Point3(0.0f, 0.0f, 0.0f), 1000.0f, 1000, 1000));
  IPoint2 m = view.WindowPointOf(Point3(50.0f, 70.0f, 0.0f));
  Matrix3 mat;
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 0, 0, m, mat), CREATE_CONTINUE);
  ExpectNear(mat.GetTrans(), Point3(50.0f, 70.0f, 0.0f));
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 1, 0, m, mat), CREATE_STOP);
  EXPECT_EQ(cb->proc(&view, MOUSE_ABORT, 0, 0, m, mat), CREATE_ABORT);
  EXPECT_EQ(cb->proc(nullptr, MOUSE_POINT, 0, 0, m, mat), CREATE_ABORT);
  view.SetAlive(false);
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 0, 0, m, mat), CREATE_ABORT);
  // Without a viewport the active view is one that is no longer alive.
  EXPECT_FALSE(GetCOREInterface()->GetActiveViewExp().IsAlive());
  box->DeleteThis();
}

}  // namespace
