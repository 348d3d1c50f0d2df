// Host twins of the analytic wind and the funnel axis; the formulas themselves live in wind.h.
#include "gpu/wind.h"

namespace gale {

void VortexWindAt(const VortexParams& vp, float x, float y, float z, float out[3]) {
  const AnalyticWind w = analyticWind(vp, x, y, z);
  out[0] = w.ux;
  out[1] = w.uy;
  out[2] = w.uz;
}

float AxisCentre(const VortexParams& vp, float height, float* cx, float* cy) {
  const float2 c = axisCentre(vp, windNormalisedHeight(vp, height));
  if (cx) *cx = c.x;
  if (cy) *cy = c.y;
  return c.y;
}

}  // namespace gale
