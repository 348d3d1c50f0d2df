// The simulation driver: cache hits, restarts, stepping with bursts, the prompt line, status texts and
// every failure path, over the real GPU layer on the CPU runtime with a recording layer in between.
#include "sim_scene.h"

#include "gpu_recorder.h"
#include "prompt_log.h"

#include <windows.h>
#include <bwt/win32_host.h>

#include <string>
#include <vector>

namespace {

using K = GpuCall::Kind;

// Both ends are included, so Range(0, 10) gives the 11 frames 0 to 10, the frames a request for
// frame 10 steps from nothing. When a > b the result is empty.
std::vector<int> Range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

// Returns the cache keys in iteration order. Comparing the result with Range therefore relies on
// the keys coming out ascending.
std::vector<int> CachedFrames(const TornadoObj& obj)
{
    std::vector<int> v;
    for (const auto& e : obj.frameCache) v.push_back(e.first);
    return v;
}

// Counts newlines plus one, so "a\nb" is 2 and an empty string is 1. Status texts are told apart
// this way: 4 lines without a timing line, 5 with one.
int Lines(const std::wstring& s)
{
    int n = 1;
    for (wchar_t c : s) n += c == L'\n';
    return n;
}

class SimulateTest : public SimScene {
protected:
    // The base prompt is pushed after the scene exists, so Balanced can later check that each
    // test's pushes and pops cancel out.
    void SetUp() override
    {
        SimScene::SetUp();
        prompts.Start();
    }
    void TearDown() override
    {
        // Escape is released first because some tests hold it down, and a held key would stop a
        // later interactive run. The prompt stack is then emptied before the host is reset.
        bwt::win32::SetKeyDown(VK_ESCAPE, false);
        prompts.Stop();
        SimScene::TearDown();
    }
    // Each test reads the GPU layer's calls from here: Count by kind, Frames as the recorded
    // arguments, and Clear to start a fresh window of calls.
    GpuRecorder gpu;
    PromptLog prompts;
};

// An interactive request for a single frame steps once and pushes no prompt text. The progress
// prompt only appears once there is more than one frame to run.
TEST_F(SimulateTest, NewObjectAtFrameZeroStepsOneFrameWithoutPrompt)
{
    EXPECT_TRUE(obj->Simulate(Frame(0), node, true));
    EXPECT_EQ(gpu.Count(K::Create), 1);
    EXPECT_EQ(gpu.Count(K::Upload), 1);
    EXPECT_EQ(gpu.Count(K::Reset), 1);
    EXPECT_EQ(gpu.Frames(K::Step), std::vector<int>{0});
    EXPECT_EQ(obj->lastSimFrame, 0);
    EXPECT_EQ(CachedFrames(*obj), std::vector<int>{0});
    EXPECT_TRUE(prompts.Texts().empty());
    EXPECT_EQ(obj->simStatus.rfind(L"Frame 0\nDust ", 0), 0u) << obj->simStatus;
    EXPECT_EQ(Lines(obj->simStatus), 4) << "one frame: no timing line";
    EXPECT_NE(obj->simStatus.find(L"Cache 0 MB, 1 frames"), std::wstring::npos) << obj->simStatus;
    EXPECT_FALSE(obj->busy);
    EXPECT_FALSE(obj->colliderStatus.empty()) << "the first request builds the (empty) collider";
}

// From an empty cache, frame 10 needs steps 0 to 10. The prompt shows one opening text, then one
// text per frame from 0 / 10 to 10 / 10: 12 texts in total.
TEST_F(SimulateTest, TenFramesFromNothingShowProgressAndTiming)
{
    EXPECT_TRUE(obj->Simulate(Frame(10), node, true));
    EXPECT_EQ(gpu.Frames(K::Step), Range(0, 10));
    EXPECT_EQ(gpu.Frames(K::Fetch), Range(0, 10));
    EXPECT_EQ(CachedFrames(*obj), Range(0, 10));

    std::vector<std::wstring> want = {L"BrimwellTornado: simulating on the GPU... (Esc stops)"};
    for (int i = 0; i <= 10; ++i)
        want.push_back(L"BrimwellTornado: frame " + std::to_wstring(i) + L" / 10  (Esc stops)");
    EXPECT_EQ(prompts.Texts(), want);
    EXPECT_TRUE(prompts.Balanced()) << "pushed once, popped once";

    const std::wstring& s = obj->simStatus;
    EXPECT_EQ(s.rfind(L"Frame 10\nDust ", 0), 0u) << s;
    EXPECT_EQ(Lines(s), 5);
    const size_t last = s.rfind(L'\n');
    const std::wstring timing = s.substr(last + 1);
    EXPECT_EQ(timing.rfind(L"11 frames in ", 0), 0u) << timing;
    // A fixed length means two decimals and a single digit before the point. A run timed at 0.00
    // to 9.99 s passes, while 12.34 s would fail.
    EXPECT_EQ(timing.size(), std::wstring(L"11 frames in 0.00 s").size()) << timing;
    EXPECT_EQ(timing.substr(timing.size() - 2), L" s");
}

// With interactive false, six frames are stepped but no prompt is pushed at all.
TEST_F(SimulateTest, NonInteractiveRequestsShowNoPrompt)
{
    EXPECT_TRUE(obj->Simulate(Frame(5), node, false));
    EXPECT_TRUE(prompts.Texts().empty());
    EXPECT_EQ(gpu.Frames(K::Step), Range(0, 5));
}

TEST_F(SimulateTest, CachedFrameTouchesNothing)
{
    ASSERT_TRUE(obj->Simulate(Frame(3), node, true));
    const std::wstring status = obj->simStatus;
    gpu.Clear();
    // Resetting the runtime zeroes its call count, so the zero below proves that frames 3 and 1
    // came from the cache without a single runtime call.
    cpurt::Reset();
    EXPECT_TRUE(obj->Simulate(Frame(3), node, true));
    EXPECT_TRUE(obj->Simulate(Frame(1), node, true));
    EXPECT_TRUE(gpu.calls.empty());
    EXPECT_EQ(cpurt::CallCount(cpurt::Op::Any), 0u) << "no runtime call at all";
    EXPECT_EQ(obj->simStatus, status);
    EXPECT_EQ(obj->lastSimFrame, 3) << "a hit does not move the GPU state";
}

TEST_F(SimulateTest, NodeMovedUnderOrOverAMillimetre)
{
    struct Case {
        float move;
        bool restarts;
    };
    // Moves of 0.0009 and 0.0011 sit on either side of the restart threshold. Only the larger one
    // resets and steps frames 0 to 4 again, and it reuses the existing context.
    const Case cases[] = {{0.0009f, false}, {0.0011f, true}};
    for (const Case& c : cases) {
        PlaceNode(0, Point3(0.0f, 0.0f, 0.0f), false);
        // Forcing a restart at the origin makes each case start from the same cached run,
        // independent of the case before it.
        obj->resetRequested = true;
        ASSERT_TRUE(obj->Simulate(Frame(4), node, false));
        gpu.Clear();
        PlaceNode(0, Point3(c.move, 0.0f, 0.0f), false);
        EXPECT_TRUE(obj->Simulate(Frame(4), node, false));
        if (c.restarts) {
            EXPECT_EQ(gpu.Count(K::Reset), 1) << c.move;
            EXPECT_EQ(gpu.Frames(K::Step), Range(0, 4)) << c.move;
            EXPECT_EQ(gpu.Count(K::Create), 0) << "the context stays";
        } else {
            EXPECT_TRUE(gpu.calls.empty()) << c.move;
        }
    }
}

TEST_F(SimulateTest, EarlierUncachedFrameRestartsAndKeepsLaterFrames)
{
    // A budget of 100 MB keeps all 51 frames, 0 to 50, so that only the hand-made gap at frame 20
    // is missing.
    SetInt(pb_cacheMB, 100);
    ASSERT_TRUE(obj->Simulate(Frame(50), node, false));
    // Make frame 20 uncached without clearing the rest.
    obj->cacheBytes -= CachedFrameCost(obj->frameCache.at(20));
    obj->frameCache.erase(20);
    for (auto it = obj->cacheOrder.begin(); it != obj->cacheOrder.end(); ++it)
        if (*it == 20) {
            obj->cacheOrder.erase(it);
            break;
        }
    gpu.Clear();
    // Frame 20 lies before lastSimFrame 50 and is uncached, so the request resets and steps 0 to
    // 20. Frames 21 to 50 stay cached, and a later request for 35 touches nothing.
    EXPECT_TRUE(obj->Simulate(Frame(20), node, false));
    EXPECT_EQ(gpu.Count(K::Reset), 1);
    EXPECT_EQ(gpu.Frames(K::Step), Range(0, 20));
    EXPECT_EQ(obj->lastSimFrame, 20);
    EXPECT_EQ(CachedFrames(*obj), Range(0, 50)) << "frames 21 to 50 stay cached";
    gpu.Clear();
    EXPECT_TRUE(obj->Simulate(Frame(35), node, false));
    EXPECT_TRUE(gpu.calls.empty());
}

TEST_F(SimulateTest, TimeBeforeTheStartFrameIsRefusedQuietly)
{
    // With the start frame at 5, a request for frame 3 returns false without any GPU call, yet it
    // still consumes presetPending. Frame 6 afterwards steps only frames 5 and 6.
    SetInt(pb_startFrame, 5);
    obj->presetPending = true;
    EXPECT_FALSE(obj->Simulate(Frame(3), node, true));
    EXPECT_TRUE(gpu.calls.empty());
    EXPECT_EQ(obj->simStatus, L"Ready.");
    EXPECT_FALSE(obj->presetPending) << "the preset is applied even for a refused time";
    EXPECT_TRUE(obj->Simulate(Frame(6), node, false));
    EXPECT_EQ(gpu.Frames(K::Step).size(), 2u) << "frames 5 and 6";
}

TEST_F(SimulateTest, ParticleCountChangeRecreatesTheContextAndReuploads)
{
    ASSERT_TRUE(obj->Simulate(Frame(5), node, false));
    GpuSim* first = obj->gpuSim;
    gpu.Clear();
    // Setting 0.005 sets resetRequested, and the context is rebuilt for 5,000 particles. The old
    // context is destroyed before the new one is created, uploaded and reset.
    SetFloat(pb_particlesM, 0.005f);
    EXPECT_TRUE(obj->resetRequested);
    EXPECT_TRUE(obj->Simulate(Frame(5), node, false));
    ASSERT_GE(gpu.calls.size(), 4u);
    EXPECT_EQ(gpu.calls[0].kind, K::Destroy);
    EXPECT_EQ(gpu.calls[1].kind, K::Create);
    EXPECT_EQ(gpu.calls[2].kind, K::Upload);
    EXPECT_EQ(gpu.calls[3].kind, K::Reset);
    EXPECT_EQ(gpu.Frames(K::Step), Range(0, 5));
    EXPECT_EQ(obj->gpuSimParticleCount, 5000);
    EXPECT_NE(obj->gpuSim, nullptr);
    (void)first;
}

TEST_F(SimulateTest, BurstIsQueuedRightBeforeItsFrameOncePerRun)
{
    // A burst of count 300 at frame 12. It must be queued exactly once, as the call immediately
    // before the step of frame 12.
    BurstEntry e{};
    e.frame = 12;
    e.burst.count = 300.0f;
    e.burst.halfExtent[0] = e.burst.halfExtent[1] = e.burst.halfExtent[2] = 2.0f;
    e.burst.centre[2] = 5.0f;
    e.burst.colour = 0xFF7A8590u;
    obj->burstSchedule.push_back(e);

    ASSERT_TRUE(obj->Simulate(Frame(15), node, false));
    ASSERT_EQ(gpu.Count(K::Queue), 1);
    for (size_t i = 0; i < gpu.calls.size(); ++i)
        if (gpu.calls[i].kind == K::Queue) {
            ASSERT_LT(i + 1, gpu.calls.size());
            EXPECT_EQ(gpu.calls[i + 1].kind, K::Step);
            EXPECT_EQ(gpu.calls[i + 1].arg, 12);
            EXPECT_EQ(gpu.calls[i].arg, 300);
        }
    gpu.Clear();
    ASSERT_TRUE(obj->Simulate(Frame(20), node, false));
    // Frames 16 to 20 lie past the burst, so they queue nothing. A forced restart back to frame 12
    // replays it.
    EXPECT_EQ(gpu.Count(K::Queue), 0) << "stepping on past frame 12 queues nothing";
    gpu.Clear();
    obj->resetRequested = true;
    ASSERT_TRUE(obj->Simulate(Frame(12), node, false));
    EXPECT_EQ(gpu.Count(K::Queue), 1) << "a restart queues it again";
}

TEST_F(SimulateTest, TimeBetweenTwoFramesHitsTheCacheOfItsFrame)
{
    // An animated node: the position at a time between frames differs from the frame's own.
    PlaceNode(Frame(0), Point3(0.0f, 0.0f, 0.0f));
    PlaceNode(Frame(30), Point3(300.0f, 0.0f, 0.0f));
    // Times are mapped to their frame, so frame 10 plus 80 or plus 159 ticks shares frame 10's
    // cache entry. This relies on a frame lasting more than 159 ticks. The node moves along its
    // keys, yet no restart follows.
    const TimeValue between = Frame(10) + 80;
    ASSERT_TRUE(obj->Simulate(between, node, false));
    EXPECT_EQ(obj->lastSimFrame, 10);
    gpu.Clear();
    EXPECT_TRUE(obj->Simulate(between, node, false));
    EXPECT_TRUE(obj->Simulate(Frame(10), node, false));
    EXPECT_TRUE(obj->Simulate(Frame(10) + 159, node, false));
    EXPECT_TRUE(gpu.calls.empty()) << "no restart for a time inside a cached frame";
}

TEST_F(SimulateTest, ColliderIsBuiltOnceAndRebuiltWhenTargetsChange)
{
    ASSERT_TRUE(obj->Simulate(Frame(1), node, false));
    ASSERT_TRUE(obj->Simulate(Frame(2), node, false));
    // With no targets the collider is uploaded once, empty (argument 0), and is not rebuilt on the
    // second request.
    EXPECT_EQ(gpu.Frames(K::Upload), std::vector<int>{0}) << "one empty upload: no terrain";
    EXPECT_EQ(obj->colliderStatus, L"No targets and no BrimwellCity in the scene: nothing collides but the ground.");

    // A target node: the list edit marks the collider stale and requests a restart.
    INode* ground = GetCOREInterface()->CreateObjectNode(bwt::sdk::CreateBoxObject(100.0f, 100.0f, 2.0f));
    // Appending a target clears colliderBuilt. The next request uploads a non-empty grid and
    // restarts from frame 0.
    pb->Append(pb_targets, 1, &ground);
    EXPECT_FALSE(obj->colliderBuilt);
    gpu.Clear();
    ASSERT_TRUE(obj->Simulate(Frame(2), node, false));
    ASSERT_EQ(gpu.Count(K::Upload), 1);
    EXPECT_GT(gpu.Frames(K::Upload)[0], 0) << "the grid reaches the context";
    EXPECT_EQ(obj->colliderStatus.rfind(L"Collider: ", 0), 0u) << std::string(obj->colliderStatus.begin(), obj->colliderStatus.end());
    EXPECT_EQ(gpu.Frames(K::Step), Range(0, 2)) << "and the simulation restarts over it";
}

// ---- Failures -------------------------------------------------------------------------------------------

TEST_F(SimulateTest, ContextCreationFailureIsReportedAndRetried)
{
    // Failing the first device allocation makes context creation fail. No prompt is shown, nothing
    // stays allocated, and the next request creates again, giving two Create calls in all.
    cpurt::FailNthCall(cpurt::Op::Malloc, 1, cudaErrorMemoryAllocation);
    EXPECT_FALSE(obj->Simulate(Frame(2), node, true));
    EXPECT_EQ(obj->gpuSim, nullptr);
    EXPECT_FALSE(obj->busy);
    const std::wstring want = L"GPU: particles: " + std::wstring(L"out of memory");
    EXPECT_EQ(obj->simStatus.rfind(L"GPU: particles: ", 0), 0u) << obj->simStatus;
    EXPECT_TRUE(prompts.Texts().empty());
    EXPECT_TRUE(cpurt::Live().empty()) << "nothing of the failed creation survives";

    EXPECT_TRUE(obj->Simulate(Frame(2), node, true)) << "retried at the next request";
    EXPECT_NE(obj->gpuSim, nullptr);
    EXPECT_EQ(gpu.Count(K::Create), 2);
    EXPECT_EQ(obj->simStatus.rfind(L"Frame 2\n", 0), 0u);
}

TEST_F(SimulateTest, StepFailureKeepsTheFramesBefore)
{
    // Steps start at frame 0, so the fifth step call is frame 4. Frames 0 to 3 survive, and the
    // retry steps 4 to 10.
    gpu.failStepCall = 5;  // frame 4
    EXPECT_FALSE(obj->Simulate(Frame(10), node, true));
    EXPECT_EQ(obj->simStatus, L"GPU error: step: unspecified launch failure");
    EXPECT_EQ(obj->lastSimFrame, 3);
    EXPECT_EQ(CachedFrames(*obj), Range(0, 3));
    EXPECT_FALSE(obj->busy);
    EXPECT_TRUE(prompts.Balanced());
    // The next request carries on from frame 4.
    gpu.Clear();
    EXPECT_TRUE(obj->Simulate(Frame(10), node, true));
    EXPECT_EQ(gpu.Frames(K::Step), Range(4, 10));
}

TEST_F(SimulateTest, ReadBackFailureLeavesTheGpuAtThatFrame)
{
    // The fifth fetch is frame 4's, made after its step. So lastSimFrame is 4 while the cache ends
    // at 3.
    gpu.failFetchCall = 5;  // frame 4
    EXPECT_FALSE(obj->Simulate(Frame(4), node, true));
    EXPECT_EQ(obj->simStatus, L"GPU error: view count: unspecified launch failure");
    EXPECT_EQ(obj->lastSimFrame, 4);
    EXPECT_EQ(CachedFrames(*obj), Range(0, 3));
    EXPECT_TRUE(prompts.Balanced());

    // The GPU is at frame 4 but its sample is missing: nothing is stepped, the status is rewritten from
    // the statistics without a timing line, and the request still fails.
    gpu.Clear();
    EXPECT_FALSE(obj->Simulate(Frame(4), node, true));
    EXPECT_EQ(gpu.Count(K::Step), 0);
    EXPECT_EQ(obj->simStatus.rfind(L"Frame 4\n", 0), 0u) << obj->simStatus;
    EXPECT_EQ(Lines(obj->simStatus), 4);
}

TEST_F(SimulateTest, EscapeStopsAfterTheFrameItWasPressedIn)
{
    // Escape goes down after frame 3's fetch, so frame 3 is still cached and the run stops before
    // frame 4. The last prompt text is frame 3 / 100.
    gpu.afterFetch = [](int frame) {
        if (frame == 3) bwt::win32::SetKeyDown(VK_ESCAPE, true);
    };
    EXPECT_FALSE(obj->Simulate(Frame(100), node, true));
    EXPECT_EQ(obj->lastSimFrame, 3);
    EXPECT_EQ(CachedFrames(*obj), Range(0, 3));
    EXPECT_EQ(obj->simStatus.rfind(L"Frame 3 (stopped)\nDust ", 0), 0u) << obj->simStatus;
    EXPECT_TRUE(prompts.Balanced()) << "popped exactly once";
    EXPECT_EQ(prompts.Texts().back(), L"BrimwellTornado: frame 3 / 100  (Esc stops)");
    EXPECT_FALSE(obj->busy);

    // Escape reaching the wanted frame still succeeds; non-interactive requests ignore the key.
    EXPECT_TRUE(obj->Simulate(Frame(6), node, false));
    EXPECT_EQ(obj->lastSimFrame, 6);
}

TEST_F(SimulateTest, HeightFieldUploadFailureIsReportedAndRetriedKeepingTheColliderReport)
{
    // A box target gives a real grid; its report must survive failed uploads and come back alone after the
    // retry succeeds.
    INode* box = bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(40, 40, 10), L"Box001");
    pb->Append(pb_targets, 1, &box);
    const std::wstring failure =
        L"Collider not uploaded (retried at the next simulation): height field: out of memory";
    // The first upload fails, yet the request still succeeds on the floor. colliderStatus gets the
    // failure as a second line under the collider's own report.
    gpu.failUploadCall = 1;
    EXPECT_TRUE(obj->Simulate(Frame(1), node, false)) << "the simulation runs on the floor meanwhile";
    EXPECT_FALSE(obj->colliderUploaded);
    const size_t cut = obj->colliderStatus.find(L'\n');
    ASSERT_NE(cut, std::wstring::npos) << obj->colliderStatus;
    const std::wstring report = obj->colliderStatus.substr(0, cut);
    EXPECT_EQ(report.rfind(L"Collider: ", 0), 0u) << report;
    EXPECT_EQ(obj->colliderStatus, report + L"\n" + failure);

