#include "core/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fused_path.h"
#include "core/pixel_stage.h"
#include "core/raster.h"

namespace amber::d3d9::core {

namespace {

constexpr int kStripRows = 8;  // rows per unit of threaded work; even, so quads never straddle

// Homogeneous clip planes: near z >= 0, far z <= w, the guard band in x and
// y, w bounded away from zero, then up to six user planes.
constexpr int kFixedPlanes = 7;
constexpr int kPlanes = kFixedPlanes + 6;
inline float plane_distance(int plane, const float* p, const ClipPlanes& cp) {
  const float gx = cp.guard_x, gy = cp.guard_y;
  switch (plane) {
    case 0: return p[2];
    case 1: return p[3] - p[2];
    case 2: return p[3] * gx + p[0];
    case 3: return p[3] * gx - p[0];
    case 4: return p[3] * gy + p[1];
    case 5: return p[3] * gy - p[1];
    case 6: return p[3] - 1e-6f;
    default: {
      const float* u = cp.user[plane - kFixedPlanes];
      return u[0] * p[0] + u[1] * p[1] + u[2] * p[2] + u[3] * p[3];
    }
  }
}

inline uint32_t outcode(const float* p, const ClipPlanes& cp) {
  uint32_t code = 0;
  for (int k = 0; k < cp.count; ++k)
    if (!(plane_distance(k, p, cp) >= 0.0f)) code |= 1u << k;  // NaN counts as outside
  return code;
}

void lerp_vertex(const ClipVertex& a, const ClipVertex& b, float t, uint32_t slots, ClipVertex& out) {
  for (int c = 0; c < 4; ++c) out.pos[c] = a.pos[c] + (b.pos[c] - a.pos[c]) * t;
  for (int s = 0; s < kSlots; ++s) {
    if (!(slots >> s & 1)) continue;
    for (int c = 0; c < 4; ++c) out.attr[s][c] = a.attr[s][c] + (b.attr[s][c] - a.attr[s][c]) * t;
  }
}

}  // namespace

struct Renderer::ScreenVertex {
  float x, y, z, inv_w;
  float attr[kSlots][4];  // multiplied by inv_w
};

struct Renderer::Scratch {
  shader::PixelBatch batch;
  shader::PixelBatch fused;  // the fused path's block
  BatchPixels pixels;
  int quad_x[shader::kQuads];
  int quad_y[shader::kQuads];
  uint32_t quad_mask[shader::kQuads];
  int quads = 0;
};

Renderer::Renderer(int threads) : pool_(threads) {
  for (int i = 0; i < pool_.size(); ++i) scratch_.push_back(std::make_unique<Scratch>());
}

Renderer::~Renderer() = default;

void Renderer::to_screen(const DrawSetup& s, const ClipVertex& v, ScreenVertex& out) const {
  const Viewport& vp = s.raster.viewport;
  const float inv_w = 1.0f / v.pos[3];
  out.inv_w = inv_w;
  out.x = static_cast<float>(vp.x) + (v.pos[0] * inv_w + 1.0f) * 0.5f * static_cast<float>(vp.width);
  out.y = static_cast<float>(vp.y) + (1.0f - v.pos[1] * inv_w) * 0.5f * static_cast<float>(vp.height);
  out.z = vp.min_z + v.pos[2] * inv_w * (vp.max_z - vp.min_z);
  for (int sl = 0; sl < kSlots; ++sl) {
    if (!(s.slot_mask >> sl & 1)) continue;
    for (int c = 0; c < 4; ++c) out.attr[sl][c] = v.attr[sl][c] * inv_w;
  }
}

void Renderer::setup_triangle(const DrawSetup& s, const ScreenVertex& a, const ScreenVertex& b0, const ScreenVertex& c0,
                              CullMode cull_mode) {
  // 1. Snap to the sub-pixel grid and find the winding.
  const ScreenVertex* v[3] = {&a, &b0, &c0};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    // Clipping keeps positions inside the guard band; a NaN or infinity that
    // slipped through (inf - inf while clipping) drops the triangle.
    if (!(std::fabs(v[i]->x) < 1e6f) || !(std::fabs(v[i]->y) < 1e6f)) return;
    X[i] = std::llround(static_cast<double>(v[i]->x) * kSub);
    Y[i] = std::llround(static_cast<double>(v[i]->y) * kSub);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return;
  const bool clockwise = area > 0;
  // 2. Cull by winding; culling clockwise makes counter-clockwise the front.
  if (cull_mode == CullMode::cw && clockwise) return;
  if (cull_mode == CullMode::ccw && !clockwise) return;
  if (!clockwise) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }
  // 3. Pixel bounds: sample points at integer coordinates, inside the clip rectangle.
  Triangle t;
  t.front = s.raster.cull_mode == CullMode::cw ? !clockwise : clockwise;
  t.min_x = static_cast<int>(std::max<int64_t>(clip_rect_[0], ceil_div(std::min({X[0], X[1], X[2]}), kSub)));
  t.max_x = static_cast<int>(std::min<int64_t>(clip_rect_[2] - 1, floor_div(std::max({X[0], X[1], X[2]}), kSub)));
  t.min_y = static_cast<int>(std::max<int64_t>(clip_rect_[1], ceil_div(std::min({Y[0], Y[1], Y[2]}), kSub)));
  t.max_y = static_cast<int>(std::min<int64_t>(clip_rect_[3] - 1, floor_div(std::max({Y[0], Y[1], Y[2]}), kSub)));
  if (t.min_x > t.max_x || t.min_y > t.max_y) return;
  for (int i = 0; i < 3; ++i) {
    t.vx[i] = X[i];
    t.vy[i] = Y[i];
  }
  // 4. Plane equations of 1/w, z and every varying over w, from the snapped positions.
  const float x0 = static_cast<float>(X[0]) / kSub, y0 = static_cast<float>(Y[0]) / kSub;
  const float dx1 = static_cast<float>(X[1] - X[0]) / kSub, dy1 = static_cast<float>(Y[1] - Y[0]) / kSub;
  const float dx2 = static_cast<float>(X[2] - X[0]) / kSub, dy2 = static_cast<float>(Y[2] - Y[0]) / kSub;
  const float inv_area = static_cast<float>(static_cast<double>(kSub * kSub) / static_cast<double>(area));
  t.x0 = x0;
  t.y0 = y0;
  auto plane = [&](float q0, float q1, float q2, float out[3]) {
    const float d1 = q1 - q0, d2 = q2 - q0;
    out[0] = q0;
    out[1] = (d1 * dy2 - d2 * dy1) * inv_area;
    out[2] = (d2 * dx1 - d1 * dx2) * inv_area;
  };
  plane(v[0]->inv_w, v[1]->inv_w, v[2]->inv_w, t.w);
  plane(v[0]->z, v[1]->z, v[2]->z, t.z);
  if (s.raster.depth_bias != 0.0f || s.raster.slope_depth_bias != 0.0f)
    t.z[0] += s.raster.depth_bias + s.raster.slope_depth_bias * std::max(std::fabs(t.z[1]), std::fabs(t.z[2]));
  for (int sl = 0; sl < kSlots; ++sl) {
    if (!(s.slot_mask >> sl & 1)) continue;
    for (int c = 0; c < 4; ++c) plane(v[0]->attr[sl][c], v[1]->attr[sl][c], v[2]->attr[sl][c], t.attr[sl][c]);
  }
  triangles_.push_back(t);
}

