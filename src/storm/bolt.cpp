// Stepped-leader growth, branching and segment subdivision of a lightning bolt.
#include "storm/bolt.h"

#include "storm/lcg.h"

#include <cmath>

namespace {

struct V3 {
  float x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }

// Unit vector, or straight down when the vector is too short to have a direction.
inline V3 NormaliseOrDown(V3 a) {
  const float l = Length(a);
  // The negated test also sends a NaN length straight down.
  if (!(l > 1e-8f)) return {0.0f, 0.0f, -1.0f};
  return {a.x / l, a.y / l, a.z / l};
}

inline V3 Load(const float p[3]) { return {p[0], p[1], p[2]}; }
inline V3 Position(const LeaderNode& n) { return {n.x, n.y, n.z}; }

constexpr float kTwoPi = 6.283185307179586f;
constexpr float kDegree = 0.017453292519943295f;
constexpr int kMainLeaderMaxSteps = 4000;  // the main leader takes at most 3,999 steps

}  // namespace

int32_t GrowLeader(uint32_t& state, std::vector<LeaderNode>& nodes, int32_t start, const float direction[3],
                   const float target[3], bool toGround, float groundZ, float step, float maxLength, int32_t depth,
                   float intensity, float width, float branching, bool isMain, int32_t& budget) {
  const V3 initial = Load(direction);
  const V3 aim = Load(target);
  V3 dir = NormaliseOrDown(initial);
  // Only branches steer by this guide: 40% of their starting direction blended with 60% straight
  // down.
  const V3 branchGuide = NormaliseOrDown(0.4f * initial + V3{0.0f, 0.0f, -0.6f});
  const float rootZ = nodes[0].z;
  int32_t current = start;
  float grown = 0.0f;
  V3 wander{0.0f, 0.0f, 0.0f};
  int wanderCounter = 0;
  int steps = 0;
  for (;;) {
    if (isMain) {
      // The main leader is limited by its own step count. Branches are limited by the budget that
      // all branches of the bolt share, and the main leader never spends from it.
      if (++steps >= kMainLeaderMaxSteps) return current;
    } else if (budget <= 0) {
      return current;
    }
    const LeaderNode cur = nodes[static_cast<size_t>(current)];  // copy: nodes grows below
    const V3 q = Position(cur);
    V3 g;
    if (!isMain) {
      g = branchGuide;
    } else if (toGround) {
      // The horizontal pull toward the aim is scaled by 0.15, so a ground strike mostly descends
      // and drifts only gently toward the target's x and y.
      g = NormaliseOrDown({0.15f * (aim.x - q.x), 0.15f * (aim.y - q.y), groundZ - q.z});
    } else {
      g = NormaliseOrDown(aim - q);
    }
    // A horizontal drift of magnitude 0.25 to 1.1 is held for 10 to 24 steps before a new one is
    // drawn, which gives the channel its long bends.
    if (wanderCounter-- <= 0) {
      const float angle = kTwoPi * LcgDraw(state);
      const float u2 = LcgDraw(state);
      const float u3 = LcgDraw(state);
      const float m = 0.25f + 0.85f * u2 * u3;
      wander = {m * std::cos(angle), m * std::sin(angle), 0.0f};
      wanderCounter = 10 + static_cast<int>(15.0f * LcgDraw(state));
    }
    const V3 gw = NormaliseOrDown(g + wander);
    const float r1 = LcgDraw(state), r2 = LcgDraw(state), r3 = LcgDraw(state), r4 = LcgDraw(state);
    const V3 r = NormaliseOrDown({2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f, 0.7f * (2.0f * r3 - 1.0f)});
    // Each step is 0.6 to 1.4 times the nominal step length.
    const float s = (0.6f + 0.8f * r4) * step;
    // The new direction keeps 30% of the old one, takes 55% from the guide with its drift, and
    // adds jitter. Main leaders use a jitter weight of 0.62 and branches 0.7.
    dir = NormaliseOrDown(0.3f * dir + 0.55f * gw + (isMain ? 0.62f : 0.7f) * r);

    grown += s;
    V3 p = q + s * dir;
    LeaderNode node{};
    node.parent = current;
    node.pathLength = cur.pathLength + s;
    bool stop = false;
    float fade = 1.0f;
    if (isMain) {
      node.intensity = intensity;
      node.width = width;
      if (toGround) {
        if (p.z <= groundZ) {
          p.z = groundZ;
          stop = true;
        }
      } else {
        const V3 d = p - aim;
        // A cloud strike snaps onto its target once it comes within about 1.41 steps of it.
        if (Dot(d, d) < 2.0f * step * step) {
          p = aim;
          stop = true;
        }
      }
    } else {
      // Fade falls linearly from 1 to 0.05 at maxLength. Halfway along, a = 0.525, so intensity is
      // 0.644 × and width is 0.06 + 0.94 × 0.525^1.5 ≈ 0.418 ×.
      fade = 1.0f - 0.95f * grown / maxLength;
      const float a = std::fmax(fade, 0.0f);
      node.intensity = (0.25f + 0.75f * a) * intensity;
      node.width = (0.06f + 0.94f * a * std::sqrt(a)) * width;
      // A branch ends at its length or on the ground, and its last node is clamped to groundZ.
      if (grown >= maxLength || p.z <= groundZ) stop = true;
      if (p.z < groundZ) p.z = groundZ;
    }
    node.x = p.x;
    node.y = p.y;
    node.z = p.z;
    nodes.push_back(node);
    if (!isMain) --budget;
    current = static_cast<int32_t>(nodes.size() - 1);
    if (stop) return current;

    if (depth > 2) continue;  // deep branches never branch and draw nothing here
    float f;
    if (isMain && toGround) {
      // The progress fraction f runs from 0 at the root height to nearly 1 at the ground. The
      // branch chance (1 − f)^1.3 × base × branching therefore shrinks toward the end of the
      // leader.
      f = 1.0f - (p.z - groundZ) / (rootZ - groundZ + 1.0f);
    } else {
      f = grown / (maxLength + 1.0f);
    }
    const float base = depth == 0 ? 0.16f : (depth == 1 ? 0.07f : 0.03f);
    const float u1 = LcgDraw(state);  // drawn whatever the probability, so paths do not depend on it
    if (!(u1 < std::pow(1.0f - std::fmin(f, 1.0f), 1.3f) * base * branching)) continue;
    const float b2 = LcgDraw(state), b3 = LcgDraw(state), b4 = LcgDraw(state), b5 = LcgDraw(state),
                b6 = LcgDraw(state);
    const V3 rb{2.0f * b2 - 1.0f, 2.0f * b3 - 1.0f, 0.3f * (2.0f * b4 - 1.0f)};
    // The component of the random vector along dir is removed, so the branch tilts away from the
    // leader by theta, which lies between 20 and 60 degrees.
    const V3 n = NormaliseOrDown(rb - Dot(rb, dir) * dir);
    const float theta = (20.0f + 40.0f * b5) * kDegree;
    const V3 bd = std::cos(theta) * dir + std::sin(theta) * n;
    // The branch length is based on the height still to fall, or on the length still to grow. It
    // is at least three steps, then scaled by 0.25 to 0.8.
    const float R = (isMain && toGround) ? p.z - groundZ : maxLength - grown;
    const float branchLength = std::fmax(R, 3.0f * step) * (0.25f + 0.55f * b6);
    const float branchIntensity = (depth == 0 ? 0.42f : 0.55f) * intensity * (isMain ? 1.0f : fade);
    const float bdir[3] = {bd.x, bd.y, bd.z};
    // The nested call shares the generator state and the budget, and appends its nodes after
    // current. Its returned tip is discarded, and this leader goes on from current, so every
    // parent index stays smaller than its child's.
    GrowLeader(state, nodes, current, bdir, target, toGround, groundZ, 0.85f * step, branchLength, depth + 1,
               branchIntensity, 0.55f * width, branching, false, budget);
  }
}

