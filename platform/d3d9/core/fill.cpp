#include "core/fill.h"

#include <algorithm>
#include <cstring>

namespace amber::d3d9::core {

// The string store writes whole cache lines without reading them first, as
// memset does; other sizes copy what is already written, doubling up to 16 KiB.
void fill_texels(uint8_t* p, const uint8_t* texel, int bpp, size_t n) {
#if defined(__x86_64__)
  if (bpp == 2 || bpp == 4 || bpp == 8) {
    uint64_t v = 0;
    std::memcpy(&v, texel, bpp);
    size_t count = n;
    if (bpp == 2) asm volatile("rep stosw" : "+D"(p), "+c"(count) : "a"(v) : "memory");
    else if (bpp == 4) asm volatile("rep stosl" : "+D"(p), "+c"(count) : "a"(v) : "memory");
    else asm volatile("rep stosq" : "+D"(p), "+c"(count) : "a"(v) : "memory");
    return;
  }
#endif
  const size_t total = n * bpp;
  const size_t first = std::min(total, static_cast<size_t>(64) * bpp);
  for (size_t i = 0; i < first; i += bpp) std::memcpy(p + i, texel, bpp);
  size_t done = first;
  while (done < total) {
    const size_t chunk = std::min({done, total - done, static_cast<size_t>(16384) / bpp * bpp});
    std::memcpy(p + done, p, chunk);
    done += chunk;
  }
}

void fill_rows(const Fill& f, int y0, int y1) {
  Image& img = *f.image;
  const int t = std::max({y0, f.y0, 0}), b = std::min({y1, f.y1, img.height});
  const int l = std::max(f.x0, 0), r = std::min(f.x1, img.width);
  if (l >= r || t >= b) return;
  const int bpp = img.bytes_per_texel;
  if (l == 0 && r == img.width && img.pitch == img.width * bpp) {
    fill_texels(img.row(t), f.texel, bpp, static_cast<size_t>(r) * (b - t));  // one contiguous run
    return;
  }
  for (int y = t; y < b; ++y) fill_texels(img.row(y) + static_cast<size_t>(l) * bpp, f.texel, bpp, r - l);
}

}  // namespace amber::d3d9::core
