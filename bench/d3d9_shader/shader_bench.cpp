// The shader engine alone, on one thread: run_pixels over batches shaped like
// the program's 624 × 441 quad with a trivial point sampler of our own (the
// device's filtering is measured elsewhere, but for the blur, which samples
// through the device's sampler), and run_vertices of an m4x4
// transform.  Counters: pixels (or vertices) per second, instruction slots
// per pixel, and for the pixel programs the machine code's speed as a
// multiple of the interpreter's, both timed in the same run ("x interp", of
// each one's fastest frame).
// Besides: how long compiling a 100-instruction program to machine code takes.
#include <benchmark/benchmark.h>
#include <d3dx9shader.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/sampler.h"
#include "engine.h"
#include "program.h"
#include "shader_stage.h"

namespace amber::d3d9::shader {
namespace {

std::shared_ptr<const Program> build(const char* text) {
  ID3DXBuffer* code = nullptr;
  if (FAILED(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr)))
    return nullptr;
  const auto* tokens = static_cast<const uint32_t*>(code->GetBufferPointer());
  TranslateResult r =
      translate(tokens, code->GetBufferSize() / 4, (tokens[0] >> 16) == 0xFFFF ? Stage::pixel : Stage::vertex);
  code->Release();
  return r.program;
}

// 256 × 256 RGBA, wrapped, nearest texel.
class PointSampler final : public TextureSampler {
 public:
  PointSampler() : texels_(256 * 256 * 4) {
    for (int i = 0; i < 256 * 256; ++i) {
      texels_[4 * i + 0] = (i & 255) / 255.0f;
      texels_[4 * i + 1] = (i >> 8) / 255.0f;
      texels_[4 * i + 2] = 0.5f;
      texels_[4 * i + 3] = 1.0f;
    }
  }
  void sample(int, const float (*coord)[kLanes], const float (*)[kLanes], const float (*)[kLanes], const float*,
              LodMode, uint32_t, float (*out)[kLanes]) const override {
    int index[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const int u = static_cast<int>(coord[0][l] * 256.0f) & 255;
      const int v = static_cast<int>(coord[1][l] * 256.0f) & 255;
      index[l] = 4 * (v * 256 + u);
    }
    for (int l = 0; l < kLanes; ++l) {
      const float* t = &texels_[index[l]];
      out[0][l] = t[0], out[1][l] = t[1], out[2][l] = t[2], out[3][l] = t[3];
    }
  }

