#include "core/fused_path.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "core/fused_kernels.h"

namespace amber::d3d9::core {

namespace {

std::atomic<bool> g_enabled{true};

#if defined(AMBER_FUSED_AVX2)
const bool g_wide = __builtin_cpu_supports("avx2");
#endif

// Every variant of one set, shade by shade.
template <int kWide, int... kShade>
std::array<FusedBand, kFusedVariants> gather(std::integer_sequence<int, kShade...>) {
  std::array<FusedBand, kFusedVariants> all{};
  (std::copy_n(fused::shade_variants<kWide, kShade>().begin(), fused::kStates, all.begin() + kShade * fused::kStates),
   ...);
  return all;
}

const std::array<FusedBand, kFusedVariants>& variants() {
  constexpr auto shades = std::make_integer_sequence<int, fused::kShades>{};
#if defined(AMBER_FUSED_AVX2)
  static const std::array<FusedBand, kFusedVariants> all = g_wide ? gather<1>(shades) : gather<0>(shades);
#else
  static const std::array<FusedBand, kFusedVariants> all = gather<0>(shades);
#endif
  return all;
}

FusedSampler::PointFn point_function() {
#if defined(AMBER_FUSED_AVX2)
  if (g_wide) return fused::point_sampler<1>();
#endif
  return fused::point_sampler<0>();
}

constexpr TextureOp kOpDisable = TextureOp::disable, kOpSelect1 = TextureOp::select_arg1,
                    kOpSelect2 = TextureOp::select_arg2, kOpModulate = TextureOp::modulate;
constexpr TextureArg kArgDiffuse{ArgSource::diffuse}, kArgCurrent{ArgSource::current}, kArgTexture{ArgSource::texture};
constexpr TextureFilter kPoint = TextureFilter::point, kLinear = TextureFilter::linear;
constexpr TextureAddress kWrap = TextureAddress::wrap, kClamp = TextureAddress::clamp;

// Lookups whose result does not depend on derivatives or on which quads
// share a batch: one level, one filter both ways, 8-bit BGRA, wrap on a
// power-of-two side or clamp.  The fused path shades whole blocks, helper
// quads included, so it takes only these.
bool plain_unit(const SamplerSetup& u) {
  if (!u.texture) return true;
  const TextureView& t = *u.texture;
  if (t.level_count <= 0) return true;
  if (u.srgb) return false;
  if (t.format != Format::x8r8g8b8 && t.format != Format::a8r8g8b8) return false;
  const int base = std::min(t.level_count - 1, std::max(u.max_mip_level, t.lod_min));
  const Image* level = t.levels[base];
  if (!level || level->format != t.format) return false;
  auto address = [](TextureAddress mode, int size) {
    return mode == kClamp || (mode == kWrap && size > 0 && (size & (size - 1)) == 0);
  };
  return u.mip_filter == TextureFilter::none && (u.mag_filter == kPoint || u.mag_filter == kLinear) &&
         u.min_filter == u.mag_filter && address(u.address[0], level->width) && address(u.address[1], level->height);
}

}  // namespace

void set_fused_path_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

FusedBand select_fused_path(const DrawSetup& s, FusedParams& p) {
  if (!g_enabled.load(std::memory_order_relaxed) || !s.target || !s.sampler) return nullptr;
  const OutputState& o = s.output;
  const Image& rt = *s.target;
  if (rt.format != Format::x8r8g8b8 && rt.format != Format::a8r8g8b8) return nullptr;
  // Stencil, fog and sRGB writes are the general path's alone.
  if (o.stencil || o.srgb_write || s.fog.enabled || s.pixel_writes_depth) return nullptr;
  const uint32_t mask = o.color_write_mask & 0xF;
  int depth = 0;
  if (o.z_enable && s.depth) {
    switch (s.depth->format) {
      case Format::d16:
      case Format::d16_lockable: depth = 1; break;
      case Format::d24x8:
      case Format::d24s8: depth = 2; break;
      case Format::d32: depth = 3; break;
      default: return nullptr;
    }
  }
  const bool blend = o.blend && mask;

  int shade = 0, unit = 0;
  if (s.pixel_program) {
    const shader::ShaderInfo& info = shader::info(*s.pixel_program);
    if (info.writes_depth) return nullptr;
    for (int i = 0; i < shader::kMaxSamplers; ++i)
      if (info.samplers[i] != shader::TextureType::unknown && !plain_unit(s.sampler->units[i])) return nullptr;
    p.position = info.uses_position;
    // The texture times a colour is what fixed-function modulate with both
    // alphas multiplied computes, operation for operation.
    shader::ModulateForm form;
    if (shader::modulate_form(*s.pixel_program, form) && (s.slot_mask >> form.texcoord & 1) &&
        (s.slot_mask >> form.color & 1)) {
      shade = 3;
      unit = form.sampler;
      p.texcoord_slot = form.texcoord;
      p.color_slot = form.color;
    }
  } else {
    // Stage 0 modulating texture and diffuse colour, the only stage.
    const FixedPixelState& f = s.fixed;
    const FixedStage& st = f.stages[0];
    if (f.specular || f.stages[1].color_op != kOpDisable || st.color_op != kOpModulate) return nullptr;
    if (st.result_temp || st.projected != -1) return nullptr;
    const bool args =
        (st.color_arg1 == kArgTexture && (st.color_arg2 == kArgCurrent || st.color_arg2 == kArgDiffuse)) ||
        (st.color_arg2 == kArgTexture && (st.color_arg1 == kArgCurrent || st.color_arg1 == kArgDiffuse));
    if (!args) return nullptr;
    auto diffuse = [](TextureArg a) { return a == kArgCurrent || a == kArgDiffuse; };
    if (st.alpha_op == kOpSelect1 && st.alpha_arg1 == kArgTexture) shade = 1;
    else if (st.alpha_op == kOpSelect2 && st.alpha_arg2 == kArgTexture) shade = 1;
    else if (st.alpha_op == kOpDisable) shade = 2;
    else if (st.alpha_op == kOpSelect1 && diffuse(st.alpha_arg1)) shade = 2;
    else if (st.alpha_op == kOpSelect2 && diffuse(st.alpha_arg2)) shade = 2;
    else if (st.alpha_op == kOpModulate && ((st.alpha_arg1 == kArgTexture && diffuse(st.alpha_arg2)) ||
                                            (st.alpha_arg2 == kArgTexture && diffuse(st.alpha_arg1))))
      shade = 3;
    else return nullptr;
    p.texcoord_slot = kFixedTexcoord0 + static_cast<int>(st.tex_coord_index & 7);
    p.color_slot = kFixedColor0;
    const uint32_t needed = 1u << kFixedColor0 | 1u << p.texcoord_slot;
    if ((s.slot_mask & needed) != needed || !plain_unit(s.sampler->units[0])) return nullptr;
    p.position = false;
  }
  p.sampler.base = s.sampler;
  p.sampler.point = point_function();
  p.sampler.point_units = 0;
  for (int i = 0; i < Sampler::kUnits; ++i) {
    const SamplerSetup& u = s.sampler->units[i];
    if (!u.texture || u.texture->level_count <= 0 || u.mag_filter != kPoint || !plain_unit(u)) continue;
    const TextureView& t = *u.texture;
    p.sampler.levels[i] = t.levels[std::min(t.level_count - 1, std::max(u.max_mip_level, t.lod_min))];
    p.sampler.point_units |= 1u << i;
  }
  p.depth_pass = pass_mask(o.z_func);
  p.alpha_pass = pass_mask(o.alpha_func);
  p.alpha_ref = static_cast<int32_t>(o.alpha_ref & 0xFF);
  p.forced_alpha = rt.format == Format::x8r8g8b8 ? 0xFF000000u : 0u;
  p.alpha_channel = !p.forced_alpha || o.alpha_test || blend;
  // Red, green, blue, alpha are bytes 2, 1, 0, 3; a target without alpha has 0xFF there always.
  p.write_bytes = (mask & 1 ? 0x00FF0000u : 0) | (mask & 2 ? 0x0000FF00u : 0) | (mask & 4 ? 0x000000FFu : 0) |
                  (mask & 8 || p.forced_alpha ? 0xFF000000u : 0);
  if (blend) {
    FusedBlend& b = p.blend;
    b.src = o.src_blend;
    b.dst = o.dest_blend;
    b.op = o.blend_op;
    b.src_alpha = o.separate_alpha ? o.src_blend_alpha : o.src_blend;
    b.dst_alpha = o.separate_alpha ? o.dest_blend_alpha : o.dest_blend;
    b.op_alpha = o.separate_alpha ? o.blend_op_alpha : o.blend_op;
    using F = BlendFactor;
    b.alpha_blend = b.src == F::src_alpha && b.dst == F::inv_src_alpha && b.op == BlendOp::add &&
                    b.src_alpha == F::src_alpha && b.dst_alpha == F::inv_src_alpha && b.op_alpha == BlendOp::add;
    const uint32_t f = o.blend_factor;
    b.factor[0] = ((f >> 16) & 0xFF) / 255.0f;
    b.factor[1] = ((f >> 8) & 0xFF) / 255.0f;
    b.factor[2] = (f & 0xFF) / 255.0f;
    b.factor[3] = (f >> 24) / 255.0f;
  }
  // Point sampling from a bound texture runs in registers, start to end.
  if (shade != 0 && (p.sampler.point_units >> unit & 1)) {
    p.texture = fused_texture(s.sampler->units[unit], *p.sampler.levels[unit]);
    shade += 3;
  } else if (s.pixel_program) {
    shade = 0;
  }
  const int color = !mask ? 0 : blend ? 3 : p.write_bytes == ~0u ? 1 : 2;
  const int index =
      shade * fused::kStates + depth * 16 + (depth && o.z_write ? 8 : 0) + color * 2 + (o.alpha_test ? 1 : 0);
  return variants()[static_cast<size_t>(index)];
}

}  // namespace amber::d3d9::core
