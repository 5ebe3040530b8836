// Each instruction family against C++ reference results, with Direct3D 9's
// special values: a table per family, every case one short program.
#include <algorithm>
#include <limits>
#include <numbers>

#include "harness.h"

namespace amber::d3d9::shader::testing {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  const char* body;  // writes r0 from c0, c1, c2 (c3 = 9 fills r0 first)
  Vec4 c0, c1, c2;
  Vec4 expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }

Vec4 run_pixel_case(const Case& c) {
  const std::string text = std::string("ps_3_0\nmov r0, c3\n") + c.body + "\nmov oC0, r0\n";
  auto p = build(text);
  if (!p) return {kNaN, kNaN, kNaN, kNaN};
  PixelRun run;
  run.k.f[0] = c.c0, run.k.f[1] = c.c1, run.k.f[2] = c.c2, run.k.f[3] = {9, 9, 9, 9};
  run.run(*p);
  for (int l = 1; l < kLanes; ++l) {
    const Vec4 a = run.color(0), b = run.color(l);
    EXPECT_TRUE(same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w)) << "lane " << l;
  }
  return run.color(0);
}

Vec4 run_vertex_case(const Case& c) {
  const std::string text =
      std::string("vs_3_0\ndcl_position o0\ndcl_texcoord0 o1\nmov r0, c3\n") + c.body + "\nmov o1, r0\nmov o0, c0\n";
  auto p = build(text);
  if (!p) return {kNaN, kNaN, kNaN, kNaN};
  ConstantStore k;
  k.f[0] = c.c0, k.f[1] = c.c1, k.f[2] = c.c2, k.f[3] = {9, 9, 9, 9};
  std::vector<Vec4> in(kMaxVertexInputs * 3, Vec4{0, 0, 0, 1});
  VertexOutput out[3];
  run_vertices(*p, k.view(256), nullptr, in.data(), out, 3);
  return out[2].varyings[0];
}

void expect_vec(Vec4 got, Vec4 want, const char* what) {
  EXPECT_TRUE(same(got.x, want.x) && same(got.y, want.y) && same(got.z, want.z) && same(got.w, want.w))
      << what << ": got " << show(got) << " want " << show(want);
}

class PixelArithmetic : public ::testing::TestWithParam<Case> {};
TEST_P(PixelArithmetic, MatchesReference) {
  expect_vec(run_pixel_case(GetParam()), GetParam().expect, GetParam().body);
}

class VertexArithmetic : public ::testing::TestWithParam<Case> {};
TEST_P(VertexArithmetic, MatchesReference) {
  expect_vec(run_vertex_case(GetParam()), GetParam().expect, GetParam().body);
}

const Vec4 kZero{0, 0, 0, 0};
const float kPi = std::numbers::pi_v<float>;

