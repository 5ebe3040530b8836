// The lane engine's per-instruction part: lane vectors and their functions,
// the per-run state, operand fetch and store, and one kernel per
// instruction.  engine_impl.h, which includes this, dispatches them.
// Compiled once per instruction set, as engine_impl.h is.

#include "shuffle.h"  // macros only

namespace amber::d3d9::shader::AMBER_ENGINE_NS {
namespace {

// A lane vector is kLanes floats held as native-width hardware vectors, so
// that every copy and operation stays in full registers.
#ifndef AMBER_ENGINE_BYTES
#define AMBER_ENGINE_BYTES 16
#endif
// Lanes per hardware vector and hardware vectors per lane vector: 16 bytes give a width of 4, 32
// bytes a width of 8. The division must come out even, or the last lanes would belong to no part.
constexpr int kWidth = AMBER_ENGINE_BYTES / 4;
constexpr int kParts = kLanes / kWidth;
typedef float NF __attribute__((vector_size(AMBER_ENGINE_BYTES)));
typedef int32_t NI __attribute__((vector_size(AMBER_ENGINE_BYTES)));

#define AMBER_INLINE inline __attribute__((always_inline))
#define AMBER_COLD __attribute__((noinline))
#define AMBER_LAMBDA __attribute__((always_inline))

// Copies go part by part: a plain struct copy would move 16 bytes at a time
// and stall on store forwarding after every full-width store.
struct VI {
  NI p[kParts];
  VI() = default;
  AMBER_INLINE VI(const VI& o) {
    for (int i = 0; i < kParts; ++i) p[i] = o.p[i];
  }
  AMBER_INLINE VI& operator=(const VI& o) {
    for (int i = 0; i < kParts; ++i) p[i] = o.p[i];
    return *this;
  }
};
struct V {
  NF p[kParts];
  V() = default;
  AMBER_INLINE V(const V& o) {
    for (int i = 0; i < kParts; ++i) p[i] = o.p[i];
  }
  AMBER_INLINE V& operator=(const V& o) {
    for (int i = 0; i < kParts; ++i) p[i] = o.p[i];
    return *this;
  }
  // Reads a single lane by finding its part first: with a width of 4, lane 5 is element 1 of part
  // 1. It suits the scalar loops, while whole-vector work goes through the operators below.
  float operator[](int i) const { return p[i / kWidth][i % kWidth]; }
};
// Full-width moves between lane vectors and the plain float arrays of the
// pipeline's interface (memcpy would move 16 bytes at a time).
typedef float NFu __attribute__((vector_size(AMBER_ENGINE_BYTES), aligned(4), may_alias));
// The alignment of 4 lets load and save take addresses that are not vector-aligned, and may_alias
// lets them reach plain float or int32_t arrays through a vector type without breaking the
// aliasing rules.
typedef int32_t NIu __attribute__((vector_size(AMBER_ENGINE_BYTES), aligned(4), may_alias));
AMBER_INLINE void load(V& v, const void* src) {
  const NFu* s = static_cast<const NFu*>(src);
  for (int i = 0; i < kParts; ++i) v.p[i] = s[i];
}
AMBER_INLINE void save(void* dst, const V& v) {
  NFu* d = static_cast<NFu*>(dst);
  for (int i = 0; i < kParts; ++i) d[i] = v.p[i];
}
AMBER_INLINE void load(VI& v, const void* src) {
  const NIu* s = static_cast<const NIu*>(src);
  for (int i = 0; i < kParts; ++i) v.p[i] = s[i];
}
AMBER_INLINE void save(void* dst, const VI& v) {
  NIu* d = static_cast<NIu*>(dst);
  for (int i = 0; i < kParts; ++i) d[i] = v.p[i];
}

// Expands to a whole function body, return included, with i as the part index inside expr. The
// result is built in r, so an operator may assign back to one of its own operands, as the compound
// assignments below do.
#define AMBER_LANEWISE(T, a, expr)                  \
  T r;                                              \
  for (int i = 0; i < kParts; ++i) r.p[i] = (expr); \
  return r
// Comparisons give -1 in lanes where they hold and 0 elsewhere, which is the form sel() and the
// bitwise operators need. With a NaN on either side only != holds.
#define AMBER_BINOP(T, R, op) \
  AMBER_INLINE R operator op(const T& a, const T& b) { AMBER_LANEWISE(R, a, a.p[i] op b.p[i]); }
AMBER_BINOP(V, V, +)
AMBER_BINOP(V, V, -)
AMBER_BINOP(V, V, *)
AMBER_BINOP(V, V, /)
AMBER_BINOP(V, VI, <)
AMBER_BINOP(V, VI, <=)
AMBER_BINOP(V, VI, >)
AMBER_BINOP(V, VI, >=)
AMBER_BINOP(V, VI, ==)
AMBER_BINOP(V, VI, !=)
AMBER_BINOP(VI, VI, &)
AMBER_BINOP(VI, VI, |)
AMBER_BINOP(VI, VI, ==)
AMBER_BINOP(VI, VI, !=)
#undef AMBER_BINOP
AMBER_INLINE V operator+(const V& a, float b) { AMBER_LANEWISE(V, a, a.p[i] + b); }
AMBER_INLINE V operator-(const V& a, float b) { AMBER_LANEWISE(V, a, a.p[i] - b); }
AMBER_INLINE V operator*(const V& a, float b) { AMBER_LANEWISE(V, a, a.p[i] * b); }
AMBER_INLINE V operator-(float b, const V& a) { AMBER_LANEWISE(V, a, b - a.p[i]); }
AMBER_INLINE V operator/(float b, const V& a) { AMBER_LANEWISE(V, a, b / a.p[i]); }
AMBER_INLINE V operator-(const V& a) { AMBER_LANEWISE(V, a, -a.p[i]); }
AMBER_INLINE VI operator~(const VI& a) { AMBER_LANEWISE(VI, a, ~a.p[i]); }
AMBER_INLINE V& operator+=(V& a, const V& b) { return a = a + b; }
AMBER_INLINE V& operator*=(V& a, float b) { return a = a * b; }
AMBER_INLINE V& operator/=(V& a, const V& b) { return a = a / b; }
AMBER_INLINE VI& operator|=(VI& a, const VI& b) { return a = a | b; }
AMBER_INLINE VI& operator&=(VI& a, const VI& b) { return a = a & b; }
// Vector casts of equal size keep the bits and convert nothing: 1.0f becomes 0x3F800000. The
// predicate register relies on this to carry integer masks in float lanes.
AMBER_INLINE VI as_int(const V& a) { AMBER_LANEWISE(VI, a, (NI)a.p[i]); }
AMBER_INLINE V as_float(const VI& a) { AMBER_LANEWISE(V, a, (NF)a.p[i]); }

// One bit per lane, lane 0 lowest. The shift is defined only while kLanes is below 32.
constexpr uint32_t kAllLanes = (1u << kLanes) - 1;
// A runaway program (nested loops over hostile constants) stops here, well
// beyond what a real one runs: 255 × 255 iterations of 60 instructions.
constexpr uint32_t kMaxExecuted = 1u << 22;
// Nesting the validator allows (24 ifs, 4 loops per function) times the
// call depth of shader model 3 (4) plus the main program.
constexpr int kMaxCallDepth = 4;
// 24 × 5 = 120 if frames here and 4 × 5 = 20 loop frames below. Raising a nesting limit in the
// validator means raising its factor here as well.
constexpr int kMaxIfFrames = 24 * (kMaxCallDepth + 1);
constexpr int kMaxLoopFrames = 4 * (kMaxCallDepth + 1);
constexpr float kInf = std::numeric_limits<float>::infinity();

AMBER_INLINE V splat(float s) { AMBER_LANEWISE(V, s, s - NF{}); }  // x - 0 keeps -0 and NaN
// Picks a where m is set and b elsewhere, bit by bit, so each lane of m must be all ones or all
// zeros; any other value would mix the two bit patterns. NaN payloads and the sign of zero come
// through unchanged.
AMBER_INLINE V sel(const VI& m, const V& a, const V& b) {
  AMBER_LANEWISE(V, m, (NF)(((NI)a.p[i] & m.p[i]) | ((NI)b.p[i] & ~m.p[i])));
}
AMBER_INLINE V vabs(const V& a) { AMBER_LANEWISE(V, a, (NF)((NI)a.p[i] & 0x7FFFFFFF)); }
// The order of the operands matters: a NaN fails a > zero and so takes the zero, and -0 becomes +0
// in the same way.
AMBER_INLINE V sat(const V& a) {
  const V zero = V{}, one = splat(1.0f);
  const V b = sel(a > zero, a, zero);  // NaN → 0
  return sel(b < one, b, one);
}
AMBER_INLINE V vfloor(const V& x) {
  // Beyond 2^23 every float is integral; below, truncate and step down.
  const VI small = vabs(x) < splat(8388608.0f);
  // Lanes that are too large, infinite or NaN become 0 here, so that the conversion to integer
  // stays in range. The last sel gives those lanes back as they came.
  const V xs = sel(small, x, V{});
  V t;
  for (int i = 0; i < kParts; ++i) t.p[i] = __builtin_convertvector(__builtin_convertvector(xs.p[i], NI), NF);
  // Truncation goes toward zero, which is too high for negative fractions: -1.5 truncates to -1,
  // which is above -1.5, so 1 is taken off to give -2.
  t = t - sel(t > xs, splat(1.0f), V{});
  return sel(small, t, x);
}

// Turns a bit mask into a lane mask: bits 0b0101 set lanes 0 and 2 to -1 and the others to 0.
// bits_of() goes the other way.
AMBER_INLINE VI lanes_of(uint32_t bits) {
  alignas(64) int32_t bit[kLanes];
  for (int i = 0; i < kLanes; ++i) bit[i] = (bits >> i) & 1 ? -1 : 0;
  VI r;
  load(r, bit);
  return r;
}
AMBER_INLINE uint32_t bits_of(const VI& m) {
  alignas(64) int32_t v[kLanes];
  save(v, m);
  uint32_t bits = 0;
  // Only the lowest bit of a lane is looked at, which is enough for masks of -1 and 0.
  for (int i = 0; i < kLanes; ++i) bits |= uint32_t(v[i] & 1) << i;
  return bits;
}

template <typename F>
AMBER_INLINE V per_lane(const V& a, F f) {
  alignas(64) float t[kLanes];
  save(t, a);
  for (int i = 0; i < kLanes; ++i) t[i] = f(t[i]);
  V r;
  load(r, t);
  return r;
}
// exp2 and log2 over whole vectors, to within a few units in the last
// place, exact at integers (exp2(3) = 8, log2(8) = 3), with IEEE behaviour
// at 0, infinities and NaN.
AMBER_INLINE NF floor_part(NF x) {
  // With the sign bit cleared, float bit patterns order as integers just as their values do, so
  // one integer comparison also rejects infinities and NaN. Those lanes skip the conversion and
  // are returned as they are.
  const NI small = (NI)((NI)x & 0x7FFFFFFF) < 0x4B000000;  // |x| < 2^23
  const NF xs = (NF)((NI)x & small);
  NF t = __builtin_convertvector(__builtin_convertvector(xs, NI), NF);
  t = t - (NF)((NI)(t > xs) & (NI)(NF{} + 1.0f));
  return (NF)(((NI)t & small) | ((NI)x & ~small));
}
AMBER_INLINE V vexp2(const V& a) {
  V r;
  for (int k = 0; k < kParts; ++k) {
    const NF x0 = a.p[k];
    // Beyond ±160 the result is 0 or inf already; NaN is put back below.
    const NI above = x0 > -160.0f, below = x0 < 160.0f;
    // A NaN fails both comparisons: it becomes -160 here and 160 on the next step, so the integer
    // conversion further down gets a number in range.
    NF x = (NF)(((NI)x0 & above) | ((NI)(NF{} - 160.0f) & ~above));
    x = (NF)(((NI)x & below) | ((NI)(NF{} + 160.0f) & ~below));
    // Rounds to the nearest integer, which keeps f small enough for the series. For 2.75, i is 3
    // and f is -0.25; for an integer f is 0, the series gives exactly 1 and the result is an exact
    // power of two.
    const NF i = floor_part(x + 0.5f);
    const NF f = x - i;  // [-1/2, 1/2]
    // 2^f by its series to the 7th power: below 1e-8 relative on this range.
    NF p = NF{} + 1.5252734e-5f;
    p = p * f + 1.5403530e-4f;
    p = p * f + 1.3333558e-3f;
    p = p * f + 9.6181291e-3f;
    p = p * f + 5.5504109e-2f;
    p = p * f + 2.4022651e-1f;
    p = p * f + 6.9314718e-1f;
    p = p * f + 1.0f;
    // 2^i in two halves, so that results below 2^-126 come out denormal.
    const NI ii = __builtin_convertvector(i, NI);
    // For an exponent of -149 the halves are -75 and -74, giving the valid biased exponents 52 and
    // 53, where a single factor would need -22. At the limit of 160 both halves are 80, and their
    // product overflows to infinity as it should.
    const NI i1 = ii >> 1, i2 = ii - i1;
    const NF s1 = (NF)((i1 + 127) << 23), s2 = (NF)((i2 + 127) << 23);
    NF out = p * s1 * s2;
    const NI nan = (NI)(x0 != x0);
    out = (NF)(((NI)out & ~nan) | ((NI)x0 & nan));
    r.p[k] = out;
  }
  return r;
}
// Splits |x| into an exponent e and a mantissa m and returns e + log2(m). For 6 that is first 2
// and 1.5, then 3 and 0.75 after centring, and 3 - 0.415 = 2.585. For 8 the mantissa is 1, the
// series gives 0 and the result is exactly 3.
AMBER_INLINE V vlog2abs(const V& a) {  // log2(|x|): -inf at 0
  V r;
  for (int k = 0; k < kParts; ++k) {
    NI bits = (NI)a.p[k] & 0x7FFFFFFF;
    const NI zero = bits == 0;
    const NI special = bits >= 0x7F800000;  // inf or NaN: log2 gives itself
    // Denormals: scale by 2^24 first.
    const NI denorm = bits < 0x00800000;
    // Computed for all lanes; where a large value overflows in the product, the denorm mask on the
    // next step throws the product away.
    const NF scaled = (NF)bits * 16777216.0f;
    bits = (bits & ~denorm) | ((NI)scaled & denorm);
    // Takes the scaling by 2^24 back out in denormal lanes. 2^-130 was scaled to 2^-106, whose
    // biased exponent is 21, and 21 - 127 - 24 = -130.
    NI e = (bits >> 23) - 127 - (denorm & 24);
    NF m = (NF)((bits & 0x007FFFFF) | 0x3F800000);  // [1, 2)
    // Centre the mantissa on 1: [sqrt(1/2), sqrt(2)).
    const NI big = (NI)(m > 1.41421356f);
    m = (NF)(((NI)(m * 0.5f) & big) | ((NI)m & ~big));
    e = e - big;  // big is -1 where true
    // ln(m) is 2 (t + t^3/3 + t^5/5 + ...) for this t. Centring the mantissa keeps |t| below about
    // 0.172, so the five terms that follow are enough.
    const NF t = (m - 1.0f) / (m + 1.0f);
    const NF t2 = t * t;
    NF p = NF{} + 0.11111111f;
    p = p * t2 + 0.14285714f;
    p = p * t2 + 0.2f;
    p = p * t2 + 0.33333333f;
    p = p * t2 + 1.0f;
    const NF lg = p * t * 2.8853900817779268f + __builtin_convertvector(e, NF);  // 2 / ln 2
    // Infinities and NaN replace the computed value with their sign bit cleared, so that both
    // infinities give +inf. Zero is patched afterwards, since the denormal path has left a
    // meaningless finite number in its lanes.
    NF out = (NF)(((NI)lg & ~special) | ((NI)a.p[k] & 0x7FFFFFFF & special));
    out = (NF)(((NI)out & ~zero) | ((NI)(NF{} - std::numeric_limits<float>::infinity()) & zero));
    r.p[k] = out;
  }
  return r;
}
// cos and sin over whole vectors, as machine code computes them too (see
// jit.cpp), operation for operation: x less the nearest multiple j of pi/2
// (pi/2 in three parts, the first exact in a product with any j below
// 2^16), then the polynomials of sin and cos on [-pi/4, pi/4], swapped and
// negated by j's quadrant.  Within about 1e-7 of the true values for |x| up
// to 8192, the reduction's error growing with |x| beyond; NaN for NaN and
// the infinities.
AMBER_INLINE void vsincos(const V& a, V& cos_out, V& sin_out) {
  for (int k = 0; k < kParts; ++k) {
    const NF x = a.p[k];
    NF j = x * 0.636619772f;
    j = floor_part(j + 0.5f);
    // The three subtractions have to stay separate and in this order. Merging the constants would
    // lose the low bits of the reduced angle when j is large, and another order of operations
    // would no longer match the machine code bit for bit.
    NF r = x - j * 1.5703125f;
    r = r - j * 4.837512969970703125e-4f;
    r = r - j * 7.54978995489188216e-8f;
    const NF z = r * r;
    NF ps = z * -1.9515295891e-4f;
    ps = ps + 8.3321608736e-3f;
    ps = ps * z;
    ps = ps + -1.6666654611e-1f;
    NF sr = ps * z;
    sr = sr * r;
    sr = sr + r;
    NF pc = z * 2.443315711809948e-5f;
    pc = pc + -1.388731625493765e-3f;
    pc = pc * z;
    pc = pc + 4.166664568298827e-2f;
    NF cr = pc * z;
    cr = cr * z;
    cr = cr - z * 0.5f;
    cr = cr + 1.0f;
    // The quadrant, of which only the low two bits count. Odd quadrants swap sine and cosine; bit
    // 1 of q negates the sine and bit 1 of q + 1 the cosine. For x = pi, j is 2 and r about 0:
    // nothing is swapped, the cosine 1 becomes -1 and the sine stays near 0.
    const NI q = __builtin_convertvector(j, NI);
    const NI odd = (q & 1) != 0;
    const NI sign = NI{} + std::numeric_limits<int32_t>::min();
    const NI sin_sign = ((q & 2) != 0) & sign, cos_sign = (((q + 1) & 2) != 0) & sign;
    sin_out.p[k] = (NF)(((((NI)cr) & odd) | (((NI)sr) & ~odd)) ^ sin_sign);
    cos_out.p[k] = (NF)(((((NI)sr) & odd) | (((NI)cr) & ~odd)) ^ cos_sign);
  }
}
AMBER_INLINE V vsqrt(const V& a) {
#if defined(__x86_64__) && AMBER_ENGINE_BYTES == 32
  V r;
  for (int i = 0; i < kParts; ++i) r.p[i] = (NF)_mm256_sqrt_ps((__m256)a.p[i]);
  return r;
#elif defined(__x86_64__)
  V r;
  for (int i = 0; i < kParts; ++i) r.p[i] = (NF)_mm_sqrt_ps((__m128)a.p[i]);
  return r;
#else
  // Square root is correctly rounded under IEEE rules, so the scalar calls give the same results
  // as the vector instructions above. A negative input gives NaN either way, which is why vrsq()
  // takes the absolute value first.
  return per_lane(a, [](float v) AMBER_LAMBDA { return std::sqrt(v); });
#endif
}
AMBER_INLINE V vrsq(const V& x) { return 1.0f / vsqrt(vabs(x)); }  // 0 → +inf
// -0 compares equal to 0, so both zeros give +inf; the bare division would give -inf for -0.
AMBER_INLINE V vrcp(const V& a) { return sel(a == V{}, splat(kInf), 1.0f / a); }

// Lane differences within each 2 × 2 quad: the row's right minus left, the
// column's bottom minus top.  Quads never straddle a hardware vector.
#define AMBER_SHUFFLE(v, ...) AMBER_SHUFFLE2(NI, v, v, __VA_ARGS__)
// Both lanes of a row get the same difference. A quad holding 10, 13 in its top row and 20, 26 in
// its bottom row gives 3, 3, 6, 6 here, and 10, 13, 10, 13 from ddy().
AMBER_INLINE V ddx(const V& a) {
  V r;
  for (int i = 0; i < kParts; ++i) {
#if AMBER_ENGINE_BYTES == 16
    r.p[i] = AMBER_SHUFFLE(a.p[i], 1, 1, 3, 3) - AMBER_SHUFFLE(a.p[i], 0, 0, 2, 2);
#else
    r.p[i] = AMBER_SHUFFLE(a.p[i], 1, 1, 3, 3, 5, 5, 7, 7) - AMBER_SHUFFLE(a.p[i], 0, 0, 2, 2, 4, 4, 6, 6);
#endif
  }
  return r;
}
AMBER_INLINE V ddy(const V& a) {
  V r;
  for (int i = 0; i < kParts; ++i) {
#if AMBER_ENGINE_BYTES == 16
    r.p[i] = AMBER_SHUFFLE(a.p[i], 2, 3, 2, 3) - AMBER_SHUFFLE(a.p[i], 0, 1, 0, 1);
#else
    r.p[i] = AMBER_SHUFFLE(a.p[i], 2, 3, 2, 3, 6, 7, 6, 7) - AMBER_SHUFFLE(a.p[i], 0, 1, 0, 1, 4, 5, 4, 5);
#endif
  }
  return r;
}
#undef AMBER_SHUFFLE

// The negated forms negate the finished result: for 0.75, sign gives 0.5 and sign_neg gives -0.5.
// not_ leaves the value alone, because inversion applies to a predicate mask and store_slow() does
// it there.
AMBER_INLINE V apply_mod(const V& v, Mod m) {
  switch (m) {
    case Mod::none: return v;
    case Mod::neg: return -v;
    case Mod::bias: return v - 0.5f;
    case Mod::bias_neg: return 0.5f - v;
    case Mod::sign: return v * 2.0f - 1.0f;
    case Mod::sign_neg: return 1.0f - v * 2.0f;
    case Mod::comp: return 1.0f - v;
    case Mod::x2: return v * 2.0f;
    case Mod::x2_neg: return v * -2.0f;
    case Mod::abs: return vabs(v);
    case Mod::abs_neg: return -vabs(v);
    case Mod::not_: return v;
  }
  return v;
}

// Code 6 and any value without a case fall to <=. With a NaN operand only code 5, the inequality,
// is true.
AMBER_INLINE VI compare(uint8_t cmp, const V& a, const V& b) {
  switch (cmp) {
    case 1: return a > b;
    case 2: return a == b;
    case 3: return a >= b;
    case 4: return a < b;
    case 5: return a != b;
    default: return a <= b;
  }
}

// Indexed by slot, then component, then lane. The offsets decoded into an instruction count lane
// vectors from r[0][0], so component c of register n lies at 4n + c: z of register 3 is at 14.
// Reordering the dimensions would break those offsets and the direct texture write in k_texture().
struct alignas(64) Regs {
  V r[slot::total][4];
};
static_assert(sizeof(V[4]) == sizeof(float[4][kLanes]), "a register is float[4][kLanes] in memory");

// The component a scalar instruction reads: an unswizzled source reads w.
AMBER_INLINE int scalar_comp(const Src& s) {
  const bool identity = s.swz[0] == 0 && s.swz[1] == 1 && s.swz[2] == 2 && s.swz[3] == 3;
  return identity ? 3 : s.swz[0];
}

// The state of one run, handed to each kernel. It refers to the program, constants, register file
// and sampler without owning them, so they must outlive it. init_bits has to be set before
// set_mask() is called, since blend is worked out by comparing with it.
struct Exec {
  const Program& p;
  const Constants& k;
  const TextureSampler* sampler;
  Regs& R;
  bool pixel;
  // The mask that counts as full. While the current mask equals it, writes store whole vectors,
  // dead lanes included, because nothing in those lanes needs keeping. Only a narrower mask, as
  // inside a branch, makes writes merge.
  uint32_t init_bits = 0;
  uint32_t bits = 0;
  bool blend = false;  // some lanes are masked off: writes must merge
  VI vmask{};
  // Lanes are collected here and stay in the execution mask, so a killed lane goes on computing
  // and its quad neighbours can still take differences against it.
  uint32_t killed = 0;
  int64_t aL = 0;
  V tmp[4][4];  // sources that needed a modifier, a constant or an index

