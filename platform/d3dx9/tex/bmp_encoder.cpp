#include "bmp_encoder.h"

namespace amber::d3dx::bmp {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> encode(uint32_t width, uint32_t height, std::span<const uint32_t> argb, bool with_alpha) {
  const uint32_t header_size = with_alpha ? 108 : 40;
  const uint32_t bytes_per_pixel = with_alpha ? 4 : 3;
  const uint64_t stride = (uint64_t(width) * bytes_per_pixel + 3) & ~uint64_t{3};
  const uint64_t offset = 14 + header_size;
  const uint64_t total = offset + stride * height;
  std::vector<uint8_t> out;
  if (argb.size() < uint64_t(width) * height || total > 0xFFFFFFFFu) return out;
  out.reserve(size_t(total));

  out.push_back('B');
  out.push_back('M');
  put32(out, uint32_t(total));
  put32(out, 0);
  put32(out, uint32_t(offset));

  put32(out, header_size);
  put32(out, width);
  put32(out, height);  // positive: bottom-up, the form every reader accepts
  put16(out, 1);
  put16(out, uint16_t(bytes_per_pixel * 8));
  put32(out, with_alpha ? 3 : 0);  // BI_BITFIELDS carries the alpha mask
  put32(out, uint32_t(stride * height));
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  if (with_alpha) {
    put32(out, 0x00FF0000);
    put32(out, 0x0000FF00);
    put32(out, 0x000000FF);
    put32(out, 0xFF000000);
    put32(out, 0x73524742);  // 'sRGB' colour space: endpoints and gamma unused
    out.resize(out.size() + 36 + 12, 0);
  }

  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t* src = argb.data() + uint64_t(height - 1 - row) * width;
    const size_t start = out.size();
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = src[x];
      out.push_back(uint8_t(p));
      out.push_back(uint8_t(p >> 8));
      out.push_back(uint8_t(p >> 16));
      if (with_alpha) out.push_back(uint8_t(p >> 24));
    }
    out.resize(start + size_t(stride), 0);
  }
  return out;
}

}  // namespace amber::d3dx::bmp
