// Saving and loading the burst schedule as scene chunk 0x7101 (an int32 count, then count 36-byte entries).
#pragma once

#include "shell/burst_entry.h"

#include <max.h>

#include <vector>

// Writes the chunk; an empty schedule writes nothing. At most 9,999,999 entries are stored (the format's limit).
void SaveBurstSchedule(ISave* isave, const std::vector<BurstEntry>& schedule);

// Reads the open chunk 0x7101 into schedule. A count outside 1 to 9,999,999 leaves the schedule as it was.
// Otherwise the schedule becomes exactly the whole entries the chunk holds, at most count of them: a count
// larger than the chunk is cut to what is there (nothing is allocated for entries that are not), and no
// earlier entry survives. A particle count that is NaN, infinite or negative is stored as 0 (no debris).
void LoadBurstSchedule(ILoad* iload, std::vector<BurstEntry>& schedule);
