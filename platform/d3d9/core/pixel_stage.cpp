#include "core/pixel_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amber::d3d9::core {

namespace {

constexpr int L = shader::kLanes;
using Lanes4 = float[4][L];

// D3DTOP_*, D3DTA_*
enum : uint32_t {
  kDisable = 1, kSelect1, kSelect2, kModulate, kModulate2x, kModulate4x, kAdd, kAddSigned, kAddSigned2x,
  kSubtract, kAddSmooth, kBlendDiffuseAlpha, kBlendTextureAlpha, kBlendFactorAlpha, kBlendTextureAlphaPM,
  kBlendCurrentAlpha, kPremodulate, kModAlphaAddColor, kModColorAddAlpha, kModInvAlphaAddColor,
  kModInvColorAddAlpha, kBumpEnvMap, kBumpEnvMapLum, kDot3, kMultiplyAdd, kLerp
};
enum : uint32_t { kArgDiffuse = 0, kArgCurrent, kArgTexture, kArgFactor, kArgSpecular, kArgTemp, kArgConstant };
constexpr uint32_t kComplement = 0x10, kAlphaReplicate = 0x20;

inline float sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

void unpack(uint32_t c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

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
void argument(const StageInputs& in, uint32_t arg, int c, int lanes, float* out) {
  const float (*src)[L] = nullptr;
  const float* scalar = nullptr;
  switch (arg & 0xF) {
    case kArgDiffuse: src = in.diffuse; break;
    case kArgCurrent: src = in.current; break;
    case kArgTexture: src = in.texture; break;
    case kArgFactor: scalar = in.factor; break;
    case kArgSpecular: src = in.specular; break;
    case kArgTemp: src = in.temp; break;
    case kArgConstant: scalar = in.constant; break;
    default: src = in.diffuse; break;
  }
  const int ch = (arg & kAlphaReplicate) ? 3 : c;
  const bool complement = arg & kComplement;
  for (int l = 0; l < lanes; ++l) {
    const float v = src ? src[ch][l] : scalar[ch];
    out[l] = complement ? 1.0f - v : v;
  }
}

// One colour channel (or alpha) of one stage.
void combine(uint32_t op, const StageInputs& in, uint32_t a0, uint32_t a1, uint32_t a2, int c, int lanes,
             const float* a1v, const float* a2v, const float* a0v, float* out) {
  for (int l = 0; l < lanes; ++l) {
    const float x = a1v[l], y = a2v[l];
    float r;
    switch (op) {
      case kSelect1: r = x; break;
      case kSelect2: r = y; break;
      case kModulate: r = x * y; break;
      case kModulate2x: r = 2.0f * x * y; break;
      case kModulate4x: r = 4.0f * x * y; break;
      case kAdd: r = x + y; break;
      case kAddSigned: r = x + y - 0.5f; break;
      case kAddSigned2x: r = 2.0f * (x + y - 0.5f); break;
      case kSubtract: r = x - y; break;
      case kAddSmooth: r = x + y - x * y; break;
      case kBlendDiffuseAlpha: { const float a = in.diffuse[3][l]; r = x * a + y * (1.0f - a); break; }
      case kBlendTextureAlpha: { const float a = in.texture[3][l]; r = x * a + y * (1.0f - a); break; }
      case kBlendFactorAlpha: { const float a = in.factor[3]; r = x * a + y * (1.0f - a); break; }
      case kBlendTextureAlphaPM: r = x + y * (1.0f - in.texture[3][l]); break;
      case kBlendCurrentAlpha: { const float a = in.current[3][l]; r = x * a + y * (1.0f - a); break; }
      case kMultiplyAdd: r = a0v[l] + x * y; break;
      case kLerp: r = a0v[l] * x + (1.0f - a0v[l]) * y; break;
      default: r = x * y; break;  // premodulate and bump mapping: modulate
    }
    out[l] = r;
  }
  (void)a0; (void)a1; (void)a2; (void)c;
}

}  // namespace

void shade_fixed(const FixedPixelState& st, const Sampler* sampler, shader::PixelBatch& b) {
  const int lanes = 4 * b.quad_count;
  const float (*diffuse)[L] = b.inputs[kFixedColor0];
  const float (*specular)[L] = b.inputs[kFixedColor1];
  float current[4][L], temp[4][L] = {}, texel[4][L], next[4][L];
  std::memcpy(current, diffuse, sizeof current);
  StageInputs in{diffuse, specular, current, texel, temp, {}, {}};
  unpack(st.texture_factor, in.factor);
  float a0[L], a1[L], a2[L];
  for (int stage = 0; stage < 8; ++stage) {
    FixedStage fs = st.stages[stage];
    if (fs.color_op == kDisable) break;
    unpack(fs.constant, in.constant);
    auto uses_texture = [](uint32_t a) { return (a & 0xF) == kArgTexture; };
    const bool needs_texture = uses_texture(fs.color_arg0) || uses_texture(fs.color_arg1) ||
                               uses_texture(fs.color_arg2) || uses_texture(fs.alpha_arg0) ||
                               uses_texture(fs.alpha_arg1) || uses_texture(fs.alpha_arg2) ||
                               fs.color_op == kBlendTextureAlpha || fs.color_op == kBlendTextureAlphaPM ||
                               fs.alpha_op == kBlendTextureAlpha || fs.alpha_op == kBlendTextureAlphaPM;
    if (needs_texture) {
      const SamplerSetup* unit = sampler && stage < Sampler::kUnits ? &sampler->units[stage] : nullptr;
      if (unit && unit->texture) {
        const int set = static_cast<int>(fs.tex_coord_index & 7);
        const float (*tc)[L] = b.inputs[kFixedTexcoord0 + set];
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
        const uint32_t mask = lanes >= 32 ? ~0u : (1u << lanes) - 1;
        sampler->sample(stage, tc, ddx, ddy, nullptr, shader::LodMode::derivatives, mask, texel);
      } else {
        // A stage that reads a texture it does not have passes the current
        // value through, so untextured geometry shows its vertex colours.
        const bool color_reads = uses_texture(fs.color_arg0) || uses_texture(fs.color_arg1) ||
                                 uses_texture(fs.color_arg2) || fs.color_op == kBlendTextureAlpha ||
                                 fs.color_op == kBlendTextureAlphaPM;
        const bool alpha_reads = uses_texture(fs.alpha_arg0) || uses_texture(fs.alpha_arg1) ||
                                 uses_texture(fs.alpha_arg2) || fs.alpha_op == kBlendTextureAlpha ||
                                 fs.alpha_op == kBlendTextureAlphaPM;
        if (color_reads) {
          fs.color_op = kSelect1;
          fs.color_arg1 = kArgCurrent;
        }
        if (alpha_reads) {
          fs.alpha_op = kSelect1;
          fs.alpha_arg1 = kArgCurrent;
        }
      }
    }
    // Colour: the three channels share op and arguments.
    for (int c = 0; c < 3; ++c) {
      argument(in, fs.color_arg1, c, lanes, a1);
      argument(in, fs.color_arg2, c, lanes, a2);
      if (fs.color_op == kMultiplyAdd || fs.color_op == kLerp) argument(in, fs.color_arg0, c, lanes, a0);
      if (fs.color_op == kModAlphaAddColor || fs.color_op == kModColorAddAlpha ||
          fs.color_op == kModInvAlphaAddColor || fs.color_op == kModInvColorAddAlpha) {
        float a1a[L];
        argument(in, fs.color_arg1, 3, lanes, a1a);
        for (int l = 0; l < lanes; ++l) {
          switch (fs.color_op) {
            case kModAlphaAddColor: next[c][l] = a1[l] + a1a[l] * a2[l]; break;
            case kModColorAddAlpha: next[c][l] = a1[l] * a2[l] + a1a[l]; break;
            case kModInvAlphaAddColor: next[c][l] = (1.0f - a1a[l]) * a2[l] + a1[l]; break;
            default: next[c][l] = (1.0f - a1[l]) * a2[l] + a1a[l]; break;
          }
        }
      } else if (fs.color_op != kDot3) {
        combine(fs.color_op, in, fs.color_arg0, fs.color_arg1, fs.color_arg2, c, lanes, a1, a2, a0, next[c]);
      }
    }
    if (fs.color_op == kDot3) {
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
    } else if (fs.alpha_op == kDisable) {
      // Alpha passes through: the first stage's from the diffuse colour.
      for (int l = 0; l < lanes; ++l) next[3][l] = current[3][l];
    } else {
      argument(in, fs.alpha_arg1, 3, lanes, a1);
      argument(in, fs.alpha_arg2, 3, lanes, a2);
      if (fs.alpha_op == kMultiplyAdd || fs.alpha_op == kLerp) argument(in, fs.alpha_arg0, 3, lanes, a0);
      combine(fs.alpha_op, in, fs.alpha_arg0, fs.alpha_arg1, fs.alpha_arg2, 3, lanes, a1, a2, a0, next[3]);
    }
    float (*dst)[L] = (fs.result_arg & 0xF) == kArgTemp ? temp : current;
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < lanes; ++l) dst[c][l] = sat(next[c][l]);
  }
  if (st.specular) {
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < lanes; ++l) current[c][l] = sat(current[c][l] + specular[c][l]);
  }
  std::memcpy(b.color[0], current, sizeof current);
}

