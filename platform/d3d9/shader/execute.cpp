// Runs a translated Program over kLanes lanes at once.  Every register is
// four vectors of kLanes floats (structure of arrays), so each instruction is
// a handful of whole-vector operations; divergent flow keeps a per-lane
// execution mask, uniform flow (b#, i#, calls) just jumps.
#if defined(__GNUC__) && !defined(__clang__)
// sqrt/floor over lanes must vectorise; shaders never look at errno.
#pragma GCC optimize("no-math-errno")
#endif
#if defined(__GNUC__)
// Lane vectors never cross a call boundary: every helper here is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <cmath>
#include <cstring>
#include <limits>

#include "program.h"

namespace amber::d3d9::shader {
namespace {

typedef float V __attribute__((vector_size(kLanes * sizeof(float))));
typedef int32_t VI __attribute__((vector_size(kLanes * sizeof(int32_t))));

#define AMBER_INLINE inline __attribute__((always_inline))

constexpr uint32_t kAllLanes = (kLanes == 32) ? 0xFFFFFFFFu : ((1u << kLanes) - 1);
// A runaway program (nested loops over hostile constants) stops here.
constexpr uint32_t kMaxExecuted = 1u << 20;
constexpr int kMaxCallDepth = 8;
constexpr int kMaxIfFrames = 32;
constexpr int kMaxLoopFrames = 8;
constexpr float kInf = std::numeric_limits<float>::infinity();

AMBER_INLINE V splat(float s) { return s - V{}; }  // x - 0 keeps -0 and NaN
AMBER_INLINE V sel(const VI& m, const V& a, const V& b) { return (V)(((VI)a & m) | ((VI)b & ~m)); }
AMBER_INLINE V vabs(const V& a) { return (V)((VI)a & 0x7FFFFFFF); }
AMBER_INLINE V sat(const V& a) {
  const V zero = V{}, one = splat(1.0f);
  const V b = sel(a > zero, a, zero);  // NaN → 0
  return sel(b < one, b, one);
}

AMBER_INLINE VI lanes_of(uint32_t bits) {
  VI bit;
  for (int i = 0; i < kLanes; ++i) bit[i] = int32_t(1) << i;
  return (bit & (int32_t)bits) != 0;
}
AMBER_INLINE uint32_t bits_of(const VI& m) {
  uint32_t bits = 0;
  for (int i = 0; i < kLanes; ++i) bits |= uint32_t(m[i] & 1) << i;
  return bits;
}

template <typename F>
AMBER_INLINE V per_lane(const V& a, F f) {
  V r;
  for (int i = 0; i < kLanes; ++i) r[i] = f(a[i]);
  return r;
}
AMBER_INLINE V vfloor(const V& a) { return per_lane(a, [](float x) { return std::floor(x); }); }
AMBER_INLINE V vexp2(const V& a) { return per_lane(a, [](float x) { return std::exp2(x); }); }
AMBER_INLINE V vlog2abs(const V& a) {  // log2(|x|), -inf at 0
  return per_lane(a, [](float x) { return std::log2(std::fabs(x)); });
}
AMBER_INLINE V vrsq(const V& x) {
  const V a = vabs(x);
  V r;
  for (int i = 0; i < kLanes; ++i) r[i] = 1.0f / std::sqrt(a[i]);  // 0 → +inf
  return r;
}
AMBER_INLINE V vrcp(const V& a) { return sel(a == V{}, splat(kInf), 1.0f / a); }

// Lane differences within each 2 × 2 quad: the row's right minus left, the
// column's bottom minus top.
AMBER_INLINE V ddx(const V& a) {
  V r;
  for (int q = 0; q < kLanes; q += 4) {
    const float top = a[q + 1] - a[q], bottom = a[q + 3] - a[q + 2];
    r[q] = r[q + 1] = top;
    r[q + 2] = r[q + 3] = bottom;
  }
  return r;
}
AMBER_INLINE V ddy(const V& a) {
  V r;
  for (int q = 0; q < kLanes; q += 4) {
    const float left = a[q + 2] - a[q], right = a[q + 3] - a[q + 1];
    r[q] = r[q + 2] = left;
    r[q + 1] = r[q + 3] = right;
  }
  return r;
}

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

struct alignas(64) Regs {
  V r[slot::count][4];
};

// One scalar component a scalar instruction reads: an unswizzled source reads w.
AMBER_INLINE int scalar_comp(const Src& s) {
  const bool identity = s.swz[0] == 0 && s.swz[1] == 1 && s.swz[2] == 2 && s.swz[3] == 3;
  return identity ? 3 : s.swz[0];
}

class Engine {
 public:
  Engine(const Program& p, const Constants& k, const TextureSampler* sampler, Regs& regs, bool pixel)
      : p_(p), k_(k), sampler_(sampler), R(regs), pixel_(pixel) {}

