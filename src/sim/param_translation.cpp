// Parameter translation: reads every simulation parameter at a time and converts counts and rates in
// float, as the records have always been filled (0.7 M particles must give 700,000, not 699,999).
#include "sim/param_translation.h"

#include "shell/tornado_params.h"

#include <inode.h>
#include <maxapi.h>
#include <units.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Reads a parameter into `v`; a failed read leaves `v` as it was.
template <class T>
void Read(IParamBlock2* pb, ParamID id, TimeValue t, T& v)
{
    v = ParamAt(pb, id, t, v);
}

// Truncation toward zero of a float count, clamped in float first so that NaN and huge values stay
// defined (NaN gives 0).
inline int32_t TruncCount(float v)
{
    if (!(v == v)) return 0;  // NaN: the clamp below would send it to the lower bound
    const float clamped = fminf(fmaxf(v, -2147483520.0f), 2147483520.0f);
    return static_cast<int32_t>(clamped);
}

// A float product done in float on purpose: the counts must come out as the float product gives them.
inline float TimesFloat(float v, float factor) { return v * factor; }

// The parameter's definition when it is a single float or int value: every one of those declares its range
// in the descriptor (check boxes, nodes and tables have none).
const ParamDef* RangedDef(IParamBlock2* pb, ParamID id)
{
    ParamBlockDesc2* desc = pb ? pb->GetDesc() : nullptr;
    if (!desc || desc->IDtoIndex(id) < 0) return nullptr;
    const ParamDef& def = desc->GetParamDef(id);
    return def.type == TYPE_FLOAT || def.type == TYPE_INT ? &def : nullptr;
}

} // namespace

float WithinDeclaredRange(IParamBlock2* pb, ParamID id, float v)
{
    const ParamDef* def = RangedDef(pb, id);
    if (!def) return v;
    return fminf(fmaxf(v, def->range_low.f), def->range_high.f);
}

int WithinDeclaredRange(IParamBlock2* pb, ParamID id, int v)
{
    const ParamDef* def = RangedDef(pb, id);
    if (!def) return v;
    return std::min(std::max(v, def->range_low.i), def->range_high.i);
}

float UnitsPerMetreAt(IParamBlock2* pb, TimeValue t)
{
    if (pb && ParamAt(pb, pb_units, t, 0) == 1) return 1.0f;
    return static_cast<float>(1.0 / GetSystemUnitScale(UNITS_METERS));
}

int32_t FrameOfTime(TimeValue t)
{
    const int tpf = GetTicksPerFrame();
    return tpf > 0 ? static_cast<int32_t>(t / tpf) : 0;
}

void CapDrift(float& dx, float& dy)
{
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > kMaxDriftSpeed) {
        const float s = kMaxDriftSpeed / len;
        dx *= s;
        dy *= s;
    }
}

