// Frame cache: budget, first-in first-out eviction and the kept frame, checked against a plain model
// over random sequences of stores and budgets.
#include "sim/frame_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace {

// A frame of n sampled points whose data carries a tag, so that replacements can be told apart.
CachedFrame MakeFrame(size_t points, float tag)
{
    // Every position float holds the tag, and vortexBase.x holds it too, so that even a frame
    // without points can be told apart.
    CachedFrame f;
    f.positions.assign(points * 3, tag);
    f.colours.assign(points, static_cast<uint32_t>(points));
    f.vortexBase = Point3(tag, 0.0f, 0.0f);
    return f;
}

// The three pieces StoreCachedFrame keeps in step: frames by number, store order, and the byte
// total.
struct Cache {
    FrameCacheMap map;
    FrameCacheOrder order;
    uint64_t bytes = 0;
    void Store(uint64_t budget, int32_t f, CachedFrame&& d, bool keep)
    {
        StoreCachedFrame(map, order, bytes, budget, f, std::move(d), keep);
    }
};

// The plain model: a list of (frame, cost, tag) in store order.
struct ModelEntry {
    int32_t frame;
    uint64_t cost;
    float tag;
};

struct Model {
    std::vector<ModelEntry> list;
    uint64_t Sum() const
    {
        uint64_t s = 0;
        for (const ModelEntry& e : list) s += e.cost;
        return s;
    }
    // An existing entry for the frame is removed first; the oldest entries are then evicted while
    // the new cost doesn't fit; the new frame is dropped if it still doesn't fit, unless keep is
    // set.
    void Store(uint64_t budget, int32_t f, uint64_t cost, float tag, bool keep)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].frame == f) {
                list.erase(list.begin() + static_cast<long>(i));
                break;
            }
        while (!list.empty() && Sum() + cost > budget) list.erase(list.begin());
        if (Sum() + cost > budget && !keep) return;
        list.push_back({f, cost, tag});
    }
};

// The order must match the model's list; positions[0] is only checked when there are points,
// vortexBase.x always.
void ExpectSame(const Cache& c, const Model& m)
{
    ASSERT_EQ(c.order.size(), m.list.size());
    ASSERT_EQ(c.map.size(), m.list.size());
    EXPECT_EQ(c.bytes, m.Sum());
    for (size_t i = 0; i < m.list.size(); ++i) {
        EXPECT_EQ(c.order[i], m.list[i].frame);
        auto it = c.map.find(m.list[i].frame);
        ASSERT_NE(it, c.map.end());
        EXPECT_EQ(CachedFrameCost(it->second), m.list[i].cost);
        if (!it->second.positions.empty()) {
            EXPECT_EQ(it->second.positions[0], m.list[i].tag);
        }
        EXPECT_EQ(it->second.vortexBase.x, m.list[i].tag);
    }
}

TEST(FrameCacheTest, CostAndBudgetArithmetic)
{
    EXPECT_EQ(CachedFrameCost(MakeFrame(0, 0)), 0u);
    // 16 bytes per point: three 4-byte position floats and one 4-byte colour, so 1,500,000 points
    // cost 24,000,000 bytes.
    EXPECT_EQ(CachedFrameCost(MakeFrame(1500000, 0)), 24000000u);
    CachedFrame reserved;
    reserved.positions.reserve(3000);
    EXPECT_EQ(CachedFrameCost(reserved), 0u) << "capacity must not count";
    // The budget is megabytes times 1,048,576; zero or negative megabytes give 0, and 64000
    // overflows 32 bits, so the product must be taken in 64 bits.
    EXPECT_EQ(FrameCacheBudget(3000), 3145728000ull);
    EXPECT_EQ(FrameCacheBudget(0), 0u);
    EXPECT_EQ(FrameCacheBudget(-5), 0u);
    EXPECT_EQ(FrameCacheBudget(64000), 64000ull * 1048576ull) << "64-bit product";
}

TEST(FrameCacheTest, DefaultBudgetHolds131FullSamples)
{
    // Scaled by 1/1000: 1,500 points (24,000 bytes) against 3,145,728 bytes, as 1.5 M points against
    // 3000 MB.
    Cache c;
    // 3,145,728 / 24,000 is about 131.07, so 131 frames fit (3,144,000 bytes) and the 132nd evicts
    // frame 0.
    const uint64_t budget = FrameCacheBudget(3000) / 1000;
    for (int f = 0; f < 131; ++f) c.Store(budget, f, MakeFrame(1500, static_cast<float>(f)), false);
    EXPECT_EQ(c.map.size(), 131u);
    c.Store(budget, 131, MakeFrame(1500, 131.0f), false);
    EXPECT_EQ(c.map.size(), 131u);
    EXPECT_EQ(c.map.count(0), 0u) << "the oldest store goes first";
    EXPECT_EQ(c.order.front(), 1);
}

