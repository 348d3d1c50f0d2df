// ISave and ILoad: chunked scene I/O. Chunks nest; every read is bounded by the end of the open chunk.
#pragma once
#include "maxtypes.h"

class CoreExport ISave : public MaxHeapOperators {
 public:
  virtual ~ISave();
  virtual void BeginChunk(USHORT id) = 0;
  virtual void EndChunk() = 0;
  virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
  virtual IOResult WriteWString(const MCHAR* str) = 0;  // with terminator
  virtual IOResult WriteCString(const char* str) = 0;
  virtual int CurChunkDepth() = 0;
};

class CoreExport ILoad : public MaxHeapOperators {
 public:
  virtual ~ILoad();
  // Opens the next chunk inside the open one: IO_OK, IO_END when none is left, IO_ERROR when the chunk
  // header is damaged or runs past its parent.
  virtual IOResult OpenChunk() = 0;
  virtual USHORT CurChunkID() = 0;
  virtual ULONGLONG CurChunkLength() = 0;
  virtual IOResult CloseChunk() = 0;
  virtual USHORT PeekNextChunkID() = 0;
  // Reads up to nbytes; fewer (and IO_ERROR) when the open chunk ends first.
  virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
  virtual IOResult ReadWStringChunk(MCHAR*& buf) = 0;  // whole remaining chunk as a string, owned by the loader
  virtual IOResult ReadCStringChunk(char*& buf) = 0;
};
