// The tornado object's frame: initial state, names and interfaces, cloning, destruction without simulation,
// the creation callback, and the burst schedule's scene chunk with damaged input.
#include "chunk_fakes.h"

#include "shell/burst_schedule_io.h"
#include "shell/shell_statics.h"
#include "shell/tornado_class_desc.h"
#include "shell/tornado_create.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/sdk_host.h>
#include <cpurt_control.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Objects are released through DeleteThis rather than delete, including when an ASSERT leaves the
// test early.
struct ObjDeleter {
    void operator()(TornadoObj* o) const {
        if (o) o->DeleteThis();
    }
};
using ObjPtr = std::unique_ptr<TornadoObj, ObjDeleter>;

// Every field holds a value that a float conversion or normalisation would alter, such as negative
// zero and a subnormal. The byte comparisons therefore fail if loading or cloning changes any bit.
BurstEntry Entry(int32_t frame, float count, uint32_t colour = 0xFF3366AAu, float x = 1.5f) {
    BurstEntry e{};
    e.frame = frame;
    e.burst.centre[0] = x;
    e.burst.centre[1] = -2.25f;
    e.burst.centre[2] = 1e-40f;  // a subnormal must survive byte for byte
    e.burst.halfExtent[0] = 4.0f;
    e.burst.halfExtent[1] = -0.0f;
    e.burst.halfExtent[2] = 12.5f;
    e.burst.count = count;
    e.burst.colour = colour;
    return e;
}

// Copies n raw bytes into a vector, used to build chunk bodies from counts and entries.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// A chunk 0x7101 with the given count word and entries, cut to `keep` bytes when keep is not SIZE_MAX.
FakeChunk BurstChunk(int32_t count, const std::vector<BurstEntry>& entries, size_t keep = SIZE_MAX) {
    // Layout is a 4-byte count followed by 36-byte entries. For example, keep = 4 + 2 × 36 + 20
    // leaves two whole entries and 20 bytes of a third.
    FakeChunk c{kBurstScheduleChunk, Bytes(&count, 4)};
    std::vector<uint8_t> body = Bytes(entries.data(), entries.size() * sizeof(BurstEntry));
    c.bytes.insert(c.bytes.end(), body.begin(), body.end());
    // Only ever shortens: a keep at or above the size leaves the chunk whole.
    if (keep < c.bytes.size()) c.bytes.resize(keep);
    return c;
}

bool SameBytes(const std::vector<BurstEntry>& a, const std::vector<BurstEntry>& b) {
    // Two empty vectors count as equal without calling memcmp, since data() of an empty vector
    // need not point anywhere.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(BurstEntry)) == 0);
}

