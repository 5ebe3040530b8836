#include "core/sampler.h"

#include "core/pixel_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amber::d3d9::core {

namespace {

// Maps a texel index into [0, size) by the address mode; -1 means "border".
inline int address(int i, int size, TextureAddress mode) {
  if (i >= 0 && i < size) return i;
  switch (mode) {
    case TextureAddress::mirror: {
      const int period = 2 * size;
      int m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    case TextureAddress::clamp: return i < 0 ? 0 : size - 1;
    case TextureAddress::border: return -1;
    case TextureAddress::mirror_once: {
      const int m = i < 0 ? -i - 1 : i;
      return m < size ? m : size - 1;
    }
    case TextureAddress::wrap: break;
  }
  const int m = i % size;
  return m < 0 ? m + size : m;
}

// floor() for values already bounded by sane(); no library call.
inline int fast_floor(float x) {
  const int i = static_cast<int>(x);
  return x < static_cast<float>(i) ? i - 1 : i;
}

// Keeps huge or non-finite coordinates from overflowing the integer texel math.
inline float sane(float x) {
  if (!(x == x)) return 0.0f;
  return std::clamp(x, -1.0e7f, 1.0e7f);
}

#define AMBER_INLINE inline __attribute__((always_inline))

template <bool kBgra8>
AMBER_INLINE void fetch(const SamplerSetup& s, const Image& img, int x, int y, float out[4]) {
  const int ax = address(x, img.width, s.address[0]);
  const int ay = address(y, img.height, s.address[1]);
  if (ax < 0 || ay < 0) {
    std::memcpy(out, s.border, sizeof(float) * 4);
    return;
  }
  const uint8_t* p = img.row(ay) + static_cast<size_t>(ax) * img.bytes_per_texel;
  if (kBgra8) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    constexpr float k = 1.0f / 255.0f;
    out[0] = static_cast<float>((v >> 16) & 0xFF) * k;
    out[1] = static_cast<float>((v >> 8) & 0xFF) * k;
    out[2] = static_cast<float>(v & 0xFF) * k;
    out[3] = img.format == Format::a8r8g8b8 ? static_cast<float>(v >> 24) * k : 1.0f;
    return;
  }
  decode_texel(img.format, p, out);
}

AMBER_INLINE uint32_t fetch32(const SamplerSetup& s, const Image& img, int x, int y) {
  const int ax = address(x, img.width, s.address[0]);
  const int ay = address(y, img.height, s.address[1]);
  if (ax < 0 || ay < 0) return s.border_color;
  uint32_t v;
  std::memcpy(&v, img.row(ay) + static_cast<size_t>(ax) * 4, 4);
  return v;
}

// Bilinear filtering of 8-bit BGRA texels, straight from the packed words.
AMBER_INLINE void bilinear_bgra8(const SamplerSetup& s, const Image& img, float x, float y, float out[4]) {
  const float fx = x - 0.5f, fy = y - 0.5f;
  const int x0 = fast_floor(fx), y0 = fast_floor(fy);
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  const uint32_t t00 = fetch32(s, img, x0, y0), t10 = fetch32(s, img, x0 + 1, y0);
  const uint32_t t01 = fetch32(s, img, x0, y0 + 1), t11 = fetch32(s, img, x0 + 1, y0 + 1);
  const float w00 = (1.0f - ax) * (1.0f - ay), w10 = ax * (1.0f - ay), w01 = (1.0f - ax) * ay, w11 = ax * ay;
  constexpr float k = 1.0f / 255.0f;
  auto channel = [&](int shift) {
    return (static_cast<float>((t00 >> shift) & 0xFF) * w00 + static_cast<float>((t10 >> shift) & 0xFF) * w10 +
            static_cast<float>((t01 >> shift) & 0xFF) * w01 + static_cast<float>((t11 >> shift) & 0xFF) * w11) *
           k;
  };
  out[0] = channel(16);
  out[1] = channel(8);
  out[2] = channel(0);
  out[3] = img.format == Format::a8r8g8b8 ? channel(24) : 1.0f;
}

template <bool kBgra8>
AMBER_INLINE void sample_level(const SamplerSetup& s, const Image& img, float u, float v, TextureFilter filter,
                               float out[4]) {
  const float x = sane(u) * static_cast<float>(img.width);
  const float y = sane(v) * static_cast<float>(img.height);
  if (kBgra8 && filter == TextureFilter::linear) {
    bilinear_bgra8(s, img, x, y, out);
    return;
  }
  if (filter != TextureFilter::linear) {
    fetch<kBgra8>(s, img, fast_floor(x), fast_floor(y), out);
    return;
  }
  const float fx = x - 0.5f, fy = y - 0.5f;
  const int x0 = fast_floor(fx), y0 = fast_floor(fy);
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  float t00[4], t10[4], t01[4], t11[4];
  fetch<kBgra8>(s, img, x0, y0, t00);
  fetch<kBgra8>(s, img, x0 + 1, y0, t10);
  fetch<kBgra8>(s, img, x0, y0 + 1, t01);
  fetch<kBgra8>(s, img, x0 + 1, y0 + 1, t11);
  for (int c = 0; c < 4; ++c) {
    const float top = t00[c] + (t10[c] - t00[c]) * ax;
    const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
    out[c] = top + (bottom - top) * ay;
  }
}

// log2 to about 1e-5, which is plenty for choosing mip levels.
AMBER_INLINE float fast_log2(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const float e = static_cast<float>(static_cast<int>((bits >> 23) & 0xFF) - 127);
  bits = (bits & 0x007FFFFF) | 0x3F800000;
  float m;
  std::memcpy(&m, &bits, 4);  // [1, 2)
  // ln m = 2 (t + t³/3 + t⁵/5 + t⁷/7 + ...), t = (m - 1) / (m + 1), |t| <= 1/3.
  const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
  const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (0.2f + t2 * (1.0f / 7.0f))));
  return e + ln * 1.44269504f;
}

