// Conversion between the working float image and the device's texel formats:
// quantisation with optional dithering on the way in, expansion on the way out.
#ifndef AMBER_D3DX9_TEX_PIXEL_FORMAT_H
#define AMBER_D3DX9_TEX_PIXEL_FORMAT_H

#include <d3d9types.h>
#include <windows.h>

#include <cstdint>

#include "float_image.h"

namespace amber::d3dx {

enum class Dither { None, Ordered, Diffusion };

// Formats this code can fill from a picture (every format it reads, except P8).
bool can_write(D3DFORMAT format);
bool can_read(D3DFORMAT format);
uint32_t bytes_per_pixel(D3DFORMAT format);  // 0 for formats it does not know
bool format_has_alpha(D3DFORMAT format);

// Writes src.width x src.height texels; `pitch` is the byte distance between rows.
void write_pixels(const FloatImage& src, D3DFORMAT format, uint8_t* dst, int64_t pitch, Dither dither);

// Reads width x height texels; P8 needs `palette` (256 entries).  False for an unknown format.
bool read_pixels(D3DFORMAT format, const uint8_t* src, int64_t pitch, uint32_t width, uint32_t height,
                 const PALETTEENTRY* palette, FloatImage& out);

}  // namespace amber::d3dx

#endif  // AMBER_D3DX9_TEX_PIXEL_FORMAT_H