TEST(TornadoObject, NewObjectHasItsInitialStateNamesAndInterfaces) {
    ObjPtr obj(NewTornadoObj());
    ASSERT_TRUE(obj);
    EXPECT_NE(obj->pblock2, nullptr);
    EXPECT_EQ(obj->GetReference(PBLOCK_REF), obj->pblock2);
    EXPECT_EQ(obj->gpuSim, nullptr);
    EXPECT_EQ(obj->gpuSimParticleCount, 0);
    EXPECT_TRUE(obj->resetRequested);
    // INT_MIN for lastSimFrame and displayedFrame means no frame has yet been simulated or shown.
    EXPECT_EQ(obj->lastSimFrame, INT_MIN);
    EXPECT_TRUE(obj->frameCache.empty());
    EXPECT_TRUE(obj->cacheOrder.empty());
    EXPECT_EQ(obj->cacheBytes, 0u);
    EXPECT_TRUE(obj->burstSchedule.empty());
    EXPECT_TRUE(obj->colliderHeights.empty());
    EXPECT_EQ(obj->colliderNx, 0);
    EXPECT_EQ(obj->colliderNy, 0);
    EXPECT_EQ(obj->colliderOriginX, 0.0f);
    EXPECT_EQ(obj->colliderOriginY, 0.0f);
    EXPECT_EQ(obj->colliderCellSize, 1.0f);
    EXPECT_FALSE(obj->colliderBuilt);
    EXPECT_FALSE(obj->colliderUploaded);
    EXPECT_FALSE(obj->presetPending);
    EXPECT_EQ(obj->simStatus, L"Ready.");
    EXPECT_EQ(obj->colliderStatus, L"");
    EXPECT_EQ(obj->exportStatus, L"");
    EXPECT_FALSE(obj->busy);
    EXPECT_TRUE(obj->stormCloudCache.positions.empty());
    EXPECT_EQ(obj->stormCloudCache.key, 0u);
    EXPECT_EQ(obj->stormCloudCache.buildMs, 0.0);
    EXPECT_EQ(obj->stormCloudCache.baseShift, 0.0f);
    EXPECT_EQ(obj->lastDisplayNode, nullptr);
    // None of the five display items exist before the object is first displayed.
    for (PointItem* item : {obj->iconItem, obj->outlineItem, obj->particleItem, obj->stormItem, obj->lightningItem})
        EXPECT_EQ(item, nullptr);
    EXPECT_EQ(obj->displayHash, 0u);
    EXPECT_EQ(obj->displayedFrame, INT_MIN);

    // The class name and object name are the same string whether or not the localized form is
    // asked for.
    for (bool localized : {true, false}) {
        MSTR name;
        obj->GetClassName(name, localized);
        EXPECT_EQ(name.str(), L"BrimwellTornado");
        EXPECT_STREQ(obj->GetObjectName(localized), L"BrimwellTornado");
    }
    EXPECT_EQ(obj->ClassID(), Class_ID(0x5e2c1c01, 0x2b8e41d7));
    EXPECT_EQ(obj->SuperClassID(), static_cast<SClass_ID>(GEOMOBJECT_CLASS_ID));
    EXPECT_TRUE(obj->OKtoDisplay(0));

    ObjPtr other(NewTornadoObj());
    ASSERT_TRUE(other);
    // Every object returns the one static creation callback, so two objects share it while keeping
    // separate parameter blocks.
    EXPECT_EQ(obj->GetCreateMouseCallBack(), static_cast<CreateMouseCallBack*>(&tornadoCreateCB));
    EXPECT_EQ(other->GetCreateMouseCallBack(), obj->GetCreateMouseCallBack());
    EXPECT_NE(other->pblock2, obj->pblock2);

    BaseInterface* display = obj->GetInterface(IOBJECT_DISPLAY2_INTERFACE_ID);
    EXPECT_EQ(display, static_cast<MaxSDK::Graphics::IObjectDisplay2*>(obj.get()));
    Interface_ID unknown(0x12345678, 0x9abcdef0);
    // The display interface is the object itself cast to IObjectDisplay2. Any other id gives the
    // same answer as SimpleObject2's lookup.
    EXPECT_EQ(obj->GetInterface(unknown), obj->SimpleObject2::GetInterface(unknown));

    // ivalid is forced to FOREVER first, so InvalidateUI's effect shows as NEVER.
    obj->ivalid = FOREVER;
    obj->InvalidateUI();
    EXPECT_TRUE(obj->ivalid == NEVER);
}

TEST(TornadoObject, ClassDescriptorIdentity) {
    TornadoObjClassDesc& cd = tornadoObjClassDesc;
    EXPECT_EQ(cd.IsPublic(), TRUE);
    EXPECT_STREQ(cd.ClassName(), L"BrimwellTornado");
    EXPECT_STREQ(cd.NonLocalizedClassName(), L"BrimwellTornado");
    EXPECT_EQ(cd.SuperClassID(), static_cast<SClass_ID>(0x10));
    EXPECT_EQ(cd.ClassID(), Class_ID(0x5e2c1c01, 0x2b8e41d7));
    EXPECT_STREQ(cd.Category(), L"BrimwellFX");
    EXPECT_EQ(cd.HInstance(), hInstance);
    // Create builds the same initial object whether or not the host is loading.
    for (BOOL loading : {FALSE, TRUE}) {
        ObjPtr obj(static_cast<TornadoObj*>(cd.Create(loading)));
        ASSERT_TRUE(obj);
        EXPECT_NE(obj->pblock2, nullptr);
        EXPECT_EQ(obj->simStatus, L"Ready.");
    }
}

