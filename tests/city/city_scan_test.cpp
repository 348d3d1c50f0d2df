// The city scan over wind fields of the tests' own: the threshold, the magnitudes, the sample order and
// ties, the reach, breaking once (before frame 0 too), and the same result for any number of workers with
// the real wind.
#include "city/city_scan.h"

#include "gpu/wind.h"
#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

std::atomic<int> windCalls{0};

// Wind along x at the speed the frame's vortex names as its peak.
void SteadyWind(const gale::VortexParams& vp, float, float, float, float out[3])
{
    ++windCalls;
    out[0] = vp.maxWind;
    out[1] = 0.0f;
    out[2] = 0.0f;
}

// 50 m/s everywhere, blowing in one of six directions picked by the point: the speeds are exactly equal.
void EqualSpeeds(const gale::VortexParams&, float x, float y, float z, float out[3])
{
    static const float kDirections[6][3] = {{30, 40, 0}, {0, -30, 40}, {-40, 0, 30},
                                            {40, -30, 0}, {0, 40, -30}, {-30, 0, -40}};
    const int i = static_cast<int>(std::fabs(7.0f * x + 3.0f * y + z)) % 6;
    for (int k = 0; k < 3; ++k) out[k] = kDirections[i][k];
}

// Faster with height: the top samples win.
void RisingWind(const gale::VortexParams& vp, float, float y, float z, float out[3])
{
    out[0] = 0.0f;
    out[1] = vp.maxWind + z + 0.001f * y;
    out[2] = 0.0f;
}

CityBuilding At(float x, float y, float sx, float sy, float sz)
{
    CityBuilding b;
    b.worldBox = Box3(Point3(x, y, 0.0f), Point3(x + sx, y + sy, sz));
    return b;
}

CityScanFrame Frame(int32_t f, float speed)
{
    CityScanFrame frame{f, DefaultVortexParams()};
    frame.vortex.maxWind = speed;
    return frame;
}

TEST(CityScan, ThresholdAndMagnitudes)
{
    struct Case {
        const char* what;
        float sx, sy;
        float speed, threshold;
        int32_t breakFrame;
        float magnitude;
    };
    const Case cases[] = {
        {"2 m x 3 m at 50 m/s", 2.0f, 3.0f, 50.0f, 45.0f, 7, 15.0f},
        {"0.5 m x 0.5 m counts as 1 m2", 0.5f, 0.5f, 50.0f, 45.0f, 7, 2.5f},
        {"exactly at the threshold breaks", 10.0f, 10.0f, 45.0f, 45.0f, 7, 202.5f},
        {"just below it stands", 10.0f, 10.0f, 44.99f, 45.0f, -1, 0.0f},
    };
    for (const Case& c : cases) {
        CityBuilding b = At(5.0f, 5.0f, c.sx, c.sy, 12.0f);
        SampleCityBuilding(b, Frame(7, c.speed), 900.0f, c.threshold, SteadyWind);
        EXPECT_EQ(b.breakFrame, c.breakFrame) << c.what;
        EXPECT_EQ(b.broken, c.breakFrame >= 0) << c.what;
        EXPECT_FLOAT_EQ(b.magnitude, c.magnitude) << c.what;
        EXPECT_FLOAT_EQ(b.peakWind, c.speed) << c.what;
        if (c.breakFrame >= 0) {
            EXPECT_EQ(b.windDir[0], 1.0f) << c.what;
        }
    }
}

TEST(CityScan, SampleOrderDecidesTiesAndAFasterSampleWins)
{
    // Box 10..30 x 20..60 x 0..40: the first sample is at z = 1, x = 10, y = 20; the last at the top corner.
    struct Case {
        const char* what;
        CityWindFunction wind;
        float x, y, z;  // the point whose wind gives the direction
    };
    const Case cases[] = {
        {"equal speeds keep the first sample", EqualSpeeds, 10.0f, 20.0f, 1.0f},
        {"the fastest sample wins", RisingWind, 30.0f, 60.0f, 40.0f},
    };
    for (const Case& c : cases) {
        CityBuilding b = At(10.0f, 20.0f, 20.0f, 40.0f, 40.0f);
        const CityScanFrame frame = Frame(3, 50.0f);
        SampleCityBuilding(b, frame, 900.0f, 45.0f, c.wind);
        float w[3];
        c.wind(frame.vortex, c.x, c.y, c.z, w);
        const float s = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        ASSERT_EQ(b.breakFrame, 3) << c.what;
        EXPECT_FLOAT_EQ(b.peakWind, s) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b.windDir[k], w[k] / s) << c.what << " " << k;
    }
}

TEST(CityScan, CalmBuildingKeepsNoDirection)
{
    CityBuilding b = At(0.0f, 0.0f, 10.0f, 10.0f, 10.0f);
    SampleCityBuilding(b, Frame(0, 0.0f), 900.0f, 5.0f, SteadyWind);
    EXPECT_EQ(b.breakFrame, -1);
    EXPECT_EQ(b.peakWind, 0.0f);
    EXPECT_EQ(b.windDir[0], 0.0f);
    EXPECT_EQ(b.windDir[1], 0.0f);
    EXPECT_EQ(b.windDir[2], 0.0f);
}