TEST(FrameCacheTest, ZeroBudgetKeepsOnlyTheRequestedFrameAndEmptySamples)
{
    Cache c;
    // A zero-cost frame fits even a zero budget, since 0 + 0 is not above 0.
    c.Store(0, 1, MakeFrame(0, 1), false);
    EXPECT_EQ(c.map.count(1), 1u) << "a frame without points costs nothing and is stored";
    c.Store(0, 2, MakeFrame(10, 2), false);
    EXPECT_TRUE(c.map.empty()) << "trying to make room evicts everything, then the frame is dropped";
    c.Store(0, 4, MakeFrame(0, 4), false);
    // Kept: frame 4 is evicted while trying to make room, then frame 3 is stored alone, over the
    // budget.
    c.Store(0, 3, MakeFrame(10, 3), true);
    EXPECT_EQ(c.map.size(), 1u);
    EXPECT_EQ(c.map.count(3), 1u);
    EXPECT_EQ(c.bytes, 160u);
}

TEST(FrameCacheTest, OversizedRequestedFrameIsStoredThenEvictedFirst)
{
    Cache c;
    c.Store(1000, 5, MakeFrame(10, 5), false);     // 160 bytes
    c.Store(1000, 6, MakeFrame(100, 6), true);     // 1600 bytes: evicts 5, stored anyway
    EXPECT_EQ(c.map.size(), 1u);
    EXPECT_EQ(c.bytes, 1600u);
    // 1600 + 160 exceeds 1000, so frame 6 goes first and the 160 bytes then fit.
    c.Store(1000, 7, MakeFrame(10, 7), false);
    EXPECT_EQ(c.map.count(6), 0u);
    EXPECT_EQ(c.map.count(7), 1u);
    EXPECT_EQ(c.bytes, 160u);
}

TEST(FrameCacheTest, RestoringAFrameReplacesItAndMovesItToTheBack)
{
    Cache c;
    const uint64_t budget = 3 * 160;
    c.Store(budget, 1, MakeFrame(10, 1), false);
    c.Store(budget, 2, MakeFrame(10, 2), false);
    c.Store(budget, 3, MakeFrame(10, 3), false);
    // The old entry for frame 1 is removed first (320 bytes left), then 80 is added, giving 400
    // within 480 and the order 2, 3, 1.
    c.Store(budget, 1, MakeFrame(5, 11), false);  // replaced, smaller, now newest
    EXPECT_EQ(c.bytes, 160u + 160u + 80u);
    EXPECT_EQ(c.map.at(1).positions[0], 11.0f);
    // 400 + 160 = 560 exceeds 480; evicting frame 2 leaves 240, and 400 fits.
    c.Store(budget, 4, MakeFrame(10, 4), false);  // needs 160: evicts 2 only
    EXPECT_EQ(c.map.count(2), 0u);
    EXPECT_EQ(c.map.count(3), 1u);
    EXPECT_EQ(c.map.count(1), 1u);
    EXPECT_EQ((std::vector<int32_t>(c.order.begin(), c.order.end())), (std::vector<int32_t>{3, 1, 4}));
}

TEST(FrameCacheTest, EveryStoreGivesANewSerialNumber)
{
    Cache c;
    c.Store(10000, 1, MakeFrame(10, 1), false);
    c.Store(10000, 2, MakeFrame(10, 2), false);
    // generation is nonzero and grows with every store, even a restore of the same frame at the
    // same size.
    const uint64_t first = c.map.at(1).generation;
    EXPECT_NE(first, 0u);
    EXPECT_NE(c.map.at(2).generation, first);
    c.Store(10000, 1, MakeFrame(10, 1), false);  // stepped again, same size
    EXPECT_NE(c.map.at(1).generation, first);
    EXPECT_GT(c.map.at(1).generation, c.map.at(2).generation);
}

TEST(FrameCacheTest, ClearEmptiesAllThreeParts)
{
    Cache c;
    c.Store(10000, 1, MakeFrame(10, 1), false);
    ClearFrameCache(c.map, c.order, c.bytes);
    EXPECT_TRUE(c.map.empty());
    EXPECT_TRUE(c.order.empty());
    EXPECT_EQ(c.bytes, 0u);
}

TEST(FrameCacheTest, MatchesThePlainModelOverRandomSequences)
{
    // The fixed seed makes any failure reproducible; frames from -5 to 25 make repeats common,
    // costs run from 0 to 640 bytes, and about one store in four is kept.
    std::mt19937 rng(20261214);
    for (int run = 0; run < 200; ++run) {
        Cache c;
        Model m;
        uint64_t budget = std::uniform_int_distribution<uint64_t>(0, 4000)(rng);
        const int steps = std::uniform_int_distribution<int>(1, 80)(rng);
        for (int s = 0; s < steps; ++s) {
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0)  // the budget changes mid-way
                budget = std::uniform_int_distribution<uint64_t>(0, 4000)(rng);
            const int32_t f = std::uniform_int_distribution<int32_t>(-5, 25)(rng);
            const size_t points = std::uniform_int_distribution<size_t>(0, 40)(rng);
            const bool keep = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
            const float tag = static_cast<float>(run * 1000 + s);
            m.Store(budget, f, 16u * points, tag, keep);
            c.Store(budget, f, MakeFrame(points, tag), keep);
            ASSERT_NO_FATAL_FAILURE(ExpectSame(c, m)) << "run " << run << " step " << s;
            // The budget bound is only waived when the sole entry is a kept frame; an unkept lone
            // entry was stored within the budget.
            if (c.map.size() > 1 || (c.map.size() == 1 && !keep)) {
                EXPECT_LE(c.bytes, budget) << "only a lone kept frame may exceed the budget";
            }
        }
    }
}

} // namespace