  uint32_t run(uint32_t live_bits);  // returns killed lanes

 private:
  const float* cval(int idx) const {
    static const float zero[4] = {0, 0, 0, 0};
    if (p_.defs.f_defined(idx)) return p_.defs.f[idx];
    if (idx < k_.f_count && k_.f) return &k_.f[idx].x;
    return zero;
  }
  const int* ival(int idx) const {
    static const int zero[4] = {0, 0, 0, 0};
    if (p_.defs.i_defined[idx]) return p_.defs.i[idx];
    return k_.i ? k_.i[idx] : zero;
  }
  bool bval(int idx) const {
    if (p_.defs.b_defined[idx]) return p_.defs.b[idx] != 0;
    return k_.b ? k_.b[idx] != 0 : false;
  }

  AMBER_INLINE V fetch_raw(const Src& s, int comp, int row = 0) const {
    switch (s.kind) {
      case SrcKind::lanes:
        return R.r[s.reg + row][comp];
      case SrcKind::constant:
        return splat(cval(s.reg + row)[comp]);
      case SrcKind::imm:
        return splat(s.imm[comp]);
      case SrcKind::lanes_rel: {
        const int64_t file_index = (s.reg - slot::inputs) + row + aL_;
        if (file_index < 0 || file_index >= s.rel_count) return V{};
        return R.r[slot::inputs + file_index][comp];
      }
      case SrcKind::const_rel: {
        const int f_count = k_.f ? k_.f_count : 0;
        const int limit = f_count > 256 ? 256 : (f_count < 1 ? 256 : f_count);
        if (s.rel_loop) {
          const int64_t idx = s.reg + row + aL_;
          if (idx < 0 || idx >= limit) return V{};
          return splat(cval(static_cast<int>(idx))[comp]);
        }
        const V a = R.r[slot::addr][s.rel_comp];
        V out;
        for (int i = 0; i < kLanes; ++i) {
          const float af = a[i];
          const int64_t idx = (af >= -4096.0f && af <= 4096.0f) ? static_cast<int64_t>(af) + s.reg + row : -1;
          out[i] = (idx >= 0 && idx < limit) ? cval(static_cast<int>(idx))[comp] : 0.0f;
        }
        return out;
      }
      default:
        return V{};
    }
  }
  AMBER_INLINE V fetch(const Src& s, int c, int row = 0) const { return apply_mod(fetch_raw(s, s.swz[c], row), s.mod); }
  AMBER_INLINE V fetch_scalar(const Src& s) const { return apply_mod(fetch_raw(s, scalar_comp(s)), s.mod); }

  // Lanes a write reaches: the execution mask, narrowed by the predicate.
  AMBER_INLINE VI pred_mask(const Instr& in, int c) const {
    VI pm = (VI)R.r[slot::pred][in.pred.swz[c]];
    if (in.pred.mod == Mod::not_) pm = ~pm;
    return pm;
  }