  Exec(const Program& prog, const Constants& consts, const TextureSampler* smp, Regs& regs, bool is_pixel)
      : p(prog), k(consts), sampler(smp), R(regs), pixel(is_pixel) {}

  // The one place that should change the mask: bits, blend and vmask describe the same thing, and
  // a kernel reads whichever form suits it.
  void set_mask(uint32_t b) {
    bits = b;
    blend = b != init_bits;
    vmask = lanes_of(b);
  }
  // A constant defined by the program hides the device's constant of the same index. Without a
  // device array, or past its count, the result is four zeros, so the caller gets a readable
  // pointer in each case.
  const float* cval(int idx) const {
    static const float zero[4] = {0, 0, 0, 0};
    if (p.defs.f_defined(idx)) return p.defs.f[idx];
    if (k.f && idx < k.f_count) return &k.f[idx].x;
    return zero;
  }
  // The same precedence as for float constants: the program's own definition, then the device's
  // array, then zeros when the device has none.
  const int* ival(int idx) const {
    static const int zero[4] = {0, 0, 0, 0};
    if (p.defs.i_defined[idx]) return p.defs.i[idx];
    return k.i ? k.i[idx] : zero;
  }
  bool bval(int idx) const {
    if (p.defs.b_defined[idx]) return p.defs.b[idx] != 0;
    return k.b ? k.b[idx] != 0 : false;
  }
};

// Handles any kind of operand: picks the component through the swizzle, fetches it, then applies
// the modifier. It fills all four entries of out whatever the destination mask. row steps through
// consecutive registers for the matrix instructions.
AMBER_COLD void fetch_slow(Exec& e, const Src& s, int row, V* out) {
  for (int c = 0; c < 4; ++c) {
    const int comp = s.swz[c];
    V v;
    switch (s.kind) {
      case SrcKind::lanes: v = e.R.r[s.reg + row][comp]; break;
      case SrcKind::constant: v = splat(e.cval(s.reg + row)[comp]); break;
      case SrcKind::imm: v = splat(s.imm[comp]); break;
      case SrcKind::lanes_rel: {
        // An input the program does not declare is never loaded: it reads as 0.
        const int64_t file_index = (s.reg - slot::inputs) + row + e.aL;
        // The range tests must come before the shift, which is undefined for a negative or too
        // large count. An operand based on input 2 with aL at 3 reads input 5, provided bit 5 of
        // inputs_used is set.
        v = file_index < 0 || file_index >= s.rel_count || !(e.p.inputs_used >> file_index & 1)
                ? V{}
                : e.R.r[slot::inputs + file_index][comp];
        break;
      }
      case SrcKind::const_rel: {
        // The size of the constant file that relative addressing may reach in this stage. An index
        // outside it reads as 0, whatever the device's array holds.
        const int limit = e.p.info.stage == Stage::vertex ? 256 : 224;
        if (s.rel_loop) {
          // aL is one value for the whole batch, so a single constant serves all lanes. The
          // address register below differs by lane and needs a lookup for each.
          const int64_t idx = s.reg + row + e.aL;
          v = idx < 0 || idx >= limit ? V{} : splat(e.cval(static_cast<int>(idx))[comp]);
          break;
        }
        const V& a = e.R.r[slot::addr][s.rel_comp];
        alignas(64) float lanes[kLanes];
        for (int i = 0; i < kLanes; ++i) {
          const float af = a[i];
          // The comparison rejects NaN and huge values before the cast, whose result would be
          // undefined for them; -1 then fails the range test and the lane reads 0. With an address
          // of 7, base register 20 and row 1, the lane reads constant 28.
          const int64_t idx = (af >= -4096.0f && af <= 4096.0f) ? static_cast<int64_t>(af) + s.reg + row : -1;
          lanes[i] = (idx >= 0 && idx < limit) ? e.cval(static_cast<int>(idx))[comp] : 0.0f;
        }
        load(v, lanes);
        break;
      }
      default: v = V{}; break;
    }
    out[c] = apply_mod(v, s.mod);
  }
}

// Operand → four component pointers: straight into the register file when
// the operand is a plain register, else into the scratch slot `which`.
struct Operand {
  const V* c[4];
};
// The pointers may lead straight into the register file, so writing the destination can change a
// source not yet read; kernels therefore finish their results before the first put(). Operands in
// use at the same time need different values of which, or the later one overwrites the scratch of
// the earlier.
AMBER_INLINE Operand resolve(Exec& e, const Src& s, int which, int row = 0) {
  if (s.kind == SrcKind::lanes && s.mod == Mod::none) {
    const V* r = e.R.r[s.reg + row];
    return {{r + s.swz[0], r + s.swz[1], r + s.swz[2], r + s.swz[3]}};
  }
  V* t = e.tmp[which];
  fetch_slow(e, s, row, t);
  return {{t, t + 1, t + 2, t + 3}};
}
AMBER_INLINE const V& scalar(Exec& e, const Src& s, int which) {
  if (s.kind == SrcKind::lanes && s.mod == Mod::none) return e.R.r[s.reg][scalar_comp(s)];
  V* t = e.tmp[which];
  fetch_slow(e, s, 0, t);
  const bool identity = s.swz[0] == 0 && s.swz[1] == 1 && s.swz[2] == 2 && s.swz[3] == 3;
  // For .yyyy the wanted y is already in t[0]; without a swizzle w is in t[3]. Using scalar_comp()
  // here would apply the swizzle twice.
  return t[identity ? 3 : 0];  // t is already swizzled
}

// The full write: relative register, shift, saturation, then the merge under mask and predicate. v
// is taken by value because it is modified on the way.
AMBER_COLD void store_slow(Exec& e, const Instr& in, int c, V v) {
  const Dst& d = in.dst;
  int reg = d.reg;
  if (d.rel_loop) {
    const int64_t idx = (reg - slot::outputs) + e.aL;
    // A relative output outside the declared range drops the write, so it cannot land in a
    // neighbouring part of the register file.
    if (idx < 0 || idx >= d.rel_count) return;
    reg = slot::outputs + static_cast<int>(idx);
  }
  // The shift scales by a power of two, 2 meaning × 4 and -1 meaning × 0.5, and has to precede
  // saturation: 0.4 with a shift of 2 becomes 1.6 and then 1, while clamping first would leave
  // 1.6.
  if (d.shift) v *= d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift);
  if (d.sat) v = sat(v);
  VI m = e.vmask;
  if (in.predicated) {
    // Predicate components hold lane masks as raw bits, as k_setp() writes them, so they are
    // reinterpreted and not converted. Each destination component uses the predicate component its
    // swizzle names.
    VI pm = as_int(e.R.r[slot::pred][in.pred.swz[c]]);
    if (in.pred.mod == Mod::not_) pm = ~pm;
    m &= pm;
  }
  e.R.r[reg][c] = sel(m, v, e.R.r[reg][c]);
}
// Tries the cheapest store first: a plain whole-vector write, then one that only saturates, and
// store_slow() for everything else. The first two overwrite all lanes, hence the test of blend.
AMBER_INLINE void put(Exec& e, const Instr& in, int c, const V& v) {
  if (in.plain_dst && !e.blend) {
    e.R.r[in.dst.reg][c] = v;
  } else if (!e.blend && in.dst.sat && in.dst.shift == 0 && !in.dst.rel_loop && !in.predicated) {
    e.R.r[in.dst.reg][c] = sat(v);
  } else {
    store_slow(e, in, c, v);
  }
}
// Writes one value to several components, so v must not refer into the destination register, where
// the first write could change it. The callers pass freshly computed values.
AMBER_INLINE void put_all(Exec& e, const Instr& in, const V& v) {
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, v);
}

