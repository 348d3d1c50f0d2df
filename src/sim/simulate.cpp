// TornadoObj::Simulate: brings the GPU simulation to the frame of a time and caches a viewport sample of
// every frame it steps, answering from the frame cache when it can.
#include "shell/tornado_obj.h"

#include "shell/wide_format.h"
#include "sim/busy_flag.h"
#include "sim/frame_cache.h"
#include "sim/gpu_calls.h"
#include "sim/param_translation.h"
#include "sim/prompt_line.h"

#include <maxapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

// Distance (metres) the node may have moved under a cached frame before the cache no longer matches it.
constexpr float kMovedTolerance = 0.001f;

// Start of the collider status text while the terrain could not be handed to the GPU.
const wchar_t kUploadFailedPrefix[] = L"Collider not uploaded (retried at the next simulation): ";

void SetDefaults(gale::VortexParams& vp, SimSettings& sim, GridSettings& grid, ViewSettings& view)
{
    SetDefaultRecords(&vp, &sim, &grid, &view, nullptr);
}

// "\n<N> frames in <seconds> s", the seconds being the elapsed time truncated to tenths, printed with
// six decimals and cut to four characters (1.234 -> "1.20", 12.34 -> "12.3", 123.4 -> "123.").
std::wstring TimingSuffix(int64_t frames, double seconds)
{
    if (frames < 2) return std::wstring();
    char text[64];
    std::snprintf(text, sizeof text, "%f", std::trunc(seconds * 10.0) / 10.0);
    std::string cut(text);
    cut.resize(std::min<size_t>(cut.size(), 4));
    return L"\n" + std::to_wstring(frames) + L" frames in " + WidenBytes(cut.c_str()) + L" s";
}

std::wstring FrameReport(const TornadoObj& obj, const GpuSimStats& stats, bool stopped, int64_t frames,
                         double seconds)
{
    wchar_t text[512];
    FormatWide(text, 512,
               L"Frame %d%s\nDust %.2fM  Debris %.2fM  Cloud %.2fM\nStep %.1f ms  Max wind %.0f m/s\n"
               L"GPU %.2f GB  Cache %.0f MB, %d frames%s",
               obj.lastSimFrame, stopped ? L" (stopped)" : L"", stats.liveDust / 1000000.0,
               stats.liveDebris / 1000000.0, stats.liveCondensation / 1000000.0, stats.stepMs,
               static_cast<double>(stats.maxWind), static_cast<double>(stats.deviceBytes) / 1e9,
               static_cast<double>(obj.cacheBytes) / 1048576.0, static_cast<int>(obj.frameCache.size()),
               TimingSuffix(frames, seconds).c_str());
    return text;
}

// The collider status without the line that reports a failed upload: the collider build's own report.
std::wstring ColliderReport(const std::wstring& status)
{
    size_t cut = status.find(kUploadFailedPrefix);
    if (cut == std::wstring::npos) return status;
    if (cut > 0 && status[cut - 1] == L'\n') --cut;
    return status.substr(0, cut);
}

// Hands the collider grid (or "no terrain") to the context. A failed upload is reported in a line after the
// collider's report and left pending, so the next request tries again instead of silently running without
// terrain; once an upload succeeds the report stands alone again.
void UploadCollider(TornadoObj& obj, const GpuSimCalls& gpu)
{
    HeightFieldDesc desc{0, 0, 0.0f, 0.0f, 1.0f, nullptr};
    if (obj.colliderBuilt && !obj.colliderHeights.empty()) {
        desc.width = obj.colliderNx;
        desc.height = obj.colliderNy;
        desc.originX = obj.colliderOriginX;
        desc.originY = obj.colliderOriginY;
        desc.cellSize = obj.colliderCellSize;
        desc.heights = obj.colliderHeights.data();
    }
    std::string uploadErr;
    const std::wstring report = ColliderReport(obj.colliderStatus);
    if (gpu.uploadHeightField(obj.gpuSim, desc, uploadErr)) {
        obj.colliderUploaded = true;
        const bool wasFailing = report.size() != obj.colliderStatus.size();
        if (wasFailing) obj.colliderStatus = report.empty() ? L"Collider uploaded." : report;
    } else {
        const std::wstring failure = kUploadFailedPrefix + WidenBytes(uploadErr.c_str());
        obj.colliderStatus = report.empty() ? failure : report + L"\n" + failure;
    }
}