    // A second failure replaces the failure line instead of adding another.
    gpu.failUploadCall = 2;
    EXPECT_TRUE(obj->Simulate(Frame(2), node, false));
    EXPECT_EQ(obj->colliderStatus, report + L"\n" + failure);

    EXPECT_TRUE(obj->Simulate(Frame(3), node, false));
    EXPECT_EQ(gpu.Count(K::Upload), 3);
    EXPECT_TRUE(obj->colliderUploaded);
    EXPECT_EQ(obj->colliderStatus, report) << "the collider's own report is kept";
}

TEST_F(SimulateTest, UploadRetryWithoutTerrainKeepsTheNothingCollidesReport)
{
    // Without targets, the retried upload restores the plain no-collision text, with no failure
    // line left behind.
    gpu.failUploadCall = 1;
    EXPECT_TRUE(obj->Simulate(Frame(1), node, false));
    EXPECT_TRUE(obj->Simulate(Frame(2), node, false));
    EXPECT_TRUE(obj->colliderUploaded);
    EXPECT_EQ(obj->colliderStatus, L"No targets and no BrimwellCity in the scene: nothing collides but the ground.");
}

TEST_F(SimulateTest, AllocationFailureBecomesAStatusAndClearsBusy)
{
    // The third step, frame 2, throws. Frames 0 and 1 remain, busy is cleared, the prompt is
    // popped, and the next request carries on.
    gpu.throwStepCall = 3;
    EXPECT_FALSE(obj->Simulate(Frame(8), node, true));
    EXPECT_FALSE(obj->busy);
    EXPECT_EQ(obj->simStatus, L"Simulation stopped: out of memory.");
    EXPECT_TRUE(prompts.Balanced());
    EXPECT_EQ(obj->lastSimFrame, 1);
    EXPECT_TRUE(obj->Simulate(Frame(8), node, true)) << "the next request carries on";
}

TEST_F(SimulateTest, NestedRequestWhileBusyIsRefused)
{
    // A busy flag set by hand stands for a request already running. It is cleared again so the
    // object is left idle for TearDown.
    obj->busy = true;
    EXPECT_FALSE(obj->Simulate(Frame(1), node, true));
    EXPECT_TRUE(gpu.calls.empty());
    obj->busy = false;
}

TEST_F(SimulateTest, ZeroCacheBudgetKeepsTheRequestedFrame)
{
    // A zero budget still keeps the frame just requested, 6, and drops frames 0 to 5.
    SetInt(pb_cacheMB, 0);
    EXPECT_TRUE(obj->Simulate(Frame(6), node, false));
    EXPECT_EQ(CachedFrames(*obj), std::vector<int>{6});
}

} // namespace
