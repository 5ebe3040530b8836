// The shader compiler to x86-64.  A Program is cut into straight runs of
// componentwise arithmetic and the instructions between them (flow control,
// texture fetches, the rarer forms of indexing), which the code
// hands back to the engine one at a time through its hooks, but for plain
// texld where the draw's sampler gives a TexelView.  A straight run
// is emitted once and looped over the hardware vectors of lanes (two of eight
// lanes with AVX2, four of four with SSE4.1): within it the engine's registers
// live in vector registers, loaded on first use and written back at the run's
// end, and a swizzle or write mask is only a choice of register.  Every operation is the
// one the interpreter performs, in its order, without fused multiply-add, so
// that both engines give the same bits.
#include "jit.h"

#include <asmjit/x86.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "amber/host.h"
#include "engine.h"
#include "program.h"
#include "shader_stage.h"

namespace amber::d3d9::shader::jit {

Machine::~Machine() {
  if (base_) munmap(base_, bytes);
}

namespace {

using namespace asmjit;

constexpr int kElemBytes = kLanes * 4;  // one component of one register: kLanes floats
constexpr int kScratch = 15;            // never allocated: two-operand forms and selects
constexpr int kAllocatable = 15;
constexpr uint32_t kMaxExecuted = 1u << 22;  // the interpreter's budget (kernels_impl.h)
constexpr int kMaxCallDepth = 4;             // its calls' depth

// A failure while generating: the program runs in the interpreter instead.
struct Declined {
  const char* why;
};
// An instruction too big for the vector registers: it goes through the hook.
struct OutOfRegisters {
  int index;
};

enum class K { add, sub, mul, div, and_, andn, or_, xor_, min, max, cmp_lt, cmp_le, cmp_eq, cmp_neq, cmp_gt, cmp_ge };

int matrix_rows(Op op) { return op == Op::m4x4 || op == Op::m3x4 ? 4 : op == Op::m3x2 ? 2 : 3; }
bool is_matrix(Op op) { return op == Op::m4x4 || op == Op::m4x3 || op == Op::m3x4 || op == Op::m3x3 || op == Op::m3x2; }

class ErrorFlag : public ErrorHandler {
 public:
  bool failed = false;
  void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
};

// Vector instructions of straight code are encoded here rather than through
// the assembler, whose general path costs several times more per
// instruction: straight runs are nearly all of a program, and a new program
// must compile in well under a frame.  Memory operands are [base + disp]
// with a base other than rsp or r12, so never a SIB byte.
struct Mem {
  uint8_t base;  // general register number
  int32_t disp;
};
struct RM {  // a vector register (reg >= 0) or memory
  int reg;
  Mem m;
  RM(int r) : reg(r), m{0, 0} {}
  RM(const Mem& mem) : reg(-1), m(mem) {}
};
enum Map : uint8_t { k0F = 1, k0F38 = 2, k0F3A = 3 };
enum Pfx : uint8_t { kNone = 0, k66 = 1, kF3 = 2 };
constexpr uint8_t kRbx = 3, kRbp = 5, kR11 = 11, kR14 = 14, kR15 = 15;

class Bytes {
 public:
  // VEX form: dst = op(src1, rm); L: 256 bits.
  void vex(Pfx pp, Map map, uint8_t op, int dst, int src1, const RM& rm, bool L, int imm = -1, bool W = false) {
    uint8_t* p = room();
    const int b = rm.reg >= 0 ? rm.reg : rm.m.base;
    const uint8_t r = dst & 8 ? 0 : 0x80, bx = b & 8 ? 0 : 0x20;
    const uint8_t tail = static_cast<uint8_t>((W ? 0x80 : 0) | ((~src1 & 15) << 3) | (L ? 4 : 0) | pp);
    if (map == k0F && bx && !W) {
      *p++ = 0xC5;
      *p++ = static_cast<uint8_t>(r | (tail & 0x7F));
    } else {
      *p++ = 0xC4;
      *p++ = static_cast<uint8_t>(r | 0x40 | bx | map);
      *p++ = tail;
    }
    *p++ = op;
    p = modrm(p, dst, rm);
    if (imm >= 0) *p++ = static_cast<uint8_t>(imm);
    n_ = static_cast<size_t>(p - buf_.data());
  }
  // Legacy SSE form: dst = op(dst, rm).
  void sse(Pfx pp, Map map, uint8_t op, int dst, const RM& rm, int imm = -1) {
    uint8_t* p = room();
    if (pp == k66) *p++ = 0x66;
    if (pp == kF3) *p++ = 0xF3;
    const int b = rm.reg >= 0 ? rm.reg : rm.m.base;
    if ((dst | b) & 8) *p++ = static_cast<uint8_t>(0x40 | (dst & 8 ? 4 : 0) | (b & 8 ? 1 : 0));
    *p++ = 0x0F;
    if (map == k0F38) *p++ = 0x38;
    if (map == k0F3A) *p++ = 0x3A;
    *p++ = op;
    p = modrm(p, dst, rm);
    if (imm >= 0) *p++ = static_cast<uint8_t>(imm);
    n_ = static_cast<size_t>(p - buf_.data());
  }
  // vgatherdps dst, [base + index * 4 + disp], mask (256 bits).
  void gather(int dst, int index, int mask, uint8_t base, int8_t disp) {
    uint8_t* p = room();
    *p++ = 0xC4;
    *p++ = static_cast<uint8_t>((dst & 8 ? 0 : 0x80) | (index & 8 ? 0 : 0x40) | (base & 8 ? 0 : 0x20) | k0F38);
    *p++ = static_cast<uint8_t>(((~mask & 15) << 3) | 4 | k66);
    *p++ = 0x92;
    *p++ = static_cast<uint8_t>(0x40 | (dst & 7) << 3 | 4);  // SIB, disp8
    *p++ = static_cast<uint8_t>(0x80 | (index & 7) << 3 | (base & 7));
    *p++ = static_cast<uint8_t>(disp);
    n_ = static_cast<size_t>(p - buf_.data());
  }
  // Hands what is buffered to the assembler, before anything else is emitted.
  void commit(x86::Assembler& a) {
    if (n_) a.embed(buf_.data(), n_);
    n_ = 0;
  }

 private:
  uint8_t* room() {  // an instruction is at most 15 bytes
    if (buf_.size() - n_ < 16) buf_.resize(buf_.size() * 2);
    return buf_.data() + n_;
  }
  static uint8_t* modrm(uint8_t* p, int reg, const RM& rm) {
    const uint8_t r = static_cast<uint8_t>((reg & 7) << 3);
    if (rm.reg >= 0) {
      *p++ = static_cast<uint8_t>(0xC0 | r | (rm.reg & 7));
      return p;
    }
    const uint8_t base = rm.m.base & 7;  // never 4: no SIB
    const int32_t d = rm.m.disp;
    if (d == 0 && base != 5) {
      *p++ = static_cast<uint8_t>(r | base);
    } else if (d >= -128 && d <= 127) {
      *p++ = static_cast<uint8_t>(0x40 | r | base);
      *p++ = static_cast<uint8_t>(d);
    } else {
      *p++ = static_cast<uint8_t>(0x80 | r | base);
      std::memcpy(p, &d, 4);  // little-endian, as the processor
      p += 4;
    }
    return p;
  }
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(16384);
  size_t n_ = 0;
};

class Gen {
 public:
  Gen(const Program& p, Isa isa, const Hooks& hooks, CodeHolder& code, const std::vector<bool>& called)
      : p_(p),
        avx_(isa == Isa::avx2),
        width_(avx_ ? 32 : 16),
        parts_(kElemBytes / width_),
        hooks_(hooks),
        a_(&code),
        called_(called) {}

  void run();

 private:
  // ---- registers and the per-run cache of register-file components
  struct Reg {
    int elem = -1;  // component of the register file held, or -1
    bool dirty = false;
    int busy = 0;  // holds a value the instruction being emitted still needs
    uint32_t used = 0;
  };

  Mem elem_mem(int elem) const { return {kRbx, elem * kElemBytes + part_ * width_}; }
  Mem mask_mem() const { return {kR14, part_ * width_}; }
  // The assembler, once the bytes encoded here are in.
  x86::Assembler& as() {
    b_.commit(a_);
    return a_;
  }

  // A component's value is still wanted at instruction live_at_ (the one
  // being emitted while it reads, the next once it stores).
  bool wanted(int elem) const {
    return elem >= slot::inputs * 4 || (live_now_[elem >> 6] >> (elem & 63) & 1) ||
           ((elem >> 2) == fresh_reg_ && (fresh_mask_ >> (elem & 3) & 1));
  }
  void live_at(int i) {
    live_at_ = i;
    live_now_ = live_[static_cast<size_t>(i)].data();
  }
  int alloc() {
    // A free register, else the least recently used of those whose value
    // need not be written back, else of any.
    int pick = -1, cheap = -1, dear = -1;
    for (uint32_t m = empty_; m; m &= m - 1)
      if (!regs_[__builtin_ctz(m)].busy) {
        pick = __builtin_ctz(m);
        break;
      }
    for (int i = 0; pick < 0 && i < kAllocatable; ++i) {
      const Reg& g = regs_[i];
      if (g.busy) continue;  // every free one is busy: see above
      if (!g.dirty || !wanted(g.elem)) {
        if (cheap < 0 || g.used < regs_[cheap].used) cheap = i;
      } else if (dear < 0 || g.used < regs_[dear].used) {
        dear = i;
      }
    }
    if (pick < 0) pick = cheap >= 0 ? cheap : dear;
    if (pick < 0) throw OutOfRegisters{current_};
    spill(pick);
    ++regs_[pick].busy;
    log_.push_back(pick);
    regs_[pick].used = ++clock_;
    return pick;
  }
  void spill(int r) {
    Reg& g = regs_[r];
    if (g.elem >= 0 && g.dirty && wanted(g.elem)) store(elem_mem(g.elem), r);
    if (g.elem >= 0) where_[static_cast<size_t>(g.elem)] = -1;
    g.elem = -1;
    g.dirty = false;
    empty_ |= 1u << r;
  }
  int find(int elem) const { return where_[static_cast<size_t>(elem)]; }
  void bind(int r, int elem) {
    regs_[r].elem = elem;
    where_[static_cast<size_t>(elem)] = static_cast<int8_t>(r);
    empty_ &= ~(1u << r);
  }
  void unbind(int r) {
    if (regs_[r].elem >= 0) where_[static_cast<size_t>(regs_[r].elem)] = -1;
    regs_[r].elem = -1;
    regs_[r].dirty = false;
    empty_ |= 1u << r;
  }
  // The register holding a component, loaded on first use.  Read-only.
  int get(int elem) {
    int r = find(elem);
    if (r < 0) {
      r = alloc();
      if (elem >= slot::broadcast * 4) {  // a constant, to every lane
        const int index = p_.broadcast[static_cast<size_t>(elem / 4 - slot::broadcast)];
        if (p_.defs.f_defined(index)) {
          uint32_t b;
          std::memcpy(&b, &p_.defs.f[index][elem % 4], 4);
          load(r, constant(b));
        } else {
          if (index + 1 > device_constants) device_constants = index + 1;
          const Mem m{kR15, index * 16 + (elem % 4) * 4};
          if (avx_) {
            b_.vex(k66, k0F38, 0x18, r, 0, m, true);  // vbroadcastss
          } else {
            b_.sse(kF3, k0F, 0x10, r, m);       // movss
            b_.sse(kNone, k0F, 0xC6, r, r, 0);  // shufps
          }
        }
      } else if (elem >= slot::inputs * 4 && elem < slot::outputs * 4) {
        load(r, Mem{kRbp, (elem - slot::inputs * 4) * kElemBytes + part_ * width_});
      } else {
        load(r, elem_mem(elem));
      }
      bind(r, elem);
      regs_[r].dirty = false;
      return r;
    }
    ++regs_[r].busy;
    log_.push_back(r);
    regs_[r].used = ++clock_;
    return r;
  }
  // `r` becomes the component's new value.
  void put(int elem, int r) {
    const int old = find(elem);
    if (old == r) {
      regs_[r].dirty = true;
      return;
    }
    if (old >= 0) unbind(old);
    Reg& g = regs_[r];
    if (g.elem >= 0) {  // still the value of another component
      if (!g.dirty || !wanted(g.elem)) {
        unbind(r);  // which memory holds, or nobody needs
      } else {
        const int c = alloc();
        copy(c, r);
        r = c;
      }
    }
    bind(r, elem);
    regs_[r].dirty = true;
  }
  // Runs f; what it took besides its result is free again afterwards.
  template <typename F>
  int scoped(F&& f) {
    const size_t mark = log_.size();
    const int r = f();
    bool kept = false;
    for (size_t i = mark; i < log_.size(); ++i) {
      if (log_[i] == r && !kept) {
        kept = true;
        continue;
      }
      --regs_[log_[i]].busy;
    }
    log_.resize(mark);
    if (kept) log_.push_back(r);
    else ++regs_[r].busy, log_.push_back(r);
    return r;
  }
  // Gives up one hold on r, a value no longer needed.
  void drop(int r) {
    for (size_t i = log_.size(); i-- > 0;)
      if (log_[i] == r) {
        log_.erase_at(i);
        --regs_[r].busy;
        return;
      }
  }
  // s + a * b, giving up s.
  template <typename F>
  int accumulate(int s, F&& product) {
    const int r = scoped([&] { return op(K::add, s, product()); });
    drop(s);
    return r;
  }
  // Holds end; values nobody reads again leave their registers.
  void end_instruction() {
    for (int i = 0; i < kAllocatable; ++i) {
      Reg& g = regs_[i];
      g.busy = 0;
      if (g.elem >= 0 && g.elem < slot::inputs * 4 && !wanted(g.elem)) unbind(i);
    }
    fresh_mask_ = 0;
    log_.clear();
  }
  // Writes back what is changed and read later.
  void flush() {
    end_instruction();
    for (int i = 0; i < kAllocatable; ++i) spill(i);
  }

