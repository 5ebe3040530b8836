// The fused pixel path: for draws whose state lies in the subset it
// specialises, every 8 × 2 block of a triangle is interpolated, shaded,
// tested and written in one pass, with the state's choices made once per
// draw by picking one of a set of compiled variants.  Whatever it does not
// handle goes down the general path, which gives the same bytes.
#pragma once

#include <cstddef>

#include "core/raster.h"
#include "core/sampler.h"

namespace amber::d3d9::core {

// One point-sampled 8-bit BGRA level, as the kernels address it.
struct FusedTexture {
  const int32_t* texels = nullptr;
  int words_per_row = 0;
  int last_run = -1;                  // the last offset from which eight texels can be read
  int wm = 0, hm = 0;                 // the last column and row
  float w = 0, h = 0;                 // the size, as coordinates scale
  bool wrap_u = true, wrap_v = true;  // else clamp
  bool has_alpha = false;
};

inline FusedTexture fused_texture(const SamplerSetup& s, const Image& img) {
  FusedTexture t;
  t.texels = reinterpret_cast<const int32_t*>(img.data());
  t.words_per_row = img.pitch / 4;
  t.last_run = t.words_per_row * img.height - 8;
  t.wm = img.width - 1;
  t.hm = img.height - 1;
  t.w = static_cast<float>(img.width);
  t.h = static_cast<float>(img.height);
  t.wrap_u = s.address[0] == TextureAddress::wrap;
  t.wrap_v = s.address[1] == TextureAddress::wrap;
  t.has_alpha = img.format == Format::a8r8g8b8;
  return t;
}

// The draw's sampler, with the units that point-sample one 8-bit BGRA level
// served straight (the same results, gathered); the others go to it.
class FusedSampler final : public shader::TextureSampler {
 public:
  using PointFn = void (*)(const SamplerSetup&, const Image&, const float (*)[shader::kLanes],
                           float (*)[shader::kLanes]);
  const Sampler* base = nullptr;
  uint32_t point_units = 0;
  const Image* levels[Sampler::kUnits] = {};
  PointFn point = nullptr;

  void sample(int unit, const float (*coord)[shader::kLanes], const float (*ddx)[shader::kLanes],
              const float (*ddy)[shader::kLanes], const float* lod, shader::LodMode mode, uint32_t lane_mask,
              float (*out)[shader::kLanes]) const override {
    if (unit >= 0 && unit < Sampler::kUnits && (point_units >> unit & 1))
      return point(base->units[unit], *levels[unit], coord, out);
    base->sample(unit, coord, ddx, ddy, lod, mode, lane_mask, out);
  }
};

// Blending as the general path does it, the factors and operations chosen
// per draw (the alpha ones equal the colour ones without separate alpha).
struct FusedBlend {
  BlendFactor src = BlendFactor::one, dst = BlendFactor::zero;
  BlendFactor src_alpha = BlendFactor::one, dst_alpha = BlendFactor::zero;
  BlendOp op = BlendOp::add, op_alpha = BlendOp::add;
  bool alpha_blend = false;  // source alpha times its inverse, added: tested first, being the common one
  float factor[4] = {1, 1, 1, 1};
};

struct FusedParams {
  FusedSampler sampler;
  uint32_t depth_pass = 7;  // outcomes that pass the depth test: bit 0 less, 1 equal, 2 greater
  uint32_t alpha_pass = 7;  // the same for the alpha test
  int32_t alpha_ref = 0;
  uint32_t forced_alpha = 0;   // 0xFF000000 for a target without alpha
  uint32_t write_bytes = ~0u;  // the bytes of a target word the colour write mask lets through
  FusedBlend blend;
  bool alpha_channel = true;  // whether the shaded alpha is read at all
  bool position = false;      // the program reads vPos
  int texcoord_slot = 0;      // the slot of the coordinates stage 0 or the program samples with
  int color_slot = 0;         // the slot of the colour they are multiplied by
  FusedTexture texture;       // the register kernel's texture
};

// 7 shades × 64 state combinations (fused_kernels.h tells them).
constexpr int kFusedVariants = 7 * 64;

// Shades and merges the rows [y0, y1) (even, y1 - y0 even) of `count` triangles.
using FusedBand = void (*)(const DrawSetup& setup, const FusedParams& params, const Renderer::Triangle* triangles,
                           size_t count, int y0, int y1, shader::PixelBatch& batch);

// The one place that decides: the fused variant for this draw, or null when
// some state is outside what the fused path handles.
FusedBand select_fused_path(const DrawSetup& setup, FusedParams& params);

// Tests and benchmarks compare the two paths: off sends every draw down the general one.
void set_fused_path_enabled(bool on);

}  // namespace amber::d3d9::core