INSTANTIATE_TEST_SUITE_P(
    Componentwise, PixelArithmetic,
    ::testing::Values(Case{"add r0, c0, c1", {1, 2, 3, 4}, {10, 20, 30, 40}, kZero, {11, 22, 33, 44}},
                      Case{"sub r0, c0, c1", {1, 2, 3, 4}, {10, 20, 30, 40}, kZero, {-9, -18, -27, -36}},
                      Case{"mul r0, c0, c1", {1, 2, 3, 4}, {-1, 0.5f, 2, 0}, kZero, {-1, 1, 6, 0}},
                      Case{"mad r0, c0, c1, c2", {1, 2, 3, 4}, {2, 2, 2, 2}, {1, -1, 0.5f, 0}, {3, 3, 6.5f, 8}},
                      Case{"lrp r0, c0, c1, c2", {0, 1, 0.25f, 0.5f}, {10, 10, 10, 10}, {2, 2, 2, 2}, {2, 10, 4, 6}},
                      Case{"min r0, c0, c1", {1, -2, 3, -0.0f}, {0, 5, 3, 0}, kZero, {0, -2, 3, 0}},
                      Case{"max r0, c0, c1", {1, -2, 3, 7}, {0, 5, 3, 8}, kZero, {1, 5, 3, 8}},
                      Case{"frc r0, c0", {1.25f, -1.25f, 3, -0.5f}, kZero, kZero, {0.25f, 0.75f, 0, 0.5f}},
                      Case{"abs r0, c0", {-1, 2, -0.0f, -kInf}, kZero, kZero, {1, 2, 0, kInf}},
                      // cmp chooses on >= 0: -0 picks the first source.
                      Case{"cmp r0, c0, c1, c2", {-0.0f, 0, -1e-30f, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 2, 1}},
                      Case{"mov r0.yw, c0", {1, 2, 3, 4}, kZero, kZero, {9, 2, 9, 4}},
                      Case{"mov r0, c0.wzyx", {1, 2, 3, 4}, kZero, kZero, {4, 3, 2, 1}},
                      Case{"mov r0, c0.y", {1, 2, 3, 4}, kZero, kZero, {2, 2, 2, 2}},
                      Case{"mov r0.xz, c0.yyxw", {1, 2, 3, 4}, kZero, kZero, {2, 9, 1, 9}},
                      Case{"mov r0, -c0", {1, -2, 0, 4}, kZero, kZero, {-1, 2, -0.0f, -4}},
                      Case{"mov r0, c0_abs", {-1, 2, -3, 4}, kZero, kZero, {1, 2, 3, 4}},
                      Case{"mov r0, -c0_abs", {-1, 2, -3, 4}, kZero, kZero, {-1, -2, -3, -4}},
                      Case{"mov_sat r0, c0", {-1, 0.5f, 2, kNaN}, kZero, kZero, {0, 0.5f, 1, 0}},
                      Case{"add_sat r0, c0, c1", {0.5f, 0.5f, -2, 0}, {0.25f, 0.75f, 0, 0}, kZero, {0.75f, 1, 0, 0}}));

INSTANTIATE_TEST_SUITE_P(
    Products, PixelArithmetic,
    ::testing::Values(Case{"dp3 r0, c0, c1", {1, 2, 3, 100}, {4, 5, 6, 100}, kZero, {32, 32, 32, 32}},
                      Case{"dp4 r0, c0, c1", {1, 2, 3, 4}, {4, 5, 6, 7}, kZero, {60, 60, 60, 60}},
                      Case{"dp3 r0.x, c0, c1", {1, 2, 3, 100}, {4, 5, 6, 100}, kZero, {32, 9, 9, 9}},
                      Case{"dp2add r0, c0, c1, c2.z", {1, 2, 99, 99}, {3, 4, 99, 99}, {0, 0, 5, 0}, {16, 16, 16, 16}},
                      Case{"crs r0.xyz, c0, c1", {1, 0, 0, 7}, {0, 1, 0, 7}, kZero, {0, 0, 1, 9}},
                      Case{"crs r0.xyz, c0, c1", {1, 2, 3, 0}, {4, 5, 6, 0}, kZero, {-3, 6, -3, 9}},
                      Case{"nrm r0, c0", {3, 0, 4, 10}, kZero, kZero, {0.6f, 0, 0.8f, 2}},
                      Case{"nrm r0, c0", {0, 0, 0, 0}, kZero, kZero, {0, 0, 0, 0}},
                      // c0..c2 rows, c2 doubling as the vector; matrices read consecutive registers.
                      Case{"m3x3 r0.xyz, c2, c0", {1, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 3, 4}, {1, 4, 14, 9}},
                      Case{"m3x2 r0.xy, c2, c0", {1, 1, 1, 0}, {0, 0, 1, 0}, {1, 2, 3, 4}, {6, 3, 9, 9}},
                      Case{"m4x3 r0.xyz, c2, c0", {1, 1, 1, 1}, {0, 0, 0, 1}, {1, 2, 3, 4}, {10, 4, 30, 9}},
                      Case{"m3x4 r0, c2, c0", {1, 1, 1, 1}, {0, 0, 0, 1}, {1, 2, 3, 4}, {6, 0, 14, 54}}));