  AMBER_INLINE void store(const Instr& in, const V* res) {
    const Dst& d = in.dst;
    int reg = d.reg;
    if (d.rel_loop) {
      const int64_t idx = (reg - slot::outputs) + aL_;
      if (idx < 0 || idx >= d.rel_count) return;
      reg = slot::outputs + static_cast<int>(idx);
    }
    const bool blend = bits_ != init_bits_ || in.predicated;
    for (int c = 0; c < 4; ++c) {
      if (!(d.mask & (1 << c))) continue;
      V v = res[c];
      if (d.shift) v *= d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift);
      if (d.sat) v = sat(v);
      if (!blend) {
        R.r[reg][c] = v;
      } else {
        VI m = vmask_;
        if (in.predicated) m &= pred_mask(in, c);
        R.r[reg][c] = sel(m, v, R.r[reg][c]);
      }
    }
  }

  void set_mask(uint32_t bits) {
    bits_ = bits;
    vmask_ = lanes_of(bits);
  }
  uint32_t cond_bits(const Instr& in) const;
  void texture(const Instr& in, V* res);
  uint32_t loop_broken() const {
    return loop_depth_ > loop_base_ ? loops_[loop_depth_ - 1].broken : 0;
  }
  // After lanes broke: if none is left in the loop, go straight to its end.
  int after_break(int pc);

  struct IfFrame {
    uint32_t saved;
    uint32_t taken;
    bool uniform;
  };
  struct LoopFrame {
    int start;
    int count;
    int iter;
    int64_t saved_aL;
    int64_t step;
    uint32_t saved;
    uint32_t broken;
    int if_depth;
  };
  struct CallFrame {
    int ret_pc;
    uint32_t saved;
    int if_depth;
    int loop_depth;
    int loop_base;
  };

