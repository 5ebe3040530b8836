// Writing pictures: 32-bit BMP and PNG (stored deflate blocks, so no
// compression library is needed).
#pragma once

#include <cstdint>
#include <string>

namespace amber::d3d9::core {

// pixels: rows of 0xAARRGGBB (alpha ignored), top row first.
bool write_picture(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace amber::d3d9::core