  // ---- constants, each a full vector in the pool after the code
  Mem constant(uint32_t bits) {
    size_t i = 0;
    while (i < pool_.size() && pool_[i] != bits) ++i;
    if (i == pool_.size()) pool_.push_back(bits);
    return {kR11, static_cast<int32_t>(i * 32)};  // r11: the pool, see pool_base()
  }
  // Straight code reaches the pool through r11, set where such code starts
  // (a label reference for each use would cost the assembler a link each).
  void pool_base() { as().lea(x86::r11, x86::ptr(pool_label_)); }
  Mem constant(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return constant(b);
  }

  // ---- instruction selection for both encodings; d is always fresh
  // VEX forms take three operands, SSE ones two: dst = op(dst, rm).
  void vop(Pfx pp, Map map, uint8_t op, int d, int x, const RM& y, int imm = -1) {
    b_.vex(pp, map, op, d, x, y, avx_, imm);
  }
  void load(int d, const Mem& m) {
    if (avx_) vop(kNone, k0F, 0x10, d, 0, m);  // movups
    else b_.sse(kNone, k0F, 0x10, d, m);
  }
  void store(const Mem& m, int s) {
    if (avx_) vop(kNone, k0F, 0x11, s, 0, m);
    else b_.sse(kNone, k0F, 0x11, s, m);
  }
  void copy(int d, int s) {
    if (avx_) vop(kNone, k0F, 0x28, d, 0, s);  // movaps
    else b_.sse(kNone, k0F, 0x28, d, s);
  }
  void zero(int d) {
    if (avx_) vop(kNone, k0F, 0x57, d, d, d);  // xorps
    else b_.sse(kNone, k0F, 0x57, d, d);
  }
  static int predicate(K k) {
    switch (k) {
      case K::cmp_lt: return 1;
      case K::cmp_le: return 2;
      case K::cmp_eq: return 0;
      case K::cmp_neq: return 4;
      case K::cmp_gt: return 14;  // AVX only; SSE swaps the operands
      case K::cmp_ge: return 13;
      default: return -1;
    }
  }
  static bool is_cmp(K k) { return k >= K::cmp_lt; }
  static uint8_t opcode(K k) {
    switch (k) {
      case K::add: return 0x58;
      case K::sub: return 0x5C;
      case K::mul: return 0x59;
      case K::div: return 0x5E;
      case K::and_: return 0x54;
      case K::andn: return 0x55;
      case K::or_: return 0x56;
      case K::xor_: return 0x57;
      case K::min: return 0x5D;
      case K::max: return 0x5F;
      default: return 0xC2;  // cmpps
    }
  }
  // d = x k y, y a register or a memory operand.
  void bin(K k, int d, int x, const RM& y) {
    if (avx_) {
      vop(kNone, k0F, opcode(k), d, x, y, predicate(k));
      return;
    }
    if (k == K::cmp_gt || k == K::cmp_ge) {  // x > y is y < x
      b_.sse(kNone, k0F, y.reg >= 0 ? 0x28 : 0x10, d, y);
      b_.sse(kNone, k0F, 0xC2, d, x, k == K::cmp_gt ? 1 : 2);
      return;
    }
    b_.sse(kNone, k0F, 0x28, d, x);
    b_.sse(kNone, k0F, opcode(k), d, y, predicate(k));
  }
  int op(K k, int x, int y) {
    const int d = alloc();
    bin(k, d, x, y);
    return d;
  }
  int op(K k, int x, const RM& y) {
    const int d = alloc();
    bin(k, d, x, y);
    return d;
  }
  int op(K k, const Mem& x, int y) {  // constant first
    const int d = alloc();
    load(d, x);
    if (avx_) {
      vop(kNone, k0F, opcode(k), d, d, y, predicate(k));
    } else {
      if (k == K::cmp_gt || k == K::cmp_ge) throw Declined{"unsupported comparison form"};
      b_.sse(kNone, k0F, opcode(k), d, y, predicate(k));
    }
    return d;
  }
  // (a & m) | (b & ~m), bit for bit as the interpreter's select; m is a
  // comparison's result (all ones or zeros per lane), unless `any_bits`.
  int sel(int m, int a, int b, bool any_bits = false) {
    if (avx_ && !any_bits) {
      const int d = alloc();
      vop(k66, k0F3A, 0x4A, d, b, a, m << 4);  // vblendvps
      return d;
    }
    const int t = op(K::and_, a, m);
    const int d = alloc();
    if (avx_) {
      vop(kNone, k0F, 0x55, kScratch, m, b);  // andnps
      vop(kNone, k0F, 0x56, d, t, kScratch);  // orps
    } else {
      b_.sse(kNone, k0F, 0x28, kScratch, m);
      b_.sse(kNone, k0F, 0x55, kScratch, b);
      b_.sse(kNone, k0F, 0x28, d, t);
      b_.sse(kNone, k0F, 0x56, d, kScratch);
    }
    return d;
  }
  int shuffle(int x, int imm) {
    const int d = alloc();
    if (avx_) {
      vop(k66, k0F3A, 0x04, d, 0, x, imm);  // vpermilps
    } else {
      b_.sse(kNone, k0F, 0x28, d, x);
      b_.sse(kNone, k0F, 0xC6, d, d, imm);  // shufps
    }
    return d;
  }
  int sqrt(int x) {
    const int d = alloc();
    if (avx_) vop(kNone, k0F, 0x51, d, 0, x);
    else b_.sse(kNone, k0F, 0x51, d, x);
    return d;
  }
  int truncate(int x) {  // float → int → float, rounding toward zero
    const int d = alloc();
    if (avx_) {
      vop(kF3, k0F, 0x5B, d, 0, x);    // cvttps2dq
      vop(kNone, k0F, 0x5B, d, 0, d);  // cvtdq2ps
    } else {
      b_.sse(kF3, k0F, 0x5B, d, x);
      b_.sse(kNone, k0F, 0x5B, d, d);
    }
    return d;
  }
  // Lanes as 32-bit integers: d = x op y (add, sub, signed greater, equal).
  enum class IK : uint8_t { add = 0xFE, sub = 0xFA, gt = 0x66, eq = 0x76 };
  int iop(IK k, int x, const RM& y) {
    const int d = alloc();
    if (avx_) {
      vop(k66, k0F, static_cast<uint8_t>(k), d, x, y);
    } else {
      b_.sse(kNone, k0F, 0x28, d, x);
      b_.sse(k66, k0F, static_cast<uint8_t>(k), d, y);
    }
    return d;
  }
  // Shifts by a constant: arithmetic right (/4) or left (/6).
  int shift(int x, int amount, bool left) { return shift_by(x, amount, left ? 6 : 4); }
  int shift_right_logical(int x, int amount) { return shift_by(x, amount, 2); }
  int shift_by(int x, int amount, int digit) {
    const int d = alloc();
    if (avx_) {
      vop(k66, k0F, 0x72, digit, d, x, amount);
    } else {
      b_.sse(kNone, k0F, 0x28, d, x);
      b_.sse(k66, k0F, 0x72, digit, d, amount);
    }
    return d;
  }
  // Lanes as 32-bit integers, from the 0F 38 map: pmulld (0x40), pmaxsd
  // (0x3D), pminsd (0x39).
  int iop38(uint8_t opcode, int x, const RM& y) {
    const int d = alloc();
    if (avx_) {
      vop(k66, k0F38, opcode, d, x, y);
    } else {
      b_.sse(kNone, k0F, 0x28, d, x);
      b_.sse(k66, k0F38, opcode, d, y);
    }
    return d;
  }
  // A 32-bit field of memory, to every lane.
  int broadcast(const Mem& m) {
    const int d = alloc();
    if (avx_) {
      b_.vex(k66, k0F38, 0x18, d, 0, m, true);  // vbroadcastss
    } else {
      b_.sse(kF3, k0F, 0x10, d, m);       // movss
      b_.sse(kNone, k0F, 0xC6, d, d, 0);  // shufps
    }
    return d;
  }
  int to_int(int x) {  // rounding toward zero
    const int d = alloc();
    if (avx_) vop(kF3, k0F, 0x5B, d, 0, x);
    else b_.sse(kF3, k0F, 0x5B, d, x);
    return d;
  }
  int to_float(int x) {
    const int d = alloc();
    if (avx_) vop(kNone, k0F, 0x5B, d, 0, x);
    else b_.sse(kNone, k0F, 0x5B, d, x);
    return d;
  }
  int round_down(int x) {
    const int d = alloc();
    if (avx_) vop(k66, k0F3A, 0x08, d, 0, x, 9);  // roundps
    else b_.sse(k66, k0F3A, 0x08, d, x, 9);
    return d;
  }