template <bool kBgra8>
AMBER_INLINE void sample_lod(const SamplerSetup& s, float u, float v, float lod, float out[4]) {
  const TextureView& t = *s.texture;
  const int last = t.level_count - 1;
  const int base = std::min(last, std::max(s.max_mip_level, t.lod_min));
  if (!(lod == lod)) lod = 0.0f;
  if (lod <= 0.0f || s.mip_filter == TextureFilter::none) {
    // Magnification, or no mip chain in use: the base level only.
    const TextureFilter filter = lod <= 0.0f ? s.mag_filter : s.min_filter;
    sample_level<kBgra8>(s, *t.levels[base], u, v, filter, out);
    return;
  }
  const float level = std::clamp(lod, static_cast<float>(base), static_cast<float>(last));
  if (s.mip_filter == TextureFilter::point || level >= static_cast<float>(last)) {
    const int l = std::min(last, static_cast<int>(std::floor(level + 0.5f)));
    sample_level<kBgra8>(s, *t.levels[l], u, v, s.min_filter, out);
    return;
  }
  const int l0 = static_cast<int>(std::floor(level));
  const float frac = level - static_cast<float>(l0);
  float a[4], b[4];
  sample_level<kBgra8>(s, *t.levels[l0], u, v, s.min_filter, a);
  if (frac <= 0.0f) {
    std::memcpy(out, a, sizeof a);
    return;
  }
  sample_level<kBgra8>(s, *t.levels[l0 + 1], u, v, s.min_filter, b);
  for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * frac;
}

// Can one level be filtered for all lanes at once: bilinear, 8-bit BGRA, and
// addressing by a mask (wrap on a power-of-two side) or a clamp?
bool simple_address(TextureAddress mode, int size) {
  return mode == TextureAddress::clamp || (mode == TextureAddress::wrap && (size & (size - 1)) == 0);
}

