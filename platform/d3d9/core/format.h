// Pixel formats the device stores, samples and renders to: sizes, decoding to
// floats and encoding from floats.  Everything per texel is a switch on the
// format, never a call through a table of function pointers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace amber::d3d9::core {

// Numeric values are the Direct3D 9 D3DFORMAT codes, so the API edge converts
// by a cast; the core itself never includes the COM headers.
enum class Format : uint32_t {
  unknown = 0,
  r8g8b8 = 20,
  a8r8g8b8 = 21,
  x8r8g8b8 = 22,
  r5g6b5 = 23,
  x1r5g5b5 = 24,
  a1r5g5b5 = 25,
  a4r4g4b4 = 26,
  a8 = 28,
  x4r4g4b4 = 30,
  a2b10g10r10 = 31,
  a8b8g8r8 = 32,
  x8b8g8r8 = 33,
  g16r16 = 34,
  a2r10g10b10 = 35,
  a16b16g16r16 = 36,
  l8 = 50,
  a8l8 = 51,
  a4l4 = 52,
  v8u8 = 60,
  l16 = 81,
  r16f = 111,
  g16r16f = 112,
  a16b16g16r16f = 113,
  r32f = 114,
  g32r32f = 115,
  a32b32g32r32f = 116,
  d16_lockable = 70,
  d32 = 71,
  d24s8 = 75,
  d24x8 = 77,
  d16 = 80,
  d32f_lockable = 82,
  index16 = 101,
  index32 = 102,
};

struct FormatInfo {
  uint8_t bytes = 0;       // per texel; 0 = not a format the device keeps
  bool color = false;      // can be a texture
  bool render = false;     // can be a render target
  bool depth = false;      // depth(-stencil) format
  bool alpha = false;      // stores alpha (others read alpha as 1)
  uint8_t stencil_bits = 0;
};

FormatInfo format_info(Format f);
inline FormatInfo format_info(uint32_t f) { return format_info(static_cast<Format>(f)); }

// One texel of a colour format to RGBA floats.  Formats without a channel give
// 1 for missing alpha and, for luminance, L in r, g and b.
void decode_texel(Format f, const uint8_t* p, float out[4]);

// RGBA floats (clamped to [0, 1] for unorm formats) to one texel.
void encode_texel(Format f, const float in[4], uint8_t* p);

// Depth values in [0, 1] as the depth format stores them, and back.
uint32_t encode_depth(Format f, float z);
float decode_depth(Format f, uint32_t stored);

// Half floats as the FLOAT16 vertex types and 16-bit float formats store them.
float half_to_float(uint16_t h);
uint16_t float_to_half(float f);

}  // namespace amber::d3d9::core
