// The machine code against the interpreter, bit for bit: every instruction
// with its modifiers, swizzles and destination forms; flow with lane masks;
// random programs; the cache and the protection of the code's memory.
#include <sys/mman.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <algorithm>

#include "engine_diff.h"
#include "harness.h"
#include "program.h"

namespace amber::d3d9::shader::testing {
namespace {

// Runs a program text both ways on inputs from `salt`; the machine code
// must exist for every instruction set, and agree.
void expect_same(const std::string& text, uint8_t salt = 0) {
  auto tokens = testing::assemble(text);
  ASSERT_FALSE(tokens.empty()) << text;
  TranslateResult r = translate(tokens.data(), tokens.size(), stage_of(tokens));
  ASSERT_TRUE(r.program) << text << r.error;
  const uint8_t bytes[] = {salt, 3, 7,  11, 19, 23, 1,  2,  5,   8,   13,  21,  34,  55,  89, 144, 233, 17,
                           4,    9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225, 1,  0,   1,   4};
  diff::Bytes in(bytes, sizeof bytes);
  diff::Inputs x;
  diff::fill(x, in);
  x.batch.quad_count = kQuads;
  x.vertex_count = kLanes;
  for (jit::Isa isa : diff::machine_isas()) {
    auto m = jit::compile(*r.program, isa, engine_hooks(isa));
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(diff::compare(*r.program, x, *m), "") << (isa == jit::Isa::avx2 ? "avx2\n" : "sse4.1\n") << text;
  }
}

const char* const kPixelHead =
    "ps_3_0\n"
    "def c20, 0.5, -2, 0, 1e-40\n"
    "dcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_texcoord3 v3\ndcl_2d s0\n";

struct Form {
  const char* body;       // writes r0..r3 from v0..v3, c0..c3 and c20
  const char* subs = "";  // subroutines after the main program
};
void PrintTo(const Form& f, std::ostream* os) { *os << f.body << "\n" << f.subs; }

class EveryInstruction : public ::testing::TestWithParam<Form> {};
TEST_P(EveryInstruction, GivesTheInterpretersBits) {
  const std::string subs = *GetParam().subs ? std::string("ret\n") + GetParam().subs + "\n" : "";
  for (uint8_t salt : {0, 5, 13})
    expect_same(std::string(kPixelHead) + "mov r0, c3\nmov r1, v3\n" + GetParam().body +
                    "\nmov oC0, r0\nmov oC1, r1\nmov oC2, r2\nmov oC3, r3\n" + subs,
                salt);
}
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, EveryInstruction,
    ::testing::Values(
        Form{"add r0, v0, v1\nsub r1, v1, -v2_abs\nmul r2.xz, v2.yzxw, c20.x\nmad r3, v0, -v1.wzyx, v2"},
        Form{"mov r0, -v0_abs\nmov_sat r1, v1\nmov r2.yw, c20\nabs r3, v3.yyxx"},
        Form{"min r0, v0, v1\nmax r1, v0, v1\nmin r2, v2, c20.z\nmax r3, -v3, c20.z"},
        Form{"cmp r2, v2, v0, v1\ncmp r3, -v3, v1, c20\ncmp_sat r0.yw, v0.x, -v1, v2"},
        Form{"lrp r0, v0, v1, v2\nlrp_sat r1, c20.x, v1, v3\nfrc r2, v2\nfrc r3, v3.wzyx"},
        Form{"dp3 r0, v0, v1\ndp4 r1.xw, v1, -v2\ndp2add r2, v0, v1, v2.z\ndp3_sat r3, v3, v3"},
        Form{"rcp r0, v0.x\nrcp r0.yz, v1.y\nrsq r1, v1.z\nrsq r2.w, -v2.w\nrcp r3, c20.z"},
        Form{"nrm r0, v0\nnrm r1.xyz, v1\ncrs r2.xyz, v0, v1\ncrs r3.xz, v2, v3"},
        Form{"m4x4 r1, v1, c0\nm3x3 r2.xyz, v2, c0\nm3x2 r3.xy, v3, c20\nm4x3 r0.xyz, v0, c1\nm3x4 r3, v3, c1"},
        Form{"exp r0, v0.x\nlog r1, v1.y\npow r2, v2.x, v1.y\nlog r3.yw, -v3.z"},
        Form{"log r0, v0.w\nexp r1.xz, r0.x\npow_sat r2, v2_abs.z, v0.y\nexp r3, c20.w\nlog r0.y, c20.w\n"
             "pow r3.xw, c20.w, -v1.x\n(p0.y) exp r2.y, -v3.x"},
        Form{"sincos r0.xy, v0.x\nsincos r1.y, v1.w\ndsx r2, v2\ndsy r3, v3.yxwz\ndsx_sat r1.zw, v0"},
        Form{"mul r0, v0, c20.x\nsincos r0.xy, r0.w\nsincos_sat r1.x, -v1_abs.y\nsetp_gt p0, v2, v3\n"
             "(p0.y) sincos r2.xy, v2.z\n(!p0.x) sincos r3.y, v3\nif_lt v0.x, v1.x\n  sincos r1.xy, v2.x\nendif"},
        Form{"setp_gt p0, v0, v1\n(p0) mov r0, v2\n(!p0.yxwz) add r1, v0, v1\nsetp_le p0.xy, v2, c20\n"
             "(p0.x) mul_sat r2, v0, v1\nsetp_ne p0, v3, v3\n(p0.w) mov r3.yz, v1"},
        Form{"setp_eq p0, v0, v1\nsetp_ge p0.zw, v1, v0\n(p0.z) mov r0, v3\nsetp_lt p0.xy, v0, c20.z\n(!p0.x) mov r2, "
             "v2"},
        Form{"texld r0, v0, s0\ntexldp r1, v1, s0\ntexldb r2, v2, s0\ntexldl r3, v3, s0\ntexldd r0.yz, v0, s0, v1, v2"},
        Form{"texkill v0\nadd r0, v0, v1"},
        Form{"mul r0, v0, c0\nadd r0, r0, r0.yzwx\nmad r0, r0, r0, -r0\ndp4 r1, r0, r0\nmul r0.x, r0.w, r0.x\n"
             "add r1, r1.x, r0\nmul r2, r1, r1\nmax r3, r2, r1"}));

// Flow with lane masks, each lane on its own path.
INSTANTIATE_TEST_SUITE_P(
    Flow, EveryInstruction,
    ::testing::Values(
        Form{"if_lt v0.x, v1.x\n  add r0, v0, v1\n  if_ge v2.y, c20.z\n    mul r1, v1, v2\n  else\n    mov r1, c20\n"
             "  endif\nelse\n  sub r0, v0, v1\nendif\nadd r2, r0, r1"},
        Form{"setp_gt p0, v0, c20.z\nif p0.x\n  mov r0, v1\nelse\n  if !p0.y\n    mov r0, v2\n  endif\nendif\n"
             "if b0\n  add r1, r0, c20.x\nelse\n  add r1, r0, c20.y\nendif"},
        Form{"mov r0, c20.z\nrep i0\n  add r0, r0, v0\n  breakc_gt r0.x, v1.x\n  mul r1, r0, v2\nendrep\n"
             "loop aL, i1\n  add r2, r2, c[aL]\n  setp_lt p0.x, r2.y, v3.y\n  breakp p0.x\n  add r3, r3, "
             "v[aL]\nendloop"},
        Form{"loop aL, i1\n  rep i0\n    add r0, r0, v0\n    if_lt r0.y, v1.z\n      break\n    endif\n"
             "    (p0.y) add r1, r1, c20.x\n  endrep\n  texld r2, r0, s0\n  texkill r0\nendloop\nmov r3, r0"}));

// Subroutines: plain and conditional calls (on b#, on p0 per lane), calls
// from divergent flow and from loops, loops and breaks of their own, calls
// nested and recursive past the engine's depth, one that ends at the next label.
INSTANTIATE_TEST_SUITE_P(
    Subroutines, EveryInstruction,
    ::testing::Values(
        Form{"call l1\nadd r2, r0, v2\nsetp_gt p0, v0, v1\ncallnz l2, p0.x\ncallnz l2, !p0.y\ncallnz l1, b0\n"
             "callnz l1, !b1",
             "label l1\nmul r0, r0, v1\nadd r3, r0, c20.x\nret\n"
             "label l2\nadd r1, r1, v0\ntexld r3, r1, s0\nret"},
        Form{"if_lt v0.x, v1.x\n  call l1\nelse\n  mov r2, v2\nendif\nrep i0\n  call l2\n  breakc_gt r1.x, v2.x\n"
             "endrep\nadd r3, r0, r1",
             "label l1\nrep i1\n  add r0, r0, v2\n  breakc_lt r0.y, v3.y\nendrep\nmov r2, r0\nret\n"
             "label l2\nadd r1, r1, c20.x\nif_ge r1.y, v0.y\n  mov r2, r1\nelse\n  setp_lt p0, r1, v1\n"
             "  (p0) mov r3, v3\nendif\nret"},
        Form{"call l1\nmov r3, r1",
             "label l1\nadd r0, r0, c20.x\ncall l2\nret\nlabel l2\nmad r1, r1, v1, r0\nsetp_ge p0, r1, v0\n"
             "callnz l1, p0.z\nret"},
        Form{"call l1\ncall l2\nadd r3, r0, r2", "label l1\nmul r0, v0, v1\nlabel l2\nadd r2, r2, v2\nret"}));

// texkill in machine code: the lanes it kills, outside and inside divergent
// flow, loops and subroutines, over components that are negative, -0,
// negative denormal, -inf or NaN of either sign (NaN < 0 is false: kept).
// Each component is negative in three lanes of sixteen, so that every
// mask kills a different set.
TEST(MachineCode, TexkillKillsTheInterpretersLanes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float kValues[16] = {1, -1, nan, -0.0f, 0, -INFINITY, INFINITY, -1e-40f, 2, 0.5f, -nan, 3, 1e30f, 7, 0.25f, 4};
  diff::Inputs x;
  x.batch.quad_count = kQuads;
  for (int l = 0; l < kLanes; ++l)
    for (int c = 0; c < 4; ++c) {
      x.batch.inputs[0][c][l] = kValues[(l + 5 * c) % 16];
      x.batch.inputs[1][c][l] = kValues[(3 * l + 7 * c + 2) % 16];
      x.batch.inputs[2][c][l] = l >> c & 1 ? -1.0f : 1.0f;  // conditions, lane by lane
      x.batch.inputs[3][c][l] = kValues[(l + c) % 16];
    }
  x.i[0][0] = 3;
  x.b[0] = 1;
  struct Case {
    const char* body;
    const char* subs;
  };
  const Case cases[] = {
      {"texkill v0", ""},
      {"texkill v0.x\ntexkill v1.yw", ""},
      {"mov r0, v0.yzwx\ntexkill r0.xz\nadd r1, r0, v1\ntexkill r1.y", ""},
      {"if_lt v2.x, c20.z\n  texkill v0.xy\nelse\n  texkill v1.zw\nendif", ""},
      {"setp_gt p0, v2, c20.z\nif p0.y\n  if_ge v2.z, c20.z\n    texkill v0\n  endif\nelse\n  texkill v1.x\nendif\n"
       "texkill v3.w",
       ""},
      {"mov r0, c20.z\nrep i0\n  add r0, r0, v3\n  texkill r0.w\n  breakc_lt r0.x, c20.z\n  texkill v1.z\nendrep", ""},
      {"setp_lt p0, v2, c20.z\ncallnz l1, p0.w\ncallnz l2, b0\ntexkill v0.y",
       "label l1\ntexkill v1\nret\nlabel l2\nif_ge v2.y, c20.z\n  texkill v3.xz\nendif\nret"},
  };
  for (const Case& k : cases) {
    const std::string text = std::string(kPixelHead) + k.body + "\nmov oC0, v1\n" + (*k.subs ? "ret\n" : "") + k.subs;
    auto tokens = testing::assemble(text);
    TranslateResult r = translate(tokens.data(), tokens.size(), stage_of(tokens));
    ASSERT_TRUE(r.program) << text << r.error;
    const Constants constants{x.f.data(), 224, x.i, x.b};
    for (jit::Isa isa : diff::machine_isas()) {
      auto m = jit::compile(*r.program, isa, engine_hooks(isa));
      ASSERT_TRUE(m) << text;
      EXPECT_TRUE(m->kills) << text;
      for (int quads : {kQuads, 3}) {
        diff::Inputs y = x;
        y.batch.quad_count = quads;
        EXPECT_EQ(diff::compare(*r.program, y, *m), "") << (isa == jit::Isa::avx2 ? "avx2\n" : "sse4.1\n") << text;
      }
      // A batch that kills lanes, then one that kills none: nothing carries over.
      PixelBatch killing = x.batch, sparing = x.batch;
      for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 4; ++c)
          for (int l = 0; l < kLanes; ++l) sparing.inputs[s][c][l] = s == 2 ? x.batch.inputs[s][c][l] : 1.0f;
      run_pixels_machine(*m, *r.program, constants, diff::Sampler(), killing);
      run_pixels_machine(*m, *r.program, constants, diff::Sampler(), sparing);
      EXPECT_NE(killing.killed, 0u) << text;
      EXPECT_EQ(sparing.killed, 0u) << text;
    }
  }
}