// Bilinear filtering of one level over all lanes, structure-of-arrays, so
// the arithmetic runs as SIMD; only the texel loads are per lane.
AMBER_PIXEL_LOOP void bilinear_lanes(const SamplerSetup& s, const Image& img, const float (*coord)[shader::kLanes],
                                     float (*out)[shader::kLanes]) {
  constexpr int N = shader::kLanes;
  const float w = static_cast<float>(img.width), h = static_cast<float>(img.height);
  int x0[N], y0[N];
  float ax[N], ay[N];
  for (int l = 0; l < N; ++l) {
    const float fx = sane(coord[0][l]) * w - 0.5f, fy = sane(coord[1][l]) * h - 0.5f;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    x0[l] = fx < static_cast<float>(ix) ? ix - 1 : ix;
    y0[l] = fy < static_cast<float>(iy) ? iy - 1 : iy;
    ax[l] = fx - static_cast<float>(x0[l]);
    ay[l] = fy - static_cast<float>(y0[l]);
  }
  int xa[N], xb[N], ya[N], yb[N];
  const int wm = img.width - 1, hm = img.height - 1;
  if (s.address[0] == TextureAddress::wrap) {
    for (int l = 0; l < N; ++l) xa[l] = x0[l] & wm, xb[l] = (x0[l] + 1) & wm;
  } else {
    for (int l = 0; l < N; ++l) xa[l] = std::clamp(x0[l], 0, wm), xb[l] = std::clamp(x0[l] + 1, 0, wm);
  }
  if (s.address[1] == TextureAddress::wrap) {
    for (int l = 0; l < N; ++l) ya[l] = y0[l] & hm, yb[l] = (y0[l] + 1) & hm;
  } else {
    for (int l = 0; l < N; ++l) ya[l] = std::clamp(y0[l], 0, hm), yb[l] = std::clamp(y0[l] + 1, 0, hm);
  }
  uint32_t t00[N], t10[N], t01[N], t11[N];
  for (int l = 0; l < N; ++l) {
    const uint32_t* ra = reinterpret_cast<const uint32_t*>(img.row(ya[l]));
    const uint32_t* rb = reinterpret_cast<const uint32_t*>(img.row(yb[l]));
    t00[l] = ra[xa[l]];
    t10[l] = ra[xb[l]];
    t01[l] = rb[xa[l]];
    t11[l] = rb[xb[l]];
  }
  const bool has_alpha = img.format == Format::a8r8g8b8;
  constexpr float k = 1.0f / 255.0f;
  for (int c = 0; c < 4; ++c) {
    const int shift = c == 3 ? 24 : 16 - 8 * c;
    if (c == 3 && !has_alpha) {
      for (int l = 0; l < N; ++l) out[3][l] = 1.0f;
      break;
    }
    for (int l = 0; l < N; ++l) {
      const float a = static_cast<float>((t00[l] >> shift) & 0xFF), b = static_cast<float>((t10[l] >> shift) & 0xFF);
      const float cc = static_cast<float>((t01[l] >> shift) & 0xFF), d = static_cast<float>((t11[l] >> shift) & 0xFF);
      const float top = a + (b - a) * ax[l], bottom = cc + (d - cc) * ax[l];
      out[c][l] = (top + (bottom - top) * ay[l]) * k;
    }
  }
}

// Point sampling of one level over all lanes, the same way: coordinates to
// texel indices and word offsets as whole-batch integer loops (the address
// mode chosen once, outside them), then one load per lane.
AMBER_PIXEL_LOOP void point_lanes(const SamplerSetup& s, const Image& img, const float (*coord)[shader::kLanes],
                                  float (*out)[shader::kLanes]) {
  constexpr int N = shader::kLanes;
  const float w = static_cast<float>(img.width), h = static_cast<float>(img.height);
  const int wm = img.width - 1, hm = img.height - 1;
  int x[N], y[N];
  for (int l = 0; l < N; ++l) {
    const float u = coord[0][l], v = coord[1][l];
    // sane() and fast_floor(), spelled so that they vectorise.
    const float fx = (u == u ? std::clamp(u, -1.0e7f, 1.0e7f) : 0.0f) * w;
    const float fy = (v == v ? std::clamp(v, -1.0e7f, 1.0e7f) : 0.0f) * h;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    x[l] = fx < static_cast<float>(ix) ? ix - 1 : ix;
    y[l] = fy < static_cast<float>(iy) ? iy - 1 : iy;
  }
  if (s.address[0] == TextureAddress::wrap) {
    for (int l = 0; l < N; ++l) x[l] &= wm;
  } else {
    for (int l = 0; l < N; ++l) x[l] = std::clamp(x[l], 0, wm);
  }
  if (s.address[1] == TextureAddress::wrap) {
    for (int l = 0; l < N; ++l) y[l] &= hm;
  } else {
    for (int l = 0; l < N; ++l) y[l] = std::clamp(y[l], 0, hm);
  }
  // Rows start on 16 bytes, so the pitch is a whole number of texels.
  const int words_per_row = img.pitch / 4;
  int offset[N];
  for (int l = 0; l < N; ++l) offset[l] = y[l] * words_per_row + x[l];
  const uint32_t* texels = reinterpret_cast<const uint32_t*>(img.data());
  uint32_t texel[N];
  for (int l = 0; l < N; ++l) texel[l] = texels[offset[l]];
  constexpr float k = 1.0f / 255.0f;
  const bool has_alpha = img.format == Format::a8r8g8b8;
  for (int l = 0; l < N; ++l) {
    out[0][l] = static_cast<float>((texel[l] >> 16) & 0xFF) * k;
    out[1][l] = static_cast<float>((texel[l] >> 8) & 0xFF) * k;
    out[2][l] = static_cast<float>(texel[l] & 0xFF) * k;
    out[3][l] = has_alpha ? static_cast<float>(texel[l] >> 24) * k : 1.0f;
  }
}