 private:
  std::vector<float> texels_;
};

constexpr int kWidth = 624, kHeight = 441;

// A ring of batches covering rows of the quad: colour in slot 0, texcoord in slot 1.
std::vector<PixelBatch> make_batches() {
  std::vector<PixelBatch> batches(64);
  for (size_t b = 0; b < batches.size(); ++b) {
    PixelBatch& pb = batches[b];
    pb = PixelBatch{};
    const int y0 = static_cast<int>(2 * b) % kHeight;
    for (int l = 0; l < kLanes; ++l) {
      const int x = 2 * (l / 4) + (l & 1) + 8 * static_cast<int>(b % 8), y = y0 + ((l >> 1) & 1);
      pb.inputs[0][0][l] = x / float(kWidth), pb.inputs[0][1][l] = y / float(kHeight);
      pb.inputs[0][2][l] = 0.5f, pb.inputs[0][3][l] = 1.0f;
      pb.inputs[1][0][l] = x / float(kWidth), pb.inputs[1][1][l] = y / float(kHeight);
      pb.inputs[1][2][l] = 0, pb.inputs[1][3][l] = 1;
      pb.position[0][l] = float(x), pb.position[1][l] = float(y);
    }
    pb.live = 0xFFFF;
    pb.quad_count = kQuads;
  }
  return batches;
}

void run_quad(benchmark::State& state, const std::shared_ptr<const Program>& program) {
  if (!program) {
    state.SkipWithError("shader did not build");
    return;
  }
  std::vector<Vec4> f(224, Vec4{0.5f, 0.25f, 2.0f, 1.0f});
  int i[16][4] = {};
  int32_t b[16] = {};
  const Constants k{f.data(), 224, i, b};
  PointSampler sampler;
  auto batches = make_batches();
  const size_t per_frame = (kWidth * kHeight + kLanes - 1) / kLanes;
  // Each iteration draws the frame with machine code (timed by the library)
  // and, paused, with the interpreter, so that both see the same machine load.
  // The ratio is of each engine's fastest frame: on a shared machine the
  // others' work only ever adds time.
  using clock = std::chrono::steady_clock;
  double machine = 1e30, interpreted = 1e30;
  size_t n = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    for (size_t j = 0; j < per_frame; ++j) run_pixels(*program, k, sampler, batches[j & 63]);
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(batches[n++ & 63].color[0][0][0]);
    state.PauseTiming();
    const auto t2 = clock::now();
    for (size_t j = 0; j < per_frame; ++j) run_pixels_interpreted(*program, k, sampler, batches[j & 63]);
    interpreted = std::min(interpreted, std::chrono::duration<double>(clock::now() - t2).count());
    machine = std::min(machine, std::chrono::duration<double>(t1 - t0).count());
    state.ResumeTiming();
  }
  const double pixels = double(per_frame) * kLanes * state.iterations();
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
  if (state.threads() == 1)
    state.counters["ns/pixel"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
  state.counters["slots/pixel"] =
      benchmark::Counter(double(info(*program).instruction_count), benchmark::Counter::kAvgThreads);
  state.counters["x interp"] = benchmark::Counter(interpreted / machine, benchmark::Counter::kAvgThreads);
  // The fastest frame of each, per pixel.
  const double frame_pixels = double(per_frame) * kLanes;
  state.counters["best ns/px"] = benchmark::Counter(machine * 1e9 / frame_pixels, benchmark::Counter::kAvgThreads);
  state.counters["interp best ns/px"] =
      benchmark::Counter(interpreted * 1e9 / frame_pixels, benchmark::Counter::kAvgThreads);
  state.SetLabel(program->machine ? "machine code" : "interpreter (no machine code)");
}

void BM_TexldTimesColour(benchmark::State& state) {
  static const auto program = build(
      "ps_3_0\n"
      "dcl_color0 v0\n"
      "dcl_texcoord0 v1.xy\n"
      "dcl_2d s0\n"
      "texld r0, v1, s0\n"
      "mul oC0, r0, v0\n");
  run_quad(state, program);
}
// One thread, then every processor at once (each thread its own batches).
BENCHMARK(BM_TexldTimesColour)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->ThreadPerCpu();

void BM_Arithmetic30(benchmark::State& state) {
  static const auto program = build(
      "ps_3_0\n"
      "def c10, 0.5, 2.0, -1.0, 0.25\n"
      "dcl_color0 v0\n"
      "dcl_texcoord0 v1.xy\n"
      "mad r0, v0, c0, c1\n"
      "mul r1, r0, v1.xyxy\n"
      "add r2, r1, c10\n"
      "dp3 r3.x, r2, r0\n"
      "dp4 r3.y, r2, r1\n"
      "mad r3.zw, r2.xyzw, c10.xxyy, r0\n"
      "max r4, r3, c10.w\n"
      "min r4, r4, c10.y\n"
      "mul r5, r4, r4\n"
      "mad r5, r5, c2, r4\n"
      "rsq r6.x, r5.x\n"
      "rcp r6.y, r5.y\n"
      "mul r6.zw, r5, c10.x\n"
      "add r7, r6, -r0\n"
      "cmp r7, r7, r6, r5\n"
      "lrp r8, c10.x, r7, r4\n"
      "mad r8, r8, c3, c4\n"
      "dp3 r9.x, r8, r8\n"
      "rsq r9.x, r9.x\n"
      "mul r9.xyz, r8, r9.x\n"
      "mul r10, r9, v0\n"
      "mad r10, r10, c5, r2\n"
      "add r11, r10, r3\n"
      "mul r11, r11, c10.w\n"
      "frc r0, r11\n"
      "mad r0, r0, c6, r11\n"
      "abs r1, r0\n"
      "mul r1, r1, v0\n"
      "add_sat r1, r1, c7\n"
      "mov oC0, r1\n");
  run_quad(state, program);
}
BENCHMARK(BM_Arithmetic30)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->ThreadPerCpu();

// Clipping and an alpha test, as a compiled discard is: 12 slots, two of
// them texkill, which kill about three lanes in four.
void BM_Texkill(benchmark::State& state) {
  static const auto program = build(
      "ps_3_0\n"
      "def c10, 0.5, 2.0, -1.0, 0.25\n"
      "dcl_color0 v0\n"
      "dcl_texcoord0 v1.xy\n"
      "mad r0, v0, c0, c1\n"
      "mul r1, r0, v1.xyxy\n"
      "add r2, v1.xyxy, -c10.x\n"
      "texkill r2.xy\n"
      "dp3 r3.x, r1, r0\n"
      "rsq r3.y, r3.x\n"
      "mul r4, r1, r3.y\n"
      "max r4, r4, c10.w\n"
      "add r5, r4, -c10.w\n"
      "texkill r5\n"
      "mad r0, r4, c2, r0\n"
      "mul oC0, r0, v0\n");
  run_quad(state, program);
}
BENCHMARK(BM_Texkill)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gallery's ripple as the Cg compiler writes it: sin of a distance,
// reduced to [-pi, pi] and through sincos, moves the texture coordinate.
void BM_Ripple(benchmark::State& state) {
  static const auto program = build(
      "ps_3_0\n"
      "def c0, 0.5, 9.99999975e-05, 60, 0.159154937\n"
      "def c1, -3.14159274, 6.28318548, 0.0120000001, 0\n"
      "dcl_2d s0\n"
      "dcl_color v0\n"
      "dcl_texcoord v1.xy\n"
      "add r0.xy, v1.xy, -c0.x\n"
      "mul r0.z, r0.x, r0.x\n"
      "mad r0.z, r0.y, r0.y, r0.z\n"
      "rsq r0.z, r0.z\n"
      "rcp r0.z, r0.z\n"
      "max r0.w, r0.z, c0.y\n"
      "rcp r1.xy, r0.w\n"
      "mul r0.xy, r0.xy, r1.xy\n"
      "mul r0.z, r0.z, c0.z\n"
      "mad r0.z, r0.z, c0.w, c0.x\n"
      "frc r0.z, r0.z\n"
      "mad r0.z, r0.z, c1.y, c1.x\n"
      "sincos r2.y, r0.z\n"
      "mov r0.w, r2.y\n"
      "mul r0.xy, r0.xy, r0.w\n"
      "mad r0.xy, r0.xy, c1.z, v1.xy\n"
      "texld r0, r0, s0\n"
      "mul r0, r0, v0\n"
      "mov oC0, r0\n");
  run_quad(state, program);
}
BENCHMARK(BM_Ripple)->Unit(benchmark::kMillisecond)->UseRealTime();

// A loop over constant arrays, c[aL + n], as a loop a compiler did not
// unroll reads them: eight rounds of three instructions.
void BM_LoopConstants(benchmark::State& state) {
  static const auto program = build(
      "ps_3_0\n"
      "defi i0, 8, 0, 1, 0\n"
      "dcl_color0 v0\n"
      "dcl_texcoord0 v1.xy\n"
      "mov r0, v0\n"
      "loop aL, i0\n"
      "  mad r0, r0, c[aL], c[aL + 8]\n"
      "  dp3 r1.x, r0, c[aL + 16]\n"
      "  mad r0, r1.x, v1.xyxy, r0\n"
      "endloop\n"
      "mov oC0, r0\n");
  run_quad(state, program);
}
BENCHMARK(BM_LoopConstants)->Unit(benchmark::kMillisecond)->UseRealTime();

// A long program, as colour grading or a blur is: 160 arithmetic slots.
std::string long_program() {
  std::string t =
      "ps_3_0\n"
      "def c10, 0.5, 2.0, -1.0, 0.25\n"
      "def c11, 0.299, 0.587, 0.114, 1.0\n"
      "dcl_color0 v0\n"
      "dcl_texcoord0 v1.xy\n"
      "mov r0, v0\n"
      "mov r1, v1.xyxy\n";
  for (int k = 0; k < 13; ++k) {
    t += "mad r2, r0, c0, c1\n"
         "mul r3, r2, r1\n"
         "dp3 r4.x, r3, c11\n"
         "add r4.yzw, r3.xxyz, -r4.x\n"
         "max r5, r4, c10.w\n"
         "min r5, r5, c10.y\n"
         "lrp r6, c10.x, r5, r0\n"
         "frc r7, r6\n"
         "cmp r0, r7, r6, r2\n"
         "mad r1, r1, c10.x, r7\n"
         "rsq r8.x, r4.x\n"
         "mul_sat r0, r0, r8.x\n";
  }
  t += "add r0, r0, r1\nmul r0, r0, v0\nmov oC0, r0\n";
  return t;
}

void BM_Long160(benchmark::State& state) {
  static const auto program = build(long_program().c_str());
  run_quad(state, program);
}
BENCHMARK(BM_Long160)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->ThreadPerCpu();

// A 9-tap blur on the device's own sampler over a 256 × 256 A8R8G8B8
// texture (argument 0: nearest, wrapped; 1: bilinear, clamped), three ways
// in the same run: machine code reading the texels itself (timed by the
// library), the same machine code with the sampler's view withheld, so that
// every texld goes to the sampler as it did before machine code read
// texels ("x no view"), and the interpreter ("x interp").  Ratios of each
// one's fastest frame.
class WithoutViews final : public TextureSampler {
 public:
  explicit WithoutViews(const TextureSampler& base) : base_(base) {}
  void sample(int unit, const float (*coord)[kLanes], const float (*ddx)[kLanes], const float (*ddy)[kLanes],
              const float* lod, LodMode mode, uint32_t mask, float (*out)[kLanes]) const override {
    base_.sample(unit, coord, ddx, ddy, lod, mode, mask, out);
  }