  // ---- the interpreter's lane functions
  int one() { return -1; }
  int vabs(int x) { return op(K::and_, x, constant(0x7FFFFFFFu)); }
  int vneg(int x) { return op(K::xor_, x, constant(0x80000000u)); }
  // sel(x > 0, x, 0), then sel(b < 1, b, 1): exactly max and min (NaN → 0).
  int sat(int x) { return op(K::min, op(K::max, x, constant(0.0f)), constant(1.0f)); }
  int load_const(float f) {
    const int d = alloc();
    load(d, constant(f));
    return d;
  }
  // The interpreter's floor truncates and steps down, giving +0 for -0:
  // rounding down, then adding +0, gives the same bits.
  int vfloor(int x) { return op(K::add, round_down(x), constant(0.0f)); }
  // f's result in place of `old`, which is given up: long sequences hold
  // only what they still need.
  template <typename F>
  int then(int old, F&& f) {
    const int r = scoped(f);
    drop(old);
    return r;
  }
  // exp2 and log2 as the interpreter's vexp2 and vlog2abs compute them,
  // operation for operation.
  int vexp2(int x0) {
    return scoped([&] {
      int x = scoped([&] { return sel(op(K::cmp_gt, x0, constant(-160.0f)), x0, load_const(-160.0f)); });
      x = then(x, [&] { return sel(op(K::cmp_lt, x, constant(160.0f)), x, load_const(160.0f)); });
      // The interpreter's floor of x + 1/2, which lies in [-159.5, 160.5].
      int i = scoped([&] { return vfloor(op(K::add, x, constant(0.5f))); });
      const int f = then(x, [&] { return op(K::sub, x, i); });
      static const float kP[] = {1.5403530e-4f, 1.3333558e-3f, 9.6181291e-3f, 5.5504109e-2f,
                                 2.4022651e-1f, 6.9314718e-1f, 1.0f};
      int p = scoped([&] { return op(K::add, op(K::mul, constant(1.5252734e-5f), f), constant(kP[0])); });
      for (int k = 1; k < 7; ++k) p = accumulate_poly(p, f, kP[k]);
      drop(f);
      i = then(i, [&] { return to_int(i); });
      int i1 = scoped([&] { return shift(i, 1, false); });
      int i2 = then(i, [&] { return iop(IK::sub, i, i1); });
      i1 = then(i1, [&] { return shift(iop(IK::add, i1, constant(127u)), 23, true); });
      i2 = then(i2, [&] { return shift(iop(IK::add, i2, constant(127u)), 23, true); });
      const int out = scoped([&] { return op(K::mul, op(K::mul, p, i1), i2); });
      drop(p), drop(i1), drop(i2);
      return sel(op(K::cmp_neq, x0, x0), x0, out);
    });
  }
  // p * x + c, giving up p.
  int accumulate_poly(int p, int x, float c) {
    return then(p, [&] { return op(K::add, op(K::mul, p, x), constant(c)); });
  }
  int vlog2abs(int a) {
    return scoped([&] {
      const int bits = scoped([&] { return op(K::and_, a, constant(0x7FFFFFFFu)); });
      const int zero = scoped([&] { return iop(IK::eq, bits, constant(0u)); });
      const int special = scoped([&] { return iop(IK::gt, bits, constant(0x7F7FFFFFu)); });  // inf or NaN
      const int denorm = scoped([&] { return iop(IK::gt, load_const_bits(0x00800000u), bits); });
      int m = scoped([&] { return sel(denorm, op(K::mul, bits, constant(16777216.0f)), bits); });
      int e = scoped([&] {
        return iop(IK::sub, iop(IK::sub, shift(m, 23, false), constant(127u)), op(K::and_, denorm, constant(24u)));
      });
      drop(denorm);
      m = then(m, [&] { return op(K::or_, op(K::and_, m, constant(0x007FFFFFu)), constant(0x3F800000u)); });
      const int big = scoped([&] { return op(K::cmp_gt, m, constant(1.41421356f)); });
      m = then(m, [&] { return sel(big, op(K::mul, m, constant(0.5f)), m); });
      e = then(e, [&] { return iop(IK::sub, e, big); });
      drop(big);
      const int t = then(m, [&] { return op(K::div, op(K::sub, m, constant(1.0f)), op(K::add, m, constant(1.0f))); });
      const int t2 = scoped([&] { return op(K::mul, t, t); });
      static const float kP[] = {0.14285714f, 0.2f, 0.33333333f, 1.0f};
      int p = scoped([&] { return op(K::add, op(K::mul, constant(0.11111111f), t2), constant(kP[0])); });
      for (int k = 1; k < 4; ++k) p = accumulate_poly(p, t2, kP[k]);
      drop(t2);
      int lg = scoped([&] {
        return op(K::add, op(K::mul, op(K::mul, p, t), constant(static_cast<float>(2.8853900817779268))), to_float(e));
      });
      drop(p), drop(t), drop(e);
      lg = then(lg, [&] { return sel(special, bits, lg); });
      return sel(zero, load_const(-__builtin_inff()), lg);
    });
  }
  // cos and sin (out[0], out[1]) as the interpreter's vsincos computes
  // them, operation for operation; x is given up.
  void vsincos(int x, int* out) {
    int j = scoped([&] { return vfloor(op(K::add, op(K::mul, x, constant(0.636619772f)), constant(0.5f))); });
    int r = scoped([&] { return op(K::sub, x, op(K::mul, j, constant(1.5703125f))); });
    drop(x);
    r = then(r, [&] { return op(K::sub, r, op(K::mul, j, constant(4.837512969970703125e-4f))); });
    r = then(r, [&] { return op(K::sub, r, op(K::mul, j, constant(7.54978995489188216e-8f))); });
    const int z = scoped([&] { return op(K::mul, r, r); });
    int ps = scoped([&] { return op(K::add, op(K::mul, z, constant(-1.9515295891e-4f)), constant(8.3321608736e-3f)); });
    ps = then(ps, [&] { return op(K::add, op(K::mul, ps, z), constant(-1.6666654611e-1f)); });
    const int sr = then(ps, [&] { return op(K::add, op(K::mul, op(K::mul, ps, z), r), r); });
    drop(r);
    int pc = scoped(
        [&] { return op(K::add, op(K::mul, z, constant(2.443315711809948e-5f)), constant(-1.388731625493765e-3f)); });
    pc = then(pc, [&] { return op(K::add, op(K::mul, pc, z), constant(4.166664568298827e-2f)); });
    const int cr = then(pc, [&] {
      return op(K::add, op(K::sub, op(K::mul, op(K::mul, pc, z), z), op(K::mul, z, constant(0.5f))), constant(1.0f));
    });
    drop(z);
    const int q = then(j, [&] { return to_int(j); });
    // The quadrant: odd ones swap the two, and each result's sign flips in two of the four.
    const int odd = scoped([&] { return iop(IK::eq, op(K::and_, q, constant(1u)), constant(1u)); });
    auto sign = [&](int k) {
      return scoped([&] {
        const int bit = iop(IK::eq, op(K::and_, k, constant(2u)), constant(2u));
        return op(K::and_, bit, constant(0x80000000u));
      });
    };
    const int sin_sign = sign(q);
    const int cos_sign = scoped([&] { return sign(iop(IK::add, q, constant(1u))); });
    drop(q);
    out[1] = scoped([&] { return op(K::xor_, sel(odd, cr, sr), sin_sign); });
    drop(sin_sign);
    out[0] = scoped([&] { return op(K::xor_, sel(odd, sr, cr), cos_sign); });
    drop(cos_sign), drop(odd), drop(sr), drop(cr);
  }
  int load_const_bits(uint32_t bits) {
    const int d = alloc();
    load(d, constant(bits));
    return d;
  }
  int vrsq(int x) {
    return scoped([&] { return op(K::div, constant(1.0f), sqrt(vabs(x))); });
  }
  int vrcp(int x) {
    return scoped([&] { return vrcp_(x); });
  }
  int vrcp_(int x) {
    const int z = alloc();
    zero(z);
    const int is0 = op(K::cmp_eq, x, z);
    const int r = op(K::div, constant(1.0f), x);
    return sel(is0, load_const(__builtin_inff()), r);
  }
  int modifier(int x, Mod m) {
    switch (m) {
      case Mod::none:
      case Mod::not_: return x;
      case Mod::neg: return vneg(x);
      case Mod::bias: return op(K::sub, x, constant(0.5f));
      case Mod::bias_neg: return op(K::sub, constant(0.5f), x);
      case Mod::sign: return op(K::sub, op(K::mul, x, constant(2.0f)), constant(1.0f));
      case Mod::sign_neg: return op(K::sub, constant(1.0f), op(K::mul, x, constant(2.0f)));
      case Mod::comp: return op(K::sub, constant(1.0f), x);
      case Mod::x2: return op(K::mul, x, constant(2.0f));
      case Mod::x2_neg: return op(K::mul, x, constant(-2.0f));
      case Mod::abs: return vabs(x);
      case Mod::abs_neg: return vneg(vabs(x));
    }
    return x;
  }
  // Source i of the instruction at swizzled position c (row: matrix rows).
  int src(const Instr& in, int i, int c, int row = 0) {
    const Src& s = in.src[i];
    return scoped([&] {
      int x;
      if (s.kind == SrcKind::lanes) {
        x = get((s.reg + row) * 4 + s.swz[c]);
      } else if (s.kind == SrcKind::const_rel) {
        x = indexed_constant(s, s.swz[c], row);
      } else {  // imm
        x = alloc();
        uint32_t b;
        std::memcpy(&b, &s.imm[s.swz[c]], 4);
        load(x, constant(b));
      }
      return modifier(x, s.mod);
    });
  }
  // c[a0.? + n] and c[aL + n], lane by lane as the interpreter's fetch: a
  // gather from the device's constants where the index is in range (with
  // SSE4.1, four loads), 0 elsewhere, and the def'd constants put over them.
  // aL is the flow hook's copy in slot::loop.
  int constant_limit() const { return p_.info.stage == Stage::vertex ? 256 : 224; }
  int indexed_constant(const Src& s, int comp, int row) {
    const int limit = constant_limit();
    if (device_constants < limit) device_constants = limit;
    if (s.rel_loop) return loop_constant(s, comp, row);
    return scoped([&] {
      const int a = get(slot::addr * 4 + s.rel_comp);
      int valid = scoped(
          [&] { return op(K::and_, op(K::cmp_ge, a, constant(-4096.0f)), op(K::cmp_le, a, constant(4096.0f))); });
      int idx = scoped([&] { return iop(IK::add, to_int(a), constant(static_cast<uint32_t>(s.reg + row))); });
      valid = then(valid, [&] { return op(K::and_, valid, iop(IK::gt, idx, constant(0xFFFFFFFFu))); });  // > -1
      valid = then(valid,
                   [&] { return op(K::and_, valid, iop(IK::gt, load_const_bits(static_cast<uint32_t>(limit)), idx)); });
      idx = then(idx, [&] { return sel(valid, idx, load_const_bits(0xFFFFFFFFu)); });  // no def'd one is -1
      const int offset = scoped([&] { return shift(idx, 2, true); });
      int d;
      if (avx_) {
        d = scoped([&] {
          const int z = alloc();
          zero(z);
          return z;
        });
        b_.gather(d, offset, valid, kR15, static_cast<int8_t>(comp * 4));  // clears `valid`
      } else {
        // Lane by lane, the lanes out of range reading c0 and cleared after.
        d = scoped([&] {
          const int safe = op(K::and_, offset, valid);
          const int g = alloc();
          for (int k = 0; k < 4; ++k) {
            as().pextrd(x86::eax, x86::xmm(safe), k);
            as().pinsrd(x86::xmm(g), x86::dword_ptr(x86::r15, x86::rax, 2, comp * 4), k);
          }
          return op(K::and_, g, valid);
        });
      }
      drop(offset), drop(valid);
      for (int k = 0; k < limit; ++k) {
        if (!p_.defs.f_defined(k)) continue;
        uint32_t bits;
        std::memcpy(&bits, &p_.defs.f[k][comp], 4);
        d = then(d,
                 [&] { return sel(iop(IK::eq, idx, constant(static_cast<uint32_t>(k))), load_const_bits(bits), d); });
      }
      return d;
    });
  }
  // c[aL + n]: one index for every lane, so one value broadcast, from the
  // device's constants, a def'd one, or 0 out of range, chosen by address.
  int loop_constant(const Src& s, int comp, int row) {
    const int disp = -comp * 4;  // pool vectors are read at comp * 4 below
    as().mov(x86::eax, x86::dword_ptr(x86::rbx, slot::loop * 4 * kElemBytes));  // aL, in each lane alike
    as().add(x86::eax, s.reg + row);
    as().lea(x86::rdx, x86::ptr(x86::r15, x86::rax, 3));  // rdx = constants + index * 16
    as().lea(x86::rdx, x86::ptr(x86::rdx, x86::rax, 3));
    as().lea(x86::r9, x86::ptr(x86::r11, constant(0u).disp + disp));
    as().cmp(x86::eax, constant_limit());
    as().cmovae(x86::rdx, x86::r9);  // below 0 too, as unsigned
    for (int k = 0; k < constant_limit(); ++k) {
      if (!p_.defs.f_defined(k)) continue;
      uint32_t bits;
      std::memcpy(&bits, &p_.defs.f[k][comp], 4);
      as().lea(x86::r9, x86::ptr(x86::r11, constant(bits).disp + disp));
      as().cmp(x86::eax, k);
      as().cmove(x86::rdx, x86::r9);
    }
    return broadcast(Mem{2, comp * 4});  // rdx
  }
  // The value srcm() folded for component c.
  float folded_value(const Src& s, int c) const {
    if (s.kind == SrcKind::imm) return s.imm[s.swz[c]];
    return p_.defs.f[p_.broadcast[static_cast<size_t>(s.reg - slot::broadcast)]][s.swz[c]];
  }
  // The same source as an operand: a folded constant straight from the pool
  // (no register, no load), anything else in a register.
  RM srcm(const Instr& in, int i, int c) {
    const Src& s = in.src[i];
    if (s.mod == Mod::none) {
      const float* value = nullptr;
      if (s.kind == SrcKind::imm) {
        value = &s.imm[s.swz[c]];
      } else if (s.kind == SrcKind::lanes && s.reg >= slot::broadcast) {
        const int elem = s.reg * 4 + s.swz[c];
        const int index = p_.broadcast[static_cast<size_t>(s.reg - slot::broadcast)];
        if (find(elem) < 0 && p_.defs.f_defined(index)) value = &p_.defs.f[index][s.swz[c]];
      }
      if (value) {
        uint32_t b;
        std::memcpy(&b, value, 4);
        return constant(b);
      }
    }
    return src(in, i, c);
  }
  int scalar(const Instr& in, int i) {
    const Src& s = in.src[i];
    const bool identity = s.swz[0] == 0 && s.swz[1] == 1 && s.swz[2] == 2 && s.swz[3] == 3;
    return src(in, i, identity ? 3 : 0);
  }