TEST(TornadoObject, DestroyingAnUnsimulatedObjectTouchesNoGpuFunction) {
    // Clears the runtime's call counts and live list, so the checks after the scope see only this
    // object's lifetime.
    cpurt::Reset();
    {
        ObjPtr obj(NewTornadoObj());
        ASSERT_TRUE(obj);
        obj->burstSchedule.push_back(Entry(3, 10.0f));
    }
    // No call of any kind and no live allocation: without a simulation, destroying the object,
    // even with a schedule, never reaches that runtime.
    EXPECT_EQ(cpurt::CallCount(cpurt::Op::Any), 0u);
    EXPECT_TRUE(cpurt::Live().empty());
}

TEST(TornadoObject, CloneCarriesOnlyTheParameterBlockAndTheSchedule) {
    ObjPtr obj(NewTornadoObj());
    ASSERT_TRUE(obj);
    IParamBlock2* pb = obj->pblock2;
    ASSERT_TRUE(pb->SetValue(pb_seed, 0, 4242));
    ASSERT_TRUE(pb->SetValue(pb_coreRadius, 0, 77.5f));
    ASSERT_TRUE(pb->SetValue(pb_showDebris, 0, FALSE));
    // A negative frame and a repeated frame 12 are included, and the clone must copy them in order
    // as they are.
    obj->burstSchedule = {Entry(12, 500.0f), Entry(-3, 0.5f, 0x00112233u), Entry(12, 9.0f)};
    // State that must not carry over.
    obj->frameCache[5].positions = {1, 2, 3};
    obj->frameCache[5].colours = {0x01000000u};
    obj->cacheOrder.push_back(5);
    obj->cacheBytes = 16;
    obj->lastSimFrame = 5;
    obj->resetRequested = false;
    obj->colliderBuilt = obj->colliderUploaded = true;
    obj->colliderHeights = {1.0f, 2.0f};
    obj->colliderNx = 2;
    obj->colliderNy = 1;
    obj->simStatus = L"Frame 5";
    obj->colliderStatus = L"built";
    obj->stormCloudCache.positions = {1, 2, 3};
    obj->stormCloudCache.key = 99;

    RemapDir& remap = NewRemapDir();
    ObjPtr copy(static_cast<TornadoObj*>(obj->Clone(remap)));
    remap.DeleteThis();
    ASSERT_TRUE(copy);
    ASSERT_NE(copy->pblock2, nullptr);
    EXPECT_NE(copy->pblock2, obj->pblock2) << "independent blocks";

    // Walks the block by index instead of the expected table, so every parameter in the block is
    // compared. Node tables are compared by count only.
    for (int i = 0; i < pb->NumParams(); ++i) {
        ParamID id = pb->IndextoID(i);
        ParamType2 type = pb->GetParameterType(id);
        if (type == TYPE_FLOAT) {
            EXPECT_EQ(copy->pblock2->GetFloat(id), pb->GetFloat(id)) << id;
        } else if (type == TYPE_INT || type == TYPE_BOOL) {
            EXPECT_EQ(copy->pblock2->GetInt(id), pb->GetInt(id)) << id;
        } else if (type == TYPE_INODE_TAB) {
            EXPECT_EQ(copy->pblock2->Count(id), pb->Count(id)) << id;
        }
    }
    EXPECT_EQ(copy->pblock2->GetInt(pb_seed), 4242);
    EXPECT_TRUE(SameBytes(copy->burstSchedule, obj->burstSchedule));

    // Independent: editing one leaves the other alone.
    copy->pblock2->SetValue(pb_seed, 0, 7);
    copy->burstSchedule[0].frame = 99;
    EXPECT_EQ(pb->GetInt(pb_seed), 4242);
    EXPECT_EQ(obj->burstSchedule[0].frame, 12);

    EXPECT_EQ(copy->gpuSim, nullptr);
    EXPECT_TRUE(copy->frameCache.empty());
    EXPECT_TRUE(copy->cacheOrder.empty());
    EXPECT_EQ(copy->cacheBytes, 0u);
    EXPECT_EQ(copy->lastSimFrame, INT_MIN);
    EXPECT_TRUE(copy->resetRequested);
    EXPECT_FALSE(copy->colliderBuilt);
    EXPECT_FALSE(copy->colliderUploaded);
    EXPECT_TRUE(copy->colliderHeights.empty());
    EXPECT_EQ(copy->simStatus, L"Ready.");
    EXPECT_EQ(copy->colliderStatus, L"");
    EXPECT_TRUE(copy->stormCloudCache.positions.empty());
    EXPECT_EQ(copy->stormCloudCache.key, 0u);
    EXPECT_EQ(copy->iconItem, nullptr);
}