void FillSimRecordsFrom(IParamBlock2* pb, TimeValue t, INode* node, gale::VortexParams& vp, SimSettings& sim,
                        GridSettings& grid, ViewSettings& view)
{
    const float units = UnitsPerMetreAt(pb, t);
    const int tpf = GetTicksPerFrame();
    const float fps = static_cast<float>(GetFrameRate());

    // Position and travel velocity: the node's pivot, and a central difference over two frames.
    Point3 p(0.0f, 0.0f, 0.0f);
    float dx = 0.0f, dy = 0.0f;
    if (node) {
        p = node->GetNodeTM(t).GetTrans();
        // The neighbouring frames' times, held on the time line at its two ends.
        const auto shifted = [t](int64_t by) {
            return static_cast<TimeValue>(std::min<int64_t>(std::max<int64_t>(t + by, INT_MIN), INT_MAX));
        };
        const Point3 before = node->GetNodeTM(shifted(-tpf)).GetTrans();
        const Point3 after = node->GetNodeTM(shifted(tpf)).GetTrans();
        dx = fps * (after.x - before.x) * 0.5f;
        dy = fps * (after.y - before.y) * 0.5f;
    }
    vp.baseX = p.x / units;
    vp.baseY = p.y / units;
    vp.baseZ = p.z / units;
    dx /= units;
    dy /= units;
    CapDrift(dx, dy);
    vp.driftX = dx;
    vp.driftY = dy;

    Read(pb, pb_cloudBase, t, vp.cloudBase);
    Read(pb, pb_coreRadius, t, vp.coreRadius);
    Read(pb, pb_flare, t, vp.flare);
    Read(pb, pb_leanX, t, vp.leanX);
    Read(pb, pb_leanY, t, vp.leanY);
    Read(pb, pb_leanPower, t, vp.leanPower);
    Read(pb, pb_ropeAmount, t, vp.ropeAmount);
    Read(pb, pb_ropeSpeed, t, vp.ropeSpeed);
    vp.spinSign = ParamAt(pb, pb_spin, t, 0) == 0 ? 1 : -1;
    Read(pb, pb_maxWind, t, vp.maxWind);
    Read(pb, pb_profileRise, t, vp.profileRise);
    Read(pb, pb_profileFall, t, vp.profileFall);
    Read(pb, pb_mesoWind, t, vp.mesoWind);
    Read(pb, pb_mesoRadius, t, vp.mesoRadius);
    Read(pb, pb_inflow, t, vp.inflow);
    Read(pb, pb_inflowDepth, t, vp.inflowDepth);
    Read(pb, pb_updraft, t, vp.updraft);
    Read(pb, pb_updraftWidth, t, vp.updraftWidth);
    Read(pb, pb_eyeDowndraft, t, vp.eyeDowndraft);
    Read(pb, pb_suctionCount, t, vp.suctionCount);
    Read(pb, pb_suctionWind, t, vp.suctionWind);
    Read(pb, pb_suctionSize, t, vp.suctionSize);
    Read(pb, pb_suctionOrbit, t, vp.suctionOrbit);
    Read(pb, pb_turbLarge, t, vp.turbLarge);
    Read(pb, pb_turbMedium, t, vp.turbMedium);
    Read(pb, pb_turbSmall, t, vp.turbSmall);
    Read(pb, pb_turbScale, t, vp.turbScale);
    Read(pb, pb_turbSpeed, t, vp.turbSpeed);

    const int64_t startFrame = ParamAt(pb, pb_startFrame, t, 0);
    vp.time = static_cast<float>(static_cast<int64_t>(t / tpf) - startFrame) / fps;
    vp.seed = static_cast<unsigned int>(ParamAt(pb, pb_seed, t, static_cast<int>(vp.seed)));

    sim.maxParticles = TruncCount(TimesFloat(ParamAt(pb, pb_particlesM, t, 0.0f), 1000000.0f));
    sim.dustBirthRate = TimesFloat(ParamAt(pb, pb_dustRate, t, 0.0f), 1000.0f);
    sim.debrisBirthRate = TimesFloat(ParamAt(pb, pb_debrisRate, t, 0.0f), 1000.0f);
    sim.cloudBirthRate = TimesFloat(ParamAt(pb, pb_cloudRate, t, 0.0f), 1000.0f);
    Read(pb, pb_dustLife, t, sim.dustLife);
    Read(pb, pb_debrisLife, t, sim.debrisLife);
    Read(pb, pb_cloudLife, t, sim.cloudLife);
    Read(pb, pb_pickupRadius, t, sim.pickupRadius);
    Read(pb, pb_dustLag, t, sim.dustLag);
    Read(pb, pb_debrisLag, t, sim.debrisLag);
    Read(pb, pb_debrisWeight, t, sim.debrisWeight);
    Read(pb, pb_funnelWidth, t, sim.funnelWidth);
    Read(pb, pb_bounce, t, sim.bounce);
    Read(pb, pb_friction, t, sim.friction);
    sim.floorZ = vp.baseZ;

    grid.hybrid = ParamAt(pb, pb_solverMode, t, 0) == 1 ? 1 : 0;
    Read(pb, pb_gridRes, t, grid.gridRes);
    Read(pb, pb_analyticShare, t, grid.analyticShare);
    Read(pb, pb_forcing, t, grid.forcing);
    Read(pb, pb_vorticity, t, grid.vorticity);
    Read(pb, pb_buoyancy, t, grid.buoyancy);
    Read(pb, pb_dissipation, t, grid.dissipation);
    Read(pb, pb_pressureIters, t, grid.pressureIters);

    view.maxPoints = TruncCount(TimesFloat(ParamAt(pb, pb_viewportPointsM, t, 0.0f), 1000000.0f));
    view.showFraction[0] = 1.0f;
    view.showFraction[1] = 1.0f;
    view.showFraction[2] = 1.0f;
}

void ReadStormSettingsFrom(IParamBlock2* pb, TimeValue t, StormSettings& storm)
{
    storm.stormCloud = ParamAt(pb, pb_stormCloud, t, 0) != 0 ? 1 : 0;
    Read(pb, pb_stormRadius, t, storm.stormRadius);
    Read(pb, pb_stormDepth, t, storm.stormDepth);
    Read(pb, pb_stormCoverage, t, storm.stormCoverage);
    Read(pb, pb_stormDetail, t, storm.stormDetail);
    Read(pb, pb_stormDarkness, t, storm.stormDarkness);
    storm.stormPoints = TruncCount(TimesFloat(ParamAt(pb, pb_stormPointsM, t, 0.0f), 1000000.0f));
    Read(pb, pb_stormSpin, t, storm.stormSpin);
    Read(pb, pb_stormSeed, t, storm.stormSeed);
    storm.lightning = ParamAt(pb, pb_lightning, t, 0) != 0 ? 1 : 0;
    Read(pb, pb_strikesPerMinute, t, storm.strikesPerMinute);
    Read(pb, pb_toGround, t, storm.toGround);
    Read(pb, pb_branching, t, storm.branching);
    Read(pb, pb_lightningBrightness, t, storm.lightningBrightness);
    Read(pb, pb_lightningWidth, t, storm.lightningWidth);
    Read(pb, pb_lightningSeed, t, storm.lightningSeed);
}