  // Long straight runs are cut into chunks of a few instructions, each looped
  // over the vectors of lanes: a chunk for the second vector does not wait
  // for the same chunk of the first, and the processor overlaps the two,
  // where one long chain of dependent instructions would leave it idle.  The
  // cut goes where the fewest temporaries are live, as they cross it in memory.
  static constexpr int kChunkMin = 6, kChunkMax = 8;
  int chunk_end(int i, int j) const {
    if (parts_ == 1 || j - i <= kChunkMax + kChunkMin) return j;
    int best = i + kChunkMax, fewest = 1 << 30;
    for (int k = i + kChunkMax; k >= i + kChunkMin; --k) {
      int live = 0;
      for (uint64_t w : live_[static_cast<size_t>(k)]) live += __builtin_popcountll(w);
      if (live < fewest) fewest = live, best = k;
    }
    return best;
  }
  bool inline_op(const Instr& in) const { return inline_[static_cast<size_t>(&in - p_.code.data())]; }
  bool decide_inline(const Instr& in) const;
  template <typename F>
  void for_reads(int i, bool masked, F f) const;
  template <typename F>
  void for_writes(int i, bool nested, F f) const;
  void analyse(int end, const std::vector<uint8_t>& masked);

 public:
  bool hooks_read_constants = false;
  uint32_t hook_inputs = 0;
  int device_constants = 0;
  int kernel_calls = 0;
  uint32_t view_units = 0;
  bool kills = false;

 private:
  static constexpr int kElems = slot::total * 4;
  uint8_t init_[kElems] = {};  // set in the prologue
  // Before each instruction: the temporaries' components read later, a bit each.
  using TempBits = std::array<uint64_t, slot::inputs * 4 / 64>;
  std::vector<TempBits> live_;
  void emit_inline(const Instr& in, bool masked);
  bool texld_inline(const Instr& in) const;
  void emit_texld_block(int i, bool masked);
  void emit_texld(const Instr& in, bool masked, bool linear);
  int texel_sane(int x);
  int texel_floor(int fx);
  int texel_address(int x, int axis);
  int texel_gather(int offset);
  int texel_channel(int t, int c);
  template <typename F>
  void each_part(int from, int to, F&& f);
  bool reads_destination(const Instr& in) const;
  int finish(const Instr& in, int c, int r, bool masked);
  void emit_call(const void* fn, int index);

  const Program& p_;
  bool avx_;
  int width_, parts_;
  Hooks hooks_;
  x86::Assembler a_;
  Bytes b_;
  const std::vector<bool>& called_;  // instructions sent to the kernel hook all the same
  Reg regs_[16];
  uint32_t empty_ = (1u << kAllocatable) - 1;  // bit r: regs_[r] caches no component
  // Every hold taken on a register, in order; an instruction takes a few dozen.
  struct HoldLog {
    int v[512];
    size_t n = 0;
    size_t size() const { return n; }
    int& operator[](size_t i) { return v[i]; }
    void push_back(int r) {
      if (n == sizeof v / sizeof v[0]) throw Declined{"instruction too large"};
      v[n++] = r;
    }
    void resize(size_t m) { n = m; }
    void clear() { n = 0; }
    void erase_at(size_t i) {
      for (size_t k = i + 1; k < n; ++k) v[k - 1] = v[k];
      --n;
    }
  } log_;
  std::vector<uint8_t> inline_;  // per instruction: emitted here, not through a hook
  bool indexed_constants_inline_ = false;