 private:
  const TextureSampler& base_;
};

void BM_Blur9(benchmark::State& state) {
  static const auto program = [] {
    std::string t =
        "ps_3_0\n"
        "def c10, 0.00390625, 0.0, -0.00390625, 0.0625\n"
        "def c11, 0.125, 0.25, 0, 0\n"
        "dcl_color0 v0\n"
        "dcl_texcoord0 v1.xy\n"
        "dcl_2d s0\n"
        "texld r0, v1, s0\n"
        "mul r0, r0, c11.y\n";
    const char* taps[] = {"c10.xyxy", "c10.zyzy", "c10.yxyx", "c10.yzyz"};
    for (const char* d : taps) {
      t += std::string("add r1.xy, v1, ") + d + "\ntexld r2, r1, s0\nmad r0, r2, c11.x, r0\n";
    }
    const char* corners[] = {"c10.xxxx", "c10.zzzz", "c10.xzxz", "c10.zxzx"};
    for (const char* d : corners) {
      t += std::string("add r1.xy, v1, ") + d + "\ntexld r2, r1, s0\nmad r0, r2, c10.w, r0\n";
    }
    t += "mul oC0, r0, v0\n";
    return build(t.c_str());
  }();
  if (!program) {
    state.SkipWithError("shader did not build");
    return;
  }
  core::Image level;
  level.allocate(core::Format::a8r8g8b8, 256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint32_t texel = 0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
      std::memcpy(level.row(y) + 4 * x, &texel, 4);
    }
  core::TextureView view;
  view.format = level.format;
  view.level_count = 1;
  view.levels[0] = &level;
  core::Sampler sampler;
  core::SamplerSetup& u = sampler.units[0];
  u.texture = &view;
  const bool linear = state.range(0) != 0;
  u.mag_filter = u.min_filter = linear ? core::TextureFilter::linear : core::TextureFilter::point;
  u.address[0] = u.address[1] = linear ? core::TextureAddress::clamp : core::TextureAddress::wrap;
  const WithoutViews no_views(sampler);
  std::vector<Vec4> f(224, Vec4{0.5f, 0.25f, 2.0f, 1.0f});
  int i[16][4] = {};
  int32_t b[16] = {};
  const Constants k{f.data(), 224, i, b};
  auto batches = make_batches();
  const size_t per_frame = (kWidth * kHeight + kLanes - 1) / kLanes;
  using clock = std::chrono::steady_clock;
  double machine = 1e30, without = 1e30, interpreted = 1e30;
  for (auto _ : state) {
    const auto t0 = clock::now();
    for (size_t j = 0; j < per_frame; ++j) run_pixels(*program, k, sampler, batches[j & 63]);
    machine = std::min(machine, std::chrono::duration<double>(clock::now() - t0).count());
    benchmark::DoNotOptimize(batches[0].color[0][0][0]);
    state.PauseTiming();
    const auto t1 = clock::now();
    for (size_t j = 0; j < per_frame; ++j) run_pixels(*program, k, no_views, batches[j & 63]);
    without = std::min(without, std::chrono::duration<double>(clock::now() - t1).count());
    const auto t2 = clock::now();
    for (size_t j = 0; j < per_frame; ++j) run_pixels_interpreted(*program, k, sampler, batches[j & 63]);
    interpreted = std::min(interpreted, std::chrono::duration<double>(clock::now() - t2).count());
    state.ResumeTiming();
  }
  const double frame_pixels = double(per_frame) * kLanes;
  state.counters["best ns/px"] = machine * 1e9 / frame_pixels;
  state.counters["no view ns/px"] = without * 1e9 / frame_pixels;
  state.counters["interp ns/px"] = interpreted * 1e9 / frame_pixels;
  state.counters["x no view"] = without / machine;
  state.counters["x interp"] = interpreted / machine;
  state.SetLabel(std::string(linear ? "bilinear clamp" : "nearest wrap") +
                 (program->machine ? ", machine code" : ", interpreter (no machine code)"));
}
BENCHMARK(BM_Blur9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compiling to machine code, uncached, against translating the same bytecode.
void BM_MachineCodeCompile100(benchmark::State& state) {
  std::string text = "ps_3_0\ndef c10, 0.5, 2.0, -1.0, 0.25\ndcl_color0 v0\ndcl_texcoord0 v1.xy\n";
  const char* body[] = {"mad r0, v0, c0, c1\n",    "mul r1, r0, v1.xyxy\n", "add r2, r1, c10\n", "dp3 r3.x, r2, r0\n",
                        "max r4, r3, c10.w\n",     "min r4, r4, c10.y\n",   "rsq r5.x, r4.x\n",  "cmp r6, r5, r4, r2\n",
                        "lrp r7, c10.x, r6, r1\n", "frc r0, r7\n"};
  for (int n = 0; n < 99; ++n) text += body[n % 10];
  text += "mov oC0, r0\n";
  ID3DXBuffer* code = nullptr;
  if (FAILED(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr))) {
    state.SkipWithError("shader did not build");
    return;
  }
  const auto* tokens = static_cast<const uint32_t*>(code->GetBufferPointer());
  const size_t count = code->GetBufferSize() / 4;
  TranslateResult r = translate(tokens, count, Stage::pixel);
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  for (int rep = 0; rep < 20; ++rep) benchmark::DoNotOptimize(translate(tokens, count, Stage::pixel).program);
  const double translating = std::chrono::duration<double>(clock::now() - t0).count() / 20;
  const jit::Isa isa = engine_isa();
  for (auto _ : state) {
    auto m = jit::compile(*r.program, isa, engine_hooks(isa));
    if (!m) {
      state.SkipWithError("declined");
      break;
    }
    benchmark::DoNotOptimize(m->entry);
  }
  code->Release();
  state.counters["instructions"] = double(r.program->code.size());
  state.counters["translate us"] = translating * 1e6;
}
BENCHMARK(BM_MachineCodeCompile100)->Unit(benchmark::kMicrosecond);

void BM_VertexM4x4(benchmark::State& state) {
  auto program = build(
      "vs_3_0\n"
      "dcl_position v0\n"
      "dcl_color v1\n"
      "dcl_texcoord v2\n"
      "dcl_position o0\n"
      "dcl_color o1\n"
      "dcl_texcoord o2.xy\n"
      "m4x4 o0, v0, c0\n"
      "mov o1, v1\n"
      "mov o2.xy, v2\n");
  if (!program) {
    state.SkipWithError("shader did not build");
    return;
  }
  std::vector<Vec4> f(256, Vec4{0.5f, 0.25f, 2.0f, 1.0f});
  int i[16][4] = {};
  int32_t b[16] = {};
  const Constants k{f.data(), 256, i, b};
  const size_t count = 1024;
  std::vector<Vec4> inputs(count * kMaxVertexInputs, Vec4{0.25f, 0.5f, 0.75f, 1.0f});
  std::vector<VertexOutput> outputs(count);
  using clock = std::chrono::steady_clock;
  double machine = 0, interpreted = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    run_vertices(*program, k, nullptr, inputs.data(), outputs.data(), count);
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(outputs[count - 1].position.x);
    state.PauseTiming();
    const auto t2 = clock::now();
    run_vertices_interpreted(*program, k, nullptr, inputs.data(), outputs.data(), count);
    interpreted += std::chrono::duration<double>(clock::now() - t2).count();
    machine += std::chrono::duration<double>(t1 - t0).count();
    state.ResumeTiming();
  }
  state.counters["vertices/s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x interp"] = interpreted / machine;
  state.SetLabel(program->machine ? "machine code" : "interpreter (no machine code)");
}
BENCHMARK(BM_VertexM4x4);

