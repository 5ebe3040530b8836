// ID3DXBuffer: a reference-counted block of bytes.
#pragma once

#include <d3dx9core.h>

#include <cstddef>

namespace amber::d3dx9 {

// A new buffer holding a copy of `size` bytes of `data` (zeros when data is
// null); null when memory runs out.
ID3DXBuffer* make_buffer(const void* data, size_t size);

}  // namespace amber::d3dx9