template <bool kBgra8>
void sample_lanes(const SamplerSetup& s, const float (*coord)[shader::kLanes], const float (*ddx)[shader::kLanes],
                  const float (*ddy)[shader::kLanes], const float* lod, shader::LodMode mode, uint32_t lane_mask,
                  float (*out)[shader::kLanes]) {
  const TextureView& t = *s.texture;
  const int base = std::min(t.level_count - 1, std::max(s.max_mip_level, t.lod_min));
  const Image& level = *t.levels[base];
  const bool simple = kBgra8 && simple_address(s.address[0], level.width) && simple_address(s.address[1], level.height);
  // Without a mip filter and with one filter for magnification and
  // minification, the level of detail changes nothing: no need to find it.
  if (simple && s.mip_filter == TextureFilter::none &&
      (s.mag_filter == TextureFilter::linear) == (s.min_filter == TextureFilter::linear)) {
    if (s.mag_filter == TextureFilter::linear) bilinear_lanes(s, level, coord, out);
    else point_lanes(s, level, coord, out);
    return;
  }
  const Image& top = *s.texture->levels[0];
  const float w = static_cast<float>(top.width), h = static_cast<float>(top.height);
  // One level of detail per 2 × 2 quad, from its first lane's derivatives,
  // as graphics hardware chooses it.
  float quad_rho2[shader::kQuads] = {};
  bool all_magnified = mode == shader::LodMode::derivatives && s.lod_bias == 0.0f;
  for (int q = 0; q < shader::kQuads && mode != shader::LodMode::explicit_lod; ++q) {
    const int l = 4 * q;
    float rho2 = 0.0f;
    if (ddx && ddy) {
      const float dux = ddx[0][l] * w, dvx = ddx[1][l] * h;
      const float duy = ddy[0][l] * w, dvy = ddy[1][l] * h;
      rho2 = std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
    }
    quad_rho2[q] = rho2;
    // Level of detail <= 0 exactly when rho² <= 1: no logarithm needed to know.
    if (((lane_mask >> l) & 0xF) && !(rho2 <= 1.0f)) all_magnified = false;
  }
  float quad_level[shader::kQuads] = {};
  for (int q = 0; q < shader::kQuads && !all_magnified && mode != shader::LodMode::explicit_lod; ++q) {
    const float rho2 = quad_rho2[q];
    quad_level[q] = rho2 > 1e-30f && rho2 < 1e30f ? 0.5f * fast_log2(rho2) : (rho2 >= 1e30f ? 50.0f : -16.0f);
  }
  if (kBgra8 && s.mag_filter == TextureFilter::linear &&
      (all_magnified || (s.mip_filter == TextureFilter::none && s.min_filter == TextureFilter::linear)) &&
      simple_address(s.address[0], level.width) && simple_address(s.address[1], level.height)) {
    bilinear_lanes(s, level, coord, out);
    return;
  }
  if (kBgra8 && s.mag_filter != TextureFilter::linear &&
      (all_magnified || (s.mip_filter == TextureFilter::none && s.min_filter != TextureFilter::linear)) &&
      simple_address(s.address[0], level.width) && simple_address(s.address[1], level.height)) {
    point_lanes(s, level, coord, out);
    return;
  }
  for (int q = 0; q < shader::kQuads; ++q) {
    uint32_t quad_mask = (lane_mask >> (4 * q)) & 0xF;
    if (!quad_mask) continue;
    while (quad_mask) {
      const int l = 4 * q + __builtin_ctz(quad_mask);
      quad_mask &= quad_mask - 1;
      float level = quad_level[q];
      if (mode == shader::LodMode::explicit_lod) level = lod ? lod[l] : 0.0f;
      else if (mode == shader::LodMode::bias && lod) level += lod[l];
      level += s.lod_bias;
      float texel[4];
      sample_lod<kBgra8>(s, coord[0][l], coord[1][l], level, texel);
      out[0][l] = texel[0];
      out[1][l] = texel[1];
      out[2][l] = texel[2];
      out[3][l] = texel[3];
    }
  }
}

}  // namespace

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float linear_to_srgb(float c) {
  c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

void Sampler::sample_one(const SamplerSetup& s, float u, float v, float lod, float out[4]) {
  const Format f = s.texture->format;
  if (f == Format::x8r8g8b8 || f == Format::a8r8g8b8) sample_lod<true>(s, u, v, lod, out);
  else sample_lod<false>(s, u, v, lod, out);
}

void Sampler::sample(int unit, const float (*coord)[shader::kLanes], const float (*ddx)[shader::kLanes],
                     const float (*ddy)[shader::kLanes], const float* lod, shader::LodMode mode, uint32_t lane_mask,
                     float (*out)[shader::kLanes]) const {
  const SamplerSetup* s = unit >= 0 && unit < kUnits ? &units[unit] : nullptr;
  if (!s || !s->texture || s->texture->level_count <= 0) {
    for (int l = 0; l < shader::kLanes; ++l) {
      out[0][l] = out[1][l] = out[2][l] = 0.0f;
      out[3][l] = 1.0f;
    }
    return;
  }
  const Format f = s->texture->format;
  if (f == Format::x8r8g8b8 || f == Format::a8r8g8b8) {
    sample_lanes<true>(*s, coord, ddx, ddy, lod, mode, lane_mask, out);
  } else {
    sample_lanes<false>(*s, coord, ddx, ddy, lod, mode, lane_mask, out);
  }
  if (s->srgb)
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < shader::kLanes; ++l)
        if (lane_mask >> l & 1) out[c][l] = srgb_to_linear(out[c][l]);
}