namespace {

inline bool compare(uint32_t func, uint32_t a, uint32_t b) {  // a: incoming, b: reference/stored
  switch (func) {
    case 1: return false;
    case 2: return a < b;
    case 3: return a == b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a != b;
    case 7: return a >= b;
    default: return true;
  }
}

inline void factor(uint32_t f, const float src[4], const float dst[4], const float bf[4], float out[4]) {
  switch (f) {
    case 1: out[0] = out[1] = out[2] = out[3] = 0.0f; return;
    case 3: for (int c = 0; c < 4; ++c) out[c] = src[c]; return;
    case 4: for (int c = 0; c < 4; ++c) out[c] = 1.0f - src[c]; return;
    case 5: case 12: for (int c = 0; c < 4; ++c) out[c] = src[3]; return;
    case 6: case 13: for (int c = 0; c < 4; ++c) out[c] = 1.0f - src[3]; return;
    case 7: for (int c = 0; c < 4; ++c) out[c] = dst[3]; return;
    case 8: for (int c = 0; c < 4; ++c) out[c] = 1.0f - dst[3]; return;
    case 9: for (int c = 0; c < 4; ++c) out[c] = dst[c]; return;
    case 10: for (int c = 0; c < 4; ++c) out[c] = 1.0f - dst[c]; return;
    case 11: {
      const float f2 = std::min(src[3], 1.0f - dst[3]);
      out[0] = out[1] = out[2] = f2;
      out[3] = 1.0f;
      return;
    }
    case 14: for (int c = 0; c < 4; ++c) out[c] = bf[c]; return;
    case 15: for (int c = 0; c < 4; ++c) out[c] = 1.0f - bf[c]; return;
    default: out[0] = out[1] = out[2] = out[3] = 1.0f; return;
  }
}

inline float blend_op(uint32_t op, float s, float fs, float d, float fd) {
  switch (op) {
    case 2: return s * fs - d * fd;
    case 3: return d * fd - s * fs;
    case 4: return std::min(s, d);
    case 5: return std::max(s, d);
    default: return s * fs + d * fd;
  }
}

inline uint32_t to8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

}  // namespace

