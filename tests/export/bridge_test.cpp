// The renderer bridge: the table, the tornado test, frames of a tornado in a scene (volumes, keys,
// units, lightning), refusals while the object is in use, and the grid operations with worked values.
#include "export_scene.h"

#include "export/bridge.h"
#include "common/alloc_fault.h"
#include "export/frame_state.h"
#include "gpu/gpu_sim.h"
#include "storm/lightning.h"
#include "storm/worker_threads.h"
#include "volume_probe.h"

#include <units.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

bool AllZero(const void* p, size_t bytes)
{
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < bytes; ++i)
        if (c[i]) return false;
    return true;
}

// A frame record filled with a pattern, so that zeroing can be seen.
BridgeFrame Scribbled()
{
    BridgeFrame f;
    std::memset(&f, 0xCD, sizeof f);
    return f;
}

class BridgeTest : public ExportScene {
protected:
    void TearDown() override
    {
        Free();
        EXPECT_EQ(LiveBridgeFrameStorages(), 0) << "a frame's storage was not freed";
        ExportScene::TearDown();
    }

    // Fetches a frame and keeps it until the test ends or Free is called.
    int32_t Fetch(int frameNumber)
    {
        Free();
        frame = Scribbled();
        return BWT_GetBridge()->GetTornadoFrame(node, Frame(frameNumber), &frame);
    }
    void Free()
    {
        BWT_GetBridge()->FreeTornadoFrame(frame.storage);
        frame.storage = nullptr;
    }

    BridgeFrame frame{};
};

TEST_F(BridgeTest, TheTableIsStaticAndVersionOne)
{
    const BridgeTable* t = BWT_GetBridge();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, BWT_GetBridge());
    EXPECT_EQ(t->version, 1u);
    EXPECT_EQ(t->IsTornadoNode, &IsTornadoNode);
    EXPECT_EQ(t->GetTornadoFrame, &GetTornadoFrame);
    EXPECT_EQ(t->FreeTornadoFrame, &FreeTornadoFrame);
    EXPECT_EQ(t->reserved, nullptr);
    t->FreeTornadoFrame(nullptr);  // does nothing
}