void Renderer::clip_and_setup(const DrawSetup& s, const ClipVertex* tri[3]) {
  const uint32_t c0 = outcode(tri[0]->pos, clip_);
  const uint32_t c1 = outcode(tri[1]->pos, clip_);
  const uint32_t c2 = outcode(tri[2]->pos, clip_);
  if (c0 & c1 & c2) return;  // wholly outside one plane
  ScreenVertex sv[3];
  if ((c0 | c1 | c2) == 0) {
    for (int i = 0; i < 3; ++i) to_screen(s, *tri[i], sv[i]);
    setup_triangle(s, sv[0], sv[1], sv[2], s.raster.cull_mode);
    return;
  }
  // Sutherland-Hodgman against each plane the triangle crosses; 3 + 7 vertices at most.
  ClipVertex buf[2][kPlanes + 3];
  int n = 3;
  for (int i = 0; i < 3; ++i) buf[0][i] = *tri[i];
  int cur = 0;
  const uint32_t crossed = c0 | c1 | c2;
  for (int k = 0; k < clip_.count && n >= 3; ++k) {
    if (!(crossed >> k & 1)) continue;
    const ClipVertex* in = buf[cur];
    ClipVertex* out = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const ClipVertex& p = in[i];
      const ClipVertex& q = in[(i + 1) % n];
      const float dp = plane_distance(k, p.pos, clip_);
      const float dq = plane_distance(k, q.pos, clip_);
      const bool p_in = dp >= 0.0f, q_in = dq >= 0.0f;
      if (p_in) out[m++] = p;
      if (p_in != q_in && m < kPlanes + 3) {
        const float t = dp / (dp - dq);
        if (t == t) lerp_vertex(p, q, t, s.slot_mask, out[m++]);
      }
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return;
  ScreenVertex* screen = screen_.data();
  for (int i = 0; i < n; ++i) to_screen(s, buf[cur][i], screen[i]);
  for (int i = 1; i + 1 < n; ++i) setup_triangle(s, screen[0], screen[i], screen[i + 1], s.raster.cull_mode);
}

void Renderer::fill(const Fill* fills, int count) {
  for (int i = 0; i < count; ++i) {
    const Fill& f = fills[i];
    const int rows = std::max(0, f.y1 - f.y0);
    const int64_t texels = int64_t{std::max(0, f.x1 - f.x0)} * rows;
    const int bands = texels < 65536 ? 1 : std::min(rows / 8, 4 * threads());
    if (bands <= 1) {
      fill_rows(f, f.y0, f.y1);
      continue;
    }
    pool_.run(bands, [&](int, int b) { fill_rows(f, f.y0 + rows * b / bands, f.y0 + rows * (b + 1) / bands); });
  }
}

void Renderer::draw(const DrawSetup& s, const ClipVertex* vertices, size_t vertex_count, const uint32_t* indices,
                    size_t primitive_count, Topology topology) {
  // Whatever the draw's bands have not filled is filled on the way out.
  fills_ = s.fills;
  fill_count_ = s.fill_count;
  struct FillRest {
    Renderer& r;
    ~FillRest() {
      if (r.fill_count_) r.fill(r.fills_, r.fill_count_);
      r.fills_ = nullptr;
      r.fill_count_ = 0;
    }
  } fill_rest{*this};
  if (!s.target || primitive_count == 0) return;
  DenormalsOff denormals;  // as graphics hardware computes; restored for the caller
  triangles_.clear();
  screen_.resize(kPlanes + 3);
  const Viewport& vp = s.raster.viewport;
  // Clip rectangle: viewport ∩ target ∩ scissor.
  clip_rect_[0] = std::max(0, vp.x);
  clip_rect_[1] = std::max(0, vp.y);
  clip_rect_[2] = std::min(s.target->width, vp.x + vp.width);
  clip_rect_[3] = std::min(s.target->height, vp.y + vp.height);
  if (s.raster.scissor) {
    clip_rect_[0] = std::max(clip_rect_[0], s.raster.scissor_rect[0]);
    clip_rect_[1] = std::max(clip_rect_[1], s.raster.scissor_rect[1]);
    clip_rect_[2] = std::min(clip_rect_[2], s.raster.scissor_rect[2]);
    clip_rect_[3] = std::min(clip_rect_[3], s.raster.scissor_rect[3]);
  }
  if (clip_rect_[0] >= clip_rect_[2] || clip_rect_[1] >= clip_rect_[3] || vp.width <= 0 || vp.height <= 0) return;
  // The guard band keeps screen positions within ±8192 pixels of the
  // viewport's centre, so fixed-point edge functions cannot overflow.
  clip_.guard_x = 8192.0f / std::max(1.0f, vp.width * 0.5f);
  clip_.guard_y = 8192.0f / std::max(1.0f, vp.height * 0.5f);
  clip_.user = s.raster.clip_planes;
  clip_.count = kFixedPlanes + std::clamp(s.raster.clip_plane_count, 0, 6);

  ClipVertex flat_copy[3], wrap_copy[3];
  for (size_t p = 0; p < primitive_count; ++p) {
    // Rasterize in bounded runs so that big draws need bounded memory; order is kept.
    if (triangles_.size() >= 8192) {
      rasterize(s);
      triangles_.clear();
    }
    if (topology == Topology::triangles) {
      const ClipVertex* tri[3];
      for (int i = 0; i < 3; ++i) tri[i] = &vertices[indices[3 * p + i]];
      if (s.any_wrap) {
        // Wrapped coordinates: each vertex moved by whole units to lie within
        // half a unit of the first one's.
        for (int i = 0; i < 3; ++i) wrap_copy[i] = *tri[i];
        for (int sl = 0; sl < kSlots; ++sl)
          for (int c = 0; c < 4; ++c) {
            if (!(s.wrap[sl] >> c & 1)) continue;
            const float base = wrap_copy[0].attr[sl][c];
            for (int i = 1; i < 3; ++i) {
              float& v = wrap_copy[i].attr[sl][c];
              const float d = v - base;
              if (d > 0.5f || d < -0.5f) v -= std::round(d);
            }
          }
        for (int i = 0; i < 3; ++i) tri[i] = &wrap_copy[i];
      }
      if (s.raster.flat && s.flat_mask) {
        // Flat shading: colours of the first vertex over the whole triangle.
        for (int i = 0; i < 3; ++i) {
          flat_copy[i] = *tri[i];
          for (int sl = 0; sl < kSlots; ++sl)
            if (s.flat_mask >> sl & 1) std::memcpy(flat_copy[i].attr[sl], tri[0]->attr[sl], sizeof(float) * 4);
          tri[i] = &flat_copy[i];
        }
      }
      if (s.raster.fill_mode != FillMode::solid) draw_outline(s, tri);
      else clip_and_setup(s, tri);
    } else if (topology == Topology::lines) {
      draw_line(s, vertices[indices[2 * p]], vertices[indices[2 * p + 1]]);
    } else {
      draw_point(s, vertices[indices[p]]);
    }
  }
  (void)vertex_count;
  if (!triangles_.empty()) rasterize(s);
}

void Renderer::draw_line(const DrawSetup& s, const ClipVertex& a, const ClipVertex& b) {
  // Clip the segment parametrically against every plane.
  float t0 = 0.0f, t1 = 1.0f;
  for (int k = 0; k < clip_.count; ++k) {
    const float da = plane_distance(k, a.pos, clip_);
    const float db = plane_distance(k, b.pos, clip_);
    if (!(da >= 0.0f) && !(db >= 0.0f)) return;
    if (!(da >= 0.0f)) t0 = std::max(t0, da / (da - db));
    else if (!(db >= 0.0f)) t1 = std::min(t1, da / (da - db));
  }
  if (!(t0 < t1)) return;
  ClipVertex ca, cb;
  lerp_vertex(a, b, t0, s.slot_mask, ca);
  lerp_vertex(a, b, t1, s.slot_mask, cb);
  if (s.raster.flat) {
    for (int sl = 0; sl < kSlots; ++sl)
      if (s.flat_mask >> sl & 1) std::memcpy(cb.attr[sl], ca.attr[sl], sizeof(float) * 4);
  }
  ScreenVertex sa, sb;
  to_screen(s, ca, sa);
  to_screen(s, cb, sb);
  // A one-pixel-wide parallelogram along the minor axis covers one pixel
  // per step of the major axis under the fill convention.
  const bool x_major = std::fabs(sb.x - sa.x) >= std::fabs(sb.y - sa.y);
  ScreenVertex q[4] = {sa, sb, sa, sb};
  const float ox = x_major ? 0.0f : 0.5f, oy = x_major ? 0.5f : 0.0f;
  q[0].x -= ox;
  q[0].y -= oy;
  q[1].x -= ox;
  q[1].y -= oy;
  q[2].x += ox;
  q[2].y += oy;
  q[3].x += ox;
  q[3].y += oy;
  setup_triangle(s, q[0], q[1], q[2], CullMode::none);  // lines and points have no face to cull
  setup_triangle(s, q[1], q[3], q[2], CullMode::none);
}

void Renderer::draw_point(const DrawSetup& s, const ClipVertex& v) {
  if (outcode(v.pos, clip_)) return;
  ScreenVertex c;
  to_screen(s, v, c);
  const float h = std::clamp(v.point_size, 0.0f, 256.0f) * 0.5f;
  ScreenVertex q[4] = {c, c, c, c};
  q[0].x -= h;
  q[0].y -= h;
  q[1].x += h;
  q[1].y -= h;
  q[2].x -= h;
  q[2].y += h;
  q[3].x += h;
  q[3].y += h;
  // Sprites: texture coordinates (0, 0) at the top left to (1, 1) at the bottom right.
  for (uint32_t m = s.raster.point_sprite ? s.raster.sprite_mask : 0; m; m &= m - 1) {
    const int sl = __builtin_ctz(m);
    for (int i = 0; i < 4; ++i) {
      const float u = (i & 1) ? 1.0f : 0.0f, w = (i & 2) ? 1.0f : 0.0f;
      q[i].attr[sl][0] = u * c.inv_w;
      q[i].attr[sl][1] = w * c.inv_w;
      q[i].attr[sl][2] = 0.0f;
      q[i].attr[sl][3] = c.inv_w;
    }
  }
  setup_triangle(s, q[0], q[1], q[2], CullMode::none);
  setup_triangle(s, q[1], q[3], q[2], CullMode::none);
}

// Point and wireframe fill: the triangle's vertices or edges, after culling
// by its winding on screen (when all of it lies in front of the eye).
void Renderer::draw_outline(const DrawSetup& s, const ClipVertex* tri[3]) {
  if (tri[0]->pos[3] > 0.0f && tri[1]->pos[3] > 0.0f && tri[2]->pos[3] > 0.0f) {
    float x[3], y[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = tri[i]->pos[0] / tri[i]->pos[3];
      y[i] = -tri[i]->pos[1] / tri[i]->pos[3];  // screen y runs down
    }
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0.0f) return;
    if (s.raster.cull_mode == CullMode::cw && area > 0.0f) return;
    if (s.raster.cull_mode == CullMode::ccw && area < 0.0f) return;
  }
  if (s.raster.fill_mode == FillMode::point) {
    for (int i = 0; i < 3; ++i) draw_point(s, *tri[i]);
  } else {
    for (int i = 0; i < 3; ++i) draw_line(s, *tri[i], *tri[(i + 1) % 3]);
  }
}

