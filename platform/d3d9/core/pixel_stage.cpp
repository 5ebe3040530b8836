/*
 * Takes batches of pixels, held as one array of lanes per channel, from interpolated inputs to the
 * render target. shade_fixed runs the texture stages and fills the batch's first colour output.
 * apply_fog mixes fog into that colour in place, so it must come after shading and before
 * merge_batch. merge_batch then tests each surviving lane against alpha, stencil and depth and
 * writes it to the images. It tries a whole-row write first, then a tight per-lane loop, then a
 * general loop for the remaining states. The only state kept between batches is in the images
 * themselves.
 */
#include "core/pixel_stage.h"
#include "shader/shuffle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amber::d3d9::core {

namespace {

constexpr int L = shader::kLanes;
#define AMBER_ALWAYS_INLINE inline __attribute__((always_inline))
using Lanes4 = float[4][L];

using Op = TextureOp;
constexpr TextureArg kCurrent{ArgSource::current};

// NaN fails the first comparison and so comes out as 0, which std::min and std::max would not
// promise.
inline float sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Splits an ARGB word into red, green, blue, alpha order: 0xFF336699 gives {0.2, 0.4, 0.6, 1.0}.
void unpack(uint32_t c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// What a stage's arguments can read. The pointers refer to shade_fixed's working arrays, so each
// stage sees what the one before it wrote without this being rebuilt; only constant has to be
// refreshed per stage.
struct StageInputs {
  const float (*diffuse)[L];
  const float (*specular)[L];
  const float (*current)[L];
  const float (*texture)[L];
  const float (*temp)[L];
  float factor[4];
  float constant[4];
};

// Resolves one argument for channel c (3 = alpha) into lanes.
void argument(const StageInputs& in, TextureArg arg, int c, int lanes, float* out) {
  // Sources that vary by lane set src; the two uniform colours set scalar, whose one value is
  // spread over the lanes.
  const float(*src)[L] = nullptr;
  const float* scalar = nullptr;
  switch (arg.source) {
    case ArgSource::diffuse: src = in.diffuse; break;
    case ArgSource::current: src = in.current; break;
    case ArgSource::texture: src = in.texture; break;
    case ArgSource::factor: scalar = in.factor; break;
    case ArgSource::specular: src = in.specular; break;
    case ArgSource::temp: src = in.temp; break;
    case ArgSource::constant: scalar = in.constant; break;
  }
  // Replication picks the channel before the complement is taken, so with both flags every channel
  // reads 1 - alpha.
  const int ch = arg.alpha_replicate ? 3 : c;
  const bool complement = arg.complement;
  if (src) {
    const float* p = src[ch];
    if (complement) {
      for (int l = 0; l < lanes; ++l) out[l] = 1.0f - p[l];
    } else {
      // Only the first lanes entries are filled; the rest of out keeps whatever it held.
      std::memcpy(out, p, sizeof(float) * lanes);
    }
  } else {
    const float v = complement ? 1.0f - scalar[ch] : scalar[ch];
    for (int l = 0; l < lanes; ++l) out[l] = v;
  }
}

// One colour channel (or alpha) of one stage; the op is chosen once per
// batch, so each loop below runs straight over the lanes.
void combine(TextureOp op, const StageInputs& in, int lanes, const float* x, const float* y, const float* a0,
             float* out) {
// The return inside the macro ends each case, so the cases below need no break and cannot fall
// through.
#define AMBER_LANES(expr)                          \
  for (int l = 0; l < lanes; ++l) out[l] = (expr); \
  return
  // Only pointers are formed here. The texture alpha behind ta is read by just the two
  // texture-alpha ops, and shade_fixed replaces those when the stage has no texture.
  const float* da = in.diffuse[3];
  const float* ta = in.texture[3];
  const float* ca = in.current[3];
  const float fa = in.factor[3];
  switch (op) {
    case Op::select_arg1: AMBER_LANES(x[l]);
    case Op::select_arg2: AMBER_LANES(y[l]);
    case Op::modulate_2x: AMBER_LANES(2.0f * x[l] * y[l]);
    case Op::modulate_4x: AMBER_LANES(4.0f * x[l] * y[l]);
    case Op::add: AMBER_LANES(x[l] + y[l]);
    // The 0.5 bias lets an argument darken as well as brighten: 0.6 with 0.3 gives 0.4. Results
    // may leave [0, 1] here; the caller clamps them when it stores the stage's result.
    case Op::add_signed: AMBER_LANES(x[l] + y[l] - 0.5f);
    case Op::add_signed_2x: AMBER_LANES(2.0f * (x[l] + y[l] - 0.5f));
    case Op::subtract: AMBER_LANES(x[l] - y[l]);
    case Op::add_smooth: AMBER_LANES(x[l] + y[l] - x[l] * y[l]);
    case Op::blend_diffuse_alpha: AMBER_LANES(x[l] * da[l] + y[l] * (1.0f - da[l]));
    case Op::blend_texture_alpha: AMBER_LANES(x[l] * ta[l] + y[l] * (1.0f - ta[l]));
    case Op::blend_factor_alpha: AMBER_LANES(x[l] * fa + y[l] * (1.0f - fa));
    case Op::blend_texture_alpha_pm: AMBER_LANES(x[l] + y[l] * (1.0f - ta[l]));
    case Op::blend_current_alpha: AMBER_LANES(x[l] * ca[l] + y[l] * (1.0f - ca[l]));
    // a0 holds valid data only for this op and lerp, the two for which the caller fetches the
    // third argument.
    case Op::multiply_add: AMBER_LANES(a0[l] + x[l] * y[l]);
    case Op::lerp: AMBER_LANES(a0[l] * x[l] + (1.0f - a0[l]) * y[l]);
    default: AMBER_LANES(x[l] * y[l]);  // modulate; premodulate and bump mapping fall back to it
  }
#undef AMBER_LANES
}

}  // namespace

// Each stage reads its arguments from the state before it, collects four channels in next, and
// only then overwrites current or temp.
AMBER_PIXEL_LOOP void shade_fixed(const FixedPixelState& st, const Sampler* sampler, shader::PixelBatch& b) {
  const int lanes = 4 * b.quad_count;
  const float(*diffuse)[L] = b.inputs[kFixedColor0];
  const float(*specular)[L] = b.inputs[kFixedColor1];
  // temp starts at zero, so a stage that reads it before any stage has written it gets black with
  // zero alpha. current starts as the diffuse colour, in all L lanes.
  float current[4][L], temp[4][L] = {}, texel[4][L], next[4][L];
  std::memcpy(current, diffuse, sizeof current);
  StageInputs in{diffuse, specular, current, texel, temp, {}, {}};
  unpack(st.texture_factor, in.factor);
  float a0[L], a1[L], a2[L];
  // A bump-mapping stage's offsets (du, dv) and luminance for the next stage's lookup.
  float bump[3][L];
  // Set by a bump stage that really sampled its texture and used up by the stage right after it;
  // perturbed keeps the old value while bumped is cleared for the current stage.
  bool bumped = false, bump_luminance = false;
  for (int stage = 0; stage < 8; ++stage) {
    // A copy, because ops and arguments may be replaced below, while st is shared by the whole
    // draw.
    FixedStage fs = st.stages[stage];
    // The first stage with its colour op disabled ends the chain, whatever its alpha op or the
    // later stages say.
    if (fs.color_op == Op::disable) break;
    unpack(fs.constant, in.constant);
    auto uses_texture = [](TextureArg a) { return a.source == ArgSource::texture; };
    const bool bump_stage = fs.color_op == Op::bump_env_map || fs.color_op == Op::bump_env_map_luminance;
    const bool perturbed = bumped;
    bumped = false;
    // A perturbed stage samples even if no argument names the texture, and a bump stage samples
    // because its texels are the offsets.
    const bool needs_texture = bump_stage || perturbed || uses_texture(fs.color_arg0) || uses_texture(fs.color_arg1) ||
                               uses_texture(fs.color_arg2) || uses_texture(fs.alpha_arg0) ||
                               uses_texture(fs.alpha_arg1) || uses_texture(fs.alpha_arg2) ||
                               fs.color_op == Op::blend_texture_alpha || fs.color_op == Op::blend_texture_alpha_pm ||
                               fs.alpha_op == Op::blend_texture_alpha || fs.alpha_op == Op::blend_texture_alpha_pm;
    if (needs_texture) {
      const SamplerSetup* unit = sampler && stage < Sampler::kUnits ? &sampler->units[stage] : nullptr;
      if (unit && unit->texture) {
        // Only the low three bits choose the set, which keeps the slot within the eight texture
        // coordinates: index 3 reads slot 5, and the highest is slot 9.
        const int set = static_cast<int>(fs.tex_coord_index & 7);
        const float(*tc)[L] = b.inputs[kFixedTexcoord0 + set];
        float divided[4][L];
        if (fs.projected > 0 && fs.projected < 4) {
          // Projected coordinates: divided by their last component per pixel.
          const float* q = tc[fs.projected];
          // A zero divisor leaves the coordinates as they are. With projected = 3, (4, 2, 0, 2)
          // becomes (2, 1, 0, 1). All L lanes are done, since the differences below are taken over
          // every quad.
          for (int c = 0; c < 4; ++c)
            for (int l = 0; l < L; ++l) divided[c][l] = q[l] != 0.0f ? tc[c][l] / q[l] : tc[c][l];
          tc = divided;
        }
        // Can only be true from stage 1 on, so stage - 1 is a valid index. The offsets are added
        // after the projective divide and before the differences, so the level of detail follows
        // the shifted coordinates.
        if (perturbed) {
          // The previous stage's offsets through its 2 × 2 matrix: u += m00 du + m10 dv, v += m01 du + m11 dv.
          const float* m = st.stages[stage - 1].bump_matrix;
          // tc may still point at the batch's inputs, which must stay intact for later stages that
          // read the same set; if the divide already made a copy, that one is changed in place.
          if (tc != divided)
            for (int c = 0; c < 4; ++c) std::memcpy(divided[c], tc[c], sizeof divided[c]);
          for (int l = 0; l < L; ++l) {
            divided[0][l] += m[0] * bump[0][l] + m[2] * bump[1][l];
            divided[1][l] += m[1] * bump[0][l] + m[3] * bump[1][l];
          }
          tc = divided;
        }
        // Lanes 0..3 of a quad are upper left, upper right, lower left and lower right. One
        // difference across and one down serve all four: u of 0.25 in lane 0 and 0.50 in lane 1
        // gives ddx = 0.25 for the quad.
        float ddx[2][L], ddy[2][L];
        for (int q = 0; q < shader::kQuads; ++q)
          for (int c = 0; c < 2; ++c) {
            const float dx = tc[c][4 * q + 1] - tc[c][4 * q];
            const float dy = tc[c][4 * q + 2] - tc[c][4 * q];
            for (int i = 0; i < 4; ++i) {
              ddx[c][4 * q + i] = dx;
              ddy[c][4 * q + i] = dy;
            }
          }
        // One bit per lane in use, so two quads give 0xFF. It follows the quad count, not
        // coverage. A shift by 32 would be undefined, hence the separate case.
        const uint32_t mask = lanes >= 32 ? ~0u : (1u << lanes) - 1;
        sampler->sample(stage, tc, ddx, ddy, nullptr, shader::LodMode::derivatives, mask, texel);
        // bump still holds the previous stage's texels here. The copy just below may replace them,
        // so the luminance has to be applied first. A value of 0.5 with scale 1 and offset 0.25
        // multiplies the colour by 0.75; alpha is left alone.
        if (perturbed && bump_luminance) {
          const FixedStage& prev = st.stages[stage - 1];
          for (int l = 0; l < L; ++l) {
            const float lum = sat(bump[2][l] * prev.bump_lscale + prev.bump_loffset);
            for (int c = 0; c < 3; ++c) texel[c][l] *= lum;
          }
        }
        // Red, green and blue serve as du, dv and luminance. Without a texture this is not
        // reached, bumped stays false and the next stage looks up its plain coordinates.
        if (bump_stage) {
          for (int c = 0; c < 3; ++c) std::memcpy(bump[c], texel[c], sizeof bump[c]);
          bumped = true;
          bump_luminance = fs.color_op == Op::bump_env_map_luminance;
        }
      } else {
        // A stage that reads a texture it does not have passes the current
        // value through, so untextured geometry shows its vertex colours.
        const bool color_reads = uses_texture(fs.color_arg0) || uses_texture(fs.color_arg1) ||
                                 uses_texture(fs.color_arg2) || fs.color_op == Op::blend_texture_alpha ||
                                 fs.color_op == Op::blend_texture_alpha_pm;
        const bool alpha_reads = uses_texture(fs.alpha_arg0) || uses_texture(fs.alpha_arg1) ||
                                 uses_texture(fs.alpha_arg2) || fs.alpha_op == Op::blend_texture_alpha ||
                                 fs.alpha_op == Op::blend_texture_alpha_pm;
        // Colour and alpha are decided separately: if only the alpha side names the texture, the
        // colour op still runs as set.
        if (color_reads) {
          fs.color_op = Op::select_arg1;
          fs.color_arg1 = kCurrent;
        }
        if (alpha_reads) {
          fs.alpha_op = Op::select_arg1;
          fs.alpha_arg1 = kCurrent;
        }
      }
    }
    // A bump-mapping stage only feeds the next stage's lookup; colour passes on.
    if (bump_stage) {
      // Only the colour side is replaced; the alpha op still runs with its own arguments.
      fs.color_op = Op::select_arg1;
      fs.color_arg1 = kCurrent;
    }
    // Colour: the three channels share op and arguments.
    for (int c = 0; c < 3; ++c) {
      argument(in, fs.color_arg1, c, lanes, a1);
      argument(in, fs.color_arg2, c, lanes, a2);
      // a0 is left unset for the other ops, so combine must not read it for them.
      if (fs.color_op == Op::multiply_add || fs.color_op == Op::lerp) argument(in, fs.color_arg0, c, lanes, a0);
      // These four ops mix argument 1's colour with its own alpha, which combine is not given. For
      // modulate_alpha_add_color, colour 0.2 with alpha 0.5 and argument 2 at 0.6 gives 0.2 + 0.5
      // · 0.6 = 0.5.
      if (fs.color_op == Op::modulate_alpha_add_color || fs.color_op == Op::modulate_color_add_alpha ||
          fs.color_op == Op::modulate_inv_alpha_add_color || fs.color_op == Op::modulate_inv_color_add_alpha) {
        float a1a[L];
        argument(in, fs.color_arg1, 3, lanes, a1a);
        for (int l = 0; l < lanes; ++l) {
          switch (fs.color_op) {
            case Op::modulate_alpha_add_color: next[c][l] = a1[l] + a1a[l] * a2[l]; break;
            case Op::modulate_color_add_alpha: next[c][l] = a1[l] * a2[l] + a1a[l]; break;
            case Op::modulate_inv_alpha_add_color: next[c][l] = (1.0f - a1a[l]) * a2[l] + a1[l]; break;
            default: next[c][l] = (1.0f - a1[l]) * a2[l] + a1a[l]; break;
          }
        }
      } else if (fs.color_op != Op::dot_product_3) {
        combine(fs.color_op, in, lanes, a1, a2, a0, next[c]);
      }
    }
    // 4 (x - 0.5)(y - 0.5) equals (2x - 1)(2y - 1), so colours act as vectors in [-1, 1]: (0.5,
    // 0.5, 1) with itself gives 1. The result also goes to alpha, and the stage's alpha op is
    // skipped.
    if (fs.color_op == Op::dot_product_3) {
      float x[3][L], y[3][L];
      for (int c = 0; c < 3; ++c) {
        argument(in, fs.color_arg1, c, lanes, x[c]);
        argument(in, fs.color_arg2, c, lanes, y[c]);
      }
      for (int l = 0; l < lanes; ++l) {
        const float d = sat(4.0f * ((x[0][l] - 0.5f) * (y[0][l] - 0.5f) + (x[1][l] - 0.5f) * (y[1][l] - 0.5f) +
                                    (x[2][l] - 0.5f) * (y[2][l] - 0.5f)));
        next[0][l] = next[1][l] = next[2][l] = next[3][l] = d;
      }
    } else if (fs.alpha_op == Op::disable) {
      // Alpha passes through: the first stage's from the diffuse colour.
      for (int l = 0; l < lanes; ++l) next[3][l] = current[3][l];
    } else {
      argument(in, fs.alpha_arg1, 3, lanes, a1);
      argument(in, fs.alpha_arg2, 3, lanes, a2);
      if (fs.alpha_op == Op::multiply_add || fs.alpha_op == Op::lerp) argument(in, fs.alpha_arg0, 3, lanes, a0);
      combine(fs.alpha_op, in, lanes, a1, a2, a0, next[3]);
    }
    // The register not chosen keeps its value. Only current reaches the output, so a result in
    // temp counts only if a later stage reads it. Clamping here means 4 · 0.5 · 0.75 = 1.5 goes on
    // as 1.
    float(*dst)[L] = fs.result_temp ? temp : current;
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < lanes; ++l) dst[c][l] = sat(next[c][l]);
  }
  // Added after the last stage, so no texture op scales it; alpha stays as the stages left it.
  if (st.specular) {
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < lanes; ++l) current[c][l] = sat(current[c][l] + specular[c][l]);
  }
  // Lanes past the batch's quads still hold the diffuse colour copied at the start, so the whole
  // array can be copied with defined values.
  std::memcpy(b.color[0], current, sizeof current);
}

