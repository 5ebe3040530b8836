// The fused path's compiled variants, as the units that build them hand them
// to select_fused_path: one unit per shade and instruction set, so that the
// many specialisations compile side by side.
#pragma once

#include <array>

#include "core/fused_path.h"

// An AVX2 set besides the baseline one on x86-64 (sanitizer builds use the
// baseline one alone).
#if defined(__clang__)
#if __has_feature(address_sanitizer)
#define AMBER_FUSED_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define AMBER_FUSED_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(AMBER_FUSED_SANITIZED)
#define AMBER_FUSED_AVX2 1
#endif

namespace amber::d3d9::core::fused {

// 4 shades (the pixel program; fixed-function modulate with three alpha
// choices) and 3 of the register kernel.
constexpr int kShades = 7;
// Per shade: 4 depth formats (none, 16, 24 and 32 bits) × depth write × 4
// colour writes (none, all channels, some, blended) × alpha test, indexed by
// depth format * 16 + z write * 8 + colour write * 2 + alpha test.  Without
// depth, z write is ignored.
constexpr int kStates = 64;
static_assert(kShades * kStates == kFusedVariants);

using Variants = std::array<FusedBand, kStates>;

// kWide: 0 the baseline set, 1 AVX2.  Each is defined in its own unit
// (fused_shade.inc built for that shade and set).
template <int kWide, int kShade>
const Variants& shade_variants();
#define AMBER_FUSED_SHADE_VARIANTS(wide)     \
  template <>                                \
  const Variants& shade_variants<wide, 0>(); \
  template <>                                \
  const Variants& shade_variants<wide, 1>(); \
  template <>                                \
  const Variants& shade_variants<wide, 2>(); \
  template <>                                \
  const Variants& shade_variants<wide, 3>(); \
  template <>                                \
  const Variants& shade_variants<wide, 4>(); \
  template <>                                \
  const Variants& shade_variants<wide, 5>(); \
  template <>                                \
  const Variants& shade_variants<wide, 6>();
AMBER_FUSED_SHADE_VARIANTS(0)
#if defined(AMBER_FUSED_AVX2)
AMBER_FUSED_SHADE_VARIANTS(1)
#endif
#undef AMBER_FUSED_SHADE_VARIANTS

// The point sampler of each set (built with shade 0).
template <int kWide>
FusedSampler::PointFn point_sampler();
template <>
FusedSampler::PointFn point_sampler<0>();
template <>
FusedSampler::PointFn point_sampler<1>();

}  // namespace amber::d3d9::core::fused
