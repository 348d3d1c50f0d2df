// Parameter blocks: the tag-list descriptor, keys interpolated between times, the accessor called after
// every set (and never by a load), table edits, and descriptors that cannot be read.
#include <gtest/gtest.h>

#include <climits>

#include <iparamb2.h>
#include <simpobj.h>

#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace {

// Checks IParamBlock2 behaviour on a Thing whose single block comes from the thingParams
// descriptor. The four parameters are a float, an int, a bool and a node table, and all of them
// share one CountingAccessor. That accessor writes into the global calls, so each test can count
// Set and TabChanged calls and read the last id, time and table change. The fixture resets the
// host and calls, then makes a fresh Thing whose constructor builds the block. TearDown deletes
// the Thing. The last test reads descriptors with broken tag lists and checks the fault each one
// reports.
struct Calls {
  int sets = 0, tabs = 0;
  ParamID lastId = -1;
  TimeValue lastTime = -1;
  tab_changes lastTab = tab_sort;
};
// This is shared by the accessor and every test. SetUp replaces it with a fresh Calls so the
// counts start at zero for each test.
Calls calls;

class CountingAccessor : public PBAccessor {
 public:
  // This records the id and time of each SetValue. Defaults and loaded values do not pass through
  // here.
  void Set(PB2Value&, ReferenceMaker*, ParamID id, int, TimeValue t) override {
    ++calls.sets;
    calls.lastId = id;
    calls.lastTime = t;
  }
  // This records the kind of each table edit (append, delete, zero count) and the parameter it
  // touched.
  void TabChanged(tab_changes code, Tab<PB2Value>*, ReferenceMaker*, ParamID id, int, int) override {
    ++calls.tabs;
    calls.lastTab = code;
    calls.lastId = id;
  }
};
// This one instance is named by p_accessor on all four parameters of thingParams.
CountingAccessor accessor;

class ThingDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return FALSE; }
  void* Create(BOOL) override;
  const MCHAR* ClassName() override { return _M("Thing"); }
  const MCHAR* NonLocalizedClassName() override { return _M("Thing"); }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
  const MCHAR* Category() override { return _M("Test"); }
};
ThingDesc thingDesc;

enum { kSize = 1, kCount = 2, kFlag = 3, kNodes = 4 };
// The descriptor's tag list is read during static initialisation. Each parameter runs from its id
// to its own p_end, and a final p_end closes the list. Faults found while reading go into
// thingParams.error, which the first test requires to be empty.
ParamBlockDesc2 thingParams(0, _M("ThingParams"), 0, &thingDesc, P_AUTO_CONSTRUCT, 0,
                            kSize, _M("size"), TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 12.0f, p_range, 0.1f, 150.0f,
                            p_accessor, &accessor, p_end,
                            kCount, _M("count"), TYPE_INT, 0, 0, p_default, 3, p_range, 0, 10, p_accessor, &accessor, p_end,
                            kFlag, _M("flag"), TYPE_BOOL, 0, 0, p_default, TRUE, p_accessor, &accessor, p_end,
                            kNodes, _M("nodes"), TYPE_INODE_TAB, 0, P_VARIABLE_SIZE, 0, p_accessor, &accessor, p_end,
                            p_end);

class Thing : public SimpleObject2 {
 public:
  // The P_AUTO_CONSTRUCT flag on thingParams lets MakeAutoParamBlocks create pblock2 and make this
  // Thing its owner.
  Thing() { thingDesc.MakeAutoParamBlocks(this); }
  // The validity covers only time t, so UpdateMesh at the same time reuses the mesh until a
  // parameter change invalidates it. The builds counter counts the real rebuilds.
  void BuildMesh(TimeValue t) override { ivalid.SetInstant(t); ++builds; }
  CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
  Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
  int builds = 0;
};
void* ThingDesc::Create(BOOL) { return new Thing(); }

class ParamBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is reset before the Thing is made, so the new block starts from a clean host and
    // not from the previous test's state.
    bwt::sdk::ResetHostState();
    calls = Calls();
    thing = new Thing();
  }
  void TearDown() override {
    thing->DeleteThis();
    bwt::sdk::ResetHostState();
  }
  Thing* thing = nullptr;
};

