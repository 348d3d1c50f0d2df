// One exported PRT frame: every live particle read back from the GPU and the storm cloud's points of
// the frame, in scene units, written as one file.
#include "export/frame_export.h"

#include "export/frame_state.h"
#include "gpu/gpu_sim.h"
#include "shell/tornado_obj.h"
#include "storm/cloud_animation.h"
#include "storm/lightning.h"
#include "storm/storm_cloud.h"

#include <climits>
#include <new>
#include <string>
#include <vector>

namespace {

// Every live particle of the ring as FetchParticles gives them, in slot order.
struct ParticleReadBack {
    std::vector<float> positions, velocities, ages;
    std::vector<uint8_t> kinds;
    std::vector<int32_t> colours;
    int32_t count = 0;
};

// Sized for the ring's own slot count, which the read-back fills in the worst case.
bool ReadParticles(GpuSim* gpu, ParticleReadBack& p)
{
    // The ring's capacity bounds what FetchParticles can return, so every array gets that many
    // slots; a negative capacity is refused here, before the cast would turn it into a huge
    // size_t.
    const int32_t slots = GetGpuSimStats(gpu).capacity;
    if (slots < 0) return false;
    const size_t n = static_cast<size_t>(slots);
    // Three floats per slot for positions and velocities, one entry per slot for the rest; the
    // read-back sets count, and only that many leading entries are used afterwards.
    p.positions.assign(n * 3, 0.0f);
    p.velocities.assign(n * 3, 0.0f);
    p.ages.assign(n, 0.0f);
    p.kinds.assign(n, 0);
    p.colours.assign(n, 0);
    std::string err;
    return FetchParticles(gpu, p.positions.data(), p.velocities.data(), p.kinds.data(), p.ages.data(),
                          p.colours.data(), p.count, err);
}

// The storm cloud's points of the frame, lit by the frame's flashes; nothing when the cloud is off.
void AnimatedCloudPoints(TornadoObj& obj, const FrameRecords& r, std::vector<float>& positions,
                         std::vector<uint32_t>& colours)
{
    positions.clear();
    colours.clear();
    // With the cloud off both vectors stay empty and the frame holds only the particles.
    if (!r.storm.stormCloud) return;
    // The cloud is built into obj.stormCloudCache before the flashes are collected, and that same
    // cache is then animated.
    BuildStormCloud(r.vp, r.storm, obj.stormCloudCache);
    std::vector<BoltSegment> segments;
    std::vector<FlashLight> lights;
    CollectLightning(r.vp, r.storm, r.vp.baseZ, segments, lights);
    AnimateStormCloud(r.vp, r.storm, obj.stormCloudCache, lights, positions, colours);
}

}  // namespace

PrtParticle PrtFromParticle(const float position[3], const float velocity[3], int32_t colour, float relativeAge,
                            uint8_t kind, int32_t id, float unitsPerMetre)
{
    PrtParticle p{};
    // Unsigned so the shifts are well defined whatever the top byte holds; the low 24 bits read as
    // 0xRRGGBB, so 0x00FF8000 gives red 1, green 128/255, blue 0.
    const uint32_t c = static_cast<uint32_t>(colour);
    for (int a = 0; a < 3; ++a) {
        p.Position[a] = unitsPerMetre * position[a];
        p.Velocity[a] = unitsPerMetre * velocity[a];
    }
    p.Color[0] = static_cast<float>((c >> 16) & 0xFFu) / 255.0f;
    p.Color[1] = static_cast<float>((c >> 8) & 0xFFu) / 255.0f;
    p.Color[2] = static_cast<float>(c & 0xFFu) / 255.0f;
    p.Age = relativeAge;
    p.MtlIndex = kind;
    p.ID = id;
    return p;
}

PrtParticle PrtFromCloudPoint(const float position[3], uint32_t colour, int32_t id, float unitsPerMetre)
{
    PrtParticle p{};
    for (int a = 0; a < 3; ++a) p.Position[a] = unitsPerMetre * position[a];
    // The cloud's byte order is the reverse of the particles': red comes from the low byte, so
    // 0x000080FF gives red 1, green 128/255, blue 0. Velocity and Age stay zero from the
    // value-initialisation.
    p.Color[0] = static_cast<float>(colour & 0xFFu) / 255.0f;
    p.Color[1] = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    p.Color[2] = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    p.MtlIndex = 3;
    p.ID = id;
    return p;
}

bool BuildPrtRecords(TornadoObj& obj, TimeValue t, INode* node, float unitsPerMetre, std::vector<PrtParticle>& out,
                     std::wstring& failure)
{
    out.clear();
    ParticleReadBack particles;
    // Only the read-back's allocations are guarded: a bad_alloc from sizing the arrays becomes a
    // failure text instead of leaving the export.
    try {
        if (!ReadParticles(obj.gpuSim, particles)) {
            failure = L"Fetch failed";
            return false;
        }
    } catch (const std::bad_alloc&) {
        failure = L"Fetch failed: out of memory";
        return false;
    }

    const FrameRecords records = ReadFrameRecords(obj, t, node);
    std::vector<float> cloudPositions;
    std::vector<uint32_t> cloudColours;
    AnimatedCloudPoints(obj, records, cloudPositions, cloudColours);

    const int64_t n = particles.count;
    // Summed in 64 bits so that an overflow of the int32 IDs and of the writer's int32 count is
    // caught: 2,000,000,000 particles and 200,000,000 cloud points give 2.2e9, above
    // 2,147,483,647, and the frame is refused.
    const int64_t total = n + static_cast<int64_t>(cloudColours.size());
    if (total > INT32_MAX) {
        failure = L"Fetch failed: more particles than one file holds";
        return false;
    }
    out.resize(static_cast<size_t>(total));
    for (int64_t j = 0; j < n; ++j) {
        const size_t s = static_cast<size_t>(j);
        out[s] = PrtFromParticle(&particles.positions[3 * s], &particles.velocities[3 * s], particles.colours[s],
                                 particles.ages[s], particles.kinds[s], static_cast<int32_t>(j), unitsPerMetre);
    }
    // Cloud points follow the particles, so each record's ID equals its index in out: particles
    // 0..n-1, cloud points from n on.
    for (size_t k = 0; k < cloudColours.size(); ++k)
        out[static_cast<size_t>(n) + k] = PrtFromCloudPoint(&cloudPositions[3 * k], cloudColours[k],
                                                            static_cast<int32_t>(n + static_cast<int64_t>(k)),
                                                            unitsPerMetre);
    return true;
}

FrameOutcome ExportPrtFrame(TornadoObj& obj, TimeValue t, INode* node, float unitsPerMetre,
                            const std::wstring& framePath)
{
    FrameOutcome outcome;
    std::vector<PrtParticle> records;
    // The failure text from BuildPrtRecords is passed on unchanged.
    if (!BuildPrtRecords(obj, t, node, unitsPerMetre, records, outcome.failure)) return outcome;
    // A frame without any particle or cloud point is refused by the writer, like any file it cannot write.
    if (records.size() > static_cast<size_t>(INT32_MAX) ||
        !WritePrtFile(framePath.c_str(), records.data(), static_cast<int32_t>(records.size()))) {
        outcome.failure = L"Could not write " + framePath;
        return outcome;
    }
    outcome.ok = true;
    // Counts particles and cloud points together.
    outcome.written = records.size();
    return outcome;
}
