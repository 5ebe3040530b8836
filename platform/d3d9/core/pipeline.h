// The back half of a draw: clipping, viewport, rasterization in 2 × 2 quads,
// perspective-correct interpolation, the pixel stage (shader or fixed-function
// texture stages) and the output merger.  The rasterizer knows nothing of
// shading: it hands batches of quads to the pixel stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fill.h"
#include "core/image.h"
#include "core/sampler.h"
#include "core/states.h"
#include "core/thread_pool.h"
#include "shader/shader_stage.h"

namespace amber::d3d9::core {

// Varying slots as the pixel stage sees them.  Fixed function uses the
// ps_2_0 layout: 0 = COLOR0, 1 = COLOR1, 2..9 = TEXCOORD0..7.
constexpr int kSlots = shader::kMaxPixelInputs;
constexpr int kFixedColor0 = 0, kFixedColor1 = 1, kFixedTexcoord0 = 2;

struct ClipVertex {
  float pos[4];
  float attr[kSlots][4];
  float point_size;  // pixels, for point primitives
};

struct FogParams {
  FogMode mode = FogMode::none;
  float start = 0.0f, end = 1.0f, density = 1.0f;
};
float fog_factor(const FogParams& fog, float distance);

struct StencilFace {
  CompareFunc func = CompareFunc::always;
  StencilOp fail = StencilOp::keep, depth_fail = StencilOp::keep, pass = StencilOp::keep;
};

struct Viewport {
  int x = 0, y = 0, width = 0, height = 0;
  float min_z = 0.0f, max_z = 1.0f;
};

struct RasterState {
  CullMode cull_mode = CullMode::ccw;
  FillMode fill_mode = FillMode::solid;
  bool flat = false;
  Viewport viewport;
  bool scissor = false;
  int scissor_rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float point_size = 1.0f;
  bool point_sprite = false;  // points carry (0, 0)..(1, 1) across in sprite_mask's slots
  uint32_t sprite_mask = 0;
  float depth_bias = 0.0f, slope_depth_bias = 0.0f;
  int clip_plane_count = 0;
  float clip_planes[6][4] = {};  // clip space: inside where dot(plane, position) >= 0
};

// A new state here or in DrawSetup must also be refused by, or handled in,
// select_fused_path (core/fused_path.cpp).
struct OutputState {
  bool z_enable = false;
  bool z_write = true;
  CompareFunc z_func = CompareFunc::less_equal;
  bool alpha_test = false;
  uint32_t alpha_ref = 0;
  CompareFunc alpha_func = CompareFunc::always;
  bool blend = false;
  BlendFactor src_blend = BlendFactor::one, dest_blend = BlendFactor::zero;
  BlendOp blend_op = BlendOp::add;
  bool separate_alpha = false;
  BlendFactor src_blend_alpha = BlendFactor::one, dest_blend_alpha = BlendFactor::zero;
  BlendOp blend_op_alpha = BlendOp::add;
  uint32_t blend_factor = 0xFFFFFFFF;
  uint32_t color_write_mask = 0xF;
  bool stencil = false;
  bool two_sided_stencil = false;
  StencilFace stencil_cw, stencil_ccw;  // by winding on screen; points and lines use cw
  uint32_t stencil_ref = 0, stencil_mask = 0xFF, stencil_write_mask = 0xFF;
  bool srgb_write = false;
};

// Fog after the pixel stage: per vertex (a slot's x carries the factor) or
// per pixel from depth (table fog: z, or eye distance w for perspective).
struct FogSetup {
  bool enabled = false;
  bool table = false;
  bool table_w = false;
  FogParams params;
  int slot = -1;
  float color[4] = {0, 0, 0, 0};  // alpha unused
};

struct FixedStage {
  TextureOp color_op = TextureOp::disable;
  TextureArg color_arg0{ArgSource::current}, color_arg1{ArgSource::texture}, color_arg2{ArgSource::current};
  TextureOp alpha_op = TextureOp::disable;
  TextureArg alpha_arg0{ArgSource::current}, alpha_arg1{ArgSource::texture}, alpha_arg2{ArgSource::current};
  bool result_temp = false;  // the stage writes the temporary register, not current
  uint32_t tex_coord_index = 0;
  uint32_t constant = 0;
  int projected = -1;                   // component the coordinates are divided by per pixel, -1: none
  float bump_matrix[4] = {0, 0, 0, 0};  // BUMPENVMAT00, 01, 10, 11
  float bump_lscale = 0.0f, bump_loffset = 0.0f;
};

struct FixedPixelState {
  FixedStage stages[8];
  uint32_t texture_factor = 0xFFFFFFFF;
  bool specular = false;
};

struct DrawSetup {
  RasterState raster;
  OutputState output;
  Image* target = nullptr;
  Image* depth = nullptr;
  const shader::Program* pixel_program = nullptr;  // null: fixed-function stages
  shader::Constants pixel_constants;
  bool pixel_writes_depth = false;
  FixedPixelState fixed;
  FogSetup fog;
  const Sampler* sampler = nullptr;
  uint32_t slot_mask = 0;  // slots that carry varyings
  // WRAPn: per slot, the components (bit 0 = x .. 3 = w) that take the
  // shorter way round the unit interval between a triangle's vertices.
  uint8_t wrap[kSlots] = {};
  bool any_wrap = false;
  uint32_t flat_mask = 0;  // slots held at the first vertex's value under flat shading
  // A clear made just before the draw and not done yet.  The draw does it
  // band by band, each band's rows filled by the thread that then draws them
  // while they are in its cache; Renderer::draw has done all of it when it
  // returns, whether or not anything was drawn.
  const Fill* fills = nullptr;
  int fill_count = 0;
};

enum class Topology { points, lines, triangles };

// The planes a draw clips against: near, far, the guard band, w > 0, then the user's.
struct ClipPlanes {
  float guard_x = 1.0f, guard_y = 1.0f;
  const float (*user)[4] = nullptr;  // clip-space user planes
  int count = 7;
};

class Renderer {
 public:
  explicit Renderer(int threads = 0);
  ~Renderer();
  int threads() const { return pool_.size(); }
  // Other work of the device (clears) on the same threads: fn(worker, task) for every task.
  void run(int tasks, const std::function<void(int, int)>& fn) { pool_.run(tasks, fn); }
  // Does the fills now, big ones in bands of rows over the threads.
  void fill(const Fill* fills, int count);

