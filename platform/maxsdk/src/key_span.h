// Linear interpolation between keys sorted by time: the pair of keys around a time and how far between them
// the time lies. Shared by animated parameters and node positions.
#pragma once

#include <maxtypes.h>

#include <vector>

namespace bwt::sdk {

// `from` is the key at or before t and `to` the one after, with u in [0, 1] between them; before the first
// key or after the last, `to` is null and `from` is that key.
template <class Key> struct KeySpan {
  const Key* from;
  const Key* to;
  double u;
};

// keys must not be empty.
template <class Key> KeySpan<Key> SpanAt(const std::vector<Key>& keys, TimeValue t) {
  if (t <= keys.front().t) return {&keys.front(), nullptr, 0.0};
  if (t >= keys.back().t) return {&keys.back(), nullptr, 0.0};
  for (size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].t) {
      // In double: keys read from a file may lie a whole time line apart, past an int's difference.
      return {&keys[i - 1], &keys[i], ((double)t - keys[i - 1].t) / ((double)keys[i].t - keys[i - 1].t)};
    }
  }
  return {&keys.back(), nullptr, 0.0};
}

}  // namespace bwt::sdk
