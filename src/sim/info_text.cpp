// TornadoObj::GetInfoText: the machine-readable one-line report of the last simulated frame.
#include "shell/tornado_obj.h"

#include "gpu/gpu_sim.h"
#include "shell/tornado_dlgproc.h"
#include "shell/wide_format.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace {

// Clamps a container size to INT_MAX so it fits a %d field; a size of 3,000,000,000 would print as
// 2147483647.
int CountAsInt(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

}  // namespace

std::wstring TornadoObj::GetInfoText() {
    const GpuSimStats stats = GetGpuSimStats(gpuSim);
    char device[128] = "none";
    QueryGpuDevice(device, sizeof device, nullptr);  // leaves "none" without a device
    wchar_t text[1024];
    // %S takes the narrow version and device strings. GPU memory is shown in decimal gigabytes
    // (bytes / 1e9) but the cache in binary megabytes (bytes / 1048576), so 2,097,152 cache bytes
    // print as cacheMB=2.
    FormatWide(text, 1024,
               L"version=%S frame=%d dust=%d debris=%d cloud=%d capacity=%d stepMs=%.2f viewMs=%.2f maxWind=%.1f "
               L"gpuGB=%.2f gridCells=%d cacheFrames=%d cacheMB=%.0f collider=%dx%d bursts=%d gpu=%S",
               kTornadoVersion, lastSimFrame, stats.liveDust, stats.liveDebris, stats.liveCondensation,
               stats.capacity, stats.stepMs, stats.viewMs, static_cast<double>(stats.maxWind),
               static_cast<double>(stats.deviceBytes) / 1e9, stats.gridCells, CountAsInt(frameCache.size()),
               static_cast<double>(cacheBytes) / 1048576.0, colliderNx, colliderNy,
               CountAsInt(burstSchedule.size()), device);
    return text;
}