// ---- Creation callback --------------------------------------------------------------------------------------

class FakeView : public ViewExp {
public:
    bool alive = true;
    Point3 plane{0, 0, 0};
    int snaps = 0;
    bool IsAlive() const override { return alive; }
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3*, DWORD) override {
        ++snaps;
        out = in;
        // Maps pixel (x, y) to (x/2, −y/2, 0). A click at (20, 40) gives (10, −20, 0), the
        // position the placing rows expect.
        return Point3(static_cast<float>(in.x) * 0.5f, static_cast<float>(in.y) * -0.5f, 0.0f);
    }
    GraphicsWindow* getGW() override { return nullptr; }
    void GetAffineTM(Matrix3& tm) override { tm.IdentityMatrix(); }
    BOOL IsPerspView() override { return TRUE; }
    float GetFOV() override { return 1.0f; }
};

TEST(TornadoCreateCallback, OneClickPlacesTheObject) {
    struct Row {
        const char* what;
        bool view, alive;
        int msg, point;
        int result;
        bool placed;
    };
    // Each row gives whether a viewport is passed, whether it is alive, the message, the point
    // index, the expected result and whether the transform moves. Rows that do not place keep the
    // starting translation (9, 9, 9).
    const Row rows[] = {
        {"first click", true, true, MOUSE_POINT, 0, CREATE_CONTINUE, true},
        {"moving before the click", true, true, MOUSE_MOVE, 0, CREATE_CONTINUE, true},
        {"second point ends creation", true, true, MOUSE_POINT, 1, CREATE_STOP, false},
        {"move after the click ends it", true, true, MOUSE_MOVE, 1, CREATE_STOP, false},
        {"abort", true, true, MOUSE_ABORT, 0, CREATE_ABORT, false},
        {"other messages continue", true, true, MOUSE_FREEMOVE, 0, CREATE_CONTINUE, false},
        {"dead viewport", true, false, MOUSE_POINT, 0, CREATE_ABORT, false},
        {"no viewport", false, true, MOUSE_POINT, 0, CREATE_ABORT, false},
    };
    for (const Row& r : rows) {
        FakeView view;
        view.alive = r.alive;
        Matrix3 tm;
        tm.IdentityMatrix();
        tm.SetTrans(Point3(9, 9, 9));
        // MOUSE_MOVE at point 0 also places, and MOUSE_FREEMOVE continues without placing. A null
        // or dead viewport aborts and leaves the transform untouched.
        int result = tornadoCreateCB.proc(r.view ? &view : nullptr, r.msg, r.point, 0, IPoint2(20, 40), tm);
        EXPECT_EQ(result, r.result) << r.what;
        Point3 expected = r.placed ? Point3(10.0f, -20.0f, 0.0f) : Point3(9, 9, 9);
        EXPECT_EQ(tm.GetTrans(), expected) << r.what;
    }
}

// ---- Burst schedule in the scene -----------------------------------------------------------------------------

TEST(BurstScheduleChunk, EmptyScheduleWritesNoChunk) {
    ObjPtr obj(NewTornadoObj());
    RecordingSave save;
    // An empty schedule writes no burst chunk, and loading that output leaves the schedule empty.
    EXPECT_EQ(obj->Save(&save), IO_OK);
    for (const FakeChunk& c : save.chunks) EXPECT_NE(c.id, kBurstScheduleChunk);

    ScriptedLoad load(save.chunks);
    ObjPtr loaded(NewTornadoObj());
    EXPECT_EQ(loaded->Load(&load), IO_OK);
    EXPECT_TRUE(loaded->burstSchedule.empty());
}