// ---- kernels

using Kernel = void (*)(Exec&, const Instr&);

// For instructions marked fast, the swizzle is already folded into src_off and the modifier
// reduced to four cases. Case 3 takes the absolute value before negating.
AMBER_INLINE V fast_src(const V* R, const Instr& in, int i, int c) {
  const V& x = R[in.src_off[i][c]];
  switch (in.sign_mod[i]) {
    case 0: return x;
    case 1: return -x;
    case 2: return vabs(x);
    default: return -vabs(x);
  }
}
template <int N, typename F>
AMBER_INLINE V fast_compute(const V* R, const Instr& in, F f, int c) {
  if constexpr (N == 1) return f(fast_src(R, in, 0, c));
  else if constexpr (N == 2) return f(fast_src(R, in, 0, c), fast_src(R, in, 1, c));
  else return f(fast_src(R, in, 0, c), fast_src(R, in, 1, c), fast_src(R, in, 2, c));
}
template <int N, typename F>
AMBER_INLINE bool fast_apply(Exec& e, const Instr& in, F f) {
  // Whole vectors are stored below, so a partial mask has to go the general way. A false return
  // means that nothing has been written and the caller can still run the instruction from the
  // start.
  if (!in.fast || e.blend) return false;
  V* R = &e.R.r[0][0];
  const uint8_t m = in.dst.mask;
  if (!in.alias) {
    for (int c = 0; c < 4; ++c)
      if (m & (1 << c)) {
        const V v = fast_compute<N>(R, in, f, c);
        R[in.dst_off + c] = in.dst.sat ? sat(v) : v;
      }
    return true;
  }
  // Needed for something like mov r0, r0.yxzw: writing x at once would make the y component read
  // the new x in place of the old one.
  V r[4];
  for (int c = 0; c < 4; ++c)
    if (m & (1 << c)) r[c] = fast_compute<N>(R, in, f, c);
  for (int c = 0; c < 4; ++c)
    if (m & (1 << c)) R[in.dst_off + c] = in.dst.sat ? sat(r[c]) : r[c];
  return true;
}

