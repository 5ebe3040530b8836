// Filtering a picture into texture levels: the top level from the picture,
// each level below from the one above.  Pure C++ over RowSource/FloatImage.
#ifndef AMBER_D3DX9_TEX_MIP_CHAIN_H
#define AMBER_D3DX9_TEX_MIP_CHAIN_H

#include <functional>
#include <span>

#include "pixel_format.h"
#include "resample.h"

namespace amber::d3dx {

struct FilterOptions {
  Sampling sampling;
  Dither dither = Dither::None;
  bool srgb_in = false;   // decode sRGB before filtering
  bool srgb_out = false;  // encode sRGB after
};

// Filters to width x height, sRGB handling included.
FloatImage filtered(const RowSource& src, uint32_t width, uint32_t height, const FilterOptions& options);
FloatImage filtered(const FloatImage& src, uint32_t width, uint32_t height, const FilterOptions& options);

struct LevelSize {
  uint32_t width, height;
};

// Makes the levels in turn, the top through `top`, the others through `mip`,
// handing each to `sink` before the next is made (so only two are alive at
// once).  `sink` returns false to stop; so does build_chain then.
bool build_chain(const RowSource& picture, std::span<const LevelSize> sizes, const FilterOptions& top,
                 const FilterOptions& mip, const std::function<bool(uint32_t level, const FloatImage&)>& sink);

}  // namespace amber::d3dx

#endif  // AMBER_D3DX9_TEX_MIP_CHAIN_H