TEST_F(ParamBlockTest, DescriptorReadsTheTagList) {
  ASSERT_TRUE(thingParams.error.empty()) << bwt::win32::WideToUtf8(thingParams.error);
  ASSERT_EQ(thingParams.Count(), 4);
  const ParamDef& size = thingParams.GetParamDef(kSize);
  EXPECT_EQ(size.int_name, L"size");
  EXPECT_FLOAT_EQ(size.def.f, 12.0f);
  EXPECT_FLOAT_EQ(size.range_low.f, 0.1f);
  EXPECT_FLOAT_EQ(size.range_high.f, 150.0f);
  EXPECT_TRUE(size.flags & P_ANIMATABLE);
  EXPECT_EQ(thingParams.GetParamDef(kNodes).flags, P_VARIABLE_SIZE);
  ASSERT_NE(thing->pblock2, nullptr);
  EXPECT_FLOAT_EQ(thing->pblock2->GetFloat(kSize, 0), 12.0f);
  EXPECT_EQ(thing->pblock2->GetInt(kCount, 0), 3);
  EXPECT_EQ(thing->pblock2->GetInt(kFlag, 0), TRUE);
  EXPECT_EQ(thing->pblock2->Count(kNodes), 0);
  EXPECT_EQ(thing->pblock2->GetOwner(), thing);
  EXPECT_EQ(calls.sets, 0);  // building defaults is no set
}

TEST_F(ParamBlockTest, KeysInterpolateBetweenTimes) {
  IParamBlock2* pb = thing->pblock2;
  AnimateOn();
  pb->SetValue(kSize, 0, 10.0f);
  pb->SetValue(kSize, 1600, 30.0f);
  AnimateOff();
  EXPECT_EQ(pb->NumKeys(kSize), 2);
  // With keys 10 at 0 and 30 at 1600, the value rises by 20 over 1600 ticks. At 400 it is 10 +
  // 20·400/1600 = 15, and at 800 it is 20. Times outside the keys hold the nearest end value.
  struct { TimeValue t; float v; } table[] = {{-500, 10.0f}, {0, 10.0f}, {400, 15.0f}, {800, 20.0f}, {1600, 30.0f}, {5000, 30.0f}};
  for (auto& row : table) {
    float v = 0;
    Interval iv = FOREVER;
    EXPECT_TRUE(pb->GetValue(kSize, row.t, v, iv));
    EXPECT_FLOAT_EQ(v, row.v) << "at " << row.t;
  }
  Interval iv = FOREVER;
  float v;
  pb->GetValue(kSize, 800, v, iv);
  EXPECT_EQ(iv, Interval(800, 800));  // a value between keys holds for that instant only
}

// Keys at the two ends of the time line interpolate without an integer overflow.
TEST_F(ParamBlockTest, KeysAtTheEndsOfTheTimeLineInterpolate) {
  IParamBlock2* pb = thing->pblock2;
  AnimateOn();
  // The span from INT_MIN to INT_MAX does not fit in an int, so interpolating across it must not
  // compute the tick difference in int.
  pb->SetValue(kSize, INT_MIN, 10.0f);
  pb->SetValue(kSize, INT_MAX, 30.0f);
  AnimateOff();
  // The first key away from zero kept the value before it at zero.
  float atZero = 0, v = 0;
  Interval iv = FOREVER;
  EXPECT_TRUE(pb->GetValue(kSize, 0, atZero, iv));
  EXPECT_TRUE(pb->GetValue(kSize, INT_MIN / 2, v, iv));
  // INT_MIN/2 lies halfway between the key at INT_MIN and the one kept at zero, so the value there
  // is the mean of theirs.
  EXPECT_NEAR(v, (10.0f + atZero) / 2.0f, 1e-4);
  EXPECT_TRUE(pb->GetValue(kSize, INT_MAX / 2, v, iv));
  EXPECT_NEAR(v, (atZero + 30.0f) / 2.0f, 1e-4);
}