// The general forms: sources through resolve(), writes through put().
template <typename F>
AMBER_COLD void unary_general(Exec& e, const Instr& in, F f) {
  if (fast_apply<1>(e, in, f)) return;
  // The operands may point into the destination register, so the results wait in r until all of
  // them are computed. Components outside the write mask are left unset in r and are not read.
  const Operand a = resolve(e, in.src[0], 0);
  V r[4];
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) r[c] = f(*a.c[c]);
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}
template <typename F>
AMBER_COLD void binary_general(Exec& e, const Instr& in, F f) {
  if (fast_apply<2>(e, in, f)) return;
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  V r[4];
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) r[c] = f(*a.c[c], *b.c[c]);
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}
template <typename F>
AMBER_COLD void ternary_general(Exec& e, const Instr& in, F f) {
  if (fast_apply<3>(e, in, f)) return;
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1), d = resolve(e, in.src[2], 2);
  V r[4];
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) r[c] = f(*a.c[c], *b.c[c], *d.c[c]);
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}

// The common case inline and frameless: registers in, a register out, no
// overlap, every lane live.
template <int N, typename F>
AMBER_INLINE bool straight(Exec& e, const Instr& in, F f) {
  if (!in.fast || e.blend) return false;
  V* R = &e.R.r[0][0];
  // This path looks at no mask, modifier or overlap, so an instruction may be marked bare only if
  // it writes all four components unmodified and no write destroys a source component still to be
  // read.
  if (in.bare) {
    // The commonest form of all: nothing to apply but the operation.
    for (int c = 0; c < 4; ++c) {
      if constexpr (N == 1) R[in.dst_off + c] = f(R[in.src_off[0][c]]);
      else if constexpr (N == 2) R[in.dst_off + c] = f(R[in.src_off[0][c]], R[in.src_off[1][c]]);
      else R[in.dst_off + c] = f(R[in.src_off[0][c]], R[in.src_off[1][c]], R[in.src_off[2][c]]);
    }
    return true;
  }
  if (!in.alias) {
    for (int c = 0; c < 4; ++c)
      if (in.dst.mask & (1 << c)) {
        const V v = fast_compute<N>(R, in, f, c);
        R[in.dst_off + c] = in.dst.sat ? sat(v) : v;
      }
    return true;
  }
  // The destination is also a source: every component read before any write.
  V r[4];
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) r[c] = fast_compute<N>(R, in, f, c);
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) R[in.dst_off + c] = in.dst.sat ? sat(r[c]) : r[c];
  return true;
}
template <typename F>
AMBER_INLINE void unary(Exec& e, const Instr& in, F f) {
  if (!straight<1>(e, in, f)) unary_general(e, in, f);
}
template <typename F>
AMBER_INLINE void binary(Exec& e, const Instr& in, F f) {
  if (!straight<2>(e, in, f)) binary_general(e, in, f);
}
template <typename F>
AMBER_INLINE void ternary(Exec& e, const Instr& in, F f) {
  if (!straight<3>(e, in, f)) ternary_general(e, in, f);
}