TEST(BurstScheduleChunk, RoundTripIsByteForByte) {
    ObjPtr obj(NewTornadoObj());
    obj->burstSchedule = {Entry(12, 500.0f), Entry(-3, 0.5f, 0x00112233u, -0.0f), Entry(12, 9.0f)};
    RecordingSave save;
    ASSERT_EQ(obj->Save(&save), IO_OK);
    const FakeChunk* chunk = nullptr;
    for (const FakeChunk& c : save.chunks)
        if (c.id == kBurstScheduleChunk) chunk = &c;
    ASSERT_NE(chunk, nullptr);
    // A 4-byte count plus 3 × 36 = 108 bytes of entries, copied without conversion.
    ASSERT_EQ(chunk->bytes.size(), 4u + 108u);
    int32_t count;
    std::memcpy(&count, chunk->bytes.data(), 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(chunk->bytes.data() + 4, obj->burstSchedule.data(), 108), 0);

    ScriptedLoad load(save.chunks);
    ObjPtr loaded(NewTornadoObj());
    loaded->resetRequested = false;
    ASSERT_EQ(loaded->Load(&load), IO_OK);
    EXPECT_TRUE(SameBytes(loaded->burstSchedule, obj->burstSchedule));
    EXPECT_FALSE(loaded->presetPending);

    // Saving the loaded object again must produce the same chunks byte for byte, so a
    // load-and-save cycle changes nothing.
    RecordingSave again;
    ASSERT_EQ(loaded->Save(&again), IO_OK);
    ASSERT_EQ(again.chunks.size(), save.chunks.size());
    for (size_t i = 0; i < save.chunks.size(); ++i) EXPECT_EQ(again.chunks[i].bytes, save.chunks[i].bytes);
}

