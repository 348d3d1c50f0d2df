// Viewport redraw through the render items, and the software rendering of what it drew.
#include "bwt/viewport.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <Graphics/CustomRenderItemHandle.h>
#include <Graphics/IObjectDisplay2.h>
#include <Graphics/UpdateDisplayContext.h>
#include <Graphics/UpdateNodeContext.h>
#include <triobj.h>

#include "bwt/render_device.h"
#include "bwt/sdk_host.h"
#include "bwt/view.h"

namespace bwt::host {

using namespace MaxSDK::Graphics;

namespace {
// Colour words keep red in the low byte, green in bits 8 to 15 and blue in bits 16 to 23, which is
// how Canvas::Plot reads them. Plot ignores the top byte.
const uint32_t kMeshColour = 0xFFB0B0B0;

// Turns the device draw calls from index from onward into world points and lines. Stream 0 must
// hold Point3 positions and stream 1 four-byte colours, or the call is skipped. Only point lists
// and line lists are read; strips and triangles add nothing.
void CollectDraws(const sdk::RenderDevice& dev, size_t from, std::vector<WorldPoint>& pts, std::vector<WorldLine>& lines) {
  for (size_t d = from; d < dev.draws.size(); ++d) {
    const sdk::DrawCall& call = dev.draws[d];
    if (call.streams.size() < 2 || !call.materialActive) continue;  // nothing shows without the material
    size_t ps = 0, pc = 0, cs = 0, cc = 0;
    const std::vector<unsigned char>* pos = dev.BufferData(call.streams[0], &ps, &pc);
    const std::vector<unsigned char>* col = dev.BufferData(call.streams[1], &cs, &cc);
    if (!pos || !col || ps != sizeof(Point3) || cs != 4 || pos->empty() || col->empty()) continue;
    const Point3* p = reinterpret_cast<const Point3*>(pos->data());
    const uint32_t* c = reinterpret_cast<const uint32_t*>(col->data());
    // n keeps every index inside the shorter stream: with 10 positions and 8 colours, only the
    // first 8 vertices can be used.
    size_t n = std::min(pc, cc);
    if (call.type == PrimitivePointList) {
      // Reads vertices start to start+count-1, cut off at n. For example, start 2, count 5 and n 4
      // give vertices 2 and 3 only.
      for (size_t i = (size_t)call.start; i < n && i < (size_t)call.start + (size_t)call.count; ++i)
        pts.push_back({p[i] * call.world, c[i]});
    } else if (call.type == PrimitiveLineList) {
      // k counts lines, and each line reads vertices 2k and 2k+1 and takes the colour of the
      // first. With start 1, count 3 and n 6, k runs 1 and 2, because k=3 would need vertex 7.
      for (size_t k = (size_t)call.start; k < (size_t)call.start + (size_t)call.count && 2 * k + 1 < n; ++k)
        lines.push_back({p[2 * k] * call.world, p[2 * k + 1] * call.world, c[2 * k]});
    }
  }
}

// Fallback for nodes that yield no render items. It evaluates the node to a triangle mesh and adds
// each visible face edge, moved to world space by the object transform, in kMeshColour.
void MeshEdges(INode* node, TimeValue t, std::vector<WorldLine>& lines) {
  const ObjectState& os = node->EvalWorldState(t);
  Object* obj = os.obj;
  if (!obj || !obj->CanConvertToType(triObjectClassID)) return;
  // The conversion may hand back a new object, which is released at the end only when it differs
  // from obj.
  Object* conv = obj->ConvertToType(t, triObjectClassID);
  if (!conv) return;
  Mesh& m = static_cast<TriObject*>(conv)->GetMesh();
  Matrix3 tm = node->GetObjectTM(t);
  for (int f = 0; f < m.getNumFaces(); ++f)
    for (int e = 0; e < 3; ++e) {
      if (!m.faces[f].getEdgeVis(e)) continue;
      DWORD a = m.faces[f].v[e], b = m.faces[f].v[(e + 1) % 3];
      // Edges whose vertex index is past the vertex count are skipped.
      if ((int)a < m.getNumVerts() && (int)b < m.getNumVerts()) lines.push_back({m.verts[a] * tm, m.verts[b] * tm, kMeshColour});
    }
  if (conv != obj) conv->MaybeAutoDelete();
}
}  // namespace

// Throws away the previous redraw's points, lines and device log. It then has each visible node's
// render items realize and display through the device, and collects the draws they record. The
// returned counts cover nodes drawn, items displayed, and the points and lines gathered.
RedrawStats Viewport::Redraw(TimeValue t) {
  RedrawStats stats;
  points_.clear();
  lines_.clear();
  sdk::RenderDevice& dev = sdk::GetRenderDevice();
  dev.draws.clear();
  std::vector<sdk::SceneNode*> nodes;
  sdk::GetCore().GetScene().ForEachNode([&](sdk::SceneNode* n) { nodes.push_back(n); });
  for (sdk::SceneNode* node : nodes) {
    // The viewport shows the result of the node's pipeline.
    Object* obj = node->GetObjectRef() ? node->EvalWorldState(t).obj : nullptr;
    // Nodes with no object reference, no evaluated object, or the hidden flag are not counted.
    if (!obj || node->IsHidden()) continue;
    ++stats.nodes;
    sdk::RenderItemList items;
    UpdateDisplayContext dctx(t);
    UpdateNodeContext nctx(node);
    // The object's display interface when it serves one, else the object's own per-node entry.
    bool updated;
    if (auto* disp = static_cast<IObjectDisplay2*>(obj->GetInterface(IOBJECT_DISPLAY2_INTERFACE_ID))) {
      disp->PrepareDisplay(dctx);
      updated = disp->UpdatePerNodeItems(dctx, nctx, items);
    } else {
      obj->PrepareDisplay(dctx);
      updated = obj->UpdatePerNodeItems(dctx, nctx, items);
    }
    // The mesh-edge fallback runs only when the update reported false and also produced no items.
    if (!updated && items.GetNumberOfRenderItems() == 0) {
      MeshEdges(node, t, lines_);
      continue;
    }
    Matrix3 world = node->GetObjectTM(t);
    for (size_t i = 0; i < items.GetNumberOfRenderItems(); ++i) {
      ICustomRenderItem* impl = items.GetRenderItem(i).GetCustomImplementation();
      if (!impl) continue;
      ++stats.items;
      // The device world is reset before each item, and each recorded call carries its own world
      // that CollectDraws applies.
      dev.SetWorld(world);
      DrawContext dc(dev, t, world);
      // Marks where this item's draws begin, so CollectDraws reads only them. Earlier items' draws
      // are already collected.
      size_t before = dev.draws.size();
      impl->Realize(dc);
      impl->Display(dc);
      CollectDraws(dev, before, points_, lines_);
    }
  }
  stats.points = points_.size();
  stats.lines = lines_.size();
  redrawn_ = true;
  return stats;
}

namespace {
// An RGB buffer with one depth per pixel. Depth starts at 1e30, so the first plot at a smaller
// depth wins, and the colour starts at zero.
struct Canvas {
  int w, h;
  std::vector<unsigned char> rgb;
  std::vector<float> depth;
  Canvas(int W, int H) : w(W), h(H), rgb((size_t)W * H * 3), depth((size_t)W * H, 1e30f) {}
  void Plot(int x, int y, float z, uint32_t c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    size_t i = (size_t)y * w + x;
    // A plot at equal depth still replaces the pixel, so on ties the later draw wins.
    if (z > depth[i]) return;
    depth[i] = z;
    rgb[3 * i] = (unsigned char)(c & 0xff);
    rgb[3 * i + 1] = (unsigned char)((c >> 8) & 0xff);
    rgb[3 * i + 2] = (unsigned char)((c >> 16) & 0xff);
  }
};

// Clamps to ±1e6 before flooring so the int conversion stays in range. Flooring sends -0.5 to -1
// and 3.7 to 3.
int Px(float v) { return (int)std::floor(std::fmin(std::fmax(v, -1e6f), 1e6f)); }

// Draws nothing unless both ends project. It takes one sample per pixel of the longer screen axis,
// capped at 4096, with depth interpolated linearly. For example, (0,0) to (10,3) gives 10 steps
// and 11 plots.
void DrawLine(Canvas& cv, const sdk::Camera& cam, const Point3& a, const Point3& b, uint32_t c) {
  float x0, y0, z0, x1, y1, z1;
  if (!sdk::ProjectPoint(cam, a, x0, y0, z0) || !sdk::ProjectPoint(cam, b, x1, y1, z1)) return;
  float len = std::fmax(std::fabs(x1 - x0), std::fabs(y1 - y0));
  int steps = (int)std::fmin(std::ceil(len), 4096.0f);
  for (int s = 0; s <= steps; ++s) {
    // When both ends fall within a pixel, steps is 0 and the single sample sits at the start
    // point.
    float u = steps ? (float)s / (float)steps : 0.0f;
    cv.Plot(Px(x0 + (x1 - x0) * u), Px(y0 + (y1 - y0) * u), z0 + (z1 - z0) * u, c);
  }
}
}  // namespace

// Draws the points_ and lines_ of the last Redraw, with the camera framed on their bounds.
std::vector<unsigned char> Viewport::Render(int width, int height) const {
  Canvas cv(width, height);
  // Background: a vertical gradient like the host's viewport.
  for (int y = 0; y < height; ++y) {
    // Grey runs from 70 at the top row to 110 at the bottom, with blue 8 higher. The max guards a
    // height of 1.
    float u = (float)y / (float)std::max(1, height - 1);
    unsigned char g = (unsigned char)(70.0f + 40.0f * u);
    for (int x = 0; x < width; ++x) {
      size_t i = ((size_t)y * width + x) * 3;
      cv.rgb[i] = g; cv.rgb[i + 1] = g; cv.rgb[i + 2] = (unsigned char)(g + 8);
    }
  }
  Box3 bounds;
  for (const WorldPoint& p : points_) bounds += p.p;
  for (const WorldLine& l : lines_) { bounds += l.a; bounds += l.b; }
  sdk::Camera cam = sdk::FrameBox(bounds, width, height);
  // Ground grid under the content.
  if (!bounds.IsEmpty()) {
    // The grid half-size is 0.75 of the larger x/y extent plus 1, and the cell is the power of ten
    // at or below a fifth of that. For example, a width of 100 gives ext 76, ext/5 of 15.2, a step
    // of 10, and 16 lines each way (capped at 201) on the plane z=0.
    float ext = std::fmax(bounds.Width().x, bounds.Width().y) * 0.75f + 1.0f;
    float step = std::pow(10.0f, std::floor(std::log10(ext / 5.0f)));
    Point3 c = bounds.Center();
    float x0 = std::floor((c.x - ext) / step) * step, y0 = std::floor((c.y - ext) / step) * step;
    for (int i = 0; i <= (int)std::fmin(2.0f * ext / step, 200.0f); ++i) {
      DrawLine(cv, cam, Point3(x0 + i * step, y0, 0.0f), Point3(x0 + i * step, y0 + 2 * ext, 0.0f), 0xFF606060);
      DrawLine(cv, cam, Point3(x0, y0 + i * step, 0.0f), Point3(x0 + 2 * ext, y0 + i * step, 0.0f), 0xFF606060);
    }
    // Clearing depth lets any later line or point cover the grid wherever they overlap.
    std::fill(cv.depth.begin(), cv.depth.end(), 1e30f);  // the grid lies under everything
  }
  for (const WorldLine& l : lines_) DrawLine(cv, cam, l.a, l.b, l.colour);
  // Points are 2×2 pixel squares below 200000 points and single pixels otherwise. They are drawn
  // after lines, so they win depth ties.
  int size = points_.size() < 200000 ? 2 : 1;
  for (const WorldPoint& p : points_) {
    float x, y, z;
    if (!sdk::ProjectPoint(cam, p.p, x, y, z)) continue;
    for (int dy = 0; dy < size; ++dy)
      for (int dx = 0; dx < size; ++dx) cv.Plot(Px(x) + dx, Px(y) + dy, z, p.colour);
  }
  return cv.rgb;
}

namespace {
// Clamps each component to 0..1 and rounds it to a byte: x becomes red, y green and z blue. For
// example, (1, 0.5, 0) gives 0xFF0080FF.
uint32_t ColourWord(const Point3& c) {
  auto byte = [](float v) { return (uint32_t)(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000u | byte(c.z) << 16 | byte(c.y) << 8 | byte(c.x);
}

// Fills a projected triangle with colours interpolated over its barycentric weights.
void FillTriangle(Canvas& cv, const float (&x)[3], const float (&y)[3], const float (&z)[3], const Point3 (&c)[3]) {
  // Twice the signed area. Using its magnitude keeps both windings. The negated test also rejects
  // NaN, so degenerate triangles draw nothing.
  float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (!(std::fabs(area) > 1e-12f)) return;
  // The pixel box around the triangle is clamped to the canvas.
  int x0 = std::max(0, Px(std::fmin(x[0], std::fmin(x[1], x[2])))), x1 = std::min(cv.w - 1, Px(std::fmax(x[0], std::fmax(x[1], x[2]))));
  int y0 = std::max(0, Px(std::fmin(y[0], std::fmin(y[1], y[2])))), y1 = std::min(cv.h - 1, Px(std::fmax(y[0], std::fmax(y[1], y[2]))));
  for (int py = y0; py <= y1; ++py)
    for (int px = x0; px <= x1; ++px) {
      // Tests pixel centres. Each weight is the sub-triangle area opposite its vertex divided by
      // the signed area, so all three are non-negative inside for either winding, and any negative
      // weight means outside.
      float sx = (float)px + 0.5f, sy = (float)py + 0.5f;
      float w0 = ((x[1] - sx) * (y[2] - sy) - (x[2] - sx) * (y[1] - sy)) / area;
      float w1 = ((x[2] - sx) * (y[0] - sy) - (x[0] - sx) * (y[2] - sy)) / area;
      float w2 = 1.0f - w0 - w1;
      if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
      cv.Plot(px, py, w0 * z[0] + w1 * z[1] + w2 * z[2], ColourWord(c[0] * w0 + c[1] * w1 + c[2] * w2));
    }
}
}  // namespace

// Fills each face with vertex colours over a dark blue gradient, then draws the face's visible
// edges in the colour of each edge's first vertex. The camera is framed on the mesh transformed by
// tm.
std::vector<unsigned char> RenderMesh(const Mesh& mesh, const Matrix3& tm, int width, int height) {
  Canvas cv(width, height);
  for (int y = 0; y < height; ++y) {
    float u = (float)y / (float)std::max(1, height - 1);
    for (int x = 0; x < width; ++x) {
      size_t i = ((size_t)y * width + x) * 3;
      cv.rgb[i] = (unsigned char)(12.0f + 20.0f * u);
      cv.rgb[i + 1] = (unsigned char)(14.0f + 22.0f * u);
      cv.rgb[i + 2] = (unsigned char)(26.0f + 30.0f * u);
    }
  }
  // The max guards against a negative vertex count.
  std::vector<Point3> world((size_t)std::max(0, mesh.getNumVerts()));
  Box3 bounds;
  for (size_t i = 0; i < world.size(); ++i) bounds += world[i] = mesh.verts[i] * tm;
  sdk::Camera cam = sdk::FrameBox(bounds, width, height);
  // Vertex colours are used only when both vertCol and vcFace exist. Otherwise, or when a colour
  // index is out of range, the colour is 0.69 grey, which ColourWord turns into 176, the same grey
  // as kMeshColour.
  const bool coloured = mesh.vertCol && mesh.vcFace;
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& face = mesh.faces[f];
    float x[3], y[3], z[3];
    Point3 c[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      DWORD v = face.v[k], vc = coloured ? mesh.vcFace[f].t[k] : 0;
      // A face is skipped entirely if any vertex index is out of range or fails to project.
      if ((int)v >= mesh.getNumVerts() || !sdk::ProjectPoint(cam, world[v], x[k], y[k], z[k])) { ok = false; break; }
      c[k] = coloured && (int)vc < mesh.getNumVertCol() ? mesh.vertCol[vc] : Point3(0.69f, 0.69f, 0.69f);
    }
    if (!ok) continue;
    FillTriangle(cv, x, y, z, c);
    for (int e = 0; e < 3; ++e)
      if (face.getEdgeVis(e)) DrawLine(cv, cam, world[face.v[e]], world[face.v[(e + 1) % 3]], ColourWord(c[e]));
  }
  return cv.rgb;
}

// Each side must lie in 16..8192 before the viewport is rendered and written.
bool Viewport::SavePicture(const std::string& path, int width, int height, std::string& error) const {
  if (width < 16 || height < 16 || width > 8192 || height > 8192) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range (16 to 8192)";
    return false;
  }
  return WritePng(path, Render(width, height), width, height, error);
}

// Writes to path plus ".tmp" and renames it onto path only after every step succeeds. Every
// failure after the open removes the temporary file and sets error.
bool WritePng(const std::string& path, const std::vector<unsigned char>& rgb, int width, int height, std::string& error) {
  // The buffer must hold exactly width × height × 3 bytes.
  if (rgb.size() != (size_t)width * height * 3) { error = "picture buffer has the wrong size"; return false; }
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) { error = "cannot write " + path; return false; }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(tmp.c_str());
    error = "cannot start the PNG writer";
    return false;
  }
  // libpng jumps back here on an error during writing, and cleanup happens here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are width×3 bytes each, written from top to bottom.
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(&rgb[(size_t)y * width * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fflush(f) == 0;
  // fclose runs even when the flush failed, and both results decide ok.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace bwt::host