// sincos is the interpreter's reduction and polynomials: the same bits over
// a sweep of the period around 0 and out to |x| = 10^5, dense enough that
// most of their constants one unit in the last place off would show.
TEST(MachineCode, SincosGivesTheInterpretersBitsAcrossTheRange) {
  const std::string text = std::string(kPixelHead) +
                           "sincos r0.xy, v0.x\nsincos r1.xy, v0.y\nsincos r2.xy, v0.z\nsincos r3.xy, v0.w\n"
                           "mov r0.zw, r1.xxxy\nmov r2.zw, r3.xxxy\nmov oC0, r0\nmov oC1, r2\n";
  auto tokens = testing::assemble(text);
  TranslateResult r = translate(tokens.data(), tokens.size(), stage_of(tokens));
  ASSERT_TRUE(r.program) << r.error;
  for (jit::Isa isa : diff::machine_isas()) {
    auto m = jit::compile(*r.program, isa, engine_hooks(isa));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kernel_calls, 0);
    diff::Inputs x;
    x.batch.quad_count = kQuads;
    for (int b = 0; b < 250; ++b) {
      for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kLanes; ++l) {
          const int n = (b * 4 + c) * kLanes + l;  // 16,000 arguments
          x.batch.inputs[0][c][l] = c < 3 ? (float(n) / 16000.0f - 0.5f) * 16.0f : (float(n) / 8000.0f - 1.0f) * 1e5f;
        }
      const std::string d = diff::compare(*r.program, x, *m);
      ASSERT_EQ(d, "") << (isa == jit::Isa::avx2 ? "avx2 " : "sse4.1 ") << "batch " << b;
    }
  }
}

