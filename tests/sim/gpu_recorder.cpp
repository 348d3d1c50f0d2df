// Recording layer over the real GPU host functions for the driver's tests.
#include "gpu_recorder.h"

#include <cmath>
#include <new>

// The recorder that every hook writes to. The constructor sets it and the destructor clears it, so
// the hooks work only while a recorder is alive, and they use whichever recorder was constructed
// last.
GpuRecorder* GpuRecorder::active = nullptr;

struct GpuRecorderHooks {
    // Precondition: a recorder must be alive, because this dereferences active without checking
    // it.
    static GpuRecorder& R() { return *GpuRecorder::active; }

    static GpuSim* Create(const SimSettings& sim, const GridSettings& grid, std::string& err)
    {
        R().calls.push_back({GpuCall::Create, 0});
        return RealGpuSimCalls().createGpuSim(sim, grid, err);
    }
    static void Destroy(GpuSim* ctx)
    {
        R().calls.push_back({GpuCall::Destroy, 0});
        RealGpuSimCalls().destroyGpuSim(ctx);
    }
    static void Reset(GpuSim* ctx)
    {
        R().calls.push_back({GpuCall::Reset, 0});
        RealGpuSimCalls().resetGpuSim(ctx);
    }
    static bool Upload(GpuSim* ctx, const HeightFieldDesc& desc, std::string& err)
    {
        GpuRecorder& r = R();
        // Records the cell count, so a 64 by 32 height field gives 2048. The counter goes up
        // before the compare, so failUploadCall 1 fails the first upload and 0 never matches.
        r.calls.push_back({GpuCall::Upload, desc.width * desc.height});
        if (++r.uploadCalls_ == r.failUploadCall) {
            err = r.uploadError;
            return false;
        }
        return RealGpuSimCalls().uploadHeightField(ctx, desc, err);
    }
    static void Queue(GpuSim* ctx, const gale::Burst* bursts, int32_t n)
    {
        GpuRecorder& r = R();
        r.calls.push_back({GpuCall::Queue, static_cast<int>(bursts ? bursts->count : 0)});
        RealGpuSimCalls().queueBursts(ctx, bursts, n);
    }
    static bool Step(GpuSim* ctx, const gale::VortexParams& vp, const SimSettings& sim, const GridSettings& grid,
                     float dt, std::string& err)
    {
        GpuRecorder& r = R();
        // Turns the vortex time in seconds into a frame number: at fps 30, a time of 0.1 rounds to
        // frame 3. Fetch reuses this number, so each fetch is tagged with the frame of the step
        // before it.
        const int frame = static_cast<int>(std::lround(vp.time * r.fps));
        r.lastStepFrame_ = frame;
        r.calls.push_back({GpuCall::Step, frame});
        ++r.stepCalls_;
        // The throw is checked before the injected failure. When either one fires, the step has
        // already been recorded and counted.
        if (r.stepCalls_ == r.throwStepCall) throw std::bad_alloc();
        if (r.stepCalls_ == r.failStepCall) {
            err = r.stepError;
            return false;
        }
        return RealGpuSimCalls().stepGpuSim(ctx, vp, sim, grid, dt, err);
    }
    static bool Fetch(GpuSim* ctx, const ViewSettings& view, float* xyz, uint32_t* colours, int32_t& count,
                      std::string& err)
    {
        GpuRecorder& r = R();
        const int frame = r.lastStepFrame_;
        r.calls.push_back({GpuCall::Fetch, frame});
        if (++r.fetchCalls_ == r.failFetchCall) {
            // An injected failure reports zero points and skips afterFetch, which runs only after
            // a real fetch succeeds.
            count = 0;
            err = r.fetchError;
            return false;
        }
        const bool ok = RealGpuSimCalls().fetchView(ctx, view, xyz, colours, count, err);
        if (ok && r.afterFetch) r.afterFetch(frame);
        return ok;
    }
    static GpuSimStats Stats(const GpuSim* ctx)
    {
        R().calls.push_back({GpuCall::Stats, 0});
        return RealGpuSimCalls().getGpuSimStats(ctx);
    }
};

namespace {
const GpuSimCalls kRecordingCalls = {
    GpuRecorderHooks::Create, GpuRecorderHooks::Destroy, GpuRecorderHooks::Reset, GpuRecorderHooks::Upload,
    GpuRecorderHooks::Queue,  GpuRecorderHooks::Step,    GpuRecorderHooks::Fetch, GpuRecorderHooks::Stats,
};
} // namespace

GpuRecorder::GpuRecorder()
{
    // active is set before the table is installed, and the destructor removes the table before
    // clearing active, so no hook ever runs without a recorder.
    active = this;
    SetGpuSimCalls(&kRecordingCalls);
}

GpuRecorder::~GpuRecorder()
{
    SetGpuSimCalls(nullptr);
    active = nullptr;
}

int GpuRecorder::Count(GpuCall::Kind kind) const
{
    int n = 0;
    // The comparison gives a bool, which adds 0 or 1.
    for (const GpuCall& c : calls) n += c.kind == kind;
    return n;
}

std::vector<int> GpuRecorder::Frames(GpuCall::Kind kind) const
{
    std::vector<int> frames;
    for (const GpuCall& c : calls)
        if (c.kind == kind) frames.push_back(c.arg);
    return frames;
}