  const Program& p_;
  const Constants& k_;
  const TextureSampler* sampler_;
  Regs& R;
  bool pixel_;
  uint32_t init_bits_ = 0;
  uint32_t bits_ = 0;
  VI vmask_{};
  uint32_t killed_ = 0;
  int64_t aL_ = 0;
  IfFrame ifs_[kMaxIfFrames];
  int if_depth_ = 0;
  LoopFrame loops_[kMaxLoopFrames];
  int loop_depth_ = 0;
  int loop_base_ = 0;  // loops below this belong to callers
  CallFrame calls_[kMaxCallDepth];
  int call_depth_ = 0;
};

uint32_t Engine::cond_bits(const Instr& in) const {
  // ifc / breakc: per-lane comparison of two replicated scalars.
  const V a = fetch(in.src[0], 0), b = fetch(in.src[1], 0);
  VI m;
  switch (in.cmp) {
    case 1: m = a > b; break;
    case 2: m = a == b; break;
    case 3: m = a >= b; break;
    case 4: m = a < b; break;
    case 5: m = a != b; break;
    default: m = a <= b; break;
  }
  return bits_of(m);
}

int Engine::after_break(int pc) {
  LoopFrame& lf = loops_[loop_depth_ - 1];
  if ((lf.saved & ~lf.broken) != 0) return pc + 1;
  if_depth_ = lf.if_depth;
  return p_.code[lf.start].target;  // its endloop, which ends the loop
}

void Engine::texture(const Instr& in, V* res) {
  alignas(64) float coord[4][kLanes];
  alignas(64) float dx[4][kLanes];
  alignas(64) float dy[4][kLanes];
  alignas(64) float lod[kLanes];
  alignas(64) float out[4][kLanes];
  V c[4];
  for (int i = 0; i < 4; ++i) c[i] = fetch(in.src[0], i);
  const V w = c[3];
  LodMode mode = LodMode::derivatives;
  if (in.op == Op::texldp) {
    for (int i = 0; i < 3; ++i) c[i] /= w;
  }
  const TextureType type = p_.info.samplers[in.sampler];
  const int dims = type == TextureType::t2d ? 2 : 3;
  for (int i = 0; i < 4; ++i) std::memcpy(coord[i], &c[i], sizeof(V));
  if (in.op == Op::texldl || !pixel_) {
    mode = LodMode::explicit_lod;
    std::memcpy(lod, &w, sizeof(V));
    std::memset(dx, 0, sizeof dx);
    std::memset(dy, 0, sizeof dy);
  } else if (in.op == Op::texldd) {
    for (int i = 0; i < dims; ++i) {
      const V gx = fetch(in.src[2], i), gy = fetch(in.src[3], i);
      std::memcpy(dx[i], &gx, sizeof(V));
      std::memcpy(dy[i], &gy, sizeof(V));
    }
  } else {
    for (int i = 0; i < dims; ++i) {
      const V gx = ddx(c[i]), gy = ddy(c[i]);
      std::memcpy(dx[i], &gx, sizeof(V));
      std::memcpy(dy[i], &gy, sizeof(V));
    }
    if (in.op == Op::texldb) {
      mode = LodMode::bias;
      std::memcpy(lod, &w, sizeof(V));
    }
  }
  if (sampler_) {
    sampler_->sample(in.sampler, coord, dx, dy, lod, mode, bits_, out);
  } else {
    for (int i = 0; i < kLanes; ++i) out[0][i] = out[1][i] = out[2][i] = 0.0f, out[3][i] = 1.0f;
  }
  V o[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&o[i], out[i], sizeof(V));
  const Src& s = in.src[1];  // the sampler's swizzle picks result channels
  for (int i = 0; i < 4; ++i) res[i] = o[s.swz[i]];
}

uint32_t Engine::run(uint32_t live_bits) {
  init_bits_ = live_bits;
  set_mask(live_bits);
  const Instr* code = p_.code.data();
  const int n = static_cast<int>(p_.code.size());
  uint32_t executed = 0;
  int pc = 0;
  V a[4], b[4], res[4];

  while (pc < n) {
    if (++executed > kMaxExecuted) break;
    const Instr& in = code[pc];
    switch (in.op) {
      case Op::nop:
        break;
      case Op::mov:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = fetch(in.src[0], c);
        store(in, res);
        break;
      case Op::add:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = fetch(in.src[0], c) + fetch(in.src[1], c);
        store(in, res);
        break;
      case Op::sub:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = fetch(in.src[0], c) - fetch(in.src[1], c);
        store(in, res);
        break;
      case Op::mul:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = fetch(in.src[0], c) * fetch(in.src[1], c);
        store(in, res);
        break;
      case Op::mad:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = fetch(in.src[0], c) * fetch(in.src[1], c) + fetch(in.src[2], c);
        store(in, res);
        break;
      case Op::lrp:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c), s1 = fetch(in.src[1], c), s2 = fetch(in.src[2], c);
            res[c] = s0 * (s1 - s2) + s2;
          }
        store(in, res);
        break;
      case Op::min:
      case Op::max:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c), s1 = fetch(in.src[1], c);
            res[c] = in.op == Op::min ? sel(s0 < s1, s0, s1) : sel(s0 >= s1, s0, s1);
          }
        store(in, res);
        break;
      case Op::slt:
      case Op::sge:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c), s1 = fetch(in.src[1], c);
            const VI m = in.op == Op::slt ? (s0 < s1) : (s0 >= s1);
            res[c] = sel(m, splat(1.0f), V{});
          }
        store(in, res);
        break;
      case Op::cmp:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c);
            res[c] = sel(s0 >= V{}, fetch(in.src[1], c), fetch(in.src[2], c));
          }
        store(in, res);
        break;
      case Op::sgn:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c);
            res[c] = sel(s0 > V{}, splat(1.0f), sel(s0 < V{}, splat(-1.0f), V{}));
          }
        store(in, res);
        break;
      case Op::abs:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = vabs(fetch(in.src[0], c));
        store(in, res);
        break;
      case Op::frc:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c);
            res[c] = s0 - vfloor(s0);
          }
        store(in, res);
        break;
      case Op::dp3:
      case Op::dp4: {
        const int comps = in.op == Op::dp3 ? 3 : 4;
        V sum = fetch(in.src[0], 0) * fetch(in.src[1], 0);
        for (int c = 1; c < comps; ++c) sum += fetch(in.src[0], c) * fetch(in.src[1], c);
        res[0] = res[1] = res[2] = res[3] = sum;
        store(in, res);
        break;
      }
      case Op::dp2add: {
        const V sum = fetch(in.src[0], 0) * fetch(in.src[1], 0) + fetch(in.src[0], 1) * fetch(in.src[1], 1) +
                      fetch_scalar(in.src[2]);
        res[0] = res[1] = res[2] = res[3] = sum;
        store(in, res);
        break;
      }
      case Op::m4x4: case Op::m4x3: case Op::m3x4: case Op::m3x3: case Op::m3x2: {
        const int comps = in.op == Op::m4x4 || in.op == Op::m4x3 ? 4 : 3;
        const int rows = in.op == Op::m4x4 || in.op == Op::m3x4 ? 4 : in.op == Op::m3x2 ? 2 : 3;
        for (int c = 0; c < comps; ++c) a[c] = fetch(in.src[0], c);
        for (int r = 0; r < rows; ++r) {
          V sum = a[0] * fetch(in.src[1], 0, r);
          for (int c = 1; c < comps; ++c) sum += a[c] * fetch(in.src[1], c, r);
          res[r] = sum;
        }
        store(in, res);
        break;
      }
      case Op::crs: {
        for (int c = 0; c < 3; ++c) a[c] = fetch(in.src[0], c), b[c] = fetch(in.src[1], c);
        res[0] = a[1] * b[2] - a[2] * b[1];
        res[1] = a[2] * b[0] - a[0] * b[2];
        res[2] = a[0] * b[1] - a[1] * b[0];
        store(in, res);
        break;
      }
      case Op::nrm: {
        for (int c = 0; c < 4; ++c) a[c] = fetch(in.src[0], c);
        const V len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        // A zero vector normalises to zero rather than to NaN.
        const V f = sel(len2 == V{}, V{}, vrsq(len2));
        for (int c = 0; c < 4; ++c) res[c] = a[c] * f;
        store(in, res);
        break;
      }
      case Op::rcp:
        res[0] = res[1] = res[2] = res[3] = vrcp(fetch_scalar(in.src[0]));
        store(in, res);
        break;
      case Op::rsq:
        res[0] = res[1] = res[2] = res[3] = vrsq(fetch_scalar(in.src[0]));
        store(in, res);
        break;
      case Op::exp:
      case Op::expp:
        res[0] = res[1] = res[2] = res[3] = vexp2(fetch_scalar(in.src[0]));
        store(in, res);
        break;
      case Op::log:
      case Op::logp:
        res[0] = res[1] = res[2] = res[3] = vlog2abs(fetch_scalar(in.src[0]));
        store(in, res);
        break;
      case Op::pow:
        res[0] = res[1] = res[2] = res[3] = vexp2(fetch_scalar(in.src[1]) * vlog2abs(fetch_scalar(in.src[0])));
        store(in, res);
        break;
      case Op::sincos: {
        const V s0 = fetch_scalar(in.src[0]);
        res[0] = per_lane(s0, [](float x) { return std::cos(x); });
        res[1] = per_lane(s0, [](float x) { return std::sin(x); });
        store(in, res);
        break;
      }
      case Op::lit: {
        const V x = fetch(in.src[0], 0), y = fetch(in.src[0], 1), w = fetch(in.src[0], 3);
        const float lim = 127.9961f;  // the documented clamp of the power
        const V pw = sel(w < splat(-lim), splat(-lim), sel(w > splat(lim), splat(lim), w));
        res[0] = splat(1.0f);
        res[1] = sel(x > V{}, x, V{});
        const VI lit = (x > V{}) & (y > V{});
        res[2] = sel(lit, vexp2(pw * vlog2abs(y)), V{});
        res[3] = splat(1.0f);
        store(in, res);
        break;
      }
      case Op::dst: {
        res[0] = splat(1.0f);
        res[1] = fetch(in.src[0], 1) * fetch(in.src[1], 1);
        res[2] = fetch(in.src[0], 2);
        res[3] = fetch(in.src[1], 3);
        store(in, res);
        break;
      }
      case Op::mova:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) res[c] = vfloor(fetch(in.src[0], c) + 0.5f);
        store(in, res);
        break;
      case Op::dsx:
      case Op::dsy:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c);
            res[c] = pixel_ ? (in.op == Op::dsx ? ddx(s0) : ddy(s0)) : V{};
          }
        store(in, res);
        break;
      case Op::setp:
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) {
            const V s0 = fetch(in.src[0], c), s1 = fetch(in.src[1], c);
            VI m;
            switch (in.cmp) {
              case 1: m = s0 > s1; break;
              case 2: m = s0 == s1; break;
              case 3: m = s0 >= s1; break;
              case 4: m = s0 < s1; break;
              case 5: m = s0 != s1; break;
              default: m = s0 <= s1; break;
            }
            res[c] = (V)m;
          }
        store(in, res);
        break;
      case Op::texld: case Op::texldp: case Op::texldb: case Op::texldl: case Op::texldd:
        texture(in, res);
        store(in, res);
        break;
      case Op::texkill: {
        VI any = VI{} != VI{};
        for (int c = 0; c < 4; ++c)
          if (in.dst.mask & (1 << c)) any |= fetch_raw(in.src[0], c) < V{};
        killed_ |= bits_of(any) & bits_;
        break;
      }

      // ---- flow control
      case Op::if_bool: {
        bool cond = bval(in.src[0].reg);
        if (in.src[0].mod == Mod::not_) cond = !cond;
        if (if_depth_ >= kMaxIfFrames) return killed_;
        ifs_[if_depth_++] = {bits_, 0, true};
        ifs_[if_depth_ - 1].taken = cond;
        if (!cond) {
          pc = in.target;
          continue;
        }
        break;
      }
      case Op::if_pred:
      case Op::ifc: {
        uint32_t cond;
        if (in.op == Op::ifc) {
          cond = cond_bits(in);
        } else {
          VI pm = (VI)R.r[slot::pred][in.src[0].swz[0]];
          if (in.src[0].mod == Mod::not_) pm = ~pm;
          cond = bits_of(pm);
        }
        if (if_depth_ >= kMaxIfFrames) return killed_;
        const uint32_t taken = bits_ & cond;
        ifs_[if_depth_++] = {bits_, taken, false};
        set_mask(taken);
        if (taken == 0) {
          pc = in.target;
          continue;
        }
        break;
      }
      case Op::else_: {
        IfFrame& f = ifs_[if_depth_ - 1];
        if (f.uniform) {
          if (f.taken) {
            pc = in.target;  // the endif pops the frame
            continue;
          }
          break;
        }
        const uint32_t m = f.saved & ~f.taken & ~loop_broken();
        set_mask(m);
        if (m == 0) {
          pc = in.target;
          continue;
        }
        break;
      }
      case Op::endif: {
        const IfFrame f = ifs_[--if_depth_];
        if (!f.uniform) set_mask(f.saved & ~loop_broken());
        break;
      }
      case Op::loop:
      case Op::rep: {
        const int* iv = ival(in.op == Op::loop ? in.src[1].reg : in.src[0].reg);
        const int count = iv[0] < 0 ? 0 : (iv[0] > 255 ? 255 : iv[0]);
        if (count == 0 || bits_ == 0 || loop_depth_ >= kMaxLoopFrames) {
          pc = in.target + 1;
          continue;
        }
        LoopFrame& lf = loops_[loop_depth_++];
        lf = {pc, count, 0, aL_, 0, bits_, 0, if_depth_};
        if (in.op == Op::loop) {
          aL_ = iv[1];
          lf.step = iv[2];
        }
        break;
      }
      case Op::endloop: {
        LoopFrame& lf = loops_[loop_depth_ - 1];
        const uint32_t remaining = lf.saved & ~lf.broken;
        if (++lf.iter < lf.count && remaining != 0) {
          aL_ += lf.step;
          set_mask(remaining);
          pc = lf.start + 1;
          continue;
        }
        aL_ = lf.saved_aL;
        set_mask(lf.saved);
        --loop_depth_;
        break;
      }
      case Op::break_: {
        LoopFrame& lf = loops_[loop_depth_ - 1];
        lf.broken |= bits_;
        set_mask(0);
        pc = after_break(pc);
        continue;
      }
      case Op::breakc:
      case Op::breakp: {
        uint32_t cond;
        if (in.op == Op::breakc) {
          cond = cond_bits(in);
        } else {
          VI pm = (VI)R.r[slot::pred][in.src[0].swz[0]];
          if (in.src[0].mod == Mod::not_) pm = ~pm;
          cond = bits_of(pm);
        }
        const uint32_t leaving = cond & bits_;
        if (leaving == 0) break;
        LoopFrame& lf = loops_[loop_depth_ - 1];
        lf.broken |= leaving;
        set_mask(bits_ & ~leaving);
        pc = after_break(pc);
        continue;
      }
      case Op::call:
      case Op::callnz_bool:
      case Op::callnz_pred: {
        uint32_t enter = bits_;
        if (in.op == Op::callnz_bool) {
          bool cond = bval(in.src[1].reg);
          if (in.src[1].mod == Mod::not_) cond = !cond;
          if (!cond) enter = 0;
        } else if (in.op == Op::callnz_pred) {
          VI pm = (VI)R.r[slot::pred][in.src[1].swz[0]];
          if (in.src[1].mod == Mod::not_) pm = ~pm;
          enter &= bits_of(pm);
        }
        if (enter == 0 || call_depth_ >= kMaxCallDepth) break;
        calls_[call_depth_++] = {pc + 1, bits_, if_depth_, loop_depth_, loop_base_};
        loop_base_ = loop_depth_;
        set_mask(enter);
        pc = in.target + 1;
        continue;
      }
      case Op::ret:
      case Op::label: {
        if (call_depth_ == 0) return killed_;  // the end of the main program
        const CallFrame f = calls_[--call_depth_];
        if_depth_ = f.if_depth;
        loop_depth_ = f.loop_depth;
        loop_base_ = f.loop_base;
        set_mask(f.saved);
        pc = f.ret_pc;
        continue;
      }
    }
    ++pc;
  }
  return killed_;
}