  std::vector<int8_t> where_ = std::vector<int8_t>(slot::total * 4, -1);  // component → register
  uint32_t clock_ = 0;
  int current_ = 0;  // the instruction being emitted
  int live_at_ = 0;
  const uint64_t* live_now_ = nullptr;  // live_[live_at_]
  int fresh_reg_ = -1;                  // components of it written by the instruction being emitted
  uint32_t fresh_mask_ = 0;
  int part_ = 0;
  std::vector<uint32_t> pool_;
  Label pool_label_;
};

// What runs here rather than through a hook: lane sources and immediates,
// a plain, saturated, shifted or predicated register destination.
bool Gen::decide_inline(const Instr& in) const {
  if (called_[static_cast<size_t>(&in - p_.code.data())]) return false;
  switch (in.op) {
    case Op::mov:
    case Op::abs:
    case Op::frc:
    case Op::sgn:
    case Op::mova:
    case Op::dsx:
    case Op::dsy:
    case Op::rcp:
    case Op::rsq:
    case Op::nrm:
    case Op::exp:
    case Op::expp:
    case Op::log:
    case Op::logp:
    case Op::lit: break;
    case Op::add:
    case Op::sub:
    case Op::mul:
    case Op::min:
    case Op::max:
    case Op::slt:
    case Op::sge:
    case Op::dp3:
    case Op::dp4:
    case Op::setp:
    case Op::crs:
    case Op::dst:
    case Op::pow:
    case Op::m4x4:
    case Op::m4x3:
    case Op::m3x4:
    case Op::m3x3:
    case Op::m3x2: break;
    case Op::mad:
    case Op::lrp:
    case Op::cmp:
    case Op::dp2add:
    case Op::sincos: break;
    case Op::texkill: return p_.info.stage == Stage::pixel && in.src[0].kind == SrcKind::lanes;
    default: return false;
  }
  const int n = in.op == Op::sgn ? 1 : in.nsrc;  // sgn's scratch operands are not read
  if (in.dst.rel_loop) return false;
  for (int i = 0; i < n; ++i) {
    const Src& x = in.src[i];
    const bool indexed = x.kind == SrcKind::const_rel && indexed_constants_inline_;
    if (x.kind != SrcKind::lanes && x.kind != SrcKind::imm && !indexed) return false;
    if (is_matrix(in.op) && i == 1 && x.kind != SrcKind::lanes) return false;
  }
  return true;
}

// ---- texld of a TexelView: the sampler's point_lanes() and
// bilinear_lanes(), operation for operation, on one vector of lanes.
// TexelView's fields, from r10 (the unit's view) and r8 (its texels).
namespace view_field {
constexpr int32_t texels = 0, words_per_row = 8, linear = 12, size = 16, mask = 24, last = 32, alpha_bits = 40,
                  last_run = 44;
}
constexpr uint8_t kR8 = 8, kR10 = 10;
static_assert(offsetof(TexelView, words_per_row) == view_field::words_per_row &&
                  offsetof(TexelView, linear) == view_field::linear && offsetof(TexelView, size) == view_field::size &&
                  offsetof(TexelView, mask) == view_field::mask && offsetof(TexelView, last) == view_field::last &&
                  offsetof(TexelView, alpha_bits) == view_field::alpha_bits &&
                  offsetof(TexelView, last_run) == view_field::last_run,
              "TexelView as the machine code reads it");

// texld of a declared 2D sampler, a register or immediate coordinate (and
// texldp, texldb and texldl, whose level of detail a view does not depend
// on): the code reads the view itself, or hands the instruction to the
// kernel when the draw's sampler gives none.
bool Gen::texld_inline(const Instr& in) const {
  if (in.op != Op::texld && in.op != Op::texldp && in.op != Op::texldb && in.op != Op::texldl) return false;
  if (p_.info.stage != Stage::pixel || called_[static_cast<size_t>(&in - p_.code.data())]) return false;
  if (in.sampler < 0 || in.sampler >= kMaxSamplers || p_.info.samplers[in.sampler] != TextureType::t2d) return false;
  if (in.dst.rel_loop) return false;
  return in.src[0].kind == SrcKind::lanes || in.src[0].kind == SrcKind::imm;
}

// The sampler's sane(): NaN as +0, anything else clamped to [-1e7, 1e7].
int Gen::texel_sane(int x) {
  return scoped([&] {
    const int ordered = op(K::cmp_eq, x, x);
    const int c = op(K::min, op(K::max, x, constant(-1.0e7f)), constant(1.0e7f));
    return op(K::and_, c, ordered);
  });
}

// The sampler's floor: truncate, a step down where that rounded up.  Out of
// the integers' range the conversion gives 0x80000000, as the sampler's own
// conversion does, and the step wraps as its does.
int Gen::texel_floor(int fx) {
  return scoped([&] {
    const int i = to_int(fx);
    return iop(IK::add, i, op(K::cmp_lt, fx, to_float(i)));
  });
}

// An index on one axis to [0, last]: clamp(i & mask, 0, last), which wraps
// a power-of-two side (mask = size - 1) or clamps (mask = -1).
int Gen::texel_address(int x, int axis) {
  return scoped([&] {
    int a = scoped([&] { return op(K::and_, x, broadcast(Mem{kR10, view_field::mask + 4 * axis})); });
    a = then(a, [&] { return iop38(0x3D, a, constant(0u)); });                                          // pmaxsd
    return then(a, [&] { return iop38(0x39, a, broadcast(Mem{kR10, view_field::last + 4 * axis})); });  // pminsd
  });
}

// The texels at word offsets from r8, one per lane.  With AVX2, where the
// two pixel rows of the eight lanes (lanes 0, 1, 4, 5 and 2, 3, 6, 7) each
// read within eight texels of their first lane's, as a magnified texture
// does, two loads and permutes instead of the gather, which costs more.
int Gen::texel_gather(int offset) {
  const int d = alloc();
  if (avx_) {
    const int all = alloc(), step = alloc();
    Label gather = as().newLabel(), done = as().newLabel();
    auto& a = as();
    const Mem seven = constant(7u);
    a.vpshufd(x86::ymm(step), x86::ymm(offset), 0xA0);  // lanes 0 0 2 2 of each half
    a.vpermq(x86::ymm(step), x86::ymm(step), 0x44);     // the low half twice
    a.vpsubd(x86::ymm(step), x86::ymm(offset), x86::ymm(step));
    a.vpminud(x86::ymm(all), x86::ymm(step), x86::ymmword_ptr(x86::r11, seven.disp));
    a.vpcmpeqd(x86::ymm(all), x86::ymm(all), x86::ymm(step));
    a.vmovmskps(x86::edx, x86::ymm(all));
    a.cmp(x86::edx, 0xFF);
    a.jne(gather);
    a.vmovd(x86::eax, x86::xmm(offset));
    a.vpextrd(x86::edx, x86::xmm(offset), 2);
    a.cmp(x86::eax, x86::dword_ptr(x86::r10, view_field::last_run));
    a.jg(gather);
    a.cmp(x86::edx, x86::dword_ptr(x86::r10, view_field::last_run));
    a.jg(gather);
    a.vpermd(x86::ymm(d), x86::ymm(step), x86::ymmword_ptr(x86::r8, x86::rax, 2));
    a.vpermd(x86::ymm(all), x86::ymm(step), x86::ymmword_ptr(x86::r8, x86::rdx, 2));
    a.vpblendd(x86::ymm(d), x86::ymm(d), x86::ymm(all), 0xCC);
    a.jmp(done);
    a.bind(gather);
    vop(k66, k0F, 0x76, all, all, all);  // pcmpeqd: every lane
    zero(d);
    b_.gather(d, offset, all, kR8, 0);  // vgatherdps: the bits as they are
    as().bind(done);
    drop(all), drop(step);
    return d;
  }
  for (int k = 0; k < 4; ++k) {
    as().pextrd(x86::eax, x86::xmm(offset), k);
    as().mov(x86::eax, x86::dword_ptr(x86::r8, x86::rax, 2));
    as().pinsrd(x86::xmm(d), x86::eax, k);
  }
  return d;
}

// Channel c (red, green, blue, alpha) of packed BGRA texels, in [0, 1]:
// the byte as a float times 1/255, as the sampler converts it.  A format
// without alpha has its alpha byte forced to 255, which converts to 1.
int Gen::texel_channel(int t, int c) {
  return scoped([&] {
    int v;
    if (c == 3) {
      v = scoped([&] { return shift_right_logical(op(K::or_, t, broadcast(Mem{kR10, view_field::alpha_bits})), 24); });
    } else {
      v = scoped([&] { return op(K::and_, c == 2 ? t : shift_right_logical(t, 16 - 8 * c), constant(0xFFu)); });
    }
    return op(K::mul, to_float(v), constant(1.0f / 255.0f));
  });
}

// The instructions [from, to) once, looped over the hardware vectors of
// lanes: the bases of the per-lane operands move on by one vector each time
// round.  `f(k)` emits instruction k.
template <typename F>
void Gen::each_part(int from, int to, F&& f) {
  Label again = as().newLabel();
  pool_base();
  if (parts_ > 1) as().mov(x86::ecx, parts_);
  as().bind(again);
  for (int k = from; k < to; ++k) {
    current_ = k;
    live_at(k);
    f(k);
  }
  live_at(to);
  flush();
  if (parts_ > 1) {
    as().add(x86::rbx, width_);
    as().add(x86::r14, width_);
    as().add(x86::rbp, width_);
    as().dec(x86::ecx);
    as().jnz(again);
    as().sub(x86::rbx, kElemBytes);
    as().sub(x86::r14, kElemBytes);
    as().sub(x86::rbp, kElemBytes);
  }
}

// The view of the unit chooses at run time: no view, the kernel; else
// nearest or bilinear.  Everything is in memory on entry and on exit.
void Gen::emit_texld_block(int i, bool masked) {
  const Instr& in = p_.code[static_cast<size_t>(i)];
  view_units |= 1u << in.sampler;
  Label fallback = as().newLabel(), linear = as().newLabel(), done = as().newLabel();
  as().mov(x86::r10, x86::qword_ptr(x86::rsp));
  as().add(x86::r10, static_cast<int32_t>(in.sampler * sizeof(TexelView)));
  as().mov(x86::r8, x86::qword_ptr(x86::r10, view_field::texels));
  as().test(x86::r8, x86::r8);
  as().jz(fallback);
  as().cmp(x86::dword_ptr(x86::r10, view_field::linear), 0);
  as().jne(linear);
  each_part(i, i + 1, [&](int) { emit_texld(in, masked, false); });
  as().jmp(done);
  as().bind(linear);
  each_part(i, i + 1, [&](int) { emit_texld(in, masked, true); });
  as().jmp(done);
  as().bind(fallback);
  emit_call(reinterpret_cast<const void*>(hooks_.kernel), i);
  as().bind(done);
}

void Gen::emit_texld(const Instr& in, bool masked, bool linear) {
  // The coordinate on an axis, divided by w for texldp as the kernel divides.
  auto coordinate = [&](int axis) {
    if (in.op != Op::texldp) return src(in, 0, axis);
    return scoped([&] { return op(K::div, src(in, 0, axis), src(in, 0, 3)); });
  };
  // The channels the destination takes, through the sampler's swizzle.
  const uint8_t* swz = in.src[1].swz;
  uint8_t wanted = 0;
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask >> c & 1) wanted |= static_cast<uint8_t>(1u << swz[c]);
  int channel[4] = {-1, -1, -1, -1};
  if (!linear) {
    const int offset = scoped([&] {
      int xy[2];
      for (int axis = 0; axis < 2; ++axis)
        xy[axis] = scoped([&] {
          const int f = scoped([&] {
            return op(K::mul, texel_sane(coordinate(axis)), broadcast(Mem{kR10, view_field::size + 4 * axis}));
          });
          return texel_address(texel_floor(f), axis);
        });
      const int row = scoped([&] { return iop38(0x40, xy[1], broadcast(Mem{kR10, view_field::words_per_row})); });
      return iop(IK::add, row, xy[0]);
    });
    const int t = then(offset, [&] { return texel_gather(offset); });
    for (int c = 0; c < 4; ++c)
      if (wanted >> c & 1) channel[c] = texel_channel(t, c);
    drop(t);
  } else {
    // Fractions and the two indices on each axis.
    int frac[2], lo[2], hi[2];
    for (int axis = 0; axis < 2; ++axis) {
      const int f = scoped([&] {
        const int scaled = op(K::mul, texel_sane(coordinate(axis)), broadcast(Mem{kR10, view_field::size + 4 * axis}));
        return op(K::sub, scaled, constant(0.5f));
      });
      const int i0 = scoped([&] { return texel_floor(f); });
      frac[axis] = scoped([&] { return op(K::sub, f, to_float(i0)); });
      drop(f);
      lo[axis] = scoped([&] { return texel_address(i0, axis); });
      hi[axis] = scoped([&] { return texel_address(iop(IK::add, i0, constant(1u)), axis); });
      drop(i0);
    }
    int rows[2];
    for (int k = 0; k < 2; ++k) {
      rows[k] = scoped([&] { return iop38(0x40, k ? hi[1] : lo[1], broadcast(Mem{kR10, view_field::words_per_row})); });
      drop(k ? hi[1] : lo[1]);
    }
    // t[0] (x0, y0), t[1] (x0 + 1, y0), t[2] (x0, y0 + 1), t[3] (x0 + 1, y0 + 1).
    int t[4];
    for (int k = 0; k < 4; ++k)
      t[k] = scoped([&] { return texel_gather(iop(IK::add, rows[k >> 1], k & 1 ? hi[0] : lo[0])); });
    drop(rows[0]), drop(rows[1]), drop(lo[0]), drop(hi[0]);
    // a + (b - a) * w, giving up a and b.
    auto lerp = [&](int a, int b, int w) {
      int d = scoped([&] { return op(K::sub, b, a); });
      drop(b);
      d = then(d, [&] { return op(K::mul, d, w); });
      const int r = scoped([&] { return op(K::add, a, d); });
      drop(a), drop(d);
      return r;
    };
    for (int c = 0; c < 4; ++c) {
      if (!(wanted >> c & 1)) continue;
      channel[c] = scoped([&] {
        auto texel = [&](int k) {
          return scoped([&] {
            int v;
            if (c == 3) {
              v = scoped([&] {
                return shift_right_logical(op(K::or_, t[k], broadcast(Mem{kR10, view_field::alpha_bits})), 24);
              });
            } else {
              v = scoped(
                  [&] { return op(K::and_, c == 2 ? t[k] : shift_right_logical(t[k], 16 - 8 * c), constant(0xFFu)); });
            }
            return then(v, [&] { return to_float(v); });
          });
        };
        const int top = lerp(texel(0), texel(1), frac[0]);
        const int bottom = lerp(texel(2), texel(3), frac[0]);
        const int v = lerp(top, bottom, frac[1]);
        return then(v, [&] { return op(K::mul, v, constant(1.0f / 255.0f)); });
      });
    }
    for (int k = 0; k < 4; ++k) drop(t[k]);
    drop(frac[0]), drop(frac[1]);
  }
  // Stores: shift, saturate, then merge through the predicate and the mask.
  int res[4] = {-1, -1, -1, -1};
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask >> c & 1) res[c] = scoped([&] { return finish(in, c, channel[swz[c]], masked); });
  live_at(current_ + 1);
  for (int c = 0; c < 4; ++c)
    if (in.dst.mask >> c & 1) put(in.dst.reg * 4 + c, res[c]);
  end_instruction();
}