// The factor is 1 for no fog and 0 for nothing but fog. All L lanes are processed, used or not,
// which keeps the loops at a fixed length.
AMBER_PIXEL_LOOP void apply_fog(const FogSetup& fog, shader::PixelBatch& b, const BatchPixels& px) {
  float f[L];
  if (fog.table) {
    const float* d = fog.table_w ? px.w : px.z;
    const FogParams& p = fog.params;
    // Equal start and end would divide by zero here, so that case goes to fog_factor with the
    // other modes. With start 10 and end 30, a distance of 15 gives 15 · -0.05 + 1.5 = 0.75.
    if (p.mode == FogMode::linear && p.end != p.start) {
      // (end − d) / (end − start) as one multiply-add per lane.
      const float k = -1.0f / (p.end - p.start), c = p.end / (p.end - p.start);
      for (int l = 0; l < L; ++l) f[l] = sat(d[l] * k + c);
    } else {
      for (int l = 0; l < L; ++l) f[l] = fog_factor(p, d[l]);
    }
  } else {
    // Needs a real slot: the default of -1 would index before the inputs.
    const float* v = b.inputs[fog.slot][0];
    for (int l = 0; l < L; ++l) f[l] = sat(v[l]);
  }
  // colour = f · colour + (1 − f) · fog colour; alpha is left alone.
  for (int c = 0; c < 3; ++c) {
    float* out = b.color[0][c];
    const float fc = fog.color[c];
    // The colour is clamped before the mix, so a shader output above 1 cannot shine through the
    // fog. f = 0.75, colour 0.8 and fog 0.4 give 0.7.
    for (int l = 0; l < L; ++l) out[l] = f[l] * sat(out[l]) + (1.0f - f[l]) * fc;
  }
}

