// One texel written over a rectangle of an image: clears and colour fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/image.h"

namespace amber::d3d9::core {

struct Fill {
  Image* image = nullptr;
  uint8_t texel[16] = {};              // image->bytes_per_texel of them are used
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // within the image; empty when x0 >= x1 or y0 >= y1
};

// Writes n texels of bpp bytes, all the same, at memset speed.
void fill_texels(uint8_t* p, const uint8_t* texel, int bpp, size_t n);

// Writes the fill's texels in its rows y0 <= y < y1.
void fill_rows(const Fill& fill, int y0, int y1);

}  // namespace amber::d3d9::core