TEST(CityScan, BuildingsBeyondReachAreNotSampled)
{
    // A 30 x 40 x 0 m box has a 50 m diagonal; its centre lies `offset` metres east of the vortex base.
    const float reach = CityScanReach(DefaultVortexParams());
    EXPECT_EQ(reach, 900.0f);  // 12 core radii (480 m) are less than the meso radius
    struct Case {
        float offset;
        int calls;
    };
    for (const Case& c : {Case{reach + 49.0f, 27}, Case{reach + 50.0f, 27}, Case{reach + 52.0f, 0}}) {
        CityBuilding b;
        b.worldBox = Box3(Point3(c.offset - 15.0f, -20.0f, 0.0f), Point3(c.offset + 15.0f, 20.0f, 0.0f));
        windCalls = 0;
        SampleCityBuilding(b, Frame(0, 60.0f), reach, 45.0f, SteadyWind);
        EXPECT_EQ(windCalls.load(), c.calls) << c.offset;
        EXPECT_EQ(b.breakFrame, c.calls ? 0 : -1) << c.offset;
    }
}

TEST(CityScan, ABuildingBreaksOnceAndKeepsItsPeakUpToThen)
{
    const std::vector<CityScanFrame> frames = {Frame(10, 30.0f), Frame(11, 40.0f), Frame(12, 35.0f),
                                               Frame(13, 50.0f), Frame(14, 70.0f)};
    std::vector<CityBuilding> city = {At(0.0f, 0.0f, 2.0f, 3.0f, 5.0f)};
    ScanCityFrames(city, frames.data(), 3, 45.0f, SteadyWind, 1);
    EXPECT_EQ(city[0].breakFrame, -1);
    EXPECT_EQ(city[0].peakWind, 40.0f) << "the peak of frames 10 to 12";

    windCalls = 0;
    ScanCityFrames(city, frames.data() + 3, 2, 45.0f, SteadyWind, 1);
    EXPECT_EQ(city[0].breakFrame, 13);
    EXPECT_EQ(city[0].peakWind, 50.0f) << "frame 14 is not sampled";
    EXPECT_FLOAT_EQ(city[0].magnitude, 6.0f * 2500.0f * 0.001f);
    EXPECT_EQ(windCalls.load(), 27);
}

// A break is final at any frame, before frame 0 too: frame -1 is a break like any other, not "standing".
TEST(CityScan, ABreakAtANegativeFrameIsFinal)
{
    for (int32_t breakAt : {-10, -1, 0, 12}) {
        // Frames -10 to 30: a calm 30 m/s, a gust of 50 m/s at the break and a stronger one at frame 25.
        std::vector<CityScanFrame> frames;
        for (int32_t f = -10; f <= 30; ++f) frames.push_back(Frame(f, f == breakAt ? 50.0f : f == 25 ? 70.0f : 30.0f));
        std::vector<CityBuilding> city = {At(0.0f, 0.0f, 2.0f, 3.0f, 5.0f)};
        windCalls = 0;
        ScanCityFrames(city, frames.data(), frames.size(), 45.0f, SteadyWind, 1);
        const CityBuilding& b = city[0];
        EXPECT_TRUE(b.broken) << breakAt;
        EXPECT_EQ(b.breakFrame, breakAt);
        EXPECT_EQ(b.peakWind, 50.0f) << breakAt << ": the peak up to the break";
        EXPECT_FLOAT_EQ(b.magnitude, 6.0f * 2500.0f * 0.001f) << breakAt;
        EXPECT_EQ(windCalls.load(), 27 * (breakAt + 11)) << breakAt << ": no frame after the break is sampled";

        windCalls = 0;
        SampleCityBuilding(city[0], Frame(25, 70.0f), 900.0f, 45.0f, SteadyWind);
        EXPECT_EQ(windCalls.load(), 0) << breakAt << ": a broken building is never sampled again";
        EXPECT_EQ(b.breakFrame, breakAt);
    }
}

// A tornado crossing a city of 300 buildings with the real wind: every field equal for 1, 3 and 8 workers.
TEST(CityScan, ResultsDoNotDependOnTheWorkerCount)
{
    std::vector<CityScanFrame> frames;
    for (int f = 0; f < 40; ++f) {
        CityScanFrame frame{f, DefaultVortexParams()};
        frame.vortex.baseX = -600.0f + 30.0f * static_cast<float>(f);
        frame.vortex.baseY = 5.0f * static_cast<float>(f);
        frame.vortex.time = static_cast<float>(f) / 30.0f;
        frames.push_back(frame);
    }
    std::vector<CityBuilding> city;
    for (int i = 0; i < 300; ++i)
        city.push_back(At(static_cast<float>(i % 20) * 35.0f - 350.0f, static_cast<float>(i / 20) * 35.0f - 260.0f,
                          15.0f + static_cast<float>(i % 7), 12.0f, 10.0f + static_cast<float>(i % 11) * 4.0f));

    std::vector<std::vector<CityBuilding>> results;
    for (int workers : {1, 3, 8}) {
        std::vector<CityBuilding> run = city;
        ScanCityFrames(run, frames.data(), frames.size(), 60.0f, gale::VortexWindAt, workers);
        results.push_back(run);
    }
    int broken = 0;
    for (size_t i = 0; i < city.size(); ++i) {
        broken += results[0][i].breakFrame >= 0;
        for (size_t r = 1; r < results.size(); ++r) {
            EXPECT_EQ(results[r][i].breakFrame, results[0][i].breakFrame) << i;
            EXPECT_EQ(results[r][i].peakWind, results[0][i].peakWind) << i;
            EXPECT_EQ(results[r][i].magnitude, results[0][i].magnitude) << i;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(results[r][i].windDir[k], results[0][i].windDir[k]) << i;
        }
    }
    EXPECT_GT(broken, 20);
    EXPECT_LT(broken, 300);
}

}  // namespace