// The units whose lookups sample_lanes() serves by bilinear_lanes() or
// point_lanes() whatever the level of detail: no mip level to choose (no mip
// filter, or, for nearest, one level in use), one filter both ways, and wrap on
// a power-of-two side or clamp.  Bilinear with a mip filter is left out even
// with one level: which of two formulas serves a lane depends on its batch.
bool Sampler::texel_view(int unit, shader::TexelView& view) const {
  if (unit < 0 || unit >= kUnits) return false;
  const SamplerSetup& s = units[unit];
  if (!s.texture || s.texture->level_count <= 0 || s.srgb) return false;
  const TextureView& t = *s.texture;
  if (t.format != Format::x8r8g8b8 && t.format != Format::a8r8g8b8) return false;
  const int last = t.level_count - 1;
  const int base = std::min(last, std::max(s.max_mip_level, t.lod_min));
  const Image* level = t.levels[base];
  if (!level || level->format != t.format || level->pitch % 4 != 0) return false;
  if (s.mag_filter != s.min_filter) return false;
  if (s.mag_filter == TextureFilter::linear) {
    if (s.mip_filter != TextureFilter::none) return false;
  } else if (s.mag_filter == TextureFilter::point) {
    if (s.mip_filter != TextureFilter::none && base != last) return false;
  } else {
    return false;
  }
  if (!simple_address(s.address[0], level->width) || !simple_address(s.address[1], level->height)) return false;
  view.texels = reinterpret_cast<const uint32_t*>(level->data());
  view.words_per_row = level->pitch / 4;
  view.linear = s.mag_filter == TextureFilter::linear;
  view.size[0] = static_cast<float>(level->width);
  view.size[1] = static_cast<float>(level->height);
  view.mask[0] = s.address[0] == TextureAddress::wrap ? level->width - 1 : -1;
  view.mask[1] = s.address[1] == TextureAddress::wrap ? level->height - 1 : -1;
  view.last[0] = level->width - 1;
  view.last[1] = level->height - 1;
  view.alpha_bits = t.format == Format::a8r8g8b8 ? 0u : 0xFF000000u;
  view.last_run = view.words_per_row * level->height - 8;
  return true;
}

}  // namespace amber::d3d9::core