void merge_batch(const DrawSetup& s, const shader::PixelBatch& b, const BatchPixels& px) {
  const OutputState& o = s.output;
  Image& rt = *s.target;
  Image* ds = o.z_enable ? s.depth : nullptr;
  const bool fast = !o.blend && (o.color_write_mask & 0xF) == 0xF &&
                    (rt.format == Format::x8r8g8b8 || rt.format == Format::a8r8g8b8);
  float bf[4];
  unpack(o.blend_factor, bf);
  uint32_t lanes = px.covered & ~b.killed;
  while (lanes) {
    const int l = __builtin_ctz(lanes);
    lanes &= lanes - 1;
    float src[4] = {b.color[0][0][l], b.color[0][1][l], b.color[0][2][l], b.color[0][3][l]};
    if (o.alpha_test && !compare(o.alpha_func, to8(src[3]), o.alpha_ref & 0xFF)) continue;
    if (ds) {
      float z = s.pixel_writes_depth ? b.depth[l] : px.z[l];
      z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
      const uint32_t stored_z = encode_depth(ds->format, z);
      uint8_t* dp = ds->row(px.y[l]) + static_cast<size_t>(px.x[l]) * ds->bytes_per_texel;
      uint32_t old;
      if (ds->bytes_per_texel == 2) {
        uint16_t v;
        std::memcpy(&v, dp, 2);
        old = v;
      } else {
        std::memcpy(&old, dp, 4);
        if (ds->format == Format::d24s8 || ds->format == Format::d24x8) old &= 0xFFFFFF00u;
      }
      if (!compare(o.z_func, stored_z, old)) continue;
      if (o.z_write) {
        if (ds->bytes_per_texel == 2) {
          const uint16_t v = static_cast<uint16_t>(stored_z);
          std::memcpy(dp, &v, 2);
        } else if (ds->format == Format::d24s8 || ds->format == Format::d24x8) {
          uint32_t v;
          std::memcpy(&v, dp, 4);
          v = (v & 0xFFu) | stored_z;
          std::memcpy(dp, &v, 4);
        } else {
          std::memcpy(dp, &stored_z, 4);
        }
      }
    }
    uint8_t* cp = rt.row(px.y[l]) + static_cast<size_t>(px.x[l]) * rt.bytes_per_texel;
    if (fast) {
      const uint32_t a = rt.format == Format::a8r8g8b8 ? to8(src[3]) : 0xFF;
      const uint32_t v = (a << 24) | (to8(src[0]) << 16) | (to8(src[1]) << 8) | to8(src[2]);
      std::memcpy(cp, &v, 4);
      continue;
    }
    if ((o.color_write_mask & 0xF) == 0) continue;
    for (int c = 0; c < 4; ++c) src[c] = src[c] > 0.0f ? (src[c] < 1.0f ? src[c] : 1.0f) : 0.0f;
    float dst[4];
    decode_texel(rt.format, cp, dst);
    float out[4];
    if (o.blend) {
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
        out[3] = blend_op(o.blend_op, src[3], fs[3], dst[3], fd[3]);
      }
    } else {
      std::memcpy(out, src, sizeof out);
    }
    for (int c = 0; c < 4; ++c)
      if (!(o.color_write_mask >> c & 1)) out[c] = dst[c];
    encode_texel(rt.format, out, cp);
  }
}

}  // namespace amber::d3d9::core