AMBER_INLINE void load_lanes(V& dst, const float* src) { std::memcpy(&dst, src, sizeof(V)); }

}  // namespace

void run_pixels(const Program& program, const Constants& constants, const TextureSampler& sampler, PixelBatch& batch) {
  Regs regs;
  const Program& p = program;
  const int quads = batch.quad_count < 0 ? 0 : (batch.quad_count > kQuads ? kQuads : batch.quad_count);
  const uint32_t used = quads == kQuads ? kAllLanes : ((1u << (4 * quads)) - 1);
  for (int r = 0; r < p.temps_used; ++r)
    for (int c = 0; c < 4; ++c) regs.r[slot::temps + r][c] = V{};
  for (uint32_t m = p.inputs_used; m; m &= m - 1) {
    const int s = __builtin_ctz(m);
    if (s >= kMaxPixelInputs) continue;
    for (int c = 0; c < 4; ++c) load_lanes(regs.r[slot::inputs + s][c], batch.inputs[s][c]);
  }
  for (uint32_t m = p.outputs_used; m; m &= m - 1) {
    const int s = __builtin_ctz(m);
    for (int c = 0; c < 4; ++c) regs.r[slot::outputs + s][c] = V{};
  }
  for (int c = 0; c < 4; ++c) regs.r[slot::pred][c] = V{};
  if (p.info.uses_position) {
    load_lanes(regs.r[slot::vpos][0], batch.position[0]);
    load_lanes(regs.r[slot::vpos][1], batch.position[1]);
    regs.r[slot::vpos][2] = V{};
    regs.r[slot::vpos][3] = V{};
  }
  if (p.info.uses_face)
    for (int c = 0; c < 4; ++c) regs.r[slot::vface][c] = splat(batch.face);

  Engine engine(p, constants, &sampler, regs, true);
  batch.killed = engine.run(used) & used;

  for (int t = 0; t < kMaxRenderTargets; ++t) {
    if (!(p.info.color_outputs & (1u << t))) continue;
    for (int c = 0; c < 4; ++c) std::memcpy(batch.color[t][c], &regs.r[slot::ps_color + t][c], sizeof(V));
  }
  if (p.info.writes_depth) std::memcpy(batch.depth, &regs.r[slot::ps_depth][0], sizeof(V));
}