namespace {

// Expects value in 0..255. At 255, incr_sat stays at 255 while incr wraps to 0; at 0, decr_sat
// stays and decr wraps to 255. The write mask is left to the caller.
inline uint32_t stencil_result(StencilOp op, uint32_t value, uint32_t ref) {
  switch (op) {
    case StencilOp::zero: return 0;
    case StencilOp::replace: return ref;
    case StencilOp::incr_sat: return value < 0xFF ? value + 1 : 0xFF;
    case StencilOp::decr_sat: return value > 0 ? value - 1 : 0;
    case StencilOp::invert: return ~value & 0xFF;
    case StencilOp::incr: return (value + 1) & 0xFF;
    case StencilOp::decr: return (value - 1) & 0xFF;
    default: return value;
  }
}

// The function's value is the mask of outcomes that pass, so no branch is needed.
inline bool compare(CompareFunc func, uint32_t a, uint32_t b) {  // a: incoming, b: reference/stored
  const uint32_t mask = pass_mask(func);
  // 0 for less, 1 for equal, 2 for greater, used as a bit index. less_equal has bits 0 and 1 set,
  // so 5 against 5 tests bit 1 and passes, while 6 against 5 tests bit 2 and fails.
  const uint32_t outcome = (a > b) * 2u + (a == b);
  return (mask >> outcome) & 1;
}

// Fills all four components, so the fourth can serve as the alpha factor when alpha has no
// separate setting.
inline void factor(BlendFactor f, const float src[4], const float dst[4], const float bf[4], float out[4]) {
  using F = BlendFactor;
  switch (f) {
    case F::zero: out[0] = out[1] = out[2] = out[3] = 0.0f; return;
    case F::src_color:
      for (int c = 0; c < 4; ++c) out[c] = src[c];
      return;
    case F::inv_src_color:
      for (int c = 0; c < 4; ++c) out[c] = 1.0f - src[c];
      return;
    case F::src_alpha:
      for (int c = 0; c < 4; ++c) out[c] = src[3];
      return;
    case F::inv_src_alpha:
      for (int c = 0; c < 4; ++c) out[c] = 1.0f - src[3];
      return;
    case F::dest_alpha:
      for (int c = 0; c < 4; ++c) out[c] = dst[3];
      return;
    case F::inv_dest_alpha:
      for (int c = 0; c < 4; ++c) out[c] = 1.0f - dst[3];
      return;
    case F::dest_color:
      for (int c = 0; c < 4; ++c) out[c] = dst[c];
      return;
    case F::inv_dest_color:
      for (int c = 0; c < 4; ++c) out[c] = 1.0f - dst[c];
      return;
    // Colour is limited by the room left in the target's alpha: source alpha 0.8 over target alpha
    // 0.7 gives 0.3. Alpha itself gets a factor of 1.
    case F::src_alpha_sat: {
      const float f2 = std::min(src[3], 1.0f - dst[3]);
      out[0] = out[1] = out[2] = f2;
      out[3] = 1.0f;
      return;
    }
    case F::blend_factor:
      for (int c = 0; c < 4; ++c) out[c] = bf[c];
      return;
    case F::inv_blend_factor:
      for (int c = 0; c < 4; ++c) out[c] = 1.0f - bf[c];
      return;
    case F::one: break;
  }
  out[0] = out[1] = out[2] = out[3] = 1.0f;
}

inline float blend_op(BlendOp op, float s, float fs, float d, float fd) {
  switch (op) {
    case BlendOp::subtract: return s * fs - d * fd;
    case BlendOp::rev_subtract: return d * fd - s * fs;
    // min and max compare the unscaled colours; the blend factors play no part.
    case BlendOp::min: return std::min(s, d);
    case BlendOp::max: return std::max(s, d);
    case BlendOp::add: break;
  }
  return s * fs + d * fd;
}

// Eight lanes as one vector: one row of a batch of four side-by-side quads.
typedef int32_t Row8 __attribute__((vector_size(32)));
typedef float Row8f __attribute__((vector_size(32)));
// The types ending in u are for loads and stores through pointers into images and lane arrays.
// They ask only for element alignment, and may_alias permits access to memory declared with
// another type.
typedef int32_t Row8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef float Row8fu __attribute__((vector_size(32), aligned(4), may_alias));
typedef uint16_t Depth8 __attribute__((vector_size(16), aligned(2), may_alias));

// Lanes 0..7 and 8..15 rearranged into the upper and the lower row, left to right.
AMBER_ALWAYS_INLINE void rows_of(const Row8& lo, const Row8& hi, Row8 out[2]) {
  // Lanes are numbered quad by quad, two above and two below, so the upper row is lanes 0, 1, 4,
  // 5, 8, 9, 12, 13. Indices from 8 up select from hi.
  out[0] = AMBER_SHUFFLE2(Row8, lo, hi, 0, 1, 4, 5, 8, 9, 12, 13);
  out[1] = AMBER_SHUFFLE2(Row8, lo, hi, 2, 3, 6, 7, 10, 11, 14, 15);
}

// The plain write (16-bit depth or none, no blend, full mask, 32-bit target)
// when the batch is four quads in a row: each of its two rows of 8 pixels is
// compared, masked and stored as a whole.  Returns false when the batch has
// another shape or reaches past the targets; the lane loop then does it.
AMBER_ALWAYS_INLINE bool merge_rows(const OutputState& o, Image& rt, Image* ds, const uint32_t (&color)[shader::kLanes],
                                    const BatchPixels& px, uint32_t lanes) {
  const int x0 = px.x[0], y0 = px.y[0];
  // Only each quad's first lane is checked; the other three are taken to follow in 2 × 2 order.
  if (px.x[4] != x0 + 2 || px.x[8] != x0 + 4 || px.x[12] != x0 + 6 || px.y[4] != y0 || px.y[8] != y0 || px.y[12] != y0)
    return false;
  // The full 8 × 2 block is read and written back, covered or not, so all of it must lie inside
  // the images. At width 100 a batch starting at x = 94 would end at 102 and is left to the lane
  // loop.
  if (x0 < 0 || y0 < 0 || x0 + 8 > rt.width || y0 + 2 > rt.height) return false;
  if (ds && (x0 + 8 > ds->width || y0 + 2 > ds->height)) return false;
  const Row8 bit_lo{1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 4, 1 << 5, 1 << 6, 1 << 7};
  // The lane mask is copied to every element and each tests its own bit, giving -1 for a live lane
  // and 0 otherwise. lanes = 0x5 (lanes 0 and 2) marks the leftmost pixel of both rows.
  const Row8 bits = Row8{} + static_cast<int32_t>(lanes);
  Row8 cover[2], src[2], nz[2];
  rows_of((bits & bit_lo) != 0, (bits & (bit_lo << 8)) != 0, cover);
  const Row8 color_lo = *reinterpret_cast<const Row8u*>(color), color_hi = *reinterpret_cast<const Row8u*>(color + 8);
  rows_of(color_lo, color_hi, src);
  if (ds) {
    Row8 q[2];
    for (int h = 0; h < 2; ++h) {
      const Row8f z = *reinterpret_cast<const Row8fu*>(px.z + 8 * h);
      const Row8f zero{}, one = zero + 1.0f;
      // Clamped to [0, 1] (NaN to 0) and rounded to 16 bits, as the lane loop does.
      const Row8f c = z > zero ? (z < one ? z : one) : zero;
      q[h] = __builtin_convertvector(c * 65535.0f + 0.5f, Row8);
    }
    rows_of(q[0], q[1], nz);
  }
  // Comparison outcomes that pass, as in compare(): bit 0 less, 1 equal, 2 greater.
  const uint32_t func = pass_mask(o.z_func);
  // Turns each outcome bit into all ones or all zeros, so the depth function becomes plain masking
  // with no branch per pixel.
  const Row8 pass_less = Row8{} - static_cast<int32_t>(func & 1);
  const Row8 pass_equal = Row8{} - static_cast<int32_t>(func >> 1 & 1);
  const Row8 pass_greater = Row8{} - static_cast<int32_t>(func >> 2 & 1);
  for (int row = 0; row < 2; ++row) {
    // 0x3333 picks the lanes of the upper row and 0xCCCC those of the lower; a row without live
    // lanes is not touched.
    if (!(lanes & (row ? 0xCCCCu : 0x3333u))) continue;
    Row8 write = cover[row];
    if (ds) {
      Depth8* dp = reinterpret_cast<Depth8*>(reinterpret_cast<uint16_t*>(ds->row(y0 + row)) + x0);
      const Row8 old = __builtin_convertvector(*dp, Row8);
      const Row8 z = nz[row];
      write &= ((z < old) & pass_less) | ((z == old) & pass_equal) | ((z > old) & pass_greater);
      // Pixels that fail get their old depth stored again, as the colour store below does with old
      // colours. No other thread may therefore write these eight pixels meanwhile, even the
      // uncovered ones.
      if (o.z_write) *dp = __builtin_convertvector(write ? z : old, Depth8);
    }
    Row8u* cp = reinterpret_cast<Row8u*>(reinterpret_cast<uint32_t*>(rt.row(y0 + row)) + x0);
    *cp = write ? src[row] : *cp;
  }
  return true;
}

}  // namespace