bool Gen::reads_destination(const Instr& in) const {
  for (int k = 0; k < in.nsrc && k < 4; ++k) {
    const Src& x = in.src[k];
    if (x.kind != SrcKind::lanes) continue;
    const int rows = is_matrix(in.op) && k == 1 ? matrix_rows(in.op) : 1;
    if (in.dst.reg >= x.reg && in.dst.reg < x.reg + rows) return true;
  }
  return false;
}

void Gen::emit_inline(const Instr& in, bool masked) {
  if (in.op == Op::texkill) {
    // Lanes running now with a component below zero join the killed ones;
    // the engine reads them once the code returns.  No predicate applies.
    kills = true;
    int any = -1;
    for (int c = 0; c < 4; ++c) {
      if (!(in.dst.mask >> c & 1)) continue;
      const int below = scoped([&] {
        const int z = alloc();
        zero(z);
        return op(K::cmp_lt, src(in, 0, c), z);
      });
      if (any < 0) {
        any = below;
      } else {
        const int both = scoped([&] { return op(K::or_, any, below); });
        drop(any), drop(below);
        any = both;
      }
    }
    const int r = scoped([&] { return op(K::or_, get(slot::killed * 4), op(K::and_, any, mask_mem())); });
    drop(any);
    live_at(current_ + 1);
    put(slot::killed * 4, r);
    end_instruction();
    return;
  }
  int res[4] = {-1, -1, -1, -1};
  uint8_t write = in.dst.mask;
  // When no source reads the destination, each component is stored as soon
  // as it is computed, and holds no register while the next ones are.
  const bool early = !reads_destination(in);
  auto each = [&](auto f) {
    for (int c = 0; c < 4; ++c) {
      if (!(write & (1 << c))) continue;
      res[c] = scoped([&] { return f(c); });
      if (!early) continue;
      const int r = scoped([&] { return finish(in, c, res[c], masked); });
      drop(res[c]);
      fresh_reg_ = in.dst.reg;
      fresh_mask_ |= 1u << c;
      put(in.dst.reg * 4 + c, r);
      drop(r);
    }
  };
  auto dot = [&](int n) {
    int s = scoped([&] { return op(K::mul, src(in, 0, 0), srcm(in, 1, 0)); });
    for (int c = 1; c < n; ++c) s = accumulate(s, [&] { return op(K::mul, src(in, 0, c), srcm(in, 1, c)); });
    return s;
  };
  auto all = [&](int r) { each([&](int) { return r; }); };
  switch (in.op) {
    case Op::mov: each([&](int c) { return src(in, 0, c); }); break;
    case Op::add: each([&](int c) { return op(K::add, src(in, 0, c), srcm(in, 1, c)); }); break;
    case Op::sub: each([&](int c) { return op(K::sub, src(in, 0, c), srcm(in, 1, c)); }); break;
    case Op::mul: each([&](int c) { return op(K::mul, src(in, 0, c), srcm(in, 1, c)); }); break;
    case Op::mad:
      each([&](int c) {
        const int product = op(K::mul, src(in, 0, c), srcm(in, 1, c));
        return op(K::add, product, srcm(in, 2, c));
      });
      break;
    case Op::lrp:
      each([&](int c) {
        const int a = src(in, 0, c), b = src(in, 1, c);
        const RM d = srcm(in, 2, c);
        return op(K::add, op(K::mul, a, op(K::sub, b, d)), d);
      });
      break;
    case Op::min: each([&](int c) { return op(K::min, src(in, 0, c), srcm(in, 1, c)); }); break;
    case Op::max:
      each([&](int c) {
        // Against a folded constant neither NaN nor zero, sel(a >= b, a, b)
        // is exactly maxps(a, b): a NaN gives b, a == b the same bits.
        const RM bm = srcm(in, 1, c);
        if (bm.reg < 0) {
          const float b = folded_value(in.src[1], c);
          if (b == b && b != 0.0f) return op(K::max, src(in, 0, c), bm);
        }
        const int a = src(in, 0, c), b = bm.reg >= 0 ? bm.reg : src(in, 1, c);
        return sel(op(K::cmp_ge, a, b), a, b);
      });
      break;
    case Op::slt:
      each([&](int c) { return op(K::and_, op(K::cmp_lt, src(in, 0, c), srcm(in, 1, c)), constant(1.0f)); });
      break;
    case Op::sge:
      each([&](int c) { return op(K::and_, op(K::cmp_ge, src(in, 0, c), srcm(in, 1, c)), constant(1.0f)); });
      break;
    case Op::cmp:
      each([&](int c) {
        const int a = src(in, 0, c), b = src(in, 1, c), d = src(in, 2, c);
        return sel(op(K::cmp_ge, a, constant(0.0f)), b, d);
      });
      break;
    case Op::sgn:
      each([&](int c) {
        const int a = src(in, 0, c);
        const int pos = op(K::and_, op(K::cmp_gt, a, constant(0.0f)), constant(1.0f));
        const int neg = op(K::and_, op(K::cmp_lt, a, constant(0.0f)), constant(-1.0f));
        return op(K::or_, pos, neg);
      });
      break;
    case Op::abs: each([&](int c) { return vabs(src(in, 0, c)); }); break;
    case Op::frc:
      each([&](int c) {
        const int a = src(in, 0, c);
        return op(K::sub, a, vfloor(a));
      });
      break;
    case Op::mova: each([&](int c) { return vfloor(op(K::add, src(in, 0, c), constant(0.5f))); }); break;
    case Op::setp: {
      K k;
      switch (in.cmp) {
        case 1: k = K::cmp_gt; break;
        case 2: k = K::cmp_eq; break;
        case 3: k = K::cmp_ge; break;
        case 4: k = K::cmp_lt; break;
        case 5: k = K::cmp_neq; break;
        default: k = K::cmp_le; break;
      }
      each([&](int c) { return op(k, src(in, 0, c), src(in, 1, c)); });
      break;
    }
    case Op::dsx:
    case Op::dsy:
      each([&](int c) {
        const int a = src(in, 0, c);
        if (p_.info.stage != Stage::pixel) {
          const int z = alloc();
          zero(z);
          return z;
        }
        return in.op == Op::dsx ? op(K::sub, shuffle(a, 0xF5), shuffle(a, 0xA0))
                                : op(K::sub, shuffle(a, 0xEE), shuffle(a, 0x44));
      });
      break;
    case Op::dp3: all(dot(3)); break;
    case Op::dp4: all(dot(4)); break;
    case Op::dp2add: {
      const int d = dot(2);
      all(op(K::add, d, scalar(in, 2)));
      break;
    }
    case Op::rcp: all(vrcp(scalar(in, 0))); break;
    case Op::exp:
    case Op::expp: all(vexp2(scalar(in, 0))); break;
    case Op::log:
    case Op::logp: all(vlog2abs(scalar(in, 0))); break;
    case Op::pow: {
      const int base = scalar(in, 0);
      all(scoped([&] { return vexp2(op(K::mul, scalar(in, 1), vlog2abs(base))); }));
      break;
    }
    case Op::lit: {
      const int x = src(in, 0, 0), y = src(in, 0, 1);
      const float lim = 127.9961f;  // the interpreter's clamp of the power
      const int pw = scoped([&] {
        const int w = src(in, 0, 3);
        const int hi = sel(op(K::cmp_gt, w, constant(lim)), load_const(lim), w);
        return sel(op(K::cmp_lt, w, constant(-lim)), load_const(-lim), hi);
      });
      int power = scoped([&] { return vlog2abs(y); });
      power = then(power, [&] { return op(K::mul, pw, power); });
      drop(pw);
      power = then(power, [&] { return vexp2(power); });
      const int spec = then(power, [&] {
        const int z = alloc();
        zero(z);
        const int lit = op(K::and_, op(K::cmp_gt, x, z), op(K::cmp_gt, y, z));
        return sel(lit, power, z);
      });
      each([&](int c) {
        switch (c) {
          case 0:
          case 3: return load_const(1.0f);
          case 1: return op(K::max, x, constant(0.0f));  // sel(x > 0, x, 0)
          default: return spec;
        }
      });
      break;
    }
    case Op::rsq: all(vrsq(scalar(in, 0))); break;
    case Op::sincos: {
      write &= 3;
      int cs[2];
      vsincos(scalar(in, 0), cs);
      each([&](int c) { return cs[c]; });
      break;
    }
    case Op::nrm: {
      int a[4];
      for (int c = 0; c < 4; ++c) a[c] = src(in, 0, c);
      const int len2 = scoped([&] {
        return op(K::add, op(K::add, op(K::mul, a[0], a[0]), op(K::mul, a[1], a[1])), op(K::mul, a[2], a[2]));
      });
      const int f = scoped([&] {
        const int z = alloc();
        zero(z);
        return sel(op(K::cmp_eq, len2, z), z, vrsq(len2));
      });
      drop(len2);
      each([&](int c) { return op(K::mul, a[c], f); });
      break;
    }
    case Op::crs: {
      write &= 7;
      int a[3], b[3];
      for (int c = 0; c < 3; ++c) a[c] = src(in, 0, c), b[c] = src(in, 1, c);
      each([&](int c) {
        const int i = (c + 1) % 3, j = (c + 2) % 3;
        return op(K::sub, op(K::mul, a[i], b[j]), op(K::mul, a[j], b[i]));
      });
      break;
    }
    case Op::dst:
      each([&](int c) {
        switch (c) {
          case 0: return load_const(1.0f);
          case 1: return op(K::mul, src(in, 0, 1), src(in, 1, 1));
          case 2: return src(in, 0, 2);
          default: return src(in, 1, 3);
        }
      });
      break;
    default: {  // matrices
      const int comps = in.op == Op::m4x4 || in.op == Op::m4x3 ? 4 : 3;
      const int rows = in.op == Op::m4x4 || in.op == Op::m3x4 ? 4 : in.op == Op::m3x2 ? 2 : 3;
      int vec[4];
      for (int c = 0; c < comps; ++c) vec[c] = src(in, 0, c);
      write = static_cast<uint8_t>((1 << rows) - 1);  // the interpreter writes every row
      each([&](int row) {
        int s = scoped([&] { return op(K::mul, vec[0], src(in, 1, 0, row)); });
        for (int c = 1; c < comps; ++c) s = accumulate(s, [&] { return op(K::mul, vec[c], src(in, 1, c, row)); });
        return s;
      });
      break;
    }
  }
  if (early) {
    live_at(current_ + 1);
    end_instruction();
    return;
  }
  // Stores: shift, saturate, then merge through the predicate and the mask.
  const Dst& d = in.dst;
  for (int c = 0; c < 4; ++c) {
    if (!(write & (1 << c))) continue;
    const int r = scoped([&] { return finish(in, c, res[c], masked); });
    drop(res[c]);  // finish's result holds its own register
    res[c] = r;
  }
  live_at(current_ + 1);
  for (int c = 0; c < 4; ++c)
    if (write & (1 << c)) put(d.reg * 4 + c, res[c]);
  end_instruction();
}

