// A 2D array of texels in one format: the storage behind every surface
// (back buffer, depth buffer, texture level, offscreen plain surface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/format.h"

namespace amber::d3d9::core {

struct Image {
  Format format = Format::unknown;
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes per row
  int bytes_per_texel = 0;

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  uint8_t* row(int y) { return bytes_.get() + static_cast<size_t>(y) * pitch; }
  const uint8_t* row(int y) const { return bytes_.get() + static_cast<size_t>(y) * pitch; }
  size_t size_bytes() const { return static_cast<size_t>(pitch) * height; }

  // Allocates zeroed storage; false when the format is unknown or too big.
  bool allocate(Format f, int w, int h) {
    const FormatInfo fi = format_info(f);
    if (fi.bytes == 0 || w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    format = f;
    width = w;
    height = h;
    bytes_per_texel = fi.bytes;
    pitch = (w * fi.bytes + 15) & ~15;  // rows start on 16 bytes, as SIMD copies like
    const size_t n = static_cast<size_t>(pitch) * h;
    bytes_.reset(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) & ~size_t{63})));
    if (!bytes_) return false;
    std::memset(bytes_.get(), 0, n);
    return true;
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
};

}  // namespace amber::d3d9::core