TEST_F(BridgeTest, TellsTornadoNodesFromOthers)
{
    Interface* ip = GetCOREInterface();
    INode* box = ip->CreateObjectNode(bwt::sdk::CreateBoxObject(10, 10, 10));
    TornadoObj* second = new TornadoObj();
    INode* wrapped = ip->CreateObjectNode(second);
    ASSERT_TRUE(bwt::sdk::AddIdentityModifier(wrapped));
    struct Case {
        const char* what;
        INode* node;
        int32_t want;
    };
    const Case cases[] = {
        {"no node", nullptr, 0},
        {"the root, without an object", ip->GetRootNode(), 0},
        {"a box", box, 0},
        {"a tornado", node, 1},
        {"a tornado under a modifier", wrapped, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(BWT_GetBridge()->IsTornadoNode(c.node), c.want) << c.what;
}

TEST_F(BridgeTest, ARefusedFrameIsAllZero)
{
    EXPECT_EQ(BWT_GetBridge()->GetTornadoFrame(node, 0, nullptr), 0);
    INode* box = GetCOREInterface()->CreateObjectNode(bwt::sdk::CreateBoxObject(10, 10, 10));
    pb->SetValue(pb_startFrame, 0, 5);
    struct Case {
        const char* what;
        INode* node;
        TimeValue t;
    };
    const Case cases[] = {
        {"no node", nullptr, 0},
        {"not a tornado", box, 0},
        {"before the start frame", node, Frame(2)},
    };
    for (const Case& c : cases) {
        BridgeFrame f = Scribbled();
        EXPECT_EQ(BWT_GetBridge()->GetTornadoFrame(c.node, c.t, &f), 0) << c.what;
        EXPECT_TRUE(AllZero(&f, sizeof f)) << c.what;
    }
}

TEST_F(BridgeTest, AFrameHoldsTheFunnelAndTheDustInMetres)
{
    struct Case {
        const char* what;
        int unitType;
        float unitScale;
        int metreMode;  // the "1 unit = 1 m" switch
        float metres;   // real metres per simulation metre
    };
    const Case cases[] = {
        {"metres", UNITS_METERS, 1.0f, 0, 1.0f},
        {"centimetres", UNITS_CENTIMETERS, 1.0f, 0, 1.0f},
        {"centimetres counted as metres", UNITS_CENTIMETERS, 1.0f, 1, 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSystemUnitInfo(c.unitType, c.unitScale);
        pb->SetValue(pb_units, 0, c.metreMode);
        ASSERT_EQ(Fetch(4), 1);
        ASSERT_EQ(frame.volumeCount, 2);
        EXPECT_EQ(obj->lastSimFrame, 4);
        const FrameRecords r = ReadFrameRecords(*obj, Frame(4), node);
        const FunnelBox box = ComputeFunnelBox(r.vp, r.sim);
        ASSERT_TRUE(box.ok);

        const BridgeVolume& funnel = frame.volumes[0];
        EXPECT_EQ(funnel.nx, box.nx);
        EXPECT_EQ(funnel.nz, box.nz);
        EXPECT_EQ(funnel.firstX, static_cast<int32_t>(std::lround(box.ox / box.cell)));
        EXPECT_FLOAT_EQ(funnel.voxelSize, box.cell * c.metres);
        EXPECT_FLOAT_EQ(funnel.density, 0.03f / c.metres);
        EXPECT_EQ(funnel.key, BridgeVolumeKey(4, obj, 0xF1E0));
        EXPECT_EQ(funnel.colour[0], 0.56f);
        EXPECT_EQ(funnel.shading[3], 0.35f);
        EXPECT_EQ(funnel.isStormCloud, 0);

        const BridgeVolume& dust = frame.volumes[1];
        EXPECT_EQ(dust.nx, 96) << "volumeRes 16 asks the dust for 96";
        EXPECT_EQ(dust.key, BridgeVolumeKey(4, obj, 0x7A11));
        EXPECT_FLOAT_EQ(dust.density, 0.012f / c.metres);
        EXPECT_EQ(dust.colour[0], 0.58f);
        EXPECT_TRUE(AllZero(&frame.volumes[2], 2 * sizeof(BridgeVolume)));

        // Densities are normalised: the funnel's 99.5th percentile is near 1, nothing above 4^1.6.
        float peak = 0.0f;
        const size_t cells = static_cast<size_t>(funnel.nx) * funnel.ny * funnel.nz;
        for (size_t q = 0; q < cells; ++q) peak = std::fmax(peak, funnel.data[q]);
        EXPECT_GT(peak, 0.5f);
        EXPECT_LE(peak, std::pow(4.0f, 1.6f));
        EXPECT_EQ(frame.bolts, nullptr);
        EXPECT_EQ(frame.boltCount, 0);
        EXPECT_EQ(frame.flashColour[1], 0.9f);
        EXPECT_NE(frame.storage, nullptr);
    }
}

// Where a volume puts a point (simulation metres): its cell coordinates (i, j, k) as floats, cell (i, j, k)
// being centred at (first + (i, j, k) + 0.5) * voxelSize real metres.
std::array<double, 3> CellCoordinates(const BridgeVolume& v, const export_test::Point& p, float metres)
{
    const int32_t first[3] = {v.firstX, v.firstY, v.firstZ};
    std::array<double, 3> q;
    for (int a = 0; a < 3; ++a) q[a] = static_cast<double>(metres) * p[a] / v.voxelSize - first[a] - 0.5;
    return q;
}

// True when the point lies inside the volume with at least `margin` cells to spare on every side.
bool WellInside(const BridgeVolume& v, const export_test::Point& p, float metres, double margin)
{
    const std::array<double, 3> q = CellCoordinates(v, p, metres);
    const int32_t n[3] = {v.nx, v.ny, v.nz};
    for (int a = 0; a < 3; ++a)
        if (q[a] < margin || q[a] > n[a] - 1 - margin) return false;
    return true;
}

// The cell holding the highest density within two cells of the one nearest to the point.
std::array<int32_t, 3> HighestCellNear(const BridgeVolume& v, const std::array<int32_t, 3>& nearest)
{
    std::array<int32_t, 3> best = nearest;
    float highest = -1.0f;
    for (int32_t i = nearest[0] - 2; i <= nearest[0] + 2; ++i)
        for (int32_t j = nearest[1] - 2; j <= nearest[1] + 2; ++j)
            for (int32_t k = nearest[2] - 2; k <= nearest[2] + 2; ++k) {
                const float d = v.data[k + static_cast<size_t>(v.nz) * (j + static_cast<size_t>(v.ny) * i)];
                if (d > highest) highest = d, best = {i, j, k};
            }
    return best;
}

TEST_F(BridgeTest, EveryVolumesCellsSitWhereTheirDensityWasGathered)
{
    struct Case {
        const char* what;
        int unitType;
        int metreMode;        // the "1 unit = 1 m" switch
        float unitsPerMetre;  // scene units per simulation metre
        float metres;         // real metres per simulation metre
    };
    const Case cases[] = {
        {"metres", UNITS_METERS, 0, 1.0f, 1.0f},
        {"centimetres", UNITS_CENTIMETERS, 0, 100.0f, 1.0f},
        {"centimetres counted as metres", UNITS_CENTIMETERS, 1, 1.0f, 0.01f},
    };
    LightStormCloud();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSystemUnitInfo(c.unitType, 1.0f);
        pb->SetValue(pb_units, 0, c.metreMode);
        // Moved so that the dust splat's own box starts half a cell off the lattice of whole cells.
        PlaceNode(0, Point3(0.0f, 0.0f, 0.0f), false);
        obj->resetRequested = true;
        ASSERT_EQ(Fetch(0), 1);
        DenseVolume splat;
        std::string err;
        ASSERT_TRUE(SplatDensity(obj->gpuSim, ReadFrameRecords(*obj, Frame(0), node).vp, BridgeDustResolution(16),
                                 nullptr, splat.nx, splat.ny, splat.nz, splat.ox, splat.oy, splat.oz, splat.cell, err));
        auto halfCellOff = [&splat](float corner) {
            const double q = corner / splat.cell;
            return static_cast<float>((10.5 - (q - std::floor(q))) * splat.cell);
        };
        PlaceNode(0, Point3(halfCellOff(splat.ox), halfCellOff(splat.oy), halfCellOff(splat.oz)) * c.unitsPerMetre,
                  false);
        obj->resetRequested = true;
        ASSERT_EQ(Fetch(0), 1);
        ASSERT_EQ(frame.volumeCount, 3);
        const FrameRecords r = ReadFrameRecords(*obj, Frame(0), node);
        auto around = [&r](const std::vector<export_test::Point>& offsets) {
            std::vector<export_test::Point> points;
            for (const export_test::Point& d : offsets)
                points.push_back({r.vp.baseX + d[0], r.vp.baseY + d[1], r.vp.baseZ + d[2]});
            return points;
        };
        // Inside the funnel's box, and in the dust's box away from the funnel's (whose cells the dust drops).
        const std::vector<export_test::Point> inFunnel =
            around({{0.31f, -0.42f, 8.23f}, {-1.13f, 1.71f, 19.62f}, {2.24f, 0.93f, 33.41f}, {-0.77f, -2.36f, 47.93f}});
        const std::vector<export_test::Point> inDust = around(
            {{-60.3f, 41.7f, 12.3f}, {55.2f, -47.9f, 30.6f}, {48.8f, 58.1f, 51.2f}, {-52.5f, -61.4f, 22.7f}});
        for (const auto& p : inFunnel) ASSERT_TRUE(WellInside(frame.volumes[0], p, c.metres, 3.0));
        for (const auto& p : inDust) {
            ASSERT_TRUE(WellInside(frame.volumes[1], p, c.metres, 3.0));
            ASSERT_FALSE(WellInside(frame.volumes[0], p, c.metres, -3.0)) << "in the funnel's box";
        }
        std::vector<export_test::Point> all = inFunnel;
        all.insert(all.end(), inDust.begin(), inDust.end());
        ASSERT_TRUE(export_test::PlaceDustParticles(obj->gpuSim, all, 400));
        ASSERT_EQ(Fetch(0), 1) << "the same frame again: the splats read the placed particles";

        // Each particle's density peaks in the cell whose centre, by the record's own fields, is nearest.
        for (int slot : {0, 1}) {
            const BridgeVolume& v = frame.volumes[slot];
            for (const export_test::Point& p : slot == 0 ? inFunnel : inDust) {
                const std::array<double, 3> q = CellCoordinates(v, p, c.metres);
                const std::array<int32_t, 3> nearest = {static_cast<int32_t>(std::lround(q[0])),
                                                        static_cast<int32_t>(std::lround(q[1])),
                                                        static_cast<int32_t>(std::lround(q[2]))};
                EXPECT_EQ(HighestCellNear(v, nearest), nearest) << "volume " << slot << " at " << q[0] << " "
                                                                << q[1] << " " << q[2];
            }
        }

        // The storm cloud: each cell holds the cloud's density at the centre its indices give.
        const BridgeVolume& cloud = frame.volumes[2];
        const float edge = cloud.voxelSize / c.metres;
        int64_t occupied = 0;
        for (int32_t i = 0; i < cloud.nx; i += 7)
            for (int32_t j = 0; j < cloud.ny; j += 5)
                for (int32_t k = 0; k < cloud.nz; k += 3) {
                    const float x = (cloud.firstX + i + 0.5f) * edge, y = (cloud.firstY + j + 0.5f) * edge,
                                z = (cloud.firstZ + k + 0.5f) * edge;
                    const float want = std::fmin(
                        export_test::CloudDensityAt(r.vp, r.storm, obj->stormCloudCache.baseShift, edge, x, y, z),
                        4.0f);
                    const float got = cloud.data[k + static_cast<size_t>(cloud.nz) * (j + static_cast<size_t>(cloud.ny) * i)];
                    EXPECT_NEAR(got, want, 1e-3f * want + 1e-5f) << i << " " << j << " " << k;
                    occupied += want > 0.0f;
                }
        EXPECT_GT(occupied, 50);
    }
}

TEST_F(BridgeTest, DustResolutionFollowsTheExportResolution)
{
    struct Case {
        int volumeRes, dust, cloud;
    };
    for (const Case& c : {Case{160, 320, 320}, Case{16, 96, 96}, Case{1024, 512, 384}, Case{250, 500, 384}}) {
        EXPECT_EQ(BridgeDustResolution(c.volumeRes), c.dust) << c.volumeRes;
        EXPECT_EQ(BridgeCloudResolution(BridgeDustResolution(c.volumeRes)), c.cloud) << c.volumeRes;
    }
    // Through a frame: the dust volume's cells across are the splat resolution asked for.
    for (const Case& c : {Case{16, 96, 96}, Case{40, 96, 96}, Case{64, 128, 128}}) {
        pb->SetValue(pb_volumeRes, 0, c.volumeRes);
        ASSERT_EQ(Fetch(1), 1);
        ASSERT_EQ(frame.volumeCount, 2);
        EXPECT_EQ(frame.volumes[1].nx, c.dust) << c.volumeRes;
    }
}

TEST_F(BridgeTest, TheStormCloudTakesTheLastSlotAndTheLightningIsInMetres)
{
    LightStormCloud();
    pb->SetValue(pb_lightning, 0, 1);
    pb->SetValue(pb_strikesPerMinute, 0, 600.0f);
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    pb->SetValue(pb_units, 0, 1);  // one centimetre unit counts as a metre: 0.01 real metres per metre
    ASSERT_EQ(Fetch(30), 1);
    ASSERT_EQ(frame.volumeCount, 3);
    const BridgeVolume& cloud = frame.volumes[2];
    EXPECT_EQ(cloud.isStormCloud, 1);
    EXPECT_EQ(cloud.nx, 96);
    EXPECT_EQ(cloud.key, BridgeVolumeKey(30, obj, 0xC10D) ^ obj->stormCloudCache.key);
    EXPECT_FLOAT_EQ(cloud.density, 0.05f / 0.01f);

    const FrameRecords r = ReadFrameRecords(*obj, Frame(30), node);
    std::vector<BoltSegment> segments;
    std::vector<FlashLight> lights;
    CollectLightning(r.vp, r.storm, r.vp.baseZ, segments, lights);
    std::vector<float> bolts, lightRecords;
    AppendLightning(segments, lights, 0.01f, bolts, lightRecords);
    ASSERT_GT(frame.boltCount, 0) << "ten strikes a second: one flashes at frame 30";
    ASSERT_EQ(frame.boltCount, static_cast<int32_t>(bolts.size() / 8));
    ASSERT_EQ(frame.lightCount, static_cast<int32_t>(lightRecords.size() / 4));
    EXPECT_EQ(std::memcmp(frame.bolts, bolts.data(), bolts.size() * 4), 0);
    if (frame.lightCount > 0) {
        EXPECT_EQ(std::memcmp(frame.lights, lightRecords.data(), lightRecords.size() * 4), 0);
    }
}

TEST_F(BridgeTest, KeysChangeWithTheFrameAndTheVolume)
{
    ASSERT_EQ(Fetch(10), 1);
    const uint64_t funnel10 = frame.volumes[0].key, dust10 = frame.volumes[1].key;
    ASSERT_EQ(Fetch(11), 1);
    EXPECT_NE(frame.volumes[0].key, funnel10);
    EXPECT_NE(funnel10, dust10);
    // The frame is shifted in 64 bits: frames 256 apart never share a key.
    for (int32_t f : {0, 1, 255, 1000, -3}) {
        EXPECT_NE(BridgeVolumeKey(f, obj, 0xF1E0), BridgeVolumeKey(f + 256, obj, 0xF1E0)) << f;
        EXPECT_EQ(BridgeVolumeKey(f, obj, 0xF1E0) ^ BridgeVolumeKey(f + 256, obj, 0xF1E0),
                  (static_cast<uint64_t>(static_cast<uint32_t>(f)) ^ static_cast<uint32_t>(f + 256)) << 24);
    }
}

TEST_F(BridgeTest, AVolumeTooLargeDropsOnlyThatVolume)
{
    // Dust cells of 16 mm over a 5 km high box: billions of cells. The funnel box keeps its budget.
    pb->SetValue(pb_coreRadius, 0, 1.0f);
    pb->SetValue(pb_pickupRadius, 0, 0.5f);
    pb->SetValue(pb_flare, 0, 0.0f);
    pb->SetValue(pb_cloudBase, 0, 5000.0f);
    pb->SetValue(pb_volumeRes, 0, 1024);
    ASSERT_EQ(Fetch(1), 1);
    ASSERT_EQ(frame.volumeCount, 1);
    EXPECT_EQ(frame.volumes[0].key, BridgeVolumeKey(1, obj, 0xF1E0));
    EXPECT_TRUE(AllZero(&frame.volumes[1], sizeof(BridgeVolume)));
}

TEST_F(BridgeTest, WithoutDeviceMemoryTheFrameIsEmptyButItsStorageIsHandedOut)
{
    ASSERT_TRUE(obj->Simulate(Frame(2), node, false));
    cpurt::SetAllocationLimit(cpurt::Live().deviceBytes + cpurt::Live().arrayBytes + 4096);
    EXPECT_EQ(Fetch(2), 0);
    EXPECT_EQ(frame.volumeCount, 0);
    EXPECT_NE(frame.storage, nullptr) << "the caller frees it";
    cpurt::SetAllocationLimit(0);
}

TEST_F(BridgeTest, AnAllocationFailingAnywhereReturnsWithoutAnException)
{
    if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation hook in this build";
    // A tiny funnel keeps the walk quick, and one worker everywhere keeps every allocation on this thread.
    SetFloat(pb_coreRadius, 2.0f);
    SetFloat(pb_cloudBase, 20.0f);
    SetStormWorkerCount(1);
    cpurt::SetWorkerCount(1);
    ASSERT_EQ(Fetch(2), 1);
    Free();
    // Walk every allocation of a frame fetch in turn (the simulation already stands at the frame).
    int failed = 0;
    for (long k = 1; k < 100000; ++k) {
        BridgeFrame f = Scribbled();
        FailNthLargeAllocation(k, 0);
        int32_t r = -1;
        EXPECT_NO_THROW(r = GetTornadoFrame(node, Frame(2), &f)) << "allocation " << k;
        const bool injected = LargeAllocationsSeen() >= k;
        FailNthLargeAllocation(0, 0);
        if (r == 0 && !f.storage) {
            EXPECT_TRUE(AllZero(&f, sizeof f)) << "allocation " << k;
        }
        EXPECT_EQ(r == 1, f.volumeCount > 0) << "allocation " << k;
        FreeTornadoFrame(f.storage);
        EXPECT_EQ(LiveBridgeFrameStorages(), 0) << "allocation " << k;
        EXPECT_FALSE(obj->framesBusy);
        if (!injected) break;  // the fetch made fewer than k allocations: every one has failed once
        failed += r == 0;
    }
    EXPECT_GT(failed, 0);
    SetStormWorkerCount(0);
    cpurt::SetWorkerCount(0);
    // Nothing is left broken: the next frame comes whole.
    ASSERT_EQ(Fetch(2), 1);
    EXPECT_EQ(frame.volumeCount, 2);
}

// Holds the object's operations on another thread, as a renderer thread fetching a frame would.
class ObjectHeldElsewhere {
public:
    explicit ObjectHeldElsewhere(TornadoObj& obj)
        : thread_([this, &obj] {
              std::unique_lock<std::recursive_mutex> held(obj.operationLock);
              std::unique_lock<std::mutex> lock(m_);
              holding_ = true;
              cv_.notify_all();
              cv_.wait(lock, [this] { return release_; });
          })
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return holding_; });
    }
    ~ObjectHeldElsewhere()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            release_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool holding_ = false, release_ = false;
    std::thread thread_;
};

