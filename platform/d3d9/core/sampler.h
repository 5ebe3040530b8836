// Texture sampling by Direct3D 9's sampler states, for the shader engine and
// for the fixed-function texture stages alike.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/states.h"
#include "shader/shader_stage.h"

namespace amber::d3d9::core {

constexpr int kMaxLevels = 16;

// The levels of one 2D texture, as the sampler reads them.
struct TextureView {
  Format format = Format::unknown;
  int level_count = 0;
  int lod_min = 0;  // IDirect3DBaseTexture9::SetLOD
  const Image* levels[kMaxLevels] = {};
};

struct SamplerSetup {
  const TextureView* texture = nullptr;  // null: unbound
  TextureAddress address[3] = {TextureAddress::wrap, TextureAddress::wrap, TextureAddress::wrap};
  float border[4] = {0, 0, 0, 0};
  uint32_t border_color = 0;                        // the same as 0xAARRGGBB, for 8-bit formats
  TextureFilter mag_filter = TextureFilter::point;  // point or linear
  TextureFilter min_filter = TextureFilter::point;  // point or linear
  TextureFilter mip_filter = TextureFilter::none;
  float lod_bias = 0.0f;
  int max_mip_level = 0;
  bool srgb = false;  // SRGBTEXTURE: colours decoded to linear after filtering
};

// The sRGB transfer function and its inverse, channel by channel in [0, 1].
float srgb_to_linear(float c);
float linear_to_srgb(float c);

class Sampler final : public shader::TextureSampler {
 public:
  static constexpr int kUnits = shader::kMaxSamplers;
  SamplerSetup units[kUnits];

  void sample(int unit, const float (*coord)[shader::kLanes], const float (*ddx)[shader::kLanes],
              const float (*ddy)[shader::kLanes], const float* lod, shader::LodMode mode, uint32_t lane_mask,
              float (*out)[shader::kLanes]) const override;
  bool texel_view(int unit, shader::TexelView& view) const override;

  // One lookup at a given level of detail (lod relative to level 0).
  static void sample_one(const SamplerSetup& s, float u, float v, float lod, float out[4]);
};

}  // namespace amber::d3d9::core