void BuildBolt(uint32_t& state, const float origin[3], bool toGround, float groundZ, const float target[3],
               float branching, float width, StrikeWork& work) {
  work.nodes.clear();
  work.mainChannel.clear();
  const V3 o = Load(origin);
  // For a ground strike, L is the origin's height above the ground. For a cloud strike, it is the
  // straight distance to the target.
  const float L = toGround ? o.z - groundZ : Length(Load(target) - o);
  if (!(L >= 20.0f)) return;  // too short (or not a number): no bolt, no draw
  // The step is L / 90, clamped to the range 12 to 120. For example, L = 2700 gives a step of 30.
  const float step = std::fmax(12.0f, std::fmin(120.0f, L / 90.0f));
  // The root node has parent −1, full intensity, the given width and a path length of 0.
  work.nodes.push_back(LeaderNode{o.x, o.y, o.z, -1, 1.0f, width, 0.0f});
  V3 dir;
  if (toGround) {
    const float u1 = LcgDraw(state);
    const float u2 = LcgDraw(state);
    // A ground strike starts downward, tilted by up to 0.3 on each horizontal axis.
    dir = {0.3f * (2.0f * u1 - 1.0f), 0.3f * (2.0f * u2 - 1.0f), -1.0f};
  } else {
    dir = Load(target) - o;
  }
  int32_t budget = 2600;
  const float d[3] = {dir.x, dir.y, dir.z};
  const int32_t tip = GrowLeader(state, work.nodes, 0, d, target, toGround, groundZ, step, 3.0f * L, 0, 1.0f, width,
                                 branching, true, budget);
  // The main channel is found by following parent links from the tip back to node 0.
  for (int32_t i = tip; i >= 0; i = work.nodes[static_cast<size_t>(i)].parent) work.mainChannel.push_back(i);
}