TEST_F(BridgeTest, CallsThatFindTheObjectInUseAreRefused)
{
    ASSERT_TRUE(obj->Simulate(Frame(1), node, false));
    const std::string exported = dir.Path("t.vdb");
    auto expectRefused = [&](const char* when) {
        BridgeFrame f = Scribbled();
        EXPECT_EQ(BWT_GetBridge()->GetTornadoFrame(node, Frame(1), &f), 0) << when;
        EXPECT_TRUE(AllZero(&f, sizeof f)) << when;
        std::wstring message;
        EXPECT_FALSE(obj->ExportFrames(true, export_test::Wide(exported), message)) << when;
        EXPECT_EQ(message.rfind(L"Export refused: the tornado is in use", 0), 0u) << when;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>()) << when;
    };
    {
        // Another thread is inside an operation of the object: nothing waits, everything is refused.
        ObjectHeldElsewhere other(*obj);
        expectRefused("held by another thread");
        EXPECT_FALSE(obj->Simulate(Frame(2), node, false));
        EXPECT_EQ(obj->lastSimFrame, 1);
    }
    // A call nested in a running simulation or a running export on the same thread.
    obj->busy = true;
    expectRefused("inside a simulation");
    obj->busy = false;
    obj->framesBusy = true;
    expectRefused("inside an export");
    obj->framesBusy = false;
    // Free again: the frame comes.
    EXPECT_EQ(Fetch(1), 1);
    EXPECT_FALSE(obj->framesBusy);
}