int Gen::finish(const Instr& in, int c, int r, bool masked) {
  const Dst& d = in.dst;
  {
    if (d.shift) r = op(K::mul, r, constant(d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift)));
    if (d.sat) r = sat(r);
    const int elem = d.reg * 4 + c;
    if (in.predicated || masked) {
      int m;
      if (in.predicated) {
        m = get(slot::pred * 4 + in.pred.swz[c]);
        if (in.pred.mod == Mod::not_) m = op(K::xor_, m, constant(0xFFFFFFFFu));
        if (masked) m = op(K::and_, m, mask_mem());
      } else {
        m = alloc();
        load(m, mask_mem());
      }
      r = sel(m, r, get(elem), in.predicated);
    }
  }
  return r;
}

void Gen::emit_call(const void* fn, int index) {
  if (avx_) as().vzeroupper();
  as().mov(x86::rdi, x86::r12);
  as().lea(x86::rsi, x86::ptr(x86::r13, static_cast<int32_t>(index * sizeof(Instr))));
  as().mov(x86::rax, reinterpret_cast<uint64_t>(fn));
  as().call(x86::rax);
}

// The components instruction i may read, the destination too where a write
// merges into it; a0 for an index.  Inputs are left out: the engine loads them.
template <typename F>
void Gen::for_reads(int i, bool masked, F f) const {
  const Instr& in = p_.code[static_cast<size_t>(i)];
  for (int k = 0; k < in.nsrc && k < 4; ++k) {
    const Src& x = in.src[k];
    if (x.kind == SrcKind::lanes) {
      const int rows = is_matrix(in.op) && k == 1 ? matrix_rows(in.op) : 1;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4; ++c) f((x.reg + r) * 4 + c);
    } else if (x.kind == SrcKind::const_rel) {
      f(x.rel_loop ? slot::loop * 4 : slot::addr * 4 + x.rel_comp);
    } else if (x.kind == SrcKind::lanes_rel) {
      for (int e = slot::inputs * 4; e < slot::outputs * 4; ++e) f(e);
    }
  }
  if (in.predicated)
    for (int c = 0; c < 4; ++c) f(slot::pred * 4 + c);
  if (in.op == Op::texkill) {
    f(slot::killed * 4);
    return;
  }
  if (masked || in.predicated || !inline_op(in))
    for (int c = 0; c < 4; ++c) f(in.dst.reg * 4 + c);
  if (in.dst.rel_loop)
    for (int e = slot::outputs * 4; e < slot::addr * 4; ++e) f(e);
}

// The components instruction i certainly writes.
template <typename F>
void Gen::for_writes(int i, bool nested, F f) const {
  const Instr& in = p_.code[static_cast<size_t>(i)];
  const bool texture = in.op >= Op::texld && in.op <= Op::texldd;
  if (in.op == Op::texkill) return;
  if (nested || in.predicated || in.dst.rel_loop || !(inline_op(in) || texture)) return;
  uint8_t mask = in.dst.mask;
  if (is_matrix(in.op)) mask = static_cast<uint8_t>((1 << matrix_rows(in.op)) - 1);
  if (in.op == Op::crs) mask &= 7;
  for (int c = 0; c < 4; ++c)
    if (mask & (1 << c)) f(in.dst.reg * 4 + c);
}

// Which components the prologue sets, and which are live where.
void Gen::analyse(int end, const std::vector<uint8_t>& masked) {
  const auto& code = p_.code;
  const size_t n = code.size();
  std::vector<uint8_t> nested(n, 0);
  bool loops = false;
  int depth = 0;
  for (int i = 0; i < end; ++i) {
    const Op o = code[static_cast<size_t>(i)].op;
    if (o == Op::endif || o == Op::endloop) --depth;
    nested[static_cast<size_t>(i)] = depth > 0;
    if (o == Op::if_bool || o == Op::if_pred || o == Op::ifc || o == Op::loop || o == Op::rep) ++depth;
    loops |= o == Op::loop || o == Op::rep;
  }
  // The killed lanes start as none in every batch, as the interpreter's do.
  auto tracked = [](int e) {
    return e < slot::inputs * 4 || (e >= slot::outputs * 4 && e < slot::vpos * 4) || e == slot::killed * 4 ||
           e == slot::loop * 4;
  };
  // Read at the end: what the engine copies out.
  uint8_t final_reads[kElems] = {};
  for (int s = slot::outputs; s < slot::addr; ++s)
    if (p_.info.stage == Stage::vertex || (p_.outputs_used >> (s - slot::outputs) & 1))
      for (int c = 0; c < 4; ++c) final_reads[static_cast<size_t>(s * 4 + c)] = true;
  uint8_t written[kElems] = {};
  for (int i = 0; i < end; ++i) {
    const bool hooked = !inline_op(code[static_cast<size_t>(i)]);
    for_reads(i, masked[static_cast<size_t>(i)], [&](int e) {
      if (tracked(e) && !written[static_cast<size_t>(e)]) init_[static_cast<size_t>(e)] = true;
      if (hooked) {
        if (e >= slot::broadcast * 4) hooks_read_constants = true;
        if (e >= slot::inputs * 4 && e < slot::outputs * 4) hook_inputs |= 1u << (e / 4 - slot::inputs);
      }
    });
    for_writes(i, nested[static_cast<size_t>(i)], [&](int e) { written[static_cast<size_t>(e)] = true; });
  }
  // Subroutines may run before anything the main program writes.
  for (int i = end; i < static_cast<int>(n); ++i) {
    const bool hooked = !inline_op(code[static_cast<size_t>(i)]);
    for_reads(i, true, [&](int e) {
      if (tracked(e)) init_[static_cast<size_t>(e)] = true;
      if (hooked) {
        if (e >= slot::broadcast * 4) hooks_read_constants = true;
        if (e >= slot::inputs * 4 && e < slot::outputs * 4) hook_inputs |= 1u << (e / 4 - slot::inputs);
      }
    });
  }
  loops |= end < static_cast<int>(n);
  for (int e = 0; e < kElems; ++e)
    if (final_reads[static_cast<size_t>(e)] && !written[static_cast<size_t>(e)]) init_[static_cast<size_t>(e)] = true;
  // Liveness of temporaries, backwards; with loops or subroutines,
  // everything stays live.
  TempBits live;
  live.fill(loops ? ~uint64_t{0} : 0);
  live_.assign(n + 1, live);
  for (int i = end - 1; i >= 0; --i) {
    if (!loops) {
      for_writes(i, nested[static_cast<size_t>(i)], [&](int e) {
        if (e < slot::inputs * 4) live[static_cast<size_t>(e >> 6)] &= ~(uint64_t{1} << (e & 63));
      });
      for_reads(i, masked[static_cast<size_t>(i)], [&](int e) {
        if (e < slot::inputs * 4) live[static_cast<size_t>(e >> 6)] |= uint64_t{1} << (e & 63);
      });
    }
    live_[static_cast<size_t>(i)] = live;
  }
}