void k_nop(Exec&, const Instr&) {}
void k_mov(Exec& e, const Instr& in) {
  unary(e, in, [](const V& a) AMBER_LAMBDA { return a; });
}
void k_add(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return a + b; });
}
void k_sub(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return a - b; });
}
void k_mul(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return a * b; });
}
void k_mad(Exec& e, const Instr& in) {
  ternary(e, in, [](const V& a, const V& b, const V& c) AMBER_LAMBDA { return a * b + c; });
}
void k_lrp(Exec& e, const Instr& in) {
  // Blends from c to b by a: a = 0.25, b = 8 and c = 4 give 0.25 × 4 + 4 = 5.
  ternary(e, in, [](const V& a, const V& b, const V& c) AMBER_LAMBDA { return a * (b - c) + c; });
}
// The comparison fails if either operand is NaN, and the result is then b; k_max() behaves
// likewise. On equal operands this returns b and k_max() returns a, which shows only in the sign
// of zero.
void k_min(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return sel(a < b, a, b); });
}
void k_max(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return sel(a >= b, a, b); });
}
void k_slt(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return sel(a < b, splat(1.0f), V{}); });
}
void k_sge(Exec& e, const Instr& in) {
  binary(e, in, [](const V& a, const V& b) AMBER_LAMBDA { return sel(a >= b, splat(1.0f), V{}); });
}
// -0 counts as not negative and selects b; a NaN fails the test and selects c.
void k_cmp(Exec& e, const Instr& in) {
  ternary(e, in, [](const V& a, const V& b, const V& c) AMBER_LAMBDA { return sel(a >= V{}, b, c); });
}
void k_sgn(Exec& e, const Instr& in) {
  unary(e, in, [](const V& a) AMBER_LAMBDA { return sel(a > V{}, splat(1.0f), sel(a < V{}, splat(-1.0f), V{})); });
}
void k_abs(Exec& e, const Instr& in) {
  unary(e, in, [](const V& a) AMBER_LAMBDA { return vabs(a); });
}
// Taking the floor keeps the result from going negative for finite input: -1.25 gives -1.25 + 2 =
// 0.75.
void k_frc(Exec& e, const Instr& in) {
  unary(e, in, [](const V& a) AMBER_LAMBDA { return a - vfloor(a); });
}
// Rounds to nearest with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
void k_mova(Exec& e, const Instr& in) {
  unary(e, in, [](const V& a) AMBER_LAMBDA { return vfloor(a + 0.5f); });
}
// Stores the comparison as a mask in float lanes. The bits of a true lane form a NaN, so the value
// is good for selecting lanes and not for arithmetic.
void k_setp(Exec& e, const Instr& in) {
  const uint8_t cmp = in.cmp;
  binary(e, in, [cmp](const V& a, const V& b) AMBER_LAMBDA { return as_float(compare(cmp, a, b)); });
}
// Differences need pixel quads; lanes of a vertex batch are not neighbours, so the result there is
// 0.
void k_dsx(Exec& e, const Instr& in) {
  if (e.pixel) unary(e, in, [](const V& a) AMBER_LAMBDA { return ddx(a); });
  else unary(e, in, [](const V&) AMBER_LAMBDA { return V{}; });
}
void k_dsy(Exec& e, const Instr& in) {
  if (e.pixel) unary(e, in, [](const V& a) AMBER_LAMBDA { return ddy(a); });
  else unary(e, in, [](const V&) AMBER_LAMBDA { return V{}; });
}