TEST_F(ParamBlockTest, FirstKeyAwayFromZeroKeepsTheOldValueAtZero) {
  IParamBlock2* pb = thing->pblock2;
  AnimateOn();
  // The default is 12, so the first key (20 at 3200) also adds a key of 12 at 0. At 1600, halfway
  // between them, the value is 16.
  pb->SetValue(kSize, 3200, 20.0f);
  AnimateOff();
  EXPECT_EQ(pb->NumKeys(kSize), 2);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize, 0), 12.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize, 1600), 16.0f);
  // Outside animate mode an edit moves the whole curve.
  pb->SetValue(kSize, 3200, 25.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize, 0), 17.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize, 3200), 25.0f);
}

TEST_F(ParamBlockTest, NonAnimatableValuesIgnoreAnimateMode) {
  AnimateOn();
  // kCount lacks P_ANIMATABLE, so even in animate mode this sets the constant value and makes no
  // key.
  thing->pblock2->SetValue(kCount, 800, 7);
  AnimateOff();
  EXPECT_EQ(thing->pblock2->NumKeys(kCount), 0);
  EXPECT_EQ(thing->pblock2->GetInt(kCount, 0), 7);
}

TEST_F(ParamBlockTest, AccessorIsCalledOnEverySetWithIdAndTime) {
  IParamBlock2* pb = thing->pblock2;
  pb->SetValue(kSize, 160, 5.0f);
  EXPECT_EQ(calls.sets, 1);
  EXPECT_EQ(calls.lastId, kSize);
  EXPECT_EQ(calls.lastTime, 160);
  pb->SetValue(kSize, 160, 5.0f);  // the same value again still counts as a set
  pb->SetValue(kCount, 0, 4);
  pb->SetValue(kFlag, 0, FALSE);
  EXPECT_EQ(calls.sets, 4);
  EXPECT_EQ(calls.lastId, kFlag);
}

TEST_F(ParamBlockTest, LoadingWritesWithoutTheAccessor) {
  PB2Value v;
  v.f = 44.0f;
  // The loaded keys, 1 at 0 and 2 at 160, replace the plain value, so time 80 reads 1.5. Neither
  // load reaches Set or TabChanged.
  ASSERT_TRUE(bwt::sdk::LoadParamValue(thing->pblock2, kSize, v, 0));
  bwt::sdk::LoadParamKeys(thing->pblock2, kSize, {{0, 1.0f}, {160, 2.0f}});
  EXPECT_EQ(calls.sets, 0);
  EXPECT_EQ(calls.tabs, 0);
  EXPECT_FLOAT_EQ(thing->pblock2->GetFloat(kSize, 80), 1.5f);
}

TEST_F(ParamBlockTest, TableEditsReportTabChanged) {
  IParamBlock2* pb = thing->pblock2;
  INode* nodes[2] = {bwt::sdk::GetCore().GetScene().CreateNode(nullptr, L"A"),
                     bwt::sdk::GetCore().GetScene().CreateNode(nullptr, L"B")};
  pb->Append(kNodes, 2, nodes);
  EXPECT_EQ(calls.tabs, 1);
  EXPECT_EQ(calls.lastTab, tab_append);
  EXPECT_EQ(pb->Count(kNodes), 2);
  EXPECT_EQ(pb->GetINode(kNodes, 0, 1), nodes[1]);
  // This removes one entry starting at index 0, so B moves down to index 0.
  pb->Delete(kNodes, 0, 1);
  EXPECT_EQ(calls.lastTab, tab_delete);
  EXPECT_EQ(pb->GetINode(kNodes, 0, 0), nodes[1]);
  pb->ZeroCount(kNodes);
  // The append, the delete and the zero count each make one TabChanged call, and table edits never
  // call Set.
  EXPECT_EQ(calls.tabs, 3);
  EXPECT_EQ(pb->Count(kNodes), 0);
  EXPECT_EQ(calls.sets, 0);
}

