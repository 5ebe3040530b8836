#include "mip_chain.h"

#include <algorithm>
#include <cmath>

namespace amber::d3dx {

FloatImage filtered(const RowSource& src, uint32_t width, uint32_t height, const FilterOptions& options) {
  FloatImage out;
  if (options.srgb_in) {
    RowSource linear{src.width, src.height, [&src](uint32_t y, float* scratch) {
                       const float* row = src.read(y, scratch);
                       if (row != scratch) std::copy_n(row, size_t(src.width) * 4, scratch);
                       for (size_t i = 0; i < size_t(src.width) * 4; ++i) {
                         if (i % 4 == 3) continue;
                         float& v = scratch[i];
                         v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
                       }
                       return static_cast<const float*>(scratch);
                     }};
    out = resample(linear, width, height, options.sampling);
  } else {
    out = resample(src, width, height, options.sampling);
  }
  if (options.srgb_out) linear_to_srgb(out);
  return out;
}

FloatImage filtered(const FloatImage& src, uint32_t width, uint32_t height, const FilterOptions& options) {
  if (!options.srgb_in && !options.srgb_out) return resample(src, width, height, options.sampling);
  return filtered(rows_of(src), width, height, options);
}

bool build_chain(const RowSource& picture, std::span<const LevelSize> sizes, const FilterOptions& top,
                 const FilterOptions& mip, const std::function<bool(uint32_t level, const FloatImage&)>& sink) {
  FloatImage level;
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    level = i == 0 ? filtered(picture, sizes[i].width, sizes[i].height, top)
                   : filtered(level, sizes[i].width, sizes[i].height, mip);
    if (!sink(i, level)) return false;
  }
  return true;
}

}  // namespace amber::d3dx