// c[aL + n] in machine code: aL from negative through the last constant and
// past it, loops nested (the outer aL back after the inner loop), in
// divergent flow and with a break, starts so large that the sum would wrap
// in 32 bits, and def'd constants among the device's.
TEST(MachineCode, LoopIndexedConstantsGiveTheInterpretersBits) {
  const char* const kVertexHead =
      "vs_3_0\ndef c20, 0.5, -2, 0, 3\ndef c253, 7, 8, 9, 10\ndcl_texcoord0 v0\ndcl_texcoord1 v1\n"
      "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n";
  const std::string texts[] = {
      std::string(kPixelHead) +
          "mov r0, c20.z\nloop aL, i0\n  add r0, r0, c[aL + 18]\n  mul r1, c[aL].yxwz, v0\nendloop\n"
          "mov oC0, r0\nmov oC1, r1\n",
      std::string(kPixelHead) +
          "loop aL, i0\n  loop aL, i1\n    add r0, r0, c[aL + 2]\n  endloop\n  add r1, r1, c[aL + 220]\nendloop\n"
          "mov oC0, r0\nmov oC1, r1\n",
      std::string(kPixelHead) +
          "loop aL, i2\n  add r0, r0, c[aL + 5]\nendloop\nloop aL, i3\n  add r1, r1, c[aL + 5].w\nendloop\n"
          "mov oC0, r0\nmov oC1, r1\n",
      std::string(kPixelHead) +
          "loop aL, i0\n  if_lt v0.x, c[aL + 1].x\n    add r0, r0, c[aL + 1]\n  endif\n  breakc_gt r0.x, v1.x\n"
          "  add r1, r1, c[aL + 19]\nendloop\nmov oC0, r0\nmov oC1, r1\n",
      std::string(kVertexHead) +
          "loop aL, i1\n  add r0, r0, c[aL + 150]\n  mad r1, v0, c[aL + 250].zwxy, r1\nendloop\n"
          "mov o0, r0\nmov o1, r1\nmov o2, v1\n",
  };
  diff::Inputs x;
  const uint8_t bytes[] = {7, 3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};
  diff::Bytes in(bytes, sizeof bytes);
  diff::fill(x, in);
  x.batch.quad_count = kQuads;
  x.vertex_count = kLanes;
  for (int r = 0; r < 256; ++r) x.f[r] = Vec4{r + 0.5f, -float(r), r * 0.25f, 1000.0f - r};
  const int kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  const int loops[4][4] = {{5, -3, 1, 0}, {3, 100, 60, 0}, {2, kMax, kMax, 0}, {3, kMin, kMin, 0}};
  std::memcpy(x.i, loops, sizeof loops);
  for (const std::string& text : texts) {
    auto tokens = testing::assemble(text);
    TranslateResult r = translate(tokens.data(), tokens.size(), stage_of(tokens));
    ASSERT_TRUE(r.program) << text << r.error;
    for (jit::Isa isa : diff::machine_isas()) {
      auto m = jit::compile(*r.program, isa, engine_hooks(isa));
      ASSERT_TRUE(m) << text;
      EXPECT_EQ(m->kernel_calls, 0) << text;
      EXPECT_EQ(diff::compare(*r.program, x, *m), "") << (isa == jit::Isa::avx2 ? "avx2\n" : "sse4.1\n") << text;
    }
  }
}