// A matrix per vertex chosen by an index, as skinning or instancing picks
// it: c[a0.x + n] (argument 0: SSE4.1 code, 1: AVX2), against the
// interpreter of the same instruction set in the same run.
void BM_VertexIndexed(benchmark::State& state) {
  const jit::Isa isa = state.range(0) ? jit::Isa::avx2 : jit::Isa::sse41;
  if (isa == jit::Isa::avx2 && engine_isa() != jit::Isa::avx2) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  auto program = build(
      "vs_3_0\n"
      "dcl_position v0\n"
      "dcl_texcoord v1\n"
      "dcl_position o0\n"
      "dcl_texcoord o1\n"
      "mova a0.x, v1.x\n"
      "dp4 o0.x, v0, c[a0.x]\n"
      "dp4 o0.y, v0, c[a0.x + 1]\n"
      "dp4 o0.z, v0, c[a0.x + 2]\n"
      "dp4 o0.w, v0, c[a0.x + 3]\n"
      "mov o1, v1\n");
  if (!program) {
    state.SkipWithError("shader did not build");
    return;
  }
  auto machine = jit::compile(*program, isa, engine_hooks(isa));
  if (!machine) {
    state.SkipWithError("declined");
    return;
  }
  std::vector<Vec4> f(256);
  for (int r = 0; r < 256; ++r) f[r] = Vec4{0.5f + r, 0.25f, 2.0f - r, 1.0f};
  int i[16][4] = {};
  int32_t b[16] = {};
  const Constants k{f.data(), 256, i, b};
  const size_t count = 1024;
  std::vector<Vec4> inputs(count * kMaxVertexInputs, Vec4{0.25f, 0.5f, 0.75f, 1.0f});
  for (size_t v = 0; v < count; ++v) inputs[v * kMaxVertexInputs + 1].x = float(4 * (v * 7 % 60));  // 60 matrices
  std::vector<VertexOutput> outputs(count);
  using clock = std::chrono::steady_clock;
  double fastest = 1e30, interpreted = 1e30;
  for (auto _ : state) {
    const auto t0 = clock::now();
    run_vertices_machine(*machine, *program, k, nullptr, inputs.data(), outputs.data(), count);
    fastest = std::min(fastest, std::chrono::duration<double>(clock::now() - t0).count());
    benchmark::DoNotOptimize(outputs[count - 1].position.x);
    state.PauseTiming();
    const auto t1 = clock::now();
    run_vertices_interpreted(*program, k, nullptr, inputs.data(), outputs.data(), count, isa);
    interpreted = std::min(interpreted, std::chrono::duration<double>(clock::now() - t1).count());
    state.ResumeTiming();
  }
  state.counters["ns/vertex"] = fastest * 1e9 / double(count);
  state.counters["x interp"] = interpreted / fastest;
  state.counters["kernel calls"] = double(machine->kernel_calls);
  state.SetLabel(isa == jit::Isa::avx2 ? "avx2" : "sse4.1");
}
BENCHMARK(BM_VertexIndexed)->Arg(0)->Arg(1);

}  // namespace
}  // namespace amber::d3d9::shader