// Adds from x onwards, in the same order as fast_dot(). Float addition is not associative, so
// another order in one of them could make the result depend on which path ran.
template <int N>
AMBER_INLINE V dot(const Operand& a, const Operand& b) {
  V s = *a.c[0] * *b.c[0];
  for (int c = 1; c < N; ++c) s += *a.c[c] * *b.c[c];
  return s;
}
template <int N>
AMBER_INLINE bool fast_dot(Exec& e, const Instr& in) {
  if (!in.fast || e.blend) return false;
  V* R = &e.R.r[0][0];
  // The sum is complete before the first write, so a destination that is also a source needs no
  // separate case here.
  V s = fast_src(R, in, 0, 0) * fast_src(R, in, 1, 0);
  for (int c = 1; c < N; ++c) s += fast_src(R, in, 0, c) * fast_src(R, in, 1, c);
  if (in.dst.sat) s = sat(s);
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) R[in.dst_off + c] = s;
  return true;
}
void k_dp3(Exec& e, const Instr& in) {
  if (fast_dot<3>(e, in)) return;
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  put_all(e, in, dot<3>(a, b));
}
void k_dp4(Exec& e, const Instr& in) {
  if (fast_dot<4>(e, in)) return;
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  put_all(e, in, dot<4>(a, b));
}
void k_dp2add(Exec& e, const Instr& in) {
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  put_all(e, in, dot<2>(a, b) + scalar(e, in.src[2], 2));
}
template <int Comps, int Rows>
void k_matrix(Exec& e, const Instr& in) {
  const Operand a = resolve(e, in.src[0], 0);
  V v[4], r[4];
  for (int c = 0; c < Comps; ++c) v[c] = *a.c[c];  // the destination may alias the vector
  for (int row = 0; row < Rows; ++row) {
    // Each row comes from the next register: a matrix at c4 with three rows reads c4, c5 and c6.
    // Scratch slot 1 can be reused because the sum for one row is finished before the next row is
    // fetched.
    const Operand m = resolve(e, in.src[1], 1, row);
    V s = v[0] * *m.c[0];
    for (int c = 1; c < Comps; ++c) s += v[c] * *m.c[c];
    r[row] = s;
  }
  for (int row = 0; row < Rows; ++row) put(e, in, row, r[row]);
}
// Works out all three components before writing, as the destination may be one of the operands.
// (1, 0, 0) with (0, 1, 0) gives (0, 0, 1). w is not written even if the mask names it.
void k_crs(Exec& e, const Instr& in) {
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  V r[3];
  r[0] = *a.c[1] * *b.c[2] - *a.c[2] * *b.c[1];
  r[1] = *a.c[2] * *b.c[0] - *a.c[0] * *b.c[2];
  r[2] = *a.c[0] * *b.c[1] - *a.c[1] * *b.c[0];
  for (int c = 0; c < 3; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}
void k_nrm(Exec& e, const Instr& in) {
  const Operand a = resolve(e, in.src[0], 0);
  const V len2 = *a.c[0] * *a.c[0] + *a.c[1] * *a.c[1] + *a.c[2] * *a.c[2];
  // A zero vector normalises to zero rather than to NaN.
  const V f = sel(len2 == V{}, V{}, vrsq(len2));
  V r[4];
  // The length comes from x, y and z alone, but w is scaled by the same factor: (3, 0, 4, 10) has
  // a squared length of 25, a factor of 0.2 and the result (0.6, 0, 0.8, 2).
  for (int c = 0; c < 4; ++c) r[c] = *a.c[c] * f;
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}
void k_rcp(Exec& e, const Instr& in) { put_all(e, in, vrcp(scalar(e, in.src[0], 0))); }
void k_rsq(Exec& e, const Instr& in) { put_all(e, in, vrsq(scalar(e, in.src[0], 0))); }
void k_exp(Exec& e, const Instr& in) { put_all(e, in, vexp2(scalar(e, in.src[0], 0))); }
void k_log(Exec& e, const Instr& in) { put_all(e, in, vlog2abs(scalar(e, in.src[0], 0))); }
// Computes 2 to the power of (exponent × log2|base|), so the sign of the base is lost: -2 to the
// power 3 gives 8.
void k_pow(Exec& e, const Instr& in) {
  const V base = scalar(e, in.src[0], 0);
  put_all(e, in, vexp2(scalar(e, in.src[1], 1) * vlog2abs(base)));
}
void k_sincos(Exec& e, const Instr& in) {
  V c, s;
  vsincos(scalar(e, in.src[0], 0), c, s);
  // The cosine goes to x and the sine to y; z and w are left untouched.
  if (in.dst.mask & 1) put(e, in, 0, c);
  if (in.dst.mask & 2) put(e, in, 1, s);
}
void k_lit(Exec& e, const Instr& in) {
  const Operand a = resolve(e, in.src[0], 0);
  const V x = *a.c[0], y = *a.c[1], w = *a.c[3];
  const float lim = 127.9961f;  // the documented clamp of the power
  const V pw = sel(w < splat(-lim), splat(-lim), sel(w > splat(lim), splat(lim), w));
  V r[4];
  r[0] = r[3] = splat(1.0f);
  r[1] = sel(x > V{}, x, V{});
  // The specular term needs both x and y positive. The power is computed in all lanes and dropped
  // where either fails. x = 0.5, y = 0.5 and w = 2 give (1, 0.5, 0.25, 1).
  const VI lit = (x > V{}) & (y > V{});
  r[2] = sel(lit, vexp2(pw * vlog2abs(y)), V{});
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}
// Builds a distance vector: with d² in y and z of the first source and 1/d in y and w of the
// second, the result is (1, d, d², 1/d).
void k_dst(Exec& e, const Instr& in) {
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  V r[4];
  r[0] = splat(1.0f);
  r[1] = *a.c[1] * *b.c[1];
  r[2] = *a.c[2];
  r[3] = *b.c[3];
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) put(e, in, c, r[c]);
}

