// BurstEntry: a debris burst due at a frame, one element of the object's burst schedule, stored in scenes as is.
#pragma once

#include "gpu/records.h"

#include <cstddef>
#include <cstdint>

// The in-memory layout is the stored layout: 36 bytes, little-endian, no padding. Bytes 4 to 35 are the
// Burst record that the simulation queues unchanged.
struct BurstEntry {
    int32_t frame;      // frame number at which the burst is queued into the simulation
    gale::Burst burst;  // centre and half extent in simulation metres, particle count, colour (red low)
};
static_assert(sizeof(gale::Burst) == 32, "Burst is stored in scene files");
static_assert(sizeof(BurstEntry) == 36, "BurstEntry is stored in scene files");
static_assert(offsetof(BurstEntry, frame) == 0, "BurstEntry layout");
static_assert(offsetof(BurstEntry, burst) == 4, "BurstEntry layout");
static_assert(offsetof(gale::Burst, centre) == 0 && offsetof(gale::Burst, halfExtent) == 12 &&
                  offsetof(gale::Burst, count) == 24 && offsetof(gale::Burst, colour) == 28,
              "Burst layout");

// Scene chunk of the object that holds the burst schedule: an int32 count, then count entries.
constexpr unsigned short kBurstScheduleChunk = 0x7101;
// Largest count a stored schedule may give.
constexpr int32_t kMaxStoredBursts = 9999999;