void run_vertices(const Program& program, const Constants& constants, const TextureSampler* sampler,
                  const Vec4* inputs, VertexOutput* outputs, size_t count) {
  const Program& p = program;
  Regs regs;
  for (size_t base = 0; base < count; base += kLanes) {
    const int n = count - base < size_t(kLanes) ? static_cast<int>(count - base) : kLanes;
    for (int r = 0; r < p.temps_used; ++r)
      for (int c = 0; c < 4; ++c) regs.r[slot::temps + r][c] = V{};
    for (uint32_t m = p.inputs_used; m; m &= m - 1) {
      const int s = __builtin_ctz(m);
      if (s >= kMaxVertexInputs) continue;
      V* reg = regs.r[slot::inputs + s];
      for (int c = 0; c < 4; ++c) reg[c] = V{};
      for (int i = 0; i < n; ++i) {
        const Vec4& v = inputs[(base + i) * kMaxVertexInputs + s];
        reg[0][i] = v.x, reg[1][i] = v.y, reg[2][i] = v.z, reg[3][i] = v.w;
      }
    }
    for (int s = slot::outputs; s < slot::addr; ++s) {
      regs.r[s][0] = regs.r[s][1] = regs.r[s][2] = V{};
      regs.r[s][3] = splat(1.0f);
    }
    for (int c = 0; c < 4; ++c) regs.r[slot::addr][c] = V{}, regs.r[slot::pred][c] = V{};

    Engine engine(p, constants, sampler, regs, false);
    const uint32_t lanes = n == kLanes ? kAllLanes : ((1u << n) - 1);
    engine.run(lanes);

    const size_t nv = p.info.varyings.size();
    for (int i = 0; i < n; ++i) {
      VertexOutput& o = outputs[base + i];
      if (p.position_slot >= 0) {
        const V* r = regs.r[p.position_slot];
        o.position = {r[0][i], r[1][i], r[2][i], r[3][i]};
      } else {
        o.position = {0, 0, 0, 1};
      }
      for (size_t k = 0; k < nv; ++k) {
        const V* r = regs.r[p.varying_source[k]];
        o.varyings[k] = {r[0][i], r[1][i], r[2][i], r[3][i]};
      }
      o.point_size = p.point_size_slot >= 0 ? regs.r[p.point_size_slot][p.point_size_comp][i] : 1.0f;
    }
  }
}

}  // namespace amber::d3d9::shader