void Gen::run() {
  const auto& code = p_.code;
  const int n = static_cast<int>(code.size());
  // Indexed constants by gather (with SSE4.1, lane by lane), when few def'd
  // ones shadow the device's.
  int defined = 0;
  for (int k = 0; k < constant_limit(); ++k) defined += p_.defs.f_defined(k);
  indexed_constants_inline_ = defined <= 8;
  inline_.resize(code.size());
  for (size_t k = 0; k < code.size(); ++k) inline_[k] = decide_inline(code[k]);
  // Where the main program ends (the first ret or label), and whether it
  // needs what only the interpreter does: subroutines, or loops whose worst
  // case could pass the execution budget.
  int end = n;
  for (int i = 0; i < n; ++i)
    if (code[i].op == Op::ret || code[i].op == Op::label) {
      end = i;
      break;
    }
  // A subroutine runs from its label to the first ret or label after it.
  std::vector<int> sub_end(n, n);
  for (int i = end; i < n; ++i) {
    if (code[i].op != Op::label) continue;
    int j = i + 1;
    while (j < n && code[j].op != Op::ret && code[j].op != Op::label) ++j;
    if (j == n) throw Declined{"a subroutine that runs off the end"};
    sub_end[i] = j;
  }
  std::vector<bool> broken_loop(n, false);  // loops a break leaves
  for (int i = 0; i < n; ++i) {
    const Op o = code[i].op;
    if (o == Op::break_ || o == Op::breakc || o == Op::breakp) broken_loop[code[i].target] = true;
  }
  // The most instructions [from, to) could execute, calls kMaxCallDepth
  // deep at most as the engine allows, each subroutine worked out once per depth.
  std::vector<double> cost(static_cast<size_t>(n) * (kMaxCallDepth + 1), -1.0);
  std::function<double(int, int, int)> worst = [&](int from, int to, int depth) {
    double total = 0, weight = 1;
    for (int i = from; i < to; ++i) {
      const Op o = code[i].op;
      if (o == Op::loop || o == Op::rep) weight *= 255;
      total += weight;
      if (o == Op::endloop) weight /= 255;
      if ((o == Op::call || o == Op::callnz_bool || o == Op::callnz_pred) && depth < kMaxCallDepth) {
        const int l = code[i].target;
        double& c = cost[static_cast<size_t>(l) * (kMaxCallDepth + 1) + depth + 1];
        if (c < 0) c = worst(l + 1, sub_end[l], depth + 1) + 1;  // and its ret
        total += weight * c;
      }
      if (total > kMaxExecuted) return total;
    }
    return total;
  };
  if (worst(0, end, 0) > kMaxExecuted) throw Declined{"loops that could outrun the execution budget"};
  // Code whose writes merge through the execution mask: inside a divergent
  // if, or in a loop that lanes may leave early.
  std::vector<uint8_t> masked(n, 1);  // subroutines: under their caller's mask
  {
    int depth = 0;
    std::vector<int> opened;  // 1: this level narrows the mask
    for (int i = 0; i < end; ++i) {
      const Instr& in = code[i];
      if (in.op == Op::endif || in.op == Op::endloop) {
        depth -= opened.back();
        opened.pop_back();
      }
      masked[i] = depth > 0;
      if (in.op == Op::if_pred || in.op == Op::ifc || in.op == Op::if_bool) {
        const int narrows = in.op != Op::if_bool;
        opened.push_back(narrows);
        depth += narrows;
      } else if (in.op == Op::loop || in.op == Op::rep) {
        const int narrows = broken_loop[i];
        opened.push_back(narrows);
        depth += narrows;
      }
    }
  }

  analyse(end, masked);

  // Labels only where something jumps to.
  std::vector<Label> at(n + 1);
  auto target = [&](int k) {
    if (!at[static_cast<size_t>(k)].isValid()) at[static_cast<size_t>(k)] = as().newLabel();
  };
  std::vector<Label> entry(n);  // of each subroutine called
  for (int k = 0; k < n; ++k) {
    const Instr& in = code[k];
    switch (in.op) {
      case Op::call:
      case Op::callnz_bool:
      case Op::callnz_pred:
        if (!entry[static_cast<size_t>(in.target)].isValid()) entry[static_cast<size_t>(in.target)] = as().newLabel();
        break;
      case Op::if_bool:
      case Op::if_pred:
      case Op::ifc:
      case Op::else_: target(in.target); break;
      case Op::loop:
      case Op::rep:
      case Op::endloop: target(in.target + 1); break;
      case Op::break_:
      case Op::breakc:
      case Op::breakp: target(code[in.target].target); break;
      default: break;
    }
  }
  auto bind = [&](int k) {
    if (at[static_cast<size_t>(k)].isValid()) as().bind(at[static_cast<size_t>(k)]);
  };
  pool_label_ = as().newLabel();
  Label done = as().newLabel();

  as().push(x86::rbx);
  as().push(x86::r12);
  as().push(x86::r13);
  as().push(x86::r14);
  as().push(x86::r15);
  as().push(x86::rbp);
  as().sub(x86::rsp, 8);  // the stack 16-byte aligned for the hooks
  // The seventh argument, the texel views, kept in that slot.
  as().mov(x86::rax, x86::qword_ptr(x86::rsp, 64));
  as().mov(x86::qword_ptr(x86::rsp), x86::rax);
  as().mov(x86::rbx, x86::rdi);
  as().mov(x86::r12, x86::rsi);
  as().mov(x86::r13, x86::rdx);
  as().mov(x86::r14, x86::rcx);
  as().mov(x86::r15, x86::r8);
  as().mov(x86::rbp, x86::r9);
  // What the program reads before it writes starts as the interpreter's does.
  zero(kScratch);
  pool_base();
  for (int e = 0; e < kElems; ++e) {
    if (!init_[static_cast<size_t>(e)]) continue;
    const bool one = p_.info.stage == Stage::vertex && e / 4 >= slot::outputs && e / 4 < slot::addr && e % 4 == 3;
    if (one) load(kScratch - 1, constant(1.0f));
    for (part_ = 0; part_ < parts_; ++part_) store(elem_mem(e), one ? kScratch - 1 : kScratch);
  }
  part_ = 0;

  // The code of [from, to): the main program, or a subroutine's body.
  auto region = [&](int from, int to) {
    int i = from;
    while (i < to) {
      const Instr& in = code[i];
      if (inline_op(in)) {
        int j = i;
        while (j < to && inline_op(code[j])) ++j;
        j = chunk_end(i, j);
        for (int k = i; k < j; ++k) bind(k);  // nothing jumps into a run but at its start
        each_part(i, j, [&](int k) { emit_inline(code[k], masked[k]); });
        i = j;
        continue;
      }
      bind(i);
      if (texld_inline(in)) {
        emit_texld_block(i, masked[i]);
        ++i;
        continue;
      }
      switch (in.op) {
        case Op::nop: break;
        case Op::if_bool:
        case Op::if_pred:
        case Op::ifc:
        case Op::else_:
          emit_call(reinterpret_cast<const void*>(hooks_.flow), i);
          as().test(x86::eax, x86::eax);
          as().jnz(at[in.target]);
          break;
        case Op::endif: emit_call(reinterpret_cast<const void*>(hooks_.flow), i); break;
        case Op::loop:
        case Op::rep:
        case Op::endloop:
          emit_call(reinterpret_cast<const void*>(hooks_.flow), i);
          as().test(x86::eax, x86::eax);
          as().jnz(at[in.target + 1]);
          break;
        case Op::break_:
        case Op::breakc:
        case Op::breakp:
          emit_call(reinterpret_cast<const void*>(hooks_.flow), i);
          as().test(x86::eax, x86::eax);
          as().jnz(at[code[in.target].target]);
          break;
        case Op::call:
        case Op::callnz_bool:
        case Op::callnz_pred: {
          // The hook enters the engine's call frame and narrows the mask
          // (nonzero: go in); the subroutine's exit leaves it.
          Label skip = as().newLabel();
          emit_call(reinterpret_cast<const void*>(hooks_.flow), i);
          as().test(x86::eax, x86::eax);
          as().jz(skip);
          as().call(entry[static_cast<size_t>(in.target)]);
          as().bind(skip);
          break;
        }
        default:
          emit_call(reinterpret_cast<const void*>(hooks_.kernel), i);
          ++kernel_calls;
          break;
      }
      ++i;
    }
    bind(to);
  };
  region(0, end);
  as().bind(done);
  if (avx_) as().vzeroupper();
  as().add(x86::rsp, 8);
  as().pop(x86::rbp);
  as().pop(x86::r15);
  as().pop(x86::r14);
  as().pop(x86::r13);
  as().pop(x86::r12);
  as().pop(x86::rbx);
  as().ret();

  // Subroutines, each a function of its own: the stack stays 16-byte
  // aligned for the hooks, and the texel views are copied into this
  // frame's slot.  The exit is the ret (or the next label) through the hook.
  for (int l = end; l < n; ++l) {
    if (code[l].op != Op::label || !entry[static_cast<size_t>(l)].isValid()) continue;
    as().bind(entry[static_cast<size_t>(l)]);
    as().sub(x86::rsp, 8);
    as().mov(x86::rax, x86::qword_ptr(x86::rsp, 16));
    as().mov(x86::qword_ptr(x86::rsp), x86::rax);
    region(l + 1, sub_end[l]);
    emit_call(reinterpret_cast<const void*>(hooks_.flow), sub_end[l]);
    as().add(x86::rsp, 8);
    as().ret();
  }

  as().align(AlignMode::kData, 32);
  as().bind(pool_label_);
  for (uint32_t bits : pool_)
    for (int k = 0; k < 8; ++k) as().embed(&bits, 4);
}

}  // namespace

std::shared_ptr<const Machine> compile(const Program& program, Isa isa, const Hooks& hooks, std::string* why) {
  CodeHolder code;
  ErrorFlag errors;
  std::vector<bool> called(program.code.size(), false);
  bool reads_constants = false;
  uint32_t hook_inputs = 0;
  int device_constants = 0, kernel_calls = 0;
  uint32_t view_units = 0;
  bool kills = false;
  for (int attempt = 0;; ++attempt) {
    code.reset();
    code.init(Environment(Arch::kX64));
    code.setErrorHandler(&errors);
    try {
      Gen gen(program, isa, hooks, code, called);
      gen.run();
      reads_constants = gen.hooks_read_constants;
      kernel_calls = gen.kernel_calls;
      hook_inputs = gen.hook_inputs;
      device_constants = gen.device_constants;
      view_units = gen.view_units;
      kills = gen.kills;
      break;
    } catch (const OutOfRegisters& o) {
      called[static_cast<size_t>(o.index)] = true;  // rare: try again with it through the hook
      if (attempt < 8) continue;
      if (why) *why = "out of vector registers";
      return nullptr;
    } catch (const Declined& d) {
      if (why) *why = d.why;
      return nullptr;
    } catch (const std::bad_alloc&) {
      if (why) *why = "out of memory";
      return nullptr;
    }
  }
  if (errors.failed || code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk) {
    if (why) *why = "code generator error";
    return nullptr;
  }
  const size_t size = code.codeSize();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = (size + page - 1) / page * page;
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  std::shared_ptr<Machine> m(new Machine());
  m->base_ = base;
  m->bytes = bytes;
  m->isa = isa;
  m->hooks_read_constants = reads_constants;
  m->hook_inputs = hook_inputs;
  m->device_constants = device_constants;
  m->kernel_calls = kernel_calls;
  m->view_units = view_units;
  m->kills = kills;
  if (code.relocateToBase(reinterpret_cast<uint64_t>(base)) != kErrorOk ||
      code.copyFlattenedData(base, bytes) != kErrorOk || mprotect(base, bytes, PROT_READ | PROT_EXEC) != 0)
    return nullptr;
  m->entry = reinterpret_cast<Entry>(base);
  return m;
}

// ---- the cache by bytecode

namespace {

// Read once: the processor does not change, and a setting that flipped
// between two shaders of one bytecode would give them different engines.
bool jit_wanted() {
  static const bool wanted = __builtin_cpu_supports("sse4.1") != 0 && amber::host::settings().shader_jit;
  return wanted;
}

// A Program lives while a shader uses it; a few idle entries stay besides,
// so that a shader released and created anew every frame from the same
// bytecode is translated and compiled once.  Bounded in entries and bytes
// all the same.
constexpr size_t kMaxEntries = 64;
constexpr size_t kMaxBytes = 16u << 20;
constexpr size_t kMaxIdle = 8;  // kept with no shader using them

struct CacheEntry {
  uint64_t hash;
  std::vector<uint32_t> tokens;
  std::shared_ptr<const Program> program;
  size_t bytes;  // machine code, tokens and instructions
};

struct Cache {
  std::mutex lock;
  std::list<CacheEntry> entries;  // most recently used first
  size_t bytes = 0;
};
Cache& cache() {
  static Cache* c = new Cache();  // outlives every static Program
  return *c;
}

uint64_t hash_tokens(const uint32_t* t, size_t n) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the words
  for (size_t i = 0; i < n; ++i) {
    h ^= t[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The entry of these tokens, moved to the front; end() when there is none.  Under the lock.
std::list<CacheEntry>::iterator find_entry(Cache& c, uint64_t h, const uint32_t* tokens, size_t count) {
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
    if (it->hash == h && it->tokens.size() == count && std::memcmp(it->tokens.data(), tokens, count * 4) == 0) {
      c.entries.splice(c.entries.begin(), c.entries, it);
      return c.entries.begin();
    }
  return c.entries.end();
}

}  // namespace

std::shared_ptr<const Program> cached_program(const uint32_t* tokens, size_t max_tokens, size_t& count) {
  if (!tokens) return nullptr;
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    const size_t n = it->tokens.size();
    if (n > max_tokens) continue;
    // Word by word, stopping at the first difference: a token is read only
    // when all before it equal a valid stream's, so never past where the
    // translator itself would read.
    size_t i = 0;
    while (i < n && tokens[i] == it->tokens[i]) ++i;
    if (i < n) continue;
    c.entries.splice(c.entries.begin(), c.entries, it);
    count = n;
    return c.entries.front().program;
  }
  return nullptr;
}

std::shared_ptr<const Program> share_program(std::shared_ptr<Program> program, const uint32_t* tokens, size_t count) {
  if (jit_wanted()) {
    const Isa isa = engine_isa();
    program->machine = compile(*program, isa, engine_hooks(isa), nullptr);
  }
  const uint64_t h = hash_tokens(tokens, count);
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  // Another thread may have translated the same bytecode meanwhile: share its.
  if (auto it = find_entry(c, h, tokens, count); it != c.entries.end()) return it->program;
  const size_t bytes = (program->machine ? program->machine->bytes : 0) + count * 4 +
                       program->code.size() * sizeof(Instr) + sizeof(Program);
  c.entries.push_front(CacheEntry{h, std::vector<uint32_t>(tokens, tokens + count), program, bytes});
  c.bytes += bytes;
  // Idle entries beyond a few, then any beyond the bounds, least recently used first.
  size_t idle = 0;
  for (auto it = std::next(c.entries.begin()); it != c.entries.end();) {
    const bool in_use = it->program.use_count() > 1;
    const bool over = c.entries.size() > kMaxEntries || c.bytes > kMaxBytes;
    if (over || (!in_use && ++idle > kMaxIdle)) {
      c.bytes -= it->bytes;
      it = c.entries.erase(it);
    } else {
      ++it;
    }
  }
  return program;
}

CacheStats cache_stats() {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  return {c.entries.size(), c.bytes};
}

}  // namespace amber::d3d9::shader::jit