INSTANTIATE_TEST_SUITE_P(
    Scalar, PixelArithmetic,
    ::testing::Values(Case{"rcp r0, c0.x", {4, 0, 0, 0}, kZero, kZero, {0.25f, 0.25f, 0.25f, 0.25f}},
                      Case{"rcp r0, c0.y", {4, 0, 0, 0}, kZero, kZero, {kInf, kInf, kInf, kInf}},
                      Case{"rcp r0, c0.y", {4, -0.0f, 0, 0}, kZero, kZero, {kInf, kInf, kInf, kInf}},
                      Case{"rcp r0, c0.x", {-2, 0, 0, 0}, kZero, kZero, {-0.5f, -0.5f, -0.5f, -0.5f}},
                      Case{"rsq r0, c0.x", {4, 0, 0, 0}, kZero, kZero, {0.5f, 0.5f, 0.5f, 0.5f}},
                      Case{"rsq r0, c0.x", {-4, 0, 0, 0}, kZero, kZero, {0.5f, 0.5f, 0.5f, 0.5f}},
                      Case{"rsq r0, c0.y", {4, 0, 0, 0}, kZero, kZero, {kInf, kInf, kInf, kInf}},
                      Case{"exp r0, c0.x", {3, 0, 0, 0}, kZero, kZero, {8, 8, 8, 8}},
                      Case{"exp r0, c0.x", {-1, 0, 0, 0}, kZero, kZero, {0.5f, 0.5f, 0.5f, 0.5f}},
                      Case{"log r0, c0.x", {8, 0, 0, 0}, kZero, kZero, {3, 3, 3, 3}},
                      Case{"log r0, c0.x", {-8, 0, 0, 0}, kZero, kZero, {3, 3, 3, 3}},
                      Case{"log r0, c0.x", {0, 0, 0, 0}, kZero, kZero, {-kInf, -kInf, -kInf, -kInf}},
                      Case{"pow r0, c0.x, c1.x", {2, 0, 0, 0}, {10, 0, 0, 0}, kZero, {1024, 1024, 1024, 1024}},
                      Case{"pow r0, c0.x, c1.x", {-2, 0, 0, 0}, {3, 0, 0, 0}, kZero, {8, 8, 8, 8}},
                      Case{"pow r0, c0.x, c1.x", {4, 0, 0, 0}, {0.5f, 0, 0, 0}, kZero, {2, 2, 2, 2}},
                      Case{"sincos r0.xy, c0.x", {kPi / 2, 0, 0, 0}, kZero, kZero, {std::cos(kPi / 2), 1, 9, 9}},
                      Case{"sincos r0.y, c0.x", {kPi / 6, 0, 0, 0}, kZero, kZero, {9, 0.5f, 9, 9}}));

INSTANTIATE_TEST_SUITE_P(
    VertexOnly, VertexArithmetic,
    ::testing::Values(
        Case{"slt r0, c0, c1", {1, 2, 3, -0.0f}, {2, 2, 2, 0}, kZero, {1, 0, 0, 0}},
        Case{"sge r0, c0, c1", {1, 2, 3, -0.0f}, {2, 2, 2, 0}, kZero, {0, 1, 1, 1}},
        Case{"sgn r0, c0, r1, r2", {-3, 0, 5, -0.0f}, kZero, kZero, {-1, 0, 1, 0}},
        Case{"dst r0, c0, c1", {9, 2, 3, 9}, {9, 5, 9, 7}, kZero, {1, 10, 3, 7}},
        // lit: x = N.L, y = N.H, w = power, clamped to +-128.
        Case{"lit r0, c0", {0.5f, 0.25f, 0, 2}, kZero, kZero, {1, 0.5f, 0.0625f, 1}},
        Case{"lit r0, c0", {-0.5f, 0.25f, 0, 2}, kZero, kZero, {1, 0, 0, 1}},
        Case{"lit r0, c0", {0.5f, -0.25f, 0, 2}, kZero, kZero, {1, 0.5f, 0, 1}},
        Case{"lit r0, c0", {1, 0.5f, 0, 1000}, kZero, kZero, {1, 1, std::exp2(-127.9961f), 1}},
        Case{"expp r0, c0.x", {3, 0, 0, 0}, kZero, kZero, {8, 8, 8, 8}},
        Case{"logp r0, c0.x", {-16, 0, 0, 0}, kZero, kZero, {4, 4, 4, 4}},
        Case{"m4x4 r0, c2, c0", {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 2, 3, 4}, {1, 2, 30, 90}},
        Case{"mova a0.x, c0.x\nmov r0, c[a0.x + 1]", {1.5f, 0, 0, 0}, {5, 6, 7, 8}, {-1, -2, -3, -4}, {9, 9, 9, 9}},
        Case{"mova a0.x, c0.x\nmov r0, c[a0.x + 1]", {0.49f, 0, 0, 0}, {5, 6, 7, 8}, {-1, -2, -3, -4}, {5, 6, 7, 8}},
        Case{"mova a0.x, c0.x\nmov r0, c[a0.x]", {-0.6f, 0, 0, 0}, {5, 6, 7, 8}, kZero, {0, 0, 0, 0}},
        Case{"mov_sat r0, c0", {-1, 0.5f, 2, 1}, kZero, kZero, {0, 0.5f, 1, 1}}));

}  // namespace
}  // namespace amber::d3d9::shader::testing

namespace amber::d3d9::shader::testing {
namespace {

// exp, log and pow run on whole vectors: a sweep against the C library.
TEST(Transcendentals, AgreeWithTheCLibraryAcrossTheRange) {
  auto p = build(
      "ps_3_0\ndcl_texcoord0 v0\nexp r0.x, v0.x\nlog r0.y, v0.y\npow r0.z, v0.z, v0.w\nmov r0.w, v0.x\nmov oC0, r0\n");
  ASSERT_TRUE(p);
  PixelRun run;
  int checked = 0;
  for (int b = 0; b < 400; ++b) {
    for (int l = 0; l < kLanes; ++l) {
      const int n = b * kLanes + l;
      run.batch.inputs[0][0][l] = -149.0f + 277.0f * float(n) / 6400.0f;                    // exp over its range
      run.batch.inputs[0][1][l] = std::ldexp(1.0f + float(n % 97) / 97.0f, n % 250 - 140);  // log, denormals too
      run.batch.inputs[0][2][l] = (n % 2 ? -1.0f : 1.0f) * (0.01f + float(n % 300) / 10.0f);
      run.batch.inputs[0][3][l] = float(n % 41) / 4.0f - 5.0f;
    }
    run.run(*p);
    for (int l = 0; l < kLanes; ++l) {
      const float x = run.batch.inputs[0][0][l], y = run.batch.inputs[0][1][l];
      const float z = run.batch.inputs[0][2][l], w = run.batch.inputs[0][3][l];
      const Vec4 got = run.color(l);
      const float want_exp = std::exp2(x), want_log = std::log2(y);
      const float want_pow = std::exp2(w * std::log2(std::fabs(z)));
      EXPECT_NEAR(got.x, want_exp, 3e-7f * want_exp + 1e-44f) << "exp " << x;
      EXPECT_NEAR(got.y, want_log, 3e-7f * std::fabs(want_log) + 1e-7f) << "log " << y;
      EXPECT_NEAR(got.z, want_pow, 3e-6f * want_pow)
          << "pow " << z << " " << w << " got " << got.z << " lane " << l << " batch " << b;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 400 * kLanes);
}

// sincos too, over the period around 0 finely and out to |x| = 8192; NaN
// for NaN and the infinities.
TEST(Transcendentals, SincosAgreesWithTheCLibrary) {
  auto p = build("ps_3_0\ndcl_texcoord0 v0\nsincos r0.xy, v0.x\nmov r0.zw, v0.x\nmov oC0, r0\n");
  ASSERT_TRUE(p);
  PixelRun run;
  double worst = 0;
  for (int b = 0; b < 400; ++b) {
    for (int l = 0; l < kLanes; ++l) {
      const int n = b * kLanes + l;
      run.batch.inputs[0][0][l] =
          n % 2 ? (float(n) / 6400.0f - 0.5f) * 8.0f * kPi : (float(n) / 3200.0f - 1.0f) * 8192.0f;
    }
    run.run(*p);
    for (int l = 0; l < kLanes; ++l) {
      const float x = run.batch.inputs[0][0][l];
      const Vec4 got = run.color(l);
      worst = std::max({worst, std::fabs(got.x - std::cos(double(x))), std::fabs(got.y - std::sin(double(x)))});
    }
  }
  EXPECT_LT(worst, 1.5e-7) << "the largest error, of cos or sin";
  for (float x : {kInf, -kInf, kNaN}) {
    run.input_all(0, {x, 0, 0, 0});
    run.run(*p);
    EXPECT_TRUE(std::isnan(run.color(0).x) && std::isnan(run.color(0).y)) << x;
  }
  run.input_all(0, {0, 0, 0, 0});
  run.run(*p);
  EXPECT_TRUE(run.color(0).x == 1.0f && run.color(0).y == 0.0f);
}

TEST(Transcendentals, SpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* op;
    float in, want;
  } cases[] = {{"exp", -inf, 0}, {"exp", inf, inf}, {"exp", 200, inf},    {"exp", -200, 0},
               {"exp", 0, 1},    {"exp", -0.0f, 1}, {"log", inf, inf},    {"log", -inf, inf},
               {"log", 1, 0},    {"log", 0.5f, -1}, {"log", -0.0f, -inf}, {"log", 1e-45f, -149}};
  for (const Case& c : cases) {
    auto p = build(std::string("ps_3_0\ndcl_texcoord0 v0\n") + c.op + " r0, v0.x\nmov oC0, r0\n");
    ASSERT_TRUE(p);
    PixelRun run;
    run.input_all(0, {c.in, 0, 0, 0});
    run.run(*p);
    EXPECT_TRUE(same(run.color(0).x, c.want)) << c.op << " " << c.in << " gave " << run.color(0).x;
  }
  auto p = build("ps_3_0\ndcl_texcoord0 v0\nexp r0, v0.x\nlog r1, v0.x\nadd oC0, r0, r1\n");
  ASSERT_TRUE(p);
  PixelRun run;
  run.input_all(0, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0});
  run.run(*p);
  EXPECT_TRUE(std::isnan(run.color(0).x));
}

}  // namespace
}  // namespace amber::d3d9::shader::testing