void SubdivideBoltSegment(uint32_t& state, const float a[3], const float b[3], float jitter,
                          std::vector<float>& points) {
  points.resize(15);
  V3 P[5];
  P[0] = Load(a);
  P[4] = Load(b);
  // P2 is placed between the endpoints first, then P1 between P0 and P2, then P3 between P2 and
  // P4. Each placement draws four values, so every call uses exactly 12 draws.
  const int order[3][3] = {{0, 4, 2}, {0, 2, 1}, {2, 4, 3}};  // left, right, midpoint
  for (const auto& o : order) {
    const V3 l = P[o[0]], r = P[o[1]];
    V3 d = r - l;
    const float h = Length(d);
    // A segment of near-zero length keeps its unnormalised d. Its offset is then scaled by a
    // length h that is almost 0, so the midpoint stays put.
    if (h > 1e-6f) d = {d.x / h, d.y / h, d.z / h};
    const float u1 = LcgDraw(state), u2 = LcgDraw(state), u3 = LcgDraw(state), u4 = LcgDraw(state);
    V3 v{2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f, 2.0f * u3 - 1.0f};
    // The random offset is made perpendicular to the segment, so that it bends the path without
    // sliding the point along it.
    v = v - Dot(v, d) * d;
    // Each offset coordinate is scaled by the factor, then the length, then the jitter, in that order,
    // so that the stored bolt is the same to the last bit wherever it is built.
    const float k = 0.5f + 0.5f * u4;
    P[o[2]] = {(l.x + r.x) / 2.0f + v.x * k * h * jitter, (l.y + r.y) / 2.0f + v.y * k * h * jitter,
               (l.z + r.z) / 2.0f + v.z * k * h * jitter};
  }
  for (int i = 0; i < 5; ++i) {
    points[static_cast<size_t>(3 * i)] = P[i].x;
    points[static_cast<size_t>(3 * i + 1)] = P[i].y;
    points[static_cast<size_t>(3 * i + 2)] = P[i].z;
  }
}
