// In-memory ISave and ILoad for the object's own chunks, so tests can read exactly what Save wrote and feed
// Load hand-made (and damaged) chunks.
#pragma once

#include <max.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct FakeChunk {
    USHORT id = 0;
    std::vector<uint8_t> bytes;
};

// Records the top-level chunks the object writes (nested chunks are folded into their parent's bytes).
class RecordingSave : public ISave {
public:
    std::vector<FakeChunk> chunks;
    int openDepth = 0;

    void BeginChunk(USHORT id) override {
        if (openDepth++ == 0) chunks.push_back({id, {}});
    }
    void EndChunk() override { --openDepth; }
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override {
        if (openDepth == 0) return IO_ERROR;  // the object writes only inside its chunks
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        chunks.back().bytes.insert(chunks.back().bytes.end(), p, p + nbytes);
        if (nwrit) *nwrit = nbytes;
        return IO_OK;
    }
    IOResult WriteWString(const MCHAR*) override { return IO_ERROR; }
    IOResult WriteCString(const char*) override { return IO_ERROR; }
    int CurChunkDepth() override { return openDepth; }
};

// Serves a list of chunks at the object's level; reads stop at the end of the open chunk. A chunk marked
// damaged makes OpenChunk report IO_ERROR there, as a broken chunk header does.
class ScriptedLoad : public ILoad {
public:
    std::vector<FakeChunk> chunks;
    size_t damagedAt = SIZE_MAX;  // index of a chunk whose header is broken
    size_t next = 0;
    long open = -1;
    size_t pos = 0;
    size_t readCalls = 0;

    explicit ScriptedLoad(std::vector<FakeChunk> c) : chunks(std::move(c)) {}

    IOResult OpenChunk() override {
        if (next == damagedAt) return IO_ERROR;
        if (next >= chunks.size()) return IO_END;
        open = static_cast<long>(next++);
        pos = 0;
        return IO_OK;
    }
    USHORT CurChunkID() override { return open >= 0 ? chunks[open].id : 0; }
    ULONGLONG CurChunkLength() override { return open >= 0 ? chunks[open].bytes.size() : 0; }
    IOResult CloseChunk() override {
        open = -1;
        return IO_OK;
    }
    USHORT PeekNextChunkID() override { return next < chunks.size() ? chunks[next].id : 0; }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override {
        ++readCalls;
        size_t left = open >= 0 ? chunks[open].bytes.size() - pos : 0;
        size_t n = nbytes < left ? nbytes : left;
        if (n) std::memcpy(buf, chunks[open].bytes.data() + pos, n);
        pos += n;
        if (nread) *nread = static_cast<ULONG>(n);
        return n == nbytes ? IO_OK : IO_ERROR;
    }
    IOResult ReadWStringChunk(MCHAR*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
};