// The device's sampler, its calls counted; its views passed on or withheld.
class CountingSampler final : public TextureSampler {
 public:
  explicit CountingSampler(const TextureSampler& base, bool views = true) : base_(base), views_(views) {}
  void sample(int unit, const float (*coord)[kLanes], const float (*ddx)[kLanes], const float (*ddy)[kLanes],
              const float* lod, LodMode mode, uint32_t mask, float (*out)[kLanes]) const override {
    ++calls;
    base_.sample(unit, coord, ddx, ddy, lod, mode, mask, out);
  }
  bool texel_view(int unit, TexelView& view) const override { return views_ && base_.texel_view(unit, view); }
  mutable int calls = 0;

 private:
  const TextureSampler& base_;
  bool views_;
};

struct TextureState {
  const char* name;
  core::Format format;
  int width, height;
  core::TextureFilter mag, min, mip;
  core::TextureAddress u, v;
  int levels;
  bool view;  // the machine code reads the texels itself
};
void PrintTo(const TextureState& s, std::ostream* os) { *os << s.name; }

class TexldOnTheDevicesSampler : public ::testing::TestWithParam<TextureState> {};

// Plain texld in every form the machine code reads the view in (masks,
// sampler swizzles, saturate, predicates, divergent flow, a blur's taps),
// against the interpreter on the same sampler, over coordinates inside,
// around and far outside the texture, NaN and infinities among them.
TEST_P(TexldOnTheDevicesSampler, GivesTheInterpretersBits) {
  using core::TextureAddress;
  const TextureState& st = GetParam();
  diff::Texture t;
  for (int l = 0; l < st.levels; ++l) {
    core::Image& img = t.levels[l];
    ASSERT_TRUE(img.allocate(st.format, std::max(1, st.width >> l), std::max(1, st.height >> l)));
    uint32_t state = 99u + static_cast<uint32_t>(l);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.pitch; ++x) img.row(y)[x] = static_cast<uint8_t>(diff::mix(state));
    t.view.levels[l] = &img;
  }
  t.view.format = st.format;
  t.view.level_count = st.levels;
  core::SamplerSetup& u = t.sampler.units[2];
  u.texture = &t.view;
  u.address[0] = st.u, u.address[1] = st.v;
  u.mag_filter = st.mag, u.min_filter = st.min, u.mip_filter = st.mip;
  u.border[1] = 0.5f;
  const std::string head =
      "ps_3_0\ndef c20, 0.03125, -0.0625, 0, 1\n"
      "dcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_texcoord3 v3\ndcl_2d s2\n";
  const char* const bodies[] = {
      "texld r0, v0, s2\nmov oC0, r0\n",
      "texld r0.xzw, v1.yxzw, s2.wzyx\ntexld r1.y, v2, s2.x\nmov oC0, r0\nmov oC1, r1\n",
      "add r1, v0, c20.xyzw\ntexld_sat r2, r1.yx, s2\nmul r0, r2, v2\nmov oC0, r0\n",
      "setp_gt p0, v2, c20.z\n(p0.y) texld r0, v3, s2\n(!p0.x) texld r0.zw, v0, s2\nmov oC0, r0\n",
      "mov r0, c20.w\nif_lt v2.x, v3.x\n  texld r0, v1, s2\nelse\n  texld r0.yz, v2.zwxy, s2\nendif\n"
      "mov oC0, r0\n",
      "mov r0, c20.z\nadd r1, v0.xyxy, c20.xzyz\nadd r2, v0.xyxy, c20.zxzy\n"
      "texld r3, r1, s2\nadd r0, r0, r3\ntexld r3, r1.zwzw, s2\nadd r0, r0, r3\n"
      "texld r3, r2, s2\nmad r0, r3, c20.x, r0\ntexld r3, r2.zwzw, s2\nadd r0, r0, r3\n"
      "texld r4, v0, s2\nmad oC0, r4, c20.y, r0\n",
      "call l1\nmov oC0, r0\nret\nlabel l1\ncall l2\ntexld r0, r0, s2\nret\nlabel l2\ntexld r0, v1, s2\nret\n",
      "texldp r0, v0, s2\ntexldl r1.xy, v1, s2\ntexldb r1.zw, v2, s2\ntexldp r2.yz, v3.yxwz, s2\n"
      "mov oC0, r0\nadd oC1, r1, r2\n",
  };
  for (const char* body : bodies) {
    const std::string text = head + body;
    auto tokens = testing::assemble(text);
    TranslateResult r = translate(tokens.data(), tokens.size(), stage_of(tokens));
    ASSERT_TRUE(r.program) << text << r.error;
    for (uint8_t salt : {0, 1, 2, 3, 4, 5}) {
      const uint8_t bytes[] = {salt, 3, 7, 11, 19, 23, 1, 2, 5, 8, 13, 21, 34, 55, 89, 144, 233, 17, salt};
      diff::Bytes in(bytes, sizeof bytes);
      diff::Inputs x;
      diff::fill(x, in);
      x.batch.quad_count = kQuads;
      diff::texture_coordinates(x, t, salt);
      for (jit::Isa isa : diff::machine_isas()) {
        auto m = jit::compile(*r.program, isa, engine_hooks(isa));
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(diff::compare(*r.program, x, *m, &t.sampler), "")
            << (isa == jit::Isa::avx2 ? "avx2\n" : "sse4.1\n") << st.name << "\n"
            << text;
        if (salt == 0 && body == bodies[0]) {
          // Straight texld: the sampler is called only when it gives no view.
          const Constants k{x.f.data(), 224, x.i, x.b};
          PixelBatch b = x.batch;
          CountingSampler counting(t.sampler);
          run_pixels_machine(*m, *r.program, k, counting, b);
          EXPECT_EQ(counting.calls, st.view ? 0 : 1) << st.name;
          // And with the view withheld, the same bits through the sampler.
          CountingSampler withheld(t.sampler, false);
          PixelBatch c = x.batch;
          run_pixels_machine(*m, *r.program, k, withheld, c);
          EXPECT_EQ(withheld.calls, 1);
          for (int ch = 0; ch < 4; ++ch)
            for (int l = 0; l < kLanes; ++l)
              EXPECT_TRUE(diff::same_bits(b.color[0][ch][l], c.color[0][ch][l])) << st.name << " lane " << l;
        }
      }
    }
  }
}

constexpr auto kA8 = core::Format::a8r8g8b8, kX8 = core::Format::x8r8g8b8;
constexpr auto kPoint = core::TextureFilter::point, kLinear = core::TextureFilter::linear,
               kNone = core::TextureFilter::none;
constexpr auto kWrap = core::TextureAddress::wrap, kClamp = core::TextureAddress::clamp,
               kMirror = core::TextureAddress::mirror, kBorder = core::TextureAddress::border;
INSTANTIATE_TEST_SUITE_P(
    States, TexldOnTheDevicesSampler,
    ::testing::Values(
        TextureState{"point wrap 16x8", kA8, 16, 8, kPoint, kPoint, kNone, kWrap, kWrap, 1, true},
        TextureState{"point clamp 1x1", kX8, 1, 1, kPoint, kPoint, kNone, kClamp, kClamp, 1, true},
        TextureState{"point clamp 17x5", kA8, 17, 5, kPoint, kPoint, kNone, kClamp, kClamp, 1, true},
        TextureState{"point wrap/clamp 64x3", kX8, 64, 3, kPoint, kPoint, kNone, kWrap, kClamp, 1, true},
        TextureState{"point, mip point, one level", kA8, 8, 8, kPoint, kPoint, kPoint, kWrap, kWrap, 1, true},
        TextureState{"linear wrap 16x16", kA8, 16, 16, kLinear, kLinear, kNone, kWrap, kWrap, 1, true},
        TextureState{"linear clamp 1x1", kA8, 1, 1, kLinear, kLinear, kNone, kClamp, kClamp, 1, true},
        TextureState{"linear clamp 31x7", kX8, 31, 7, kLinear, kLinear, kNone, kClamp, kClamp, 1, true},
        TextureState{"linear clamp/wrap 3x32", kA8, 3, 32, kLinear, kLinear, kNone, kClamp, kWrap, 1, true},
        TextureState{"linear, two levels, no mip filter", kX8, 32, 16, kLinear, kLinear, kNone, kWrap, kClamp, 2, true},
        // Through the sampler: states the view does not describe.
        TextureState{"point wrap 17x5", kA8, 17, 5, kPoint, kPoint, kNone, kWrap, kWrap, 1, false},
        TextureState{"linear mirror", kA8, 16, 16, kLinear, kLinear, kNone, kMirror, kWrap, 1, false},
        TextureState{"point border", kA8, 8, 8, kPoint, kPoint, kNone, kClamp, kBorder, 1, false},
        TextureState{"point up, linear down", kA8, 8, 8, kPoint, kLinear, kNone, kWrap, kWrap, 1, false},
        TextureState{"linear, mip point, one level", kA8, 8, 8, kLinear, kLinear, kPoint, kWrap, kWrap, 1, false},
        TextureState{"point, mip point, two levels", kA8, 8, 8, kPoint, kPoint, kPoint, kWrap, kWrap, 2, false},
        TextureState{"r5g6b5", core::Format::r5g6b5, 8, 8, kPoint, kPoint, kNone, kWrap, kWrap, 1, false}));

TEST(MachineCode, VertexShadersGiveTheInterpretersBits) {
  const std::string head =
      "vs_3_0\ndef c20, 0.5, -2, 0, 3\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_texcoord3 v3\n"
      "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n";
  for (const char* body : {
           "m4x4 o0, v0, c0\nmul o1, v1, c20\nsgn r0, v2, r6, r7\nmova a0, v3\nadd o2, c[a0.x + 1], r0",
           "sincos r0.xy, v0.z\nmova a0.y, v1.x\nadd r0, r0, c[a0.y]\nexp r1, v2.x\nmov o0, r0\nmov o1, r1\nmov o2, v3",
           "slt r0, v0, v1\nsge r1, v0, v1.wzyx\ndst r2, v2, v3\nlit r3, v3\nexpp r4.y, v1.x\nlogp r4.z, v2.w\n"
           "mov o0, r0\nadd o1, r1, r2\nadd o2, r3, r4",
           "mov r0, c20.z\nloop aL, i1\n  add r0, r0, c[aL + 2]\n  breakc_ge r0.x, v0.x\nendloop\n"
           "mov o0, r0\nmov o1, v1\nmov o2, r0.wzyx",
           "lit r0, v0.zxyw\nlit_sat r1.yz, -v1\nlit r2, c20.wxyz\nlit r3.xzw, v3.x\n"
           "mov o0, r0\nadd o1, r1, r2\nmov o2, r3",
           // Indices in and out of range, onto def'd constants and past the last one.
           "mova a0, v0\nadd r0, c[a0.x + 18], -c[a0.y]\nmul r1, c[a0.z + 200].yxwz, v1\n"
           "mad r2, c[a0.w + 19], v2, c[a0.x]\nmova a0.yw, v3.wx\nadd r2.yw, r2, c[a0.w + 250]\n"
           "mov o0, r0\nmov o1, r1\nmov o2, r2",
           "call l3\nmov o0, r0\nmov o1, r1\nmov o2, v3\nret\nlabel l3\nmova a0.x, v0.y\n"
           "add r0, c[a0.x + 1], v1\nloop aL, i1\n  add r1, r1, c[aL + 2]\nendloop\nret",
       })
    for (uint8_t salt : {1, 9}) expect_same(head + body + "\n", salt);
}

// What machine code does itself rather than through the interpreter's kernels.
TEST(MachineCode, DoesTheseInstructionsItself) {
  const char* const kVertexHead =
      "vs_3_0\ndef c20, 0.5, -2, 0, 3\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_position o0\n";
  const std::string texts[] = {
      std::string(kPixelHead) + "exp r0, v0.x\nlog r0.y, v1.z\npow r0.zw, v2.x, -v1_abs.y\nmov oC0, r0\n",
      std::string(kVertexHead) + "lit r0, v0\nexpp r0.y, v1.x\nlogp r0.z, v1.w\nmov o0, r0\n",
      std::string(kVertexHead) + "sincos r0.xy, v0.x\nsincos r0.y, -v1.z\nmov o0, r0\n",
      std::string(kPixelHead) + "sincos r0.xy, v0.x\nsincos_sat r1.x, v1.y\nadd oC0, r0, r1\n",
      std::string(kVertexHead) + "mova a0.xy, v0\nadd r0, c[a0.x + 3], -c[a0.y + 20]\nmov o0, r0\n",
      std::string(kPixelHead) +
          "texkill v0.xz\nadd r0, v1, c20\nif_lt v2.x, v3.x\n  texkill r0.y\nendif\nmov oC0, r0\n",
  };
  for (const std::string& text : texts) {
    auto tokens = testing::assemble(text);
    TranslateResult r = translate(tokens.data(), tokens.size(), stage_of(tokens));
    ASSERT_TRUE(r.program) << text << r.error;
    for (jit::Isa isa : diff::machine_isas()) {
      auto m = jit::compile(*r.program, isa, engine_hooks(isa));
      ASSERT_TRUE(m) << text;
      EXPECT_EQ(m->kernel_calls, 0) << (isa == jit::Isa::avx2 ? "avx2\n" : "sse4.1\n") << text;
    }
  }
}