TEST_F(BridgeTest, FramesLeaveNoAllocationBehind)
{
    LightStormCloud();
    for (int f : {1, 2, 2}) {
        ASSERT_EQ(Fetch(f), 1);
        EXPECT_EQ(LiveBridgeFrameStorages(), 1);
        Free();
        EXPECT_EQ(LiveBridgeFrameStorages(), 0);
    }
    // The object's own context is all the device memory there is; it goes with the object (TearDown).
    const cpurt::LiveAllocations live = cpurt::Live();
    bwt::sdk::ResetHostState();
    EXPECT_TRUE(cpurt::Live().empty()) << live.deviceBuffers << " buffers before the object went";
}

// ---- Grid operations and volume rules, without a scene ----------------------------------------------

std::vector<float> BlurReference(const std::vector<float>& a, int nx, int ny, int nz, int axis)
{
    const int dims[3] = {nx, ny, nz};
    const int strides[3] = {1, nx, nx * ny};
    const int d = dims[axis], s = strides[axis];
    std::vector<float> out(a.size());
    for (size_t q = 0; q < a.size(); ++q) {
        const int c = static_cast<int>(q / s) % d;
        const float prev = c > 0 ? a[q - s] : a[q];
        const float next = c < d - 1 ? a[q + s] : a[q];
        out[q] = 0.25f * next + (0.5f * a[q] + 0.25f * prev);
    }
    return out;
}

