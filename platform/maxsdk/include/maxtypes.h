// Basic SDK types: TimeValue and the time constants, Class_ID, SClass_ID, the I/O result codes.
#pragma once
#include <cstdint>
#include "maxheap.h"
#include "strbasic.h"

typedef int TimeValue;
typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef ULONG SClass_ID;
typedef short BlockID;
typedef short MapID;
typedef short ParamID;
typedef int StringResID;
typedef unsigned int PartID;
typedef unsigned int RefMessage;

// At 30 frames per second one frame is 4800 / 30 = 160 ticks.
#define TIME_TICKSPERSEC 4800
// The lowest and highest values a TimeValue (a plain int) can hold.
#define TIME_NegInfinity TimeValue(0x80000000)
#define TIME_PosInfinity TimeValue(0x7fffffff)
// The cast truncates fractional ticks, so SecToTicks(1.5) gives 7200.
#define SecToTicks(secs) ((TimeValue)((secs) * TIME_TICKSPERSEC))
// Dividing by a float keeps fractions, so 2400 ticks give 0.5 rather than the integer 0.
#define TicksToSec(ticks) ((ticks) / (float)TIME_TICKSPERSEC)

class CoreExport Class_ID : public MaxHeapOperators {
 public:
  // A default-constructed id has every bit set in both halves, so it compares unequal to
  // Class_ID(0, 0).
  Class_ID() : a(0xffffffff), b(0xffffffff) {}
  Class_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}
  ULONG PartA() const { return a; }
  ULONG PartB() const { return b; }
  void SetPartA(ULONG v) { a = v; }
  void SetPartB(ULONG v) { b = v; }
  bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
  bool operator!=(const Class_ID& o) const { return !(*this == o); }
  // Orders by a first and then b, which lets Class_ID key ordered containers such as std::map.
  bool operator<(const Class_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

 private:
  ULONG a, b;
};

enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };
