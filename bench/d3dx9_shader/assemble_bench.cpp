// Assembling a 20-line vs_3_0 and ps_3_0 program through D3DXAssembleShader,
// as the Cg runtime does for both of the program's shaders every frame; and
// the listing of the same tokens.
#include <benchmark/benchmark.h>
#include <d3dx9.h>

#include <cstring>

namespace {

const char kVertex20[] =
    "vs_3_0\n"
    "def c8, 1, 0, 0.5, 2\n"
    "dcl_position v0\n"
    "dcl_normal v1\n"
    "dcl_color v2\n"
    "dcl_texcoord v3\n"
    "dcl_position o0\n"
    "dcl_color o1\n"
    "dcl_texcoord o2.xy\n"
    "dp4 o0.x, c0, v0\n"
    "dp4 o0.y, c1, v0\n"
    "dp4 o0.z, c2, v0\n"
    "dp4 o0.w, c3, v0\n"
    "dp3 r0.x, v1, c4\n"
    "max r0.x, r0.x, c8.y\n"
    "mad r1, r0.x, c5, c6\n"
    "mul o1, r1, v2\n"
    "mad r2.xy, v3, c7, c7.zwzw\n"
    "mov o2.xy, r2\n"
    "// end\n";

const char kPixel20[] =
    "ps_3_0\n"
    "def c4, 0.5, 1, 0, 2\n"
    "dcl_color v0\n"
    "dcl_texcoord v1.xy\n"
    "dcl_2d s0\n"
    "dcl_2d s1\n"
    "texld r0, v1, s0\n"
    "texld r1, v1, s1\n"
    "mul r0, r0, v0\n"
    "mad r2, r1, c4.x, c4.x\n"
    "dp3 r3.x, r2, c0\n"
    "max r3.x, r3.x, c4.z\n"
    "mul r0.xyz, r0, r3.x\n"
    "add r0.xyz, r0, c1\n"
    "cmp r4, -r0.w, c4.z, c4.y\n"
    "lrp r5, c2.x, r0, r4\n"
    "mul_sat r5.xyz, r5, c3\n"
    "mov r5.w, r0.w\n"
    "mov oC0, r5\n"
    "// end\n";

void assemble(benchmark::State& state, const char* src) {
  const UINT len = UINT(std::strlen(src));
  for (auto _ : state) {
    LPD3DXBUFFER code = nullptr;
    HRESULT hr = D3DXAssembleShader(src, len, nullptr, nullptr, 0, &code, nullptr);
    if (hr != S_OK) {
      state.SkipWithError("assembly failed");
      break;
    }
    benchmark::DoNotOptimize(code->GetBufferPointer());
    code->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * len);
}

void disassemble(benchmark::State& state, const char* src) {
  LPD3DXBUFFER code = nullptr;
  if (D3DXAssembleShader(src, UINT(std::strlen(src)), nullptr, nullptr, 0, &code, nullptr) != S_OK) {
    state.SkipWithError("assembly failed");
    return;
  }
  const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
  for (auto _ : state) {
    LPD3DXBUFFER text = nullptr;
    D3DXDisassembleShader(tokens, FALSE, nullptr, &text);
    benchmark::DoNotOptimize(text->GetBufferPointer());
    text->Release();
  }
  code->Release();
}

void BM_AssembleVs30_20Lines(benchmark::State& state) { assemble(state, kVertex20); }
void BM_AssemblePs30_20Lines(benchmark::State& state) { assemble(state, kPixel20); }
void BM_AssembleWithMacro(benchmark::State& state) {
  // The same program when one #define is in force: every line gets expanded.
  static const std::string src = std::string(kVertex20).insert(7, "#define LIGHT c4\n");
  assemble(state, src.c_str());
}
void BM_DisassembleVs30(benchmark::State& state) { disassemble(state, kVertex20); }

BENCHMARK(BM_AssembleVs30_20Lines);
BENCHMARK(BM_AssemblePs30_20Lines);
BENCHMARK(BM_AssembleWithMacro);
BENCHMARK(BM_DisassembleVs30);

}  // namespace
