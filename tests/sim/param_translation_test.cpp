// Parameter translation: every parameter into its record field, float products, units, node position,
// travel velocity and the vortex time.
#include "sim_scene.h"

#include "sim/param_translation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

namespace {

// Each Fill starts from the default records, so nothing carries over from one Fill to the next.
// storm is only filled by ReadStormSettings.
class TranslationTest : public SimScene {
protected:
    void Fill(TimeValue t, INode* n)
    {
        // Fields that FillSimRecords leaves alone keep these defaults, which is what
        // UnfilledFieldsKeepTheirInitialValues relies on.
        SetDefaultRecords(&vp, &sim, &grid, &view, &storm);
        obj->FillSimRecords(t, n, vp, sim, grid, view);
    }
    gale::VortexParams vp;
    SimSettings sim;
    GridSettings grid;
    ViewSettings view;
    StormSettings storm;
};

// A float parameter and the record field that takes it unchanged.
struct FloatCopy {
    // Exactly one of the three offsets is set; the other two are kNone.
    ParamID id;
    size_t vpOffset;   // offset in VortexParams, or SIZE_MAX
    size_t simOffset;  // offset in SimSettings, or SIZE_MAX
    size_t gridOffset; // offset in GridSettings, or SIZE_MAX
};
constexpr size_t kNone = SIZE_MAX;
// Each macro expands to the three offset fields of a FloatCopy, with kNone for the two records
// that do not take the parameter.
#define VP(f) offsetof(gale::VortexParams, f), kNone, kNone
#define SIM(f) kNone, offsetof(SimSettings, f), kNone
#define GRID(f) kNone, kNone, offsetof(GridSettings, f)

// Offsets must point at float fields, because FieldOf reads a float at each one.
const FloatCopy kFloatCopies[] = {
    {pb_cloudBase, VP(cloudBase)},       {pb_coreRadius, VP(coreRadius)},     {pb_flare, VP(flare)},
    {pb_leanX, VP(leanX)},               {pb_leanY, VP(leanY)},               {pb_leanPower, VP(leanPower)},
    {pb_ropeAmount, VP(ropeAmount)},     {pb_ropeSpeed, VP(ropeSpeed)},       {pb_maxWind, VP(maxWind)},
    {pb_profileRise, VP(profileRise)},   {pb_profileFall, VP(profileFall)},   {pb_mesoWind, VP(mesoWind)},
    {pb_mesoRadius, VP(mesoRadius)},     {pb_inflow, VP(inflow)},             {pb_inflowDepth, VP(inflowDepth)},
    {pb_updraft, VP(updraft)},           {pb_updraftWidth, VP(updraftWidth)}, {pb_eyeDowndraft, VP(eyeDowndraft)},
    {pb_suctionWind, VP(suctionWind)},   {pb_suctionSize, VP(suctionSize)},   {pb_suctionOrbit, VP(suctionOrbit)},
    {pb_turbLarge, VP(turbLarge)},       {pb_turbMedium, VP(turbMedium)},     {pb_turbSmall, VP(turbSmall)},
    {pb_turbScale, VP(turbScale)},       {pb_turbSpeed, VP(turbSpeed)},
    {pb_dustLife, SIM(dustLife)},        {pb_debrisLife, SIM(debrisLife)},    {pb_cloudLife, SIM(cloudLife)},
    {pb_pickupRadius, SIM(pickupRadius)}, {pb_dustLag, SIM(dustLag)},         {pb_debrisLag, SIM(debrisLag)},
    {pb_debrisWeight, SIM(debrisWeight)}, {pb_funnelWidth, SIM(funnelWidth)}, {pb_bounce, SIM(bounce)},
    {pb_friction, SIM(friction)},
    {pb_analyticShare, GRID(analyticShare)}, {pb_forcing, GRID(forcing)},     {pb_vorticity, GRID(vorticity)},
    {pb_buoyancy, GRID(buoyancy)},       {pb_dissipation, GRID(dissipation)},
};

float FieldOf(const void* record, size_t offset)
{
    // Reads the float at a byte offset taken with offsetof from the same record type.
    return *reinterpret_cast<const float*>(static_cast<const char*>(record) + offset);
}

TEST_F(TranslationTest, EveryFloatParameterReachesItsField)
{
    // Distinct in-range values: each parameter's default nudged by a small unique amount.
    for (size_t i = 0; i < std::size(kFloatCopies); ++i) {
        const FloatCopy& c = kFloatCopies[i];
        // Half the default plus 0.01 times the index. A default of 2.0 at index 0 gives 1.01, and
        // each later index adds another 0.01.
        const float v = pb->GetFloat(c.id, 0) * 0.5f + 0.01f * static_cast<float>(i + 1);
        SetFloat(c.id, v);
    }
    Fill(0, nullptr);
    for (size_t i = 0; i < std::size(kFloatCopies); ++i) {
        const FloatCopy& c = kFloatCopies[i];
        // Compares against what the block holds after the set, not against v, so a parameter that
        // clamps v is still checked against what it stored.
        const float want = pb->GetFloat(c.id, 0);
        // Picks the record whose offset is set, checking VortexParams, then SimSettings, then
        // GridSettings.
        const float got = c.vpOffset != kNone    ? FieldOf(&vp, c.vpOffset)
                          : c.simOffset != kNone ? FieldOf(&sim, c.simOffset)
                                                 : FieldOf(&grid, c.gridOffset);
        EXPECT_EQ(got, want) << "parameter " << c.id;
    }
}

TEST_F(TranslationTest, IntegerAndChoiceParameters)
{
    SetInt(pb_suctionCount, 5);
    SetInt(pb_seed, 4242);
    SetInt(pb_gridRes, 128);
    SetInt(pb_pressureIters, 17);
    SetInt(pb_spin, 1);
    SetInt(pb_solverMode, 1);
    Fill(0, nullptr);
    EXPECT_EQ(vp.suctionCount, 5);
    EXPECT_EQ(vp.seed, 4242u);
    EXPECT_EQ(grid.gridRes, 128);
    EXPECT_EQ(grid.pressureIters, 17);
    EXPECT_EQ(vp.spinSign, -1);
    EXPECT_EQ(grid.hybrid, 1);
    SetInt(pb_spin, 0);
    SetInt(pb_solverMode, 0);
    Fill(0, nullptr);
    EXPECT_EQ(vp.spinSign, 1);
    EXPECT_EQ(grid.hybrid, 0);
}

TEST_F(TranslationTest, CountsAndRatesAreFloatProducts)
{
    struct Case {
        float particlesM, viewM, stormM, dustRate;
        int32_t particles, points, stormPoints;
        float births;
    };
    // Millions times 1e6 for counts, for example 12 gives 12,000,000. Rates per thousand are times
    // 1000, for example 400 gives 400,000.
    const Case cases[] = {
        {12.0f, 1.5f, 0.4f, 400.0f, 12000000, 1500000, 400000, 400000.0f},
        {0.1f, 0.05f, 0.01f, 0.0f, 100000, 50000, 10000, 0.0f},
        // 0.7 * 1e6 in float is 700,000; in double it would truncate to 699,999.
        {0.7f, 0.7f, 0.7f, 0.7f, 700000, 700000, 700000, 0.7f * 1000.0f},
        {150.0f, 20.0f, 10.0f, 20000.0f, 150000000, 20000000, 10000000, 20000000.0f},
    };
    for (const Case& c : cases) {
        SetFloat(pb_particlesM, c.particlesM);
        SetFloat(pb_viewportPointsM, c.viewM);
        SetFloat(pb_stormPointsM, c.stormM);
        SetFloat(pb_dustRate, c.dustRate);
        const float debrisRate = std::min(c.dustRate, 5000.0f);  // the debris rate's own maximum
        SetFloat(pb_debrisRate, debrisRate);
        SetFloat(pb_cloudRate, c.dustRate);
        Fill(0, nullptr);
        // Storm settings are not part of FillSimRecords and are read separately.
        obj->ReadStormSettings(0, storm);
        EXPECT_EQ(sim.maxParticles, c.particles) << c.particlesM;
        EXPECT_EQ(view.maxPoints, c.points) << c.viewM;
        EXPECT_EQ(storm.stormPoints, c.stormPoints) << c.stormM;
        EXPECT_EQ(sim.dustBirthRate, c.births);
        // The debris rate is capped at 5000 above, so 20000 checks 5,000,000 here.
        EXPECT_EQ(sim.debrisBirthRate, debrisRate * 1000.0f);
        EXPECT_EQ(sim.cloudBirthRate, c.births);
    }
}

TEST_F(TranslationTest, UnfilledFieldsKeepTheirInitialValues)
{
    const ViewSettings initial = DefaultViewSettings();
    // Even with a node, these fields are left alone by the fill.
    Fill(0, node);
    EXPECT_EQ(grid.domainSize, 0.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(view.kindColour[k], initial.kindColour[k]);
        EXPECT_EQ(view.showFraction[k], 1.0f);
    }
    EXPECT_EQ(view.shadeByHeight, initial.shadeByHeight);
    // Checks that the default of 0.7 still comes from the parameter.
    EXPECT_EQ(vp.profileFall, 0.7f) << "always overwritten by the parameter default";
    EXPECT_EQ(sim.maxParticles, 4000);
}

TEST_F(TranslationTest, NoNodeStandsAtTheOrigin)
{
    PlaceNode(0, Point3(100.0f, 50.0f, 7.0f), false);
    // Passing no node ignores the placed node, so both position and drift come out zero and the
    // floor is at 0.
    Fill(Frame(3), nullptr);
    EXPECT_EQ(vp.baseX, 0.0f);
    EXPECT_EQ(vp.baseY, 0.0f);
    EXPECT_EQ(vp.baseZ, 0.0f);
    EXPECT_EQ(vp.driftX, 0.0f);
    EXPECT_EQ(vp.driftY, 0.0f);
    EXPECT_EQ(sim.floorZ, 0.0f);
}

TEST_F(TranslationTest, DriftIsCappedAt35KeepingItsDirection)
{
    // 50 m/s along x at 30 frames per second: 50/30 m per frame.
    const float perFrame = 50.0f / 30.0f;
    PlaceNode(Frame(0), Point3(0.0f, 0.0f, 3.0f));
    PlaceNode(Frame(30), Point3(30 * perFrame, 0.0f, 3.0f));
    Fill(Frame(10), node);
    // 50 m/s along x is scaled down to the cap of 35, and y stays 0.
    EXPECT_NEAR(vp.driftX, 35.0f, 1e-3f);
    EXPECT_EQ(vp.driftY, 0.0f);
    EXPECT_NEAR(vp.baseX, 10 * perFrame, 1e-3f) << "the position itself is never limited";
    EXPECT_EQ(vp.baseZ, 3.0f);
    EXPECT_EQ(sim.floorZ, 3.0f);

    // The same speed of 50 split evenly over x and y. After the cap the length is 35 and the two
    // parts stay equal.
    const float diag = perFrame / std::sqrt(2.0f);
    PlaceNode(Frame(30), Point3(30 * diag, 30 * diag, 3.0f));
    Fill(Frame(10), node);
    EXPECT_NEAR(std::hypot(vp.driftX, vp.driftY), 35.0f, 1e-3f);
    EXPECT_NEAR(vp.driftX, vp.driftY, 1e-4f);

    // 6 units in 30 frames is 6 m/s, below the cap, so it is kept as it is.
    PlaceNode(Frame(30), Point3(30.0f * 0.2f, 0.0f, 3.0f));  // 6 m/s: below the cap
    Fill(Frame(10), node);
    EXPECT_NEAR(vp.driftX, 6.0f, 1e-3f);
}

TEST_F(TranslationTest, TheEndsOfTheTimeLineHaveADriftToo)
{
    // The neighbouring frames of the first and last frames lie beyond the time line: held at its ends.
    PlaceNode(Frame(0), Point3(0.0f, 0.0f, 0.0f));
    PlaceNode(Frame(30), Point3(30.0f, 0.0f, 0.0f));
    // INT_MAX, the largest whole frame, and INT_MIN: the frame next to each one lies beyond the
    // time line, yet drift and position stay finite.
    for (TimeValue t : {INT_MAX, INT_MAX / GetTicksPerFrame() * GetTicksPerFrame(), INT_MIN}) {
        Fill(t, node);
        EXPECT_TRUE(std::isfinite(vp.driftX)) << t;
        EXPECT_TRUE(std::isfinite(vp.baseX)) << t;
    }
}

TEST_F(TranslationTest, UnitsPerMetre)
{
    SetInt(pb_units, 1);
    // Parameter units 1 gives one unit per metre whatever the system units are. Units 0 follows
    // the system: centimetres give 100 per metre.
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    EXPECT_EQ(obj->GetUnitsPerMetre(0), 1.0f);
    SetInt(pb_units, 0);
    EXPECT_FLOAT_EQ(obj->GetUnitsPerMetre(0), 100.0f);
    EXPECT_FLOAT_EQ(UnitsPerMetreAt(nullptr, 0), 100.0f) << "works without a parameter block";
    PlaceNode(0, Point3(250.0f, 0.0f, 0.0f), false);
    Fill(0, node);
    // 250 centimetre units over 100 per metre gives a base of 2.5.
    EXPECT_FLOAT_EQ(vp.baseX, 2.5f);
    // Puts the system units back to metres for the tests after this one.
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
}

TEST_F(TranslationTest, VortexTimeCountsWholeFramesFromTheStart)
{
    // The vortex time is the whole frames since the start frame over 30, so frame 10 gives 0 and
    // frame 7 gives -3/30.
    SetInt(pb_startFrame, 10);
    struct Case {
        TimeValue t;
        float time;
    };
    const Case cases[] = {
        {Frame(10), 0.0f},
        {Frame(11), 1.0f / 30.0f},
        {Frame(11) + 80, 1.0f / 30.0f},  // between frames: the earlier one
        {Frame(7), -3.0f / 30.0f},
        {-80, -10.0f / 30.0f},           // truncated toward zero: frame 0
    };
    for (const Case& c : cases) {
        Fill(c.t, nullptr);
        EXPECT_FLOAT_EQ(vp.time, c.time) << c.t;
    }
}

TEST_F(TranslationTest, StormSettingsAreAllRead)
{
    SetInt(pb_stormCloud, 0);
    SetFloat(pb_stormRadius, 777.0f);
    SetInt(pb_stormSeed, 99);
    SetInt(pb_lightning, 1);
    SetFloat(pb_lightningWidth, 2.5f);
    SetInt(pb_lightningSeed, 7);
    StormSettings s = DefaultStormSettings();
    obj->ReadStormSettings(0, s);
    EXPECT_EQ(s.stormCloud, 0);
    EXPECT_EQ(s.stormRadius, 777.0f);
    EXPECT_EQ(s.stormSeed, 99);
    EXPECT_EQ(s.lightning, 1);
    EXPECT_EQ(s.lightningWidth, 2.5f);
    EXPECT_EQ(s.lightningSeed, 7);
    // Two fields this test does not set come out at 2500 and 12.
    EXPECT_EQ(s.stormDepth, 2500.0f);
    EXPECT_EQ(s.strikesPerMinute, 12.0f);
}

TEST(CapDriftTest, KeepsSlowDriftAndScalesFastDrift)
{
    float x = 3.0f, y = 4.0f;
    // Length 5 is below 35, so both parts are kept.
    CapDrift(x, y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    x = 0.0f;
    y = -70.0f;
    CapDrift(x, y);
    EXPECT_EQ(x, 0.0f);
    // Length 70 is scaled down to 35 in the same direction: x stays 0 and y halves.
    EXPECT_FLOAT_EQ(y, -35.0f);
}

} // namespace