namespace amber::d3d9::shader::testing {
namespace {

// The 1_x pixel shaders' modifiers, which the token format could carry in any
// version: source bias, sign, complement, doubling and the result shift are
// refused in every version the device takes.
TEST(Modifiers, PixelShader1xModifiersAreRefused) {
  const uint32_t mov = 1;
  struct Case {
    uint32_t src_mod, dst_shift;
  } cases[] = {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {0, 1}, {0, 3}, {0, 0xF}, {4, 0xE}};
  for (uint32_t version : {0xFFFF0200u, 0xFFFF0201u, 0xFFFF0300u}) {
    for (const Case& c : cases) {
      Tokens t(version);
      t.op(mov, {dst(0, 0) | (c.dst_shift << 24), src(2, 0) | (c.src_mod << 24)});
      t.op(mov, {dst(8, 0), src(0, 0)});
      t.end();
      EXPECT_FALSE(translate(t.t.data(), t.t.size(), Stage::pixel).program)
          << std::hex << version << " modifier " << c.src_mod << " shift " << c.dst_shift;
    }
    Tokens plain(version);
    plain.op(mov, {dst(0, 0), src(2, 0)}).op(mov, {dst(8, 0), src(0, 0)}).end();
    EXPECT_TRUE(translate(plain.t.data(), plain.t.size(), Stage::pixel).program) << std::hex << version;
  }
}

}  // namespace
}  // namespace amber::d3d9::shader::testing
