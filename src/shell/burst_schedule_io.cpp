// Scene persistence of the burst schedule, and the object's Save and Load around it.
#include "shell/burst_schedule_io.h"

#include "shell/tornado_obj.h"

#include <algorithm>
#include <cmath>

namespace {

// Entries read per call, so a count that lies about the chunk never makes a large allocation.
constexpr size_t kEntriesPerRead = 4096;

void SanitiseCount(BurstEntry& entry) {
    float count = entry.burst.count;
    if (!std::isfinite(count) || !(count >= 0.0f)) entry.burst.count = 0.0f;
}

}  // namespace

void SaveBurstSchedule(ISave* isave, const std::vector<BurstEntry>& schedule) {
    if (schedule.empty()) return;
    // A stored count above the format's limit would make the whole schedule unreadable; keep the first ones.
    size_t n = std::min<size_t>(schedule.size(), static_cast<size_t>(kMaxStoredBursts));
    ULONG written = 0;
    int32_t count = static_cast<int32_t>(n);
    isave->BeginChunk(kBurstScheduleChunk);
    isave->Write(&count, sizeof(count), &written);
    isave->Write(schedule.data(), static_cast<ULONG>(n * sizeof(BurstEntry)), &written);
    isave->EndChunk();
}

void LoadBurstSchedule(ILoad* iload, std::vector<BurstEntry>& schedule) {
    int32_t count = 0;
    ULONG got = 0;
    if (iload->Read(&count, sizeof(count), &got) != IO_OK || got != sizeof(count)) count = 0;
    if (count < 1 || count > kMaxStoredBursts) return;

    // The chunk's own length bounds what can be there, whatever the count says.
    uint64_t length = iload->CurChunkLength();
    uint64_t available = length > sizeof(count) ? (length - sizeof(count)) / sizeof(BurstEntry) : 0;
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), available));

    std::vector<BurstEntry> loaded;
    loaded.reserve(wanted);
    while (loaded.size() < wanted) {
        size_t start = loaded.size();
        size_t n = std::min(kEntriesPerRead, wanted - start);
        loaded.resize(start + n);
        ULONG bytes = 0;
        iload->Read(loaded.data() + start, static_cast<ULONG>(n * sizeof(BurstEntry)), &bytes);
        size_t whole = std::min<size_t>(bytes / sizeof(BurstEntry), n);
        loaded.resize(start + whole);
        if (whole < n) break;  // the chunk ended early; a partial entry is dropped
    }
    for (BurstEntry& entry : loaded) SanitiseCount(entry);
    schedule.swap(loaded);
}

IOResult TornadoObj::Save(ISave* isave) {
    IOResult r = SimpleObject2::Save(isave);
    if (r != IO_OK) return r;
    SaveBurstSchedule(isave, burstSchedule);
    return IO_OK;
}

IOResult TornadoObj::Load(ILoad* iload) {
    IOResult r = SimpleObject2::Load(iload);
    if (r != IO_OK) return r;
    // Unknown chunks are skipped; a damaged chunk header ends the object's chunks without failing the scene.
    while (iload->OpenChunk() == IO_OK) {
        if (iload->CurChunkID() == kBurstScheduleChunk) LoadBurstSchedule(iload, burstSchedule);
        iload->CloseChunk();
    }
    return IO_OK;
}