AMBER_PIXEL_LOOP void merge_batch(const DrawSetup& s, const shader::PixelBatch& b, const BatchPixels& px) {
  const OutputState& o = s.output;
  Image& rt = *s.target;
  // Stays null when both tests are off or there is no depth image; depth is then neither tested
  // nor written.
  Image* ds = o.z_enable || o.stencil ? s.depth : nullptr;
  // True when the packed word can be stored as it is, without reading the target first.
  const bool fast = !o.blend && !o.srgb_write && (o.color_write_mask & 0xF) == 0xF &&
                    (rt.format == Format::x8r8g8b8 || rt.format == Format::a8r8g8b8);
  const bool depth16 = ds && (ds->format == Format::d16 || ds->format == Format::d16_lockable);
  const bool depth24 = ds && (ds->format == Format::d24s8 || ds->format == Format::d24x8);
  uint32_t lanes = px.covered & ~b.killed;
  // Winding on screen, for two-sided stencil: the face sign follows the cull mode's idea of front.
  const bool clockwise = s.raster.cull_mode == CullMode::cw ? b.face < 0.0f : b.face > 0.0f;
  // Colours as 8-bit words, all lanes at once, for the alpha test and the plain write.
  uint32_t packed[shader::kLanes];
  const uint32_t forced_alpha = rt.format == Format::x8r8g8b8 ? 0xFF000000u : 0u;
  int channel[4][shader::kLanes];
  // An X8R8G8B8 target forces alpha to 255: only the alpha test reads it then.
  const int channels = forced_alpha && !o.alpha_test ? 3 : 4;
  // The packing below reads all four channels, so the skipped one needs a defined value.
  if (channels == 3) std::memset(channel[3], 0, sizeof channel[3]);
  for (int c = 0; c < channels; ++c) {
    const float* src = b.color[0][c];
    for (int l = 0; l < shader::kLanes; ++l) {
      const float x = src[l];
      const float v = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;  // NaN becomes 0
      channel[c][l] = static_cast<int>(v * 255.0f + 0.5f);
    }
  }
  for (int l = 0; l < shader::kLanes; ++l)
    packed[l] =
        static_cast<uint32_t>((channel[3][l] << 24) | (channel[0][l] << 16) | (channel[1][l] << 8) | channel[2][l]);
  // Alpha test, stencil, shader depth and other depth formats each need a step this path does not
  // have, so they go to the general loop.
  if (fast && !o.alpha_test && !s.pixel_writes_depth && !o.stencil && (!ds || depth16)) {
    for (uint32_t& c : packed) c |= forced_alpha;
    // merge_rows refuses a batch before it writes anything, so the loop below can start over with
    // the full lane mask.
    if (lanes && merge_rows(o, rt, ds, packed, px, lanes)) return;
    // The common case (plain colour write, 16-bit depth or none) in a tight loop.
    while (lanes) {
      // Takes the lowest live lane and then clears its bit: 0b1010 gives lane 1 and leaves 0b1000.
      // The loop condition keeps zero away from __builtin_ctz, where the result is undefined.
      const int l = __builtin_ctz(lanes);
      lanes &= lanes - 1;
      if (ds) {
        const float zi = px.z[l];
        const float z = zi > 0.0f ? (zi < 1.0f ? zi : 1.0f) : 0.0f;
        const uint32_t nz = static_cast<uint32_t>(z * 65535.0f + 0.5f);
        uint16_t* dp = reinterpret_cast<uint16_t*>(ds->row(px.y[l])) + px.x[l];
        if (!compare(o.z_func, nz, *dp)) continue;
        if (o.z_write) *dp = static_cast<uint16_t>(nz);
      }
      reinterpret_cast<uint32_t*>(rt.row(px.y[l]))[px.x[l]] = packed[l] | forced_alpha;
    }
    return;
  }
  while (lanes) {
    const int l = __builtin_ctz(lanes);
    lanes &= lanes - 1;
    // Comes before stencil and depth, so a rejected pixel leaves both unchanged. The comparison is
    // between 8-bit integers, after the colour has been rounded.
    if (o.alpha_test && !compare(o.alpha_func, (packed[l] >> 24) & 0xFF, o.alpha_ref & 0xFF)) continue;
    if (ds) {
      float z = s.pixel_writes_depth ? b.depth[l] : px.z[l];
      z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
      // 24 bits: 1.0 would round up past them, so it stores the largest value, as Clear does.
      const uint32_t stored_z = depth16   ? static_cast<uint32_t>(z * 65535.0f + 0.5f)
                                : depth24 ? (z >= 1.0f ? 0xFFFFFF00u : static_cast<uint32_t>(z * 16777215.0f + 0.5f) << 8)
                                          : encode_depth(ds->format, z);
      uint8_t* dp = ds->row(px.y[l]) + static_cast<size_t>(px.x[l]) * ds->bytes_per_texel;
      uint32_t word;
      if (ds->bytes_per_texel == 2) {
        uint16_t v;
        std::memcpy(&v, dp, 2);
        word = v;
      } else {
        std::memcpy(&word, dp, 4);
      }
      // Drops the stencil byte so that it cannot sway the depth test: 0x80000005 must count as
      // equal to 0x80000000.
      const uint32_t old = depth24 ? word & 0xFFFFFF00u : word;
      if (o.stencil) {
        // Stencil (D24S8's low byte): test, then the op for the outcome.
        const StencilFace& face = o.two_sided_stencil && !clockwise ? o.stencil_ccw : o.stencil_cw;
        const uint32_t st = word & 0xFF;
        StencilOp op;
        // The reference is the left operand, so less passes when the masked reference is below the
        // masked stored value.
        bool pass = compare(face.func, o.stencil_ref & o.stencil_mask, st & o.stencil_mask);
        if (!pass) op = face.fail;
        else if (o.z_enable && !compare(o.z_func, stored_z, old)) op = face.depth_fail, pass = false;
        else op = face.pass;
        const uint32_t next = stencil_result(op, st, o.stencil_ref);
        // Only bits in the write mask change: stored 0xA5, result 0x3C and mask 0x0F give 0xAC.
        const uint32_t st_new = (st & ~o.stencil_write_mask) | (next & o.stencil_write_mask);
        uint32_t out_word = (word & ~0xFFu) | st_new;
        // The stencil result is kept whatever the outcome, but depth changes only when both tests
        // pass.
        if (pass && o.z_enable && o.z_write) out_word = (out_word & 0xFFu) | stored_z;
        if (out_word != word) std::memcpy(dp, &out_word, 4);
        // Must follow the store above: a failing pixel still updates its stencil value, and only
        // its colour is dropped.
        if (!pass) continue;
      } else {
        if (!compare(o.z_func, stored_z, old)) continue;
        if (o.z_write) {
          if (ds->bytes_per_texel == 2) {
            const uint16_t v = static_cast<uint16_t>(stored_z);
            std::memcpy(dp, &v, 2);
          } else if (depth24) {
            // Keeps the low byte, so drawing with stencil off does not disturb stored stencil
            // values.
            const uint32_t v = (word & 0xFFu) | stored_z;
            std::memcpy(dp, &v, 4);
          } else {
            std::memcpy(dp, &stored_z, 4);
          }
        }
      }
    }
    uint8_t* cp = rt.row(px.y[l]) + static_cast<size_t>(px.x[l]) * rt.bytes_per_texel;
    if (fast) {
      const uint32_t v = packed[l] | forced_alpha;
      std::memcpy(cp, &v, 4);
      continue;
    }
    float src[4] = {b.color[0][0][l], b.color[0][1][l], b.color[0][2][l], b.color[0][3][l]};
    // Checked only now because depth and stencil must be updated even when no colour channel is
    // written.
    if ((o.color_write_mask & 0xF) == 0) continue;
    for (int c = 0; c < 4; ++c) src[c] = src[c] > 0.0f ? (src[c] < 1.0f ? src[c] : 1.0f) : 0.0f;
    float dst[4];
    // Needed without blending too, since channels outside the write mask are put back from dst.
    decode_texel(rt.format, cp, dst);
    // Blending happens on linear values, so the stored colour is decoded first; alpha is not
    // converted.
    if (o.srgb_write)
      for (int c = 0; c < 3; ++c) dst[c] = srgb_to_linear(dst[c]);
    float out[4];
    if (o.blend) {
      float bf[4];
      unpack(o.blend_factor, bf);
      float fs[4], fd[4];
      factor(o.src_blend, src, dst, bf, fs);
      factor(o.dest_blend, src, dst, bf, fd);
      for (int c = 0; c < 3; ++c) out[c] = blend_op(o.blend_op, src[c], fs[c], dst[c], fd[c]);
      if (o.separate_alpha) {
        float fsa[4], fda[4];
        factor(o.src_blend_alpha, src, dst, bf, fsa);
        factor(o.dest_blend_alpha, src, dst, bf, fda);
        out[3] = blend_op(o.blend_op_alpha, src[3], fsa[3], dst[3], fda[3]);
      } else {
        // Without separate alpha, the fourth component of the colour factors and the colour op
        // apply to alpha.
        out[3] = blend_op(o.blend_op, src[3], fs[3], dst[3], fd[3]);
      }
    } else {
      std::memcpy(out, src, sizeof out);
    }
    // dst is converted back as well, because masked channels are copied from it next and must
    // return in the target's encoding.
    if (o.srgb_write)
      for (int c = 0; c < 3; ++c) {
        out[c] = linear_to_srgb(out[c]);
        dst[c] = linear_to_srgb(dst[c]);
      }
    // Bit 0 is red and bit 3 alpha: a mask of 0x7 writes the colour and keeps the stored alpha.
    for (int c = 0; c < 4; ++c)
      if (!(o.color_write_mask >> c & 1)) out[c] = dst[c];
    encode_texel(rt.format, out, cp);
  }
}

}  // namespace amber::d3d9::core