TEST_F(ParamBlockTest, WrongTypesAndIdsAreRefused) {
  IParamBlock2* pb = thing->pblock2;
  int i = -1;
  float f = -1.0f;
  Interval iv = FOREVER;
  EXPECT_FALSE(pb->GetValue(kSize, 0, i, iv));  // a float read as int
  EXPECT_EQ(i, -1);
  EXPECT_FALSE(pb->GetValue(99, 0, f, iv));
  EXPECT_FALSE(pb->SetValue(kSize, 0, 3));      // an int written to a float
  // kNodes is a node table read as a float, and index 5 is past its end, so the read is refused.
  EXPECT_FALSE(pb->GetValue(kNodes, 0, f, iv, 5));
  EXPECT_EQ(calls.sets, 0);
}

TEST_F(ParamBlockTest, ParameterChangeInvalidatesTheMesh) {
  thing->UpdateMesh(0);
  EXPECT_EQ(thing->builds, 1);
  // The mesh is still valid at time 0, so no rebuild happens. The SetValue below invalidates it.
  thing->UpdateMesh(0);
  EXPECT_EQ(thing->builds, 1);
  thing->pblock2->SetValue(kSize, 0, 3.0f);
  thing->UpdateMesh(0);
  EXPECT_EQ(thing->builds, 2);
}

TEST_F(ParamBlockTest, CloneCopiesValuesAndKeysIntoANewBlock) {
  AnimateOn();
  // With the default 12 kept at 0 and 40 at 160, the copy reads 26 at time 80.
  thing->pblock2->SetValue(kSize, 160, 40.0f);
  AnimateOff();
  RemapDir& remap = NewRemapDir();
  // Asking the same RemapDir for the same block a second time returns the first copy.
  auto* copy = static_cast<IParamBlock2*>(remap.CloneRef(thing->pblock2));
  EXPECT_EQ(remap.CloneRef(thing->pblock2), copy);  // one clone per directory
  remap.DeleteThis();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, thing->pblock2);
  EXPECT_EQ(copy->NumKeys(kSize), 2);
  EXPECT_FLOAT_EQ(copy->GetFloat(kSize, 80), 26.0f);
  Thing* other = new Thing();
  other->ReplaceReference(0, copy);  // the block it made itself is deleted
  EXPECT_EQ(other->pblock2, copy);
  EXPECT_EQ(copy->GetOwner(), other);
  other->DeleteThis();
}

// Descriptors whose tag lists cannot be read report what and where, and make no blocks.
ThingDesc badDesc;
// The tag 12345 is not a parameter tag, so reading stops with an unknown-tag error.
ParamBlockDesc2 unknownTag(1, _M("Bad"), 0, &badDesc, P_AUTO_CONSTRUCT, 0,
                           1, _M("a"), TYPE_FLOAT, 0, 0, p_default, 1.0f, 12345, p_end, p_end);
// Parameter id 1 appears twice in this list.
ParamBlockDesc2 duplicateId(2, _M("Dup"), 0, &badDesc, P_AUTO_CONSTRUCT, 1,
                            1, _M("a"), TYPE_INT, 0, 0, p_end, 1, _M("b"), TYPE_INT, 0, 0, p_end, p_end);
// P_AUTO_UI with a single rollup map must read cleanly, because that map takes id 0.
ParamBlockDesc2 missingMap(3, _M("NoMap"), 0, &badDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 2, 101, 201, 0, 0, nullptr,
                           1, _M("a"), TYPE_INT, 0, 0, p_ui, TYPE_SPINNER, EDITTYPE_INT, 1000, 1001, 1.0f, p_end, p_end);

TEST(ParamBlockDescriptor, UnreadableTagListsReportTheirFault) {
  EXPECT_NE(unknownTag.error.find(L"unknown or unsupported tag"), std::wstring::npos);
  EXPECT_NE(duplicateId.error.find(L"id used twice"), std::wstring::npos);
  EXPECT_TRUE(missingMap.error.empty()) << bwt::win32::WideToUtf8(missingMap.error);  // a single map has id 0
  // A descriptor that holds an error makes no block.
  EXPECT_EQ(CreateParameterBlock2(&unknownTag, nullptr), nullptr);
}

}  // namespace