TEST(BridgeGrid, BlurAxisWorkedValues)
{
    struct Case {
        int nx, ny, nz, axis;
    };
    for (const Case& c : {Case{3, 1, 1, 0}, Case{1, 3, 1, 1}, Case{1, 1, 3, 2}}) {
        int32_t nx = c.nx, ny = c.ny, nz = c.nz;
        std::vector<float> v = {1.0f, 0.0f, 0.0f};
        BlurAxis(GridView{nx, ny, nz, v.data()}, c.axis);
        EXPECT_EQ(v, (std::vector<float>{0.75f, 0.25f, 0.0f})) << "axis " << c.axis;
    }
}

TEST(BridgeGrid, BlurAxisReadsOnlyOldValuesWhateverTheThreads)
{
    // Wide enough that the z blur is split into several chunks per plane.
    int32_t nx = 70, ny = 61, nz = 5;
    std::vector<float> src(static_cast<size_t>(nx) * ny * nz);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& x : src) x = u(rng);
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<float> want = BlurReference(src, nx, ny, nz, axis);
        for (int threads : {1, 3, 8}) {
            SetStormWorkerCount(threads);
            std::vector<float> v = src;
            BlurAxis(GridView{nx, ny, nz, v.data()}, axis);
            EXPECT_EQ(v, want) << "axis " << axis << ", " << threads << " threads";
        }
    }
    SetStormWorkerCount(0);
}