void k_texture(Exec& e, const Instr& in) {
  alignas(64) float coord[4][kLanes];
  alignas(64) float dx[4][kLanes];
  alignas(64) float dy[4][kLanes];
  alignas(64) float lod[kLanes];
  alignas(64) float out[4][kLanes];
  const Operand src = resolve(e, in.src[0], 0);
  V c[4];
  for (int i = 0; i < 4; ++i) c[i] = *src.c[i];
  const V w = c[3];
  // The projection comes before the differences are taken, so the gradients describe the
  // coordinates actually sampled. w itself stays undivided.
  if (in.op == Op::texldp)
    for (int i = 0; i < 3; ++i) c[i] /= w;
  const int dims = e.p.info.samplers[in.sampler] == TextureType::t2d ? 2 : 3;
  for (int i = 0; i < 4; ++i) save(coord[i], c[i]);
  // lod is filled only for the explicit and bias modes, and gradients only for the first dims
  // components outside explicit mode, so a sampler must consult the mode and texture type before
  // reading them.
  LodMode mode = LodMode::derivatives;
  // Vertex batches have no quads to take differences from, so there any texture instruction uses w
  // as its level of detail.
  if (in.op == Op::texldl || !e.pixel) {
    mode = LodMode::explicit_lod;
    save(lod, w);
    std::memset(dx, 0, sizeof dx);
    std::memset(dy, 0, sizeof dy);
  } else if (in.op == Op::texldd) {
    const Operand gx = resolve(e, in.src[2], 2), gy = resolve(e, in.src[3], 3);
    for (int i = 0; i < dims; ++i) {
      save(dx[i], *gx.c[i]);
      save(dy[i], *gy.c[i]);
    }
  } else {
    for (int i = 0; i < dims; ++i) {
      const V gx = ddx(c[i]), gy = ddy(c[i]);
      save(dx[i], gx);
      save(dy[i], gy);
    }
    if (in.op == Op::texldb) {
      mode = LodMode::bias;
      save(lod, w);
    }
  }
  const Src& s = in.src[1];  // the sampler's swizzle picks result channels
  const bool identity = s.swz[0] == 0 && s.swz[1] == 1 && s.swz[2] == 2 && s.swz[3] == 3;
  // Writing in place is possible only when all four channels go unswizzled to all lanes. The
  // coordinates are already copied out, so the destination may also be the coordinate register.
  if (e.sampler && identity && in.plain_dst && !e.blend && in.dst.mask == 0xF) {
    // Straight into the destination register: its four lane vectors have
    // the layout of float[4][kLanes].
    e.sampler->sample(in.sampler, coord, dx, dy, lod, mode, e.bits,
                      reinterpret_cast<float(*)[kLanes]>(&e.R.r[in.dst.reg][0]));
    return;
  }
  if (e.sampler) {
    e.sampler->sample(in.sampler, coord, dx, dy, lod, mode, e.bits, out);
  } else {
    // Without a sampler the fetch returns opaque black, (0, 0, 0, 1), which then goes through the
    // same swizzle and write rules.
    for (int i = 0; i < kLanes; ++i) out[0][i] = out[1][i] = out[2][i] = 0.0f, out[3][i] = 1.0f;
  }
  V o[4];
  for (int i = 0; i < 4; ++i) load(o[i], out[i]);
  for (int i = 0; i < 4; ++i)
    if (in.dst.mask & (1 << i)) put(e, in, i, o[s.swz[i]]);
}

