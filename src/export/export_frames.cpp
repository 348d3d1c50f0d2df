// TornadoObj::ExportFrames: the animation range written frame by frame as PRT particle files or OpenVDB
// density files, with progress on the prompt line, Escape to stop and a one-line summary.
#include "shell/tornado_obj.h"

#include "export/frame_export.h"
#include "export/frame_file_name.h"
#include "export/frame_state.h"
#include "shell/wide_format.h"
#include "sim/busy_flag.h"
#include "sim/param_translation.h"
#include "sim/prompt_line.h"

#include <maxapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <string>

namespace {

const wchar_t kNoPath[] = L"Export needs a file name: nothing was written.";
const wchar_t kInUse[] =
    L"Export refused: the tornado is in use (a simulation, an export or a renderer is reading it).";

struct FrameRange {
    int32_t first = 0;
    int32_t last = -1;
};

// The animation range in frames, starting no earlier than the start frame.
FrameRange ExportRange(TornadoObj& obj)
{
    Interface* ip = GetCOREInterface();
    if (!ip) return FrameRange();
    const Interval range = ip->GetAnimRange();
    const int tpf = std::max(1, GetTicksPerFrame());
    const int32_t startFrame = ParamAt(obj.pblock2, pb_startFrame, range.Start(), 0);
    FrameRange r;
    r.first = std::max<int32_t>(range.Start() / tpf, startFrame);
    r.last = range.End() / tpf;
    return r;
}

struct ExportRun {
    int32_t framesDone = 0;
    uint64_t total = 0;
    bool failed = false;
};

// Brings the simulation to frame i and writes its files; false with the failure text in `failure`.
bool ExportOneFrame(TornadoObj& obj, INode* node, bool vdb, const std::wstring& path, int32_t i, ExportRun& run,
                    std::wstring& failure)
{
    const TimeValue t = static_cast<TimeValue>(static_cast<int64_t>(i) * GetTicksPerFrame());
    if (!SimulateExactFrame(obj, t, node)) {
        failure = L"Simulation failed at frame " + std::to_wstring(i);
        return false;
    }
    const float S = obj.GetUnitsPerMetre(t);
    const std::wstring framePath = MakeFrameFileName(path, i);
    FrameOutcome outcome;
    try {
        outcome = vdb ? ExportVdbFrame(obj, t, node, S, framePath, MakeCloudFrameFileName(path, i))
                      : ExportPrtFrame(obj, t, node, S, framePath);
    } catch (const std::bad_alloc&) {
        outcome.failure = L"Export stopped at frame " + std::to_wstring(i) + L": out of memory";
    }
    if (!outcome.ok) {
        failure = outcome.failure;
        return false;
    }
    run.total += outcome.written;
    return true;
}

std::wstring Summary(bool vdb, const ExportRun& run, const std::wstring& path, int32_t first)
{
    wchar_t line[128];
    FormatWide(line, 128, vdb ? L"%d .vdb files, %.1f M voxels\n" : L"%d .prt files, %.1f M particles\n",
               run.framesDone, static_cast<double>(run.total) / 1000000.0);
    // The path is appended whole, however long a script made it.
    return line + MakeFrameFileName(path, first);
}

void RunExport(TornadoObj& obj, bool vdb, const std::wstring& path, std::wstring& message, ExportRun& run)
{
    INode* node = FindNodeForObject(&obj);
    const FrameRange range = ExportRange(obj);
    PromptLine prompt;
    prompt.Push(L"BrimwellTornado: exporting... (Esc stops)");
    ForEachFrame(range.first, range.last, [&](int32_t i) {
        if (!ExportOneFrame(obj, node, vdb, path, i, run, message)) {
            run.failed = true;
            return false;
        }
        ++run.framesDone;
        wchar_t text[128];
        FormatWide(text, 128, L"BrimwellTornado: exported frame %d / %d", i, range.last);
        prompt.Replace(text);
        return GetAsyncKeyState(VK_ESCAPE) >= 0;  // Escape held: stop after this frame
    });
    prompt.Pop();
    if (run.framesDone > 0 && !run.failed) message = Summary(vdb, run, path, range.first);
}

}  // namespace

void ForEachFrame(int32_t first, int32_t last, const std::function<bool(int32_t)>& frame)
{
    if (first > last) return;
    for (int32_t i = first;; ++i) {
        if (!frame(i) || i == last) return;  // never steps past the last frame, the largest one included
    }
}

bool TornadoObj::ExportFrames(bool vdb, const std::wstring& path, std::wstring& message)
{
    // Nothing may escape into the host or a script: the frames written so far stay, and the text says why.
    ExportRun run;
    try {
        if (path.empty()) {
            message = kNoPath;
            return false;
        }
        std::unique_lock<std::recursive_mutex> inUse(operationLock, std::try_to_lock);
        if (!inUse.owns_lock() || busy || framesBusy) {
            message = kInUse;
            return false;
        }
        BusyFlag running(framesBusy);
        RunExport(*this, vdb, path, message, run);
    } catch (...) {
        message = L"Export stopped: out of memory.";
    }
    return run.framesDone > 0;
}