TEST(BridgeGrid, NormaliseGridWorkedValues)
{
    // One cell of 0.5: the percentile is 0.5, the cell becomes 1 and 1^1.6 = 1; the layout turns.
    std::vector<float> src(2 * 3 * 4, 0.0f);
    src[1 + 2 * (2 + 3 * 3)] = 0.5f;  // (i, j, k) = (1, 2, 3), x fastest
    CellBuffer dst;
    ASSERT_TRUE(NormaliseGrid(src.data(), 2, 3, 4, dst, true));
    ASSERT_EQ(dst.size(), src.size());
    for (size_t q = 0; q < dst.size(); ++q)
        EXPECT_EQ(dst[q], q == 3 + 4 * (2 + 3 * 1) ? 1.0f : 0.0f) << q;  // z fastest

    // Without normalising: scale 1, capped at 4, no power; every cell keeps its value where it moves.
    for (size_t q = 0; q < src.size(); ++q) src[q] = static_cast<float>(q) * 0.25f;
    ASSERT_TRUE(NormaliseGrid(src.data(), 2, 3, 4, dst, false));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(dst[k + 4 * (j + 3 * i)], std::fmin(src[i + 2 * (j + 3 * k)], 4.0f));

    // 1000 values 1..1000: rank trunc(995) counts from 0, so 996 maps to 1.
    std::vector<float> ramp(1000);
    for (int q = 0; q < 1000; ++q) ramp[q] = static_cast<float>(q + 1);
    ASSERT_TRUE(NormaliseGrid(ramp.data(), 10, 10, 10, dst, true));
    const float e = 1.0f / 996.0f;
    EXPECT_EQ(dst[0], std::pow(std::fmin(e * 1.0f, 4.0f), 1.6f));
    EXPECT_EQ(dst[(9 + 10 * (9 + 10 * 9))], std::pow(std::fmin(e * 1000.0f, 4.0f), 1.6f));
    EXPECT_FALSE(NormaliseGrid(ramp.data(), 0, 10, 10, dst, true));
    EXPECT_TRUE(dst.empty());
    // The zeroed allocation is whole zeros, on any number of workers.
    CellBuffer zeros;
    ASSERT_TRUE(AllocateZeroedCells(zeros, 300000));
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0.0f), 300000);
    EXPECT_FALSE(AllocateZeroedCells(zeros, kMaxVolumeCells + 1));
    EXPECT_TRUE(zeros.empty());
}

