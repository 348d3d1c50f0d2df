// The driver's table of GPU host functions and its replacement for tests.
#include "sim/gpu_calls.h"

namespace {

const GpuSimCalls kRealCalls = {
    CreateGpuSim, DestroyGpuSim, ResetGpuSim, UploadHeightField,
    QueueBursts,  StepGpuSim,    FetchView,   GetGpuSimStats,
};

const GpuSimCalls* gActive = &kRealCalls;

} // namespace

const GpuSimCalls& RealGpuSimCalls() { return kRealCalls; }

const GpuSimCalls& ActiveGpuSimCalls() { return *gActive; }

void SetGpuSimCalls(const GpuSimCalls* calls) { gActive = calls ? calls : &kRealCalls; }