TEST(BurstScheduleChunk, DamagedChunksNeverCrashOverAllocateOrLeaveStaleEntries) {
    // `before` is what each object holds when loading starts. Rows that expect `before` back show
    // the chunk was rejected without touching the schedule.
    const std::vector<BurstEntry> before = {Entry(1, 1.0f), Entry(2, 2.0f), Entry(3, 3.0f), Entry(4, 4.0f)};
    const std::vector<BurstEntry> three = {Entry(10, 10.0f), Entry(11, 11.0f), Entry(12, 12.0f)};
    const std::vector<BurstEntry> one = {Entry(20, 20.0f)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    FakeChunk other{0x2222, {1, 2, 3, 4, 5}};

    struct Row {
        const char* what;
        std::vector<FakeChunk> chunks;
        std::vector<BurstEntry> expected;  // the schedule after loading over `before`
        // Passed to ScriptedLoad's damagedAt. The row that sets it to 1 expects only the first
        // chunk to be read.
        size_t damagedAt = SIZE_MAX;
    };
    // Per the rows, a count of 0 or less, or of 10,000,000 or more, is rejected. A count of
    // 9,999,999 is accepted, but only the whole entries actually present are read. An accepted
    // later chunk replaces the schedule. A short count word or an empty chunk is rejected. NaN,
    // infinite or negative particle counts become 0, while 7.9 stays as it is.
    const std::vector<Row> rows = {
        {"count 0 is ignored", {BurstChunk(0, three)}, before},
        {"negative count is ignored", {BurstChunk(-5, three)}, before},
        {"count 10,000,000 is ignored", {BurstChunk(10000000, three)}, before},
        {"count of int32 max is ignored", {BurstChunk(INT32_MAX, three)}, before},
        {"count 9,999,999 over one entry keeps what is there", {BurstChunk(9999999, one)}, one},
        {"count larger than the chunk", {BurstChunk(5, three)}, three},
        {"a partial entry at the end is dropped", {BurstChunk(3, three, 4 + 2 * 36 + 20)}, {three[0], three[1]}},
        {"count only", {BurstChunk(3, {})}, {}},
        {"short count word", {BurstChunk(3, three, 2)}, before},
        {"empty chunk", {BurstChunk(3, three, 0)}, before},
        {"surplus entries beyond the count are not read", {BurstChunk(2, three)}, {three[0], three[1]}},
        {"a second chunk replaces the first", {BurstChunk(3, three), BurstChunk(1, one)}, one},
        {"an ignored second chunk keeps the first", {BurstChunk(3, three), BurstChunk(0, one)}, three},
        {"a short second chunk leaves none of the first", {BurstChunk(3, three), BurstChunk(3, three, 4 + 36)},
         {three[0]}},
        {"other chunks around it are skipped", {other, BurstChunk(1, one), other}, one},
        {"a damaged chunk header ends the object's chunks", {BurstChunk(1, one), other}, one, 1},
        {"non-finite and negative particle counts become 0",
         {BurstChunk(5, {Entry(1, nan), Entry(2, inf), Entry(3, -inf), Entry(4, -7.0f), Entry(5, 7.9f)})},
         {Entry(1, 0.0f), Entry(2, 0.0f), Entry(3, 0.0f), Entry(4, 0.0f), Entry(5, 7.9f)}},
    };
    for (const Row& r : rows) {
        ObjPtr obj(NewTornadoObj());
        obj->burstSchedule = before;
        ScriptedLoad load(r.chunks);
        load.damagedAt = r.damagedAt;
        EXPECT_EQ(obj->Load(&load), IO_OK) << r.what;
        EXPECT_TRUE(SameBytes(obj->burstSchedule, r.expected))
            << r.what << ": got " << obj->burstSchedule.size() << " entries, expected " << r.expected.size();
        // Capacity never exceeds the larger of the expected and starting sizes. For example, a
        // count of 9,999,999 over one entry must leave capacity at 4 or less, so reservation
        // follows the chunk's real bytes, not its count word.
        EXPECT_LE(obj->burstSchedule.capacity(), std::max<size_t>(r.expected.size(), before.size())) << r.what;
    }
}

TEST(BurstScheduleChunk, ThroughTheHostsChunkStreams) {
    ObjPtr obj(NewTornadoObj());
    obj->burstSchedule = {Entry(4, 40.0f), Entry(5, 50.0f)};
    bwt::sdk::MemorySave save;
    ASSERT_EQ(obj->Save(&save), IO_OK);
    ASSERT_TRUE(save.Balanced());
    // A 10-byte chunk header, a 4-byte count and 2 × 36 bytes of entries.
    EXPECT_EQ(save.Bytes().size(), 10u + 4u + 72u);  // one chunk: header, count, two entries

    ObjPtr loaded(NewTornadoObj());
    bwt::sdk::MemoryLoad load(save.Bytes());
    ASSERT_EQ(loaded->Load(&load), IO_OK);
    EXPECT_TRUE(SameBytes(loaded->burstSchedule, obj->burstSchedule));

    // A lying count followed by an out-of-range one: the first chunk's real entry stays.
    bwt::sdk::MemorySave crafted;
    int32_t lying = 9999999, negative = -1;
    BurstEntry one = Entry(9, 90.0f);
    // The first chunk claims 9,999,999 entries but holds one, which is kept. The second chunk's
    // count of −1 is rejected, so that entry survives.
    crafted.BeginChunk(kBurstScheduleChunk);
    crafted.Write(&lying, 4, nullptr);
    crafted.Write(&one, sizeof(one), nullptr);
    crafted.EndChunk();
    crafted.BeginChunk(kBurstScheduleChunk);
    crafted.Write(&negative, 4, nullptr);
    crafted.EndChunk();
    ObjPtr fromCrafted(NewTornadoObj());
    bwt::sdk::MemoryLoad craftedLoad(crafted.Bytes());
    ASSERT_EQ(fromCrafted->Load(&craftedLoad), IO_OK);
    EXPECT_TRUE(SameBytes(fromCrafted->burstSchedule, {one}));
    EXPECT_LE(fromCrafted->burstSchedule.capacity(), 1u);
}

TEST(BurstScheduleChunk, HugeCountNeverAllocatesBeyondTheChunk) {
    // A lying count with a chunk of one entry must not reserve 9,999,999 × 36 bytes.
    std::vector<BurstEntry> schedule;
    ScriptedLoad load({BurstChunk(9999999, {Entry(7, 1.0f)})});
    // The test opens the chunk itself and then calls LoadBurstSchedule directly, skipping the
    // object's Load.
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    LoadBurstSchedule(&load, schedule);
    EXPECT_EQ(schedule.size(), 1u);
    EXPECT_LE(schedule.capacity(), 1u);
    // At most three Read calls, so reading stops when the chunk's data runs out rather than making
    // one call per claimed entry.
    EXPECT_LE(load.readCalls, 3u);
}

}  // namespace