TEST(BridgeGrid, NormalisingSelectsThePercentileExactlyWhateverTheThreads)
{
    // Values over many orders of magnitude, a third of them empty or below 1e-5.
    const int32_t nx = 37, ny = 23, nz = 29;
    std::vector<float> src(static_cast<size_t>(nx) * ny * nz);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-8.0f, 2.0f);
    for (size_t q = 0; q < src.size(); ++q) src[q] = q % 3 == 0 ? (q % 2 ? 0.0f : 5e-6f) : std::pow(10.0f, u(rng));
    std::vector<float> occupied;
    for (float v : src)
        if (v > 1e-5f) occupied.push_back(v);
    std::sort(occupied.begin(), occupied.end());
    const size_t m = occupied.size();
    const float e = 1.0f / std::fmax(1e-6f, occupied[std::min(static_cast<size_t>(std::trunc(0.995 * m)), m - 1)]);
    for (int threads : {1, 3, 8}) {
        SetStormWorkerCount(threads);
        CellBuffer dst;
        ASSERT_TRUE(NormaliseGrid(src.data(), nx, ny, nz, dst, true));
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nz; ++k) {
                    const float v = std::fmin(e * src[i + nx * (j + ny * k)], 4.0f);
                    ASSERT_EQ(dst[k + nz * (j + ny * i)], v > 0.0f ? std::pow(v, 1.6f) : 0.0f) << threads;
                }
    }
    SetStormWorkerCount(0);
}

