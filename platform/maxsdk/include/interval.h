// Interval: a closed range of TimeValues, FOREVER and NEVER.
#pragma once
#include "maxtypes.h"

class Interval : public MaxHeapOperators {
 public:
  Interval() : start(TIME_NegInfinity), end(TIME_NegInfinity) {}  // empty, like NEVER
  Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
  void Set(TimeValue s, TimeValue e) { start = s; end = e; }
  void SetStart(TimeValue s) { start = s; }
  void SetEnd(TimeValue e) { end = e; }
  void SetInfinite() { start = TIME_NegInfinity; end = TIME_PosInfinity; }
  void SetEmpty() { start = TIME_NegInfinity; end = TIME_NegInfinity; }
  void SetInstant(TimeValue t) { start = end = t; }
  TimeValue Start() const { return start; }
  TimeValue End() const { return end; }
  // Counts both ends, so Interval(0, 9) lasts 10 ticks.
  TimeValue Duration() const { return end - start + 1; }
  // Only the exact pair (TIME_NegInfinity, TIME_NegInfinity) counts as empty; an inverted pair
  // such as (10, 5) is not Empty, yet InInterval is false for every t in it.
  bool Empty() const { return start == TIME_NegInfinity && end == TIME_NegInfinity; }
  bool InInterval(TimeValue t) const { return !Empty() && t >= start && t <= end; }
  bool InInterval(const Interval& i) const { return InInterval(i.start) && InInterval(i.end); }
  Interval operator&(const Interval& o) const {  // intersection
    if (Empty() || o.Empty()) return Interval();
    // Later start and earlier end: (0, 100) & (50, 200) gives (50, 100), while disjoint (0, 10) &
    // (20, 30) gives s = 20 > e = 10 and so the empty interval.
    TimeValue s = start > o.start ? start : o.start, e = end < o.end ? end : o.end;
    return s > e ? Interval() : Interval(s, e);
  }
  Interval& operator&=(const Interval& o) { return *this = (*this & o); }
  bool operator==(const Interval& o) const { return start == o.start && end == o.end; }
  bool operator!=(const Interval& o) const { return !(*this == o); }

 private:
  TimeValue start, end;
};
// FOREVER contains every time; NEVER equals the default-constructed, empty interval.
#define FOREVER Interval(TIME_NegInfinity, TIME_PosInfinity)
#define NEVER Interval(TIME_NegInfinity, TIME_NegInfinity)
