#include "core/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amber::d3d9::core {

namespace {

constexpr uint32_t kWrap = 1, kMirror = 2, kClamp = 3, kBorder = 4, kMirrorOnce = 5;
constexpr uint32_t kPoint = 1, kLinear = 2;

// Maps a texel index into [0, size) by the address mode; -1 means "border".
inline int address(int i, int size, uint32_t mode) {
  if (i >= 0 && i < size) return i;
  switch (mode) {
    case kMirror: {
      const int period = 2 * size;
      int m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    case kClamp: return i < 0 ? 0 : size - 1;
    case kBorder: return -1;
    case kMirrorOnce: {
      const int m = i < 0 ? -i - 1 : i;
      return m < size ? m : size - 1;
    }
    case kWrap:
    default: {
      int m = i % size;
      return m < 0 ? m + size : m;
    }
  }
}

// Keeps huge or non-finite coordinates from overflowing the integer texel math.
inline float sane(float x) {
  if (!(x == x)) return 0.0f;
  return std::clamp(x, -1.0e7f, 1.0e7f);
}

inline void fetch(const SamplerSetup& s, const Image& img, int x, int y, float out[4]) {
  const int ax = address(x, img.width, s.address[0]);
  const int ay = address(y, img.height, s.address[1]);
  if (ax < 0 || ay < 0) {
    std::memcpy(out, s.border, sizeof(float) * 4);
    return;
  }
  const uint8_t* p = img.row(ay) + static_cast<size_t>(ax) * img.bytes_per_texel;
  if (img.format == Format::x8r8g8b8 || img.format == Format::a8r8g8b8) {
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

void sample_level(const SamplerSetup& s, const Image& img, float u, float v, uint32_t filter, float out[4]) {
  const float x = sane(u) * static_cast<float>(img.width);
  const float y = sane(v) * static_cast<float>(img.height);
  if (filter != kLinear) {
    fetch(s, img, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), out);
    return;
  }
  const float fx = x - 0.5f, fy = y - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float ax = fx - x0f, ay = fy - y0f;
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  float t00[4], t10[4], t01[4], t11[4];
  fetch(s, img, x0, y0, t00);
  fetch(s, img, x0 + 1, y0, t10);
  fetch(s, img, x0, y0 + 1, t01);
  fetch(s, img, x0 + 1, y0 + 1, t11);
  for (int c = 0; c < 4; ++c) {
    const float top = t00[c] + (t10[c] - t00[c]) * ax;
    const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
    out[c] = top + (bottom - top) * ay;
  }
}

}  // namespace

void Sampler::sample_one(const SamplerSetup& s, float u, float v, float lod, float out[4]) {
  const TextureView& t = *s.texture;
  const int last = t.level_count - 1;
  const int base = std::min(last, std::max(s.max_mip_level, t.lod_min));
  if (!(lod == lod)) lod = 0.0f;
  if (lod <= 0.0f || s.mip_filter == 0) {
    // Magnification, or no mip chain in use: the base level only.
    const uint32_t filter = lod <= 0.0f ? s.mag_filter : s.min_filter;
    sample_level(s, *t.levels[base], u, v, filter, out);
    return;
  }
  const float level = std::clamp(lod, static_cast<float>(base), static_cast<float>(last));
  if (s.mip_filter == kPoint || level >= static_cast<float>(last)) {
    const int l = std::min(last, static_cast<int>(std::floor(level + 0.5f)));
    sample_level(s, *t.levels[l], u, v, s.min_filter, out);
    return;
  }
  const int l0 = static_cast<int>(std::floor(level));
  const float frac = level - static_cast<float>(l0);
  float a[4], b[4];
  sample_level(s, *t.levels[l0], u, v, s.min_filter, a);
  if (frac <= 0.0f) {
    std::memcpy(out, a, sizeof a);
    return;
  }
  sample_level(s, *t.levels[l0 + 1], u, v, s.min_filter, b);
  for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * frac;
}

void Sampler::sample(int unit, const float (*coord)[shader::kLanes], const float (*ddx)[shader::kLanes],
                     const float (*ddy)[shader::kLanes], const float* lod, shader::LodMode mode,
                     uint32_t lane_mask, float (*out)[shader::kLanes]) const {
  const SamplerSetup* s = unit >= 0 && unit < kUnits ? &units[unit] : nullptr;
  if (!s || !s->texture || s->texture->level_count <= 0) {
    for (int l = 0; l < shader::kLanes; ++l) {
      out[0][l] = out[1][l] = out[2][l] = 0.0f;
      out[3][l] = 1.0f;
    }
    return;
  }
  const Image& top = *s->texture->levels[0];
  const float w = static_cast<float>(top.width), h = static_cast<float>(top.height);
  for (int l = 0; l < shader::kLanes; ++l) {
    if (!(lane_mask >> l & 1)) continue;
    float level;
    if (mode == shader::LodMode::explicit_lod) {
      level = lod ? lod[l] : 0.0f;
    } else {
      float rho2 = 0.0f;
      if (ddx && ddy) {
        const float dux = ddx[0][l] * w, dvx = ddx[1][l] * h;
        const float duy = ddy[0][l] * w, dvy = ddy[1][l] * h;
        rho2 = std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
      }
      level = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -16.0f;
      if (mode == shader::LodMode::bias && lod) level += lod[l];
    }
    level += s->lod_bias;
    float texel[4];
    sample_one(*s, coord[0][l], coord[1][l], level, texel);
    for (int c = 0; c < 4; ++c) out[c][l] = texel[c];
  }
}

}  // namespace amber::d3d9::core