// Steps 7 to 16 of a request that missed the cache; `busy` is already set.
bool RunSimulation(TornadoObj& obj, TimeValue t, INode* node, bool interactive, int wanted, int startFrame,
                   PromptLine& prompt)
{
    const GpuSimCalls& gpu = ActiveGpuSimCalls();
    std::string err;
    gale::VortexParams vp;
    SimSettings sim;
    GridSettings grid;
    ViewSettings view;
    SetDefaults(vp, sim, grid, view);
    obj.FillSimRecords(t, node, vp, sim, grid, view);

    // Context: re-created only when the particle count changed.
    if (obj.gpuSim && obj.gpuSimParticleCount != sim.maxParticles) {
        gpu.destroyGpuSim(obj.gpuSim);
        obj.gpuSim = nullptr;
    }
    if (!obj.gpuSim) {
        obj.gpuSim = gpu.createGpuSim(sim, grid, err);
        obj.gpuSimParticleCount = sim.maxParticles;
        obj.lastSimFrame = INT_MIN;
        obj.colliderUploaded = false;
        if (!obj.gpuSim) {
            obj.simStatus = L"GPU: " + WidenBytes(err.c_str());
            obj.UpdateStatusTexts();
            return false;
        }
    }

    if (!obj.colliderBuilt) {
        std::wstring message;
        obj.BuildCollider(t, message);
        obj.colliderStatus = message;
    }
    if (!obj.colliderUploaded) UploadCollider(obj, gpu);

    if (obj.lastSimFrame == INT_MIN || wanted < obj.lastSimFrame) {
        gpu.resetGpuSim(obj.gpuSim);
        obj.lastSimFrame = static_cast<int>(static_cast<int64_t>(startFrame) - 1);
    }

    const int tpf = GetTicksPerFrame();
    const float dt = 1.0f / static_cast<float>(GetFrameRate());
    // Frame counts in 64 bits: the span from a start frame far back to the wanted frame may not fit an int.
    const int64_t frames = static_cast<int64_t>(wanted) - obj.lastSimFrame;
    const bool showProgress = frames > 1 && interactive;

    // Receive buffers sized once for the request; a frame's own records never ask for more.
    const int32_t capacity = std::max<int32_t>(1, view.maxPoints);
    std::vector<float> xyz(static_cast<size_t>(capacity) * 3u, 0.0f);
    std::vector<uint32_t> colours(static_cast<size_t>(capacity), 0u);

    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    bool stopped = false;
    if (showProgress) prompt.Push(L"BrimwellTornado: simulating on the GPU... (Esc stops)");

    for (int64_t next = static_cast<int64_t>(obj.lastSimFrame) + 1; next <= wanted; ++next) {
        const int i = static_cast<int>(next);
        const TimeValue ti = static_cast<TimeValue>(i) * tpf;
        SetDefaults(vp, sim, grid, view);
        obj.FillSimRecords(ti, node, vp, sim, grid, view);

        // Bursts due now are queued before the step, so their debris is born within this frame.
        for (const BurstEntry& entry : obj.burstSchedule)
            if (entry.frame == i) gpu.queueBursts(obj.gpuSim, &entry.burst, 1);

        if (!gpu.stepGpuSim(obj.gpuSim, vp, sim, grid, dt, err)) {
            ok = false;
            break;
        }
        obj.lastSimFrame = i;

        view.maxPoints = std::min(view.maxPoints, capacity);
        int32_t count = 0;
        if (!gpu.fetchView(obj.gpuSim, view, xyz.data(), colours.data(), count, err)) {
            ok = false;
            break;
        }
        count = std::min(std::max<int32_t>(count, 0), capacity);

        CachedFrame frame;
        frame.positions.assign(xyz.begin(), xyz.begin() + static_cast<ptrdiff_t>(count) * 3);
        frame.colours.assign(colours.begin(), colours.begin() + count);
        frame.vortexBase = Point3(vp.baseX, vp.baseY, vp.baseZ);
        obj.CacheFrame(i, std::move(frame), i == wanted);

        if (showProgress) {
            wchar_t text[160];
            FormatWide(text, 160, L"BrimwellTornado: frame %d / %d  (Esc stops)", i, wanted);
            prompt.Replace(text);
            if (GetAsyncKeyState(VK_ESCAPE) < 0) {
                prompt.Pop();
                stopped = true;
                break;
            }
        }
    }
    prompt.Pop();

    const double seconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1e9;
    const GpuSimStats stats = gpu.getGpuSimStats(obj.gpuSim);
    if (ok) {
        obj.simStatus = FrameReport(obj, stats, stopped, frames, seconds);
    } else {
        wchar_t text[512];
        FormatWide(text, 512, L"GPU error: %S", err.c_str());
        obj.simStatus = text;
    }
    obj.UpdateStatusTexts();
    return ok && obj.frameCache.count(wanted) != 0;
}

} // namespace

bool TornadoObj::Simulate(TimeValue t, INode* node, bool interactive)
{
    // A request from another thread while this object is in use is refused, as a nested one is.
    std::unique_lock<std::recursive_mutex> inUse(operationLock, std::try_to_lock);
    if (!inUse.owns_lock() || busy || !pblock2) return false;
    // Nothing may escape into the host: a failed allocation ends the request with a status text.
    try {
        if (presetPending) {
            presetPending = false;
            ApplyPreset(t);
        }

        const int tpf = GetTicksPerFrame();
        const int wanted = FrameOfTime(t);
        const int startFrame = ParamAt(pblock2, pb_startFrame, t, 0);
        if (wanted < startFrame) return false;

        const float units = GetUnitsPerMetre(t);
        if (resetRequested) {
            ClearFrameCache(frameCache, cacheOrder, cacheBytes);
            lastSimFrame = INT_MIN;
            resetRequested = false;
        }

        auto cached = frameCache.find(wanted);
        if (cached != frameCache.end()) {
            // The cached sample was simulated with the node where it stood at the frame's own time, so
            // compare with that position: a time between two frames must hit the same entry.
            const TimeValue frameTime = static_cast<TimeValue>(wanted) * tpf;
            const Point3 pos = node ? node->GetNodeTM(frameTime).GetTrans() / units : Point3(0.0f, 0.0f, 0.0f);
            if (Length(pos - cached->second.vortexBase) < kMovedTolerance) return true;
            ClearFrameCache(frameCache, cacheOrder, cacheBytes);
            lastSimFrame = INT_MIN;
        }

        BusyFlag flag(busy);
        PromptLine prompt;
        try {
            return RunSimulation(*this, t, node, interactive, wanted, startFrame, prompt);
        } catch (const std::bad_alloc&) {
            simStatus = L"Simulation stopped: out of memory.";
        } catch (const std::exception& e) {
            simStatus = L"Simulation stopped: " + WidenBytes(e.what());
        }
        prompt.Pop();
        UpdateStatusTexts();
        return false;
    } catch (...) {
        return false;  // the busy flag, when set, was cleared on the way out
    }
}