TEST(BridgeGrid, DustCellsOnTheFunnelBoxBoundsFollowTheHalfOpenRule)
{
    FunnelBox box;
    box.ok = true;
    box.ox = 10.0f;
    box.oy = 0.0f;
    box.oz = 0.0f;
    box.cell = 1.0f;
    box.nx = 4;  // x in [10, 14)
    box.ny = 100;
    box.nz = 100;
    DenseVolume dust;
    dust.nx = 3;
    dust.ny = dust.nz = 1;
    dust.cell = 2.0f;
    dust.ox = 9.0f;  // centres at 10 (the lower bound), 12 (inside), 14 (the upper bound)
    dust.oy = dust.oz = 0.0f;
    dust.cells = {1.0f, 1.0f, 1.0f};
    MaskFunnelBox(dust, box);
    EXPECT_EQ(dust.cells, (std::vector<float>{0.0f, 0.0f, 1.0f}));
    box.ok = false;  // no funnel volume: nothing is masked
    dust.cells = {1.0f, 1.0f, 1.0f};
    MaskFunnelBox(dust, box);
    EXPECT_EQ(dust.cells, (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

TEST(BridgeGrid, LightningKeepsBrightSegmentsAndDimsLights)
{
    std::vector<BoltSegment> segments = {
        {{1, 2, 3}, {4, 5, 6}, 0.5f, 0.0099f},
        {{1, 2, 3}, {4, 5, 6}, 0.5f, 0.01f},
        {{0, 0, 0}, {0, 0, 1}, 0.1f, NAN},
        {{-1, 0, 2}, {0, 0, 1}, 0.2f, 3.0f},
    };
    std::vector<FlashLight> lights = {{{10, 20, 30}, 2.0f}};
    std::vector<float> bolts, lightRecords;
    AppendLightning(segments, lights, 0.5f, bolts, lightRecords);
    EXPECT_EQ(bolts, (std::vector<float>{0.5f, 1.0f, 1.5f, 0.25f, 2.0f, 2.5f, 3.0f, 0.01f,  //
                                         -0.5f, 0.0f, 1.0f, 0.1f, 0.0f, 0.0f, 0.5f, 3.0f}));
    EXPECT_EQ(lightRecords, (std::vector<float>{5.0f, 10.0f, 15.0f, 0.7f}));
}

TEST(BridgeGrid, FunnelBoxStaysWithinItsBudget)
{
    gale::VortexParams vp = DefaultVortexParams();
    SimSettings sim = DefaultSimSettings();
    const FunnelBox box = ComputeFunnelBox(vp, sim);
    ASSERT_TRUE(box.ok);
    EXPECT_GE(box.cell, 0.5f);
    const double cells = static_cast<double>(box.nx) * box.ny * box.nz;
    EXPECT_LT(cells, 9.6e7);
    EXPECT_GT(cells, 8e7) << "the default funnel is large enough to use the whole budget";
    EXPECT_NEAR(box.ox / box.cell, std::round(box.ox / box.cell), 1e-3) << "the corner lies on the cell lattice";

    vp.coreRadius = 2.0f;
    vp.cloudBase = 20.0f;
    EXPECT_EQ(ComputeFunnelBox(vp, sim).cell, 0.5f) << "small funnels keep cells of half a metre";
    vp.cloudBase = NAN;
    EXPECT_FALSE(ComputeFunnelBox(vp, sim).ok);
}

}  // namespace
