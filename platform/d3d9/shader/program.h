// The translated form of a shader: bytecode decoded once into instructions
// whose operands name a slot of the executor's lane register file directly,
// with constants from def folded in and every jump resolved.  Executing a
// Program does no decoding and no validation: translate() has done both.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "jit.h"
#include "shader_stage.h"

namespace amber::d3d9::shader {

// Slots of the lane register file, each four components of kLanes floats.
namespace slot {
constexpr int temps = 0;     // r0..r31
constexpr int inputs = 32;   // vs v0..v15; ps_3_0 v0..v9; ps_2_0 v0, v1, t0..t7 (PixelBatch slots)
constexpr int outputs = 48;  // vs: varying slots, then position, fog, point size; ps: oC0..oC3, oDepth
constexpr int addr = 64;     // a0 (integral floats)
constexpr int pred = 65;     // p0 (bit patterns of -1 / 0)
constexpr int vpos = 66;     // vPos
constexpr int vface = 67;    // vFace
constexpr int killed = 68;   // machine code's texkill: lanes killed, as -1 / 0 in component x
constexpr int loop = 69;     // for machine code, aL as a 32-bit integer in every lane of component x
constexpr int count = 70;
// Device or def'd constants that the program reads directly are broadcast
// into lane slots from here on, once per run, so that arithmetic never
// distinguishes them from registers.
constexpr int broadcast = count;
constexpr int kMaxBroadcast = 64;
constexpr int total = broadcast + kMaxBroadcast;

// Vertex shader outputs beyond the varyings.
constexpr int vs_position = outputs + kMaxVaryings;  // 60
constexpr int vs_point_size = outputs + kMaxVaryings + 1;
// Pixel shader outputs.
constexpr int ps_color = outputs;  // oC0..oC3
constexpr int ps_depth = outputs + 4;
}  // namespace slot

enum class Op : uint8_t {
  nop,
  mov,
  add,
  sub,
  mad,
  mul,
  rcp,
  rsq,
  dp3,
  dp4,
  min,
  max,
  slt,
  sge,
  exp,
  log,
  lit,
  dst,
  lrp,
  frc,
  m4x4,
  m4x3,
  m3x4,
  m3x3,
  m3x2,
  pow,
  crs,
  sgn,
  abs,
  nrm,
  sincos,
  mova,
  expp,
  logp,
  cmp,
  dp2add,
  dsx,
  dsy,
  setp,
  // texture
  texld,
  texldp,
  texldb,
  texldl,
  texldd,
  texkill,
  // flow
  if_bool,
  if_pred,
  ifc,
  else_,
  endif,
  loop,
  rep,
  endloop,
  break_,
  breakc,
  breakp,
  call,
  callnz_bool,
  callnz_pred,
  ret,
  label,
};

enum class Mod : uint8_t { none, neg, bias, bias_neg, sign, sign_neg, comp, x2, x2_neg, abs, abs_neg, not_ };

// Where an operand's value comes from.
enum class SrcKind : uint8_t {
  lanes,       // a slot of the lane register file
  lanes_rel,   // slot base + aL + offset, bounded by rel_count (v[aL], per uniform loop counter)
  constant,    // c# from the device, uniform
  imm,         // a folded def constant, uniform
  const_rel,   // c[a0.? + n] or c[aL + n]: per lane for a0, uniform for aL
  int_const,   // i#
  bool_const,  // b#
  none,
};

struct Src {
  SrcKind kind = SrcKind::none;
  Mod mod = Mod::none;
  uint8_t swz[4] = {0, 1, 2, 3};
  bool rel_loop = false;  // relative to aL (else to a0.rel_comp)
  uint8_t rel_comp = 0;
  int16_t reg = 0;        // slot, constant index, or base slot / offset for relative forms
  int16_t rel_count = 0;  // registers in the relatively addressed file (lanes_rel)
  float imm[4] = {};
};

struct Dst {
  int16_t reg = 0;  // slot
  uint8_t mask = 0xF;
  bool sat = false;
  int8_t shift = 0;       // result scaled by 2^shift
  bool rel_loop = false;  // o[aL + n]
  int16_t rel_count = 0;
};

struct Instr {
  Op op = Op::nop;
  uint8_t cmp = 0;  // D3DSPC_* for ifc, breakc, setp
  uint8_t nsrc = 0;
  bool predicated = false;
  Src pred;  // (p0.swz) or (!p0.swz)
  Dst dst;
  Src src[4];
  bool plain_dst = false;  // no saturate, shift, relative index or predicate
  // Fast path: every source a lane slot (registers or broadcast constants)
  // with at most a sign/abs modifier, a plain or saturated destination.
  bool fast = false;
  bool alias = false;           // the destination is also a source: compute before storing
  bool bare = false;            // fast, and besides no modifiers, no saturate, all four components, no alias
  uint8_t sign_mod[3] = {};     // 0 none, 1 neg, 2 abs, 3 -abs
  uint16_t src_off[3][4] = {};  // flat index: slot * 4 + component
  uint16_t dst_off = 0;
  int sampler = 0;
  int32_t target = -1;  // if/else: else or endif; loop/rep: endloop; endloop: loop; break*: endloop; call: label
};

// Folded constants: def'd registers shadow the device's, also under relative addressing.
struct FoldedConstants {
  float f[256][4] = {};
  uint64_t f_bits[4] = {};  // bit n: c#n is def'd
  bool f_defined(int n) const { return (f_bits[n >> 6] >> (n & 63)) & 1; }
  int i[16][4] = {};
  bool i_defined[16] = {};
  int32_t b[16] = {};
  bool b_defined[16] = {};
};

class Program {
 public:
  ShaderInfo info;
  std::vector<Instr> code;
  FoldedConstants defs;
  int temps_used = 0;         // r0..r(temps_used - 1) are cleared before a run
  uint32_t inputs_used = 0;   // bit n: input slot n is read
  uint32_t outputs_used = 0;  // bit n: output slot n is written
  bool uses_derivatives = false;
  bool has_flow = false;  // anything beyond straight-line code
  bool has_rel_const = false;
  bool uses_pred = false;  // p0 is read or written
  // vs_2_0 fixed outputs: varying slot → source output slot (identity for vs_3_0).
  int varying_source[kMaxVaryings] = {};
  std::vector<uint16_t> broadcast;  // constant register of each broadcast slot
  int position_slot = -1;           // output slot of the position, or -1
  int point_size_slot = -1;
  uint8_t point_size_comp = 0;
  std::shared_ptr<const jit::Machine> machine;  // null: the interpreter runs it
};

}  // namespace amber::d3d9::shader
