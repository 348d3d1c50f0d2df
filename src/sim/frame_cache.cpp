// Frame cache: store under a budget with first-in first-out eviction, cost and budget arithmetic.
#include "sim/frame_cache.h"

#include <algorithm>
#include <atomic>

uint64_t CachedFrameCost(const CachedFrame& frame)
{
    return 4u * (static_cast<uint64_t>(frame.positions.size()) + static_cast<uint64_t>(frame.colours.size()));
}

uint64_t FrameCacheBudget(int cacheMB)
{
    const int mb = cacheMB < 0 ? 0 : cacheMB;
    return static_cast<uint64_t>(mb) * 1048576u;
}

void StoreCachedFrame(FrameCacheMap& cache, FrameCacheOrder& order, uint64_t& bytes, uint64_t budget,
                      int32_t f, CachedFrame&& frame, bool keep)
{
    // A frame stepped again replaces its old sample and loses its old place in the eviction order.
    auto old = cache.find(f);
    if (old != cache.end()) {
        bytes -= CachedFrameCost(old->second);
        cache.erase(old);
        auto pos = std::find(order.begin(), order.end(), f);
        if (pos != order.end()) order.erase(pos);
    }

    const uint64_t cost = CachedFrameCost(frame);
    while (!order.empty() && bytes + cost > budget) {
        const int32_t oldest = order.front();
        order.pop_front();
        auto it = cache.find(oldest);
        if (it != cache.end()) {
            bytes -= CachedFrameCost(it->second);
            cache.erase(it);
        }
    }
    if (bytes + cost > budget && !keep) return;

    // Every stored sample gets a new serial number, so a re-simulated frame is told from the old one.
    static std::atomic<uint64_t> lastGeneration{0};
    frame.generation = lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;

    // Insert before counting, and undo the insert when the order cannot grow, so that an allocation
    // failure leaves the three parts consistent.
    auto stored = cache.emplace(f, std::move(frame)).first;
    try {
        order.push_back(f);
    } catch (...) {
        cache.erase(stored);
        throw;
    }
    bytes += cost;
}

void ClearFrameCache(FrameCacheMap& cache, FrameCacheOrder& order, uint64_t& bytes)
{
    cache.clear();
    order.clear();
    bytes = 0;
}
