// Resampling filters for texture levels: point, linear, triangle and box,
// separable, with wrapped or mirrored edges.  Pure C++ over FloatImage.
#ifndef AMBER_D3DX9_TEX_RESAMPLE_H
#define AMBER_D3DX9_TEX_RESAMPLE_H

#include <functional>

#include "float_image.h"

namespace amber::d3dx {

enum class Kernel { None, Point, Linear, Triangle, Box };

struct Sampling {
  Kernel kernel = Kernel::Triangle;
  bool mirror_u = false;  // otherwise pixels past an edge wrap around
  bool mirror_v = false;
};

// A picture read a row at a time, so a large one is never widened to floats whole.
// `read` returns row y as RGBA floats, either its own storage or `scratch` (width * 4 floats) filled.
struct RowSource {
  uint32_t width = 0;
  uint32_t height = 0;
  std::function<const float*(uint32_t y, float* scratch)> read;
};

RowSource rows_of(const FloatImage& image);

// None copies the top-left corner and leaves the rest transparent black.
FloatImage resample(const RowSource& src, uint32_t width, uint32_t height, const Sampling& sampling);
FloatImage resample(const FloatImage& src, uint32_t width, uint32_t height, const Sampling& sampling);

// The sub-rectangle [x0, x1) x [y0, y1) of an image.
FloatImage crop(const FloatImage& src, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

void linear_to_srgb(FloatImage& image);

}  // namespace amber::d3dx

#endif  // AMBER_D3DX9_TEX_RESAMPLE_H