namespace {

// Shades one batch and merges it into the targets.
AMBER_PIXEL_LOOP void flush(const DrawSetup& s, const Renderer::Triangle& t, Renderer::Scratch& sc);

}  // namespace

void Renderer::rasterize(const DrawSetup& s) {
  const int top = clip_rect_[1] & ~1;
  const int strips = (clip_rect_[3] - top + kStripRows - 1) / kStripRows;
  // The pending fills go band by band when the bands cover them, else first.
  const Fill* fills = fills_;
  const int fill_count = fill_count_;
  fills_ = nullptr;
  fill_count_ = 0;
  bool in_bands = fill_count > 0;
  for (int i = 0; i < fill_count; ++i)
    if (fills[i].y0 < fills[i].y1 && (fills[i].y0 < top || fills[i].y1 > clip_rect_[3])) in_bands = false;
  if (fill_count && !in_bands) fill(fills, fill_count);
  auto fill_band = [&](int y0, int y1) {
    if (in_bands)
      for (int i = 0; i < fill_count; ++i) fill_rows(fills[i], y0, y1);
  };
  uint64_t pixels = 0;
  for (const Triangle& t : triangles_)
    pixels += static_cast<uint64_t>(t.max_x - t.min_x + 1) * static_cast<uint64_t>(t.max_y - t.min_y + 1);
  // The fills go with the bands: texels as Renderer::fill counts them.
  uint64_t fill_texels = 0;
  if (in_bands)
    for (int i = 0; i < fill_count; ++i)
      fill_texels += static_cast<uint64_t>(std::max(0, fills[i].x1 - fills[i].x0)) *
                     static_cast<uint64_t>(std::max(0, fills[i].y1 - fills[i].y0));

  auto strip = [&](int worker, int index) {
    Scratch& sc = *scratch_[worker];
    const int sy0 = top + index * kStripRows;
    const int sy1 = sy0 + kStripRows;
    fill_band(sy0, sy1);
    for (const Triangle& t : triangles_) {
      if (t.max_y < sy0 || t.min_y >= sy1) continue;
      const Edges edges(t);
      auto span = [&](int y, int& left, int& right) { edges.span(y, left, right); };
      sc.quads = 0;
      const int y_begin = std::max(t.min_y, sy0) & ~1;
      const int y_end = std::min(t.max_y, sy1 - 1);
      for (int qy = y_begin; qy <= y_end; qy += 2) {
        int l0, r0, l1, r1;
        span(qy, l0, r0);
        span(qy + 1, l1, r1);
        if (qy < sy0) r0 = l0 - 1;
        if (qy + 1 >= sy1) r1 = l1 - 1;
        const bool row0 = l0 <= r0, row1 = l1 <= r1;
        if (!row0 && !row1) continue;
        const int xl = (row0 && row1 ? std::min(l0, l1) : row0 ? l0 : l1) & ~1;
        const int xr = row0 && row1 ? std::max(r0, r1) : row0 ? r0 : r1;
        // Quads wholly inside both rows need no per-pixel tests.
        const int inner_l = row0 && row1 ? std::max(l0, l1) : 1, inner_r = row0 && row1 ? std::min(r0, r1) : 0;
        for (int qx = xl; qx <= xr; qx += 2) {
          uint32_t mask = 0xF;
          if (qx < inner_l || qx + 1 > inner_r) {
            mask = 0;
            if (qx >= l0 && qx <= r0) mask |= 1;
            if (qx + 1 >= l0 && qx + 1 <= r0) mask |= 2;
            if (qx >= l1 && qx <= r1) mask |= 4;
            if (qx + 1 >= l1 && qx + 1 <= r1) mask |= 8;
            if (!mask) continue;
          }
          sc.quad_x[sc.quads] = qx;
          sc.quad_y[sc.quads] = qy;
          sc.quad_mask[sc.quads] = mask;
          if (++sc.quads == shader::kQuads) {
            flush(s, t, sc);
            sc.quads = 0;
          }
        }
      }
      if (sc.quads) {
        flush(s, t, sc);
        sc.quads = 0;
      }
    }
  };
  // Small draws and small fills are not worth waking the other threads for.
  const bool serial = (pixels < 4096 && fill_texels < 65536) || pool_.size() == 1;
  FusedParams params;
  if (const FusedBand fused = select_fused_path(s, params)) {
    // Narrow bands balance the threads better; with many triangles each band
    // would spend long skipping those outside it.
    const int rows = triangles_.size() <= 64 && !serial ? 4 : kStripRows;
    const int bands = (clip_rect_[3] - top + rows - 1) / rows;
    auto band = [&](int worker, int index) {
      const int y0 = top + index * rows;
      fill_band(y0, y0 + rows);
      fused(s, params, triangles_.data(), triangles_.size(), y0, y0 + rows, scratch_[worker]->fused);
    };
    if (serial) {
      for (int i = 0; i < bands; ++i) band(0, i);
    } else {
      pool_.run(bands, band);
    }
    return;
  }
  if (serial) {
    for (int i = 0; i < strips; ++i) strip(0, i);
  } else {
    pool_.run(strips, strip);
  }
}

