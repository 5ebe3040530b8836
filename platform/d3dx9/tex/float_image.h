// The working form of a picture between decoding and a texture level: RGBA
// floats in [0, 1] (wider for float formats), top row first.
#ifndef AMBER_D3DX9_TEX_FLOAT_IMAGE_H
#define AMBER_D3DX9_TEX_FLOAT_IMAGE_H

#include <cstdint>
#include <span>
#include <vector>

namespace amber::d3dx {

struct FloatImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> rgba;  // 4 floats a pixel

  FloatImage() = default;
  FloatImage(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t(w) * h * 4, 0.0f) {}
  float* row(uint32_t y) { return rgba.data() + size_t(y) * width * 4; }
  const float* row(uint32_t y) const { return rgba.data() + size_t(y) * width * 4; }
};

// 0xAARRGGBB pixels (width * height, top row first) to floats.
FloatImage from_argb(std::span<const uint32_t> argb, uint32_t width, uint32_t height);

// Back to 0xAARRGGBB, rounded and clamped.
std::vector<uint32_t> to_argb(const FloatImage& image);

}  // namespace amber::d3dx

#endif  // AMBER_D3DX9_TEX_FLOAT_IMAGE_H
