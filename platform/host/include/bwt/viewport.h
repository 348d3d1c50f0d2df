// The host's viewport: a redraw asks every object node for its render items (UpdatePerNodeItems, as the
// real host does on every redraw), realizes and displays them on the recording device, and keeps what was
// drawn in world space; objects without items are drawn as their mesh's edges. The picture is a software
// rendering of the last redraw through a perspective camera that frames it, written as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <max.h>

namespace bwt::host {

struct WorldPoint {
  Point3 p;
  uint32_t colour;  // red in bits 0-7
};
struct WorldLine {
  Point3 a, b;
  uint32_t colour;
};

struct RedrawStats {
  int nodes = 0;         // object nodes visited
  int items = 0;         // render items submitted
  size_t points = 0;
  size_t lines = 0;
};

class Viewport {
 public:
  RedrawStats Redraw(TimeValue t);
  const std::vector<WorldPoint>& Points() const { return points_; }
  const std::vector<WorldLine>& Lines() const { return lines_; }
  bool HasRedrawn() const { return redrawn_; }
  // Renders the last redraw (width x height, RGB) and writes it as PNG beside-then-rename.
  bool SavePicture(const std::string& path, int width, int height, std::string& error) const;
  // The same rendering, for tests: width * height * 3 bytes.
  std::vector<unsigned char> Render(int width, int height) const;

 private:
  std::vector<WorldPoint> points_;
  std::vector<WorldLine> lines_;
  bool redrawn_ = false;
};

bool WritePng(const std::string& path, const std::vector<unsigned char>& rgb, int width, int height, std::string& error);

// A software rendering of a mesh as a renderer would see it (width x height, RGB): its faces placed by tm,
// filled with their interpolated vertex colours (grey without a colour channel) under a depth test, their
// visible edges drawn over them so that faces thinner than a pixel still show, through a perspective
// camera that frames the mesh, on a night-sky gradient.
std::vector<unsigned char> RenderMesh(const Mesh& mesh, const Matrix3& tm, int width, int height);

}  // namespace bwt::host