namespace {

// Half a batch's lanes as one vector (a full batch as one would go through
// the stack); the unaligned, aliasing forms store straight into the batch.
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef float Lanes8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef int32_t Ints8u __attribute__((vector_size(32), aligned(4), may_alias));

AMBER_PIXEL_LOOP void flush(const DrawSetup& s, const Renderer::Triangle& t, Renderer::Scratch& sc) {
  shader::PixelBatch& b = sc.batch;
  BatchPixels& px = sc.pixels;
  int qx[shader::kQuads], qy[shader::kQuads];
  px.covered = 0;
  for (int q = 0; q < shader::kQuads; ++q) {
    const int qi = q < sc.quads ? q : 0;  // unused quads repeat the first one
    qx[q] = sc.quad_x[qi];
    qy[q] = sc.quad_y[qi];
    if (q < sc.quads) px.covered |= (sc.quad_mask[q] & 0xFu) << (4 * q);
  }
  // Lane 4q + i is pixel (qx + (i & 1), qy + (i >> 1)).  Whole vectors,
  // stored once: scalar stores read back as vectors would stall.
  Lanes8 x[2], y[2], w[2], fx[2], fy[2];
  const bool position = s.pixel_program && shader::info(*s.pixel_program).uses_position;
  for (int h = 0; h < 2; ++h) {
    const int a = qx[2 * h], c = qx[2 * h + 1], d = qy[2 * h], e = qy[2 * h + 1];
    const Ints8 ix = Ints8{a, a + 1, a, a + 1, c, c + 1, c, c + 1};
    const Ints8 iy = Ints8{d, d, d + 1, d + 1, e, e, e + 1, e + 1};
    reinterpret_cast<Ints8u*>(px.x)[h] = ix;
    reinterpret_cast<Ints8u*>(px.y)[h] = iy;
    x[h] = __builtin_convertvector(ix, Lanes8);
    y[h] = __builtin_convertvector(iy, Lanes8);
    fx[h] = x[h] - t.x0;
    fy[h] = y[h] - t.y0;
    w[h] = 1.0f / (t.w[0] + t.w[1] * fx[h] + t.w[2] * fy[h]);
    reinterpret_cast<Lanes8u*>(px.z)[h] = t.z[0] + t.z[1] * fx[h] + t.z[2] * fy[h];
    if (s.fog.table_w) reinterpret_cast<Lanes8u*>(px.w)[h] = w[h];
    if (position) {
      reinterpret_cast<Lanes8u*>(b.position[0])[h] = x[h];
      reinterpret_cast<Lanes8u*>(b.position[1])[h] = y[h];
    }
  }
  for (uint32_t m = s.slot_mask & ((1u << kSlots) - 1); m; m &= m - 1) {
    const int sl = __builtin_ctz(m);
    for (int c = 0; c < 4; ++c) {
      const float p0 = t.attr[sl][c][0], p1 = t.attr[sl][c][1], p2 = t.attr[sl][c][2];
      Lanes8u* out = reinterpret_cast<Lanes8u*>(b.inputs[sl][c]);
      for (int h = 0; h < 2; ++h) out[h] = (p0 + p1 * fx[h] + p2 * fy[h]) * w[h];
    }
  }
  b.live = px.covered;
  b.quad_count = sc.quads;
  b.killed = 0;
  b.face = t.front ? 1.0f : -1.0f;
  if (s.pixel_program) {
    shader::run_pixels(*s.pixel_program, s.pixel_constants, *s.sampler, b);
  } else {
    shade_fixed(s.fixed, s.sampler, b);
  }
  if (s.fog.enabled) apply_fog(s.fog, b, px);
  merge_batch(s, b, px);
}

}  // namespace

}  // namespace amber::d3d9::core