// The destination mask selects which components are tested, and one negative component is enough
// to kill a lane. -0 and NaN are not less than zero and do not kill.
void k_texkill(Exec& e, const Instr& in) {
  V t[4];
  fetch_slow(e, in.src[0], 0, t);
  VI any = VI{};
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask & (1 << c)) any |= t[c] < V{};
  // Lanes that are masked off compute a test result too, so it is cut down to the lanes now
  // executing. Kills accumulate over the run.
  e.killed |= bits_of(any) & e.bits;
}

// Maps an operation to its kernel at compile time. expp and logp share the full exp and log
// kernels, and an operation without a case runs as k_nop().
constexpr Kernel kernel_for(Op op) {
  switch (op) {
    case Op::mov: return k_mov;
    case Op::add: return k_add;
    case Op::sub: return k_sub;
    case Op::mad: return k_mad;
    case Op::mul: return k_mul;
    case Op::rcp: return k_rcp;
    case Op::rsq: return k_rsq;
    case Op::dp3: return k_dp3;
    case Op::dp4: return k_dp4;
    case Op::min: return k_min;
    case Op::max: return k_max;
    case Op::slt: return k_slt;
    case Op::sge: return k_sge;
    case Op::exp:
    case Op::expp: return k_exp;
    case Op::log:
    case Op::logp: return k_log;
    case Op::lit: return k_lit;
    case Op::dst: return k_dst;
    case Op::lrp: return k_lrp;
    case Op::frc: return k_frc;
    case Op::m4x4: return k_matrix<4, 4>;
    case Op::m4x3: return k_matrix<4, 3>;
    case Op::m3x4: return k_matrix<3, 4>;
    case Op::m3x3: return k_matrix<3, 3>;
    case Op::m3x2: return k_matrix<3, 2>;
    case Op::pow: return k_pow;
    case Op::crs: return k_crs;
    case Op::sgn: return k_sgn;
    case Op::abs: return k_abs;
    case Op::nrm: return k_nrm;
    case Op::sincos: return k_sincos;
    case Op::mova: return k_mova;
    case Op::cmp: return k_cmp;
    case Op::dp2add: return k_dp2add;
    case Op::dsx: return k_dsx;
    case Op::dsy: return k_dsy;
    case Op::setp: return k_setp;
    case Op::texld:
    case Op::texldp:
    case Op::texldb:
    case Op::texldl:
    case Op::texldd: return k_texture;
    case Op::texkill: return k_texkill;
    default: return k_nop;
  }
}

template <size_t... I>
constexpr auto make_kernel_table(std::index_sequence<I...>) {
  return std::array<Kernel, sizeof...(I)>{kernel_for(static_cast<Op>(I))...};
}
// Indexed by the numeric value of Op, with Op::label as the last entry. An operation numbered
// above label has no entry, so adding one there means extending this bound before it is
// dispatched.
constexpr auto kKernels = make_kernel_table(std::make_index_sequence<static_cast<size_t>(Op::label) + 1>{});

}  // namespace
}  // namespace amber::d3d9::shader::AMBER_ENGINE_NS
