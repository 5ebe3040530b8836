// The lane engine's builds, one per instruction set (see execute.cpp).
#pragma once

#include <cstddef>

#include "shader_stage.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define AMBER_ENGINE_AVX2 1
#endif

namespace amber::d3d9::shader {
namespace baseline {
void pixels(const Program&, const Constants&, const TextureSampler&, PixelBatch&);
void vertices(const Program&, const Constants&, const TextureSampler*, const Vec4*, VertexOutput*, size_t);
}  // namespace baseline
namespace avx2 {
void pixels(const Program&, const Constants&, const TextureSampler&, PixelBatch&);
void vertices(const Program&, const Constants&, const TextureSampler*, const Vec4*, VertexOutput*, size_t);
}  // namespace avx2
}  // namespace amber::d3d9::shader
