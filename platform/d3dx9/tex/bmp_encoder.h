// Windows bitmap writer: 24-bit for opaque pictures, 32-bit with an alpha mask
// (a V4 header) for pictures with alpha.  Pure C++, bottom-up rows.
#ifndef AMBER_D3DX9_TEX_BMP_ENCODER_H
#define AMBER_D3DX9_TEX_BMP_ENCODER_H

#include <cstdint>
#include <span>
#include <vector>

namespace amber::d3dx::bmp {

// `argb` holds width * height pixels, top row first, 0xAARRGGBB.
std::vector<uint8_t> encode(uint32_t width, uint32_t height, std::span<const uint32_t> argb, bool with_alpha);

}  // namespace amber::d3dx::bmp

#endif  // AMBER_D3DX9_TEX_BMP_ENCODER_H