  // Draws primitives of clip-space vertices; indices hold 1, 2 or 3 entries
  // per primitive, all below vertex_count (the caller checked).
  void draw(const DrawSetup& setup, const ClipVertex* vertices, size_t vertex_count, const uint32_t* indices,
            size_t primitive_count, Topology topology);

  struct Triangle;
  struct ScreenVertex;
  struct Scratch;

 private:
  void setup_triangle(const DrawSetup& s, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                      CullMode cull_mode);
  void clip_and_setup(const DrawSetup& s, const ClipVertex* tri[3]);
  void draw_line(const DrawSetup& s, const ClipVertex& a, const ClipVertex& b);
  void draw_point(const DrawSetup& s, const ClipVertex& v);
  void draw_outline(const DrawSetup& s, const ClipVertex* tri[3]);
  void to_screen(const DrawSetup& s, const ClipVertex& v, ScreenVertex& out) const;
  void rasterize(const DrawSetup& s);
  // The draw's fills not yet done (see DrawSetup::fills).
  const Fill* fills_ = nullptr;
  int fill_count_ = 0;

  ThreadPool pool_;
  std::vector<Triangle> triangles_;
  std::vector<ScreenVertex> screen_;
  std::vector<std::unique_ptr<Scratch>> scratch_;
  ClipPlanes clip_;
  int clip_rect_[4] = {0, 0, 0, 0};
};

}  // namespace amber::d3d9::core