// Random programs, as the fuzz target makes them, from fixed seeds.
TEST(MachineCode, RandomProgramsGiveTheInterpretersBits) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  int compared = 0;
  for (int n = 0; n < 400; ++n) {
    uint8_t bytes[256];
    for (auto& b : bytes) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<uint8_t>(state >> 56);
    }
    const diff::Outcome o = diff::run_case(bytes, sizeof bytes);
    EXPECT_EQ(o.mismatch, "") << o.text;
    compared += o.translated && o.compiled;
  }
  EXPECT_GT(compared, 100) << "the generator should mostly write valid programs";
}

// The fuzz target's saved inputs, replayed.
TEST(MachineCode, FuzzSeedsGiveTheInterpretersBits) {
  const std::filesystem::path dir = std::filesystem::path(AMBER_SOURCE_DIR) / "fuzz/d3d9_shader_jit/seeds";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no seeds";
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(f.path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const diff::Outcome o = diff::run_case(data.data(), data.size());
    EXPECT_EQ(o.mismatch, "") << f.path() << "\n" << o.text;
  }
}

bool executable_not_writable(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto at = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    std::istringstream s(line);
    std::string range, perms;
    s >> range >> perms;
    const size_t dash = range.find('-');
    const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16),
                    hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (at >= lo && at < hi) return perms[0] == 'r' && perms[1] == '-' && perms[2] == 'x';
  }
  return false;
}

TEST(MachineCode, CompiledOncePerBytecodeIntoReadExecuteMemory) {
  const std::string text = std::string(kPixelHead) + "mul r0, v0, c0\nadd oC0, r0, v1\n";
  auto a = build(text), b = build(text);
  ASSERT_TRUE(a && b);
  if (!a->machine) GTEST_SKIP() << "machine code is off here";
  EXPECT_EQ(a->machine, b->machine) << "the same bytecode shares its code";
  EXPECT_TRUE(executable_not_writable(reinterpret_cast<const void*>(a->machine->entry)));
  auto other = build(std::string(kPixelHead) + "mul r0, v0, c1\nadd oC0, r0, v1\n");
  ASSERT_TRUE(other);
  EXPECT_NE(other->machine, a->machine);
  // Many distinct programs, each dropped at once, later: the cache keeps
  // the code in use and a few idle ones, no more.
  for (int n = 0; n < 100; ++n)
    build(std::string(kPixelHead) + "def c5, " + std::to_string(n) + ", 0, 0, 0\nmul r0, v0, c5\nmov oC0, r0\n");
  EXPECT_LE(jit::cache_stats().entries, 2u + 8u + 1u);  // in use, idle, the newest
  EXPECT_TRUE(a->machine && other->machine) << "code in use stays";
}

TEST(MachineCode, SubroutinesRunAsMachineCode) {
  auto p = build(std::string(kPixelHead) + "call l1\nmov oC0, r0\nret\nlabel l1\nmov r0, v0\nret\n");
  ASSERT_TRUE(p);
  // Where a plain program has machine code, this one has too.
  if (build(std::string(kPixelHead) + "mov oC0, v0\n")->machine) {
    EXPECT_TRUE(p->machine);
  }
  PixelRun run;
  run.input_all(0, {1, 2, 3, 4});
  run.run(*p);
  EXPECT_EQ(run.color(5).z, 3.0f);
}

}  // namespace
}  // namespace amber::d3d9::shader::testing
