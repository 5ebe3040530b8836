// The program's frame (code/main.cpp's RenderFrame: read and compile both
// files, load, validate, draw, present offscreen) and the parts it is made of,
// so that a figure says where the time goes.  One thread: AMBER_THREADS=1
// unless set otherwise; FrameThreads/N makes the device again with N drawing
// threads (0: all), and the fused pixel path is measured against the general
// one in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <Cg/cgD3D9.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/fused_path.h"
#include "runtime/cache.h"

extern HWND g_hWnd;
extern LPDIRECT3D9 g_pD3D;
extern LPDIRECT3DDEVICE9 g_pDevice;
extern LPDIRECT3DVERTEXBUFFER9 g_pVertexBuffer;
extern LPDIRECT3DTEXTURE9 g_pTexture;
void InitDevice();
void ReleaseDevice();
void RenderFrame();
LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

namespace fs = std::filesystem;

std::string read(const char* name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The program's window and device, made once for all benchmarks.
bool ready() {
  static const bool made = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "windows_clss";
    RegisterClassExA(&wc);
    g_hWnd = CreateWindowExA(0, "windows_clss", "Amber Quad Shader Viewer....", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             640, 480, nullptr, nullptr, wc.hInstance, nullptr);
    if (!g_hWnd) return false;
    InitDevice();
    RenderFrame();  // binds the Cg layer to the device
    return g_pDevice != nullptr;
  }();
  return made;
}

void Frame(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no window or device");
  for (auto _ : state) RenderFrame();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Frame)->Unit(benchmark::kMillisecond);

// Pixels the program's quad covers at 624 × 441: columns 98..526, rows 19..422.
constexpr double kQuadPixels = 429.0 * 404.0;

// Seconds per iteration, from a finished benchmark's state (real time).
double seconds_per_iteration(const benchmark::State& state, std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return state.iterations() ? s / double(state.iterations()) : 0.0;
}

// The device made again with `threads` drawing threads (0: as many as the
// machine has), on the program's window at its own size or (tiny) shrunk to a
// client area of 8 x 8, so that the frame's pixel work all but vanishes.
bool use_threads(int threads, bool tiny = false) {
  static int current = -1;
  static bool current_tiny = false;
  if (!ready()) return false;
  if (threads == current && tiny == current_tiny) return g_pDevice != nullptr;
  RECT inner{0, 0, 8, 8};
  if (tiny) AdjustWindowRect(&inner, WS_OVERLAPPEDWINDOW, FALSE);
  if (tiny) MoveWindow(g_hWnd, 0, 0, inner.right - inner.left, inner.bottom - inner.top, FALSE);
  else MoveWindow(g_hWnd, 0, 0, 640, 480, FALSE);
  current_tiny = tiny;
  cgD3D9SetDevice(NULL);
  ReleaseDevice();
  g_pD3D = nullptr;
  g_pDevice = nullptr;
  g_pVertexBuffer = nullptr;
  g_pTexture = nullptr;
  if (threads > 0) setenv("AMBER_THREADS", std::to_string(threads).c_str(), 1);
  else unsetenv("AMBER_THREADS");
  InitDevice();
  if (g_pDevice) RenderFrame();
  current = threads;
  return g_pDevice != nullptr;
}

double g_general_frame = 0, g_one_thread_frame = 0;

// The whole frame on one thread down the general pixel path, to measure the fused one against.
void FrameGeneralPath(benchmark::State& state) {
  if (!use_threads(1)) return state.SkipWithError("no window or device");
  amber::d3d9::core::set_fused_path_enabled(false);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) RenderFrame();
  g_general_frame = seconds_per_iteration(state, start);
  amber::d3d9::core::set_fused_path_enabled(true);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FrameGeneralPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole frame on N threads; x_general: as many times faster than the
// general path on one thread, x_1_thread: than one thread.
void FrameThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  if (!use_threads(threads)) return state.SkipWithError("no window or device");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) RenderFrame();
  const double t = seconds_per_iteration(state, start);
  if (threads == 1) g_one_thread_frame = t;
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (t > 0 && g_general_frame > 0) state.counters["x_general"] = g_general_frame / t;
  if (t > 0 && g_one_thread_frame > 0) state.counters["x_1_thread"] = g_one_thread_frame / t;
}
BENCHMARK(FrameThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's serial part: the whole frame on an 8 x 8 client area, where
// clearing, shading and copying pixels cost next to nothing and what is left
// is the work no number of threads shares (the Cg runtime's
// compile-from-cache and load, the device's per-draw setup, the scene and
// present bookkeeping), on 1 or N drawing threads.  us: its microseconds;
// of_frame: its share of the full-size frame on one thread, the bound on how
// far threads can help.
void FrameSerial(benchmark::State& state) {
  if (!use_threads(static_cast<int>(state.range(0)), true)) return state.SkipWithError("no window or device");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) RenderFrame();
  const double t = seconds_per_iteration(state, start);
  state.counters["us"] = t * 1e6;
  if (g_one_thread_frame > 0) state.counters["of_frame"] = t / g_one_thread_frame;
  use_threads(1);
}
BENCHMARK(FrameSerial)->Arg(1)->Arg(7)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The program's draw alone (its programs bound, no clear or present):
// ns_per_pixel per covered pixel, by the general path (first argument 0) and
// the fused one (1, with x_general its speed-up over the general path on one
// thread), on as many threads as the second argument says (0: all, with
// x_1_thread the speed-up over one).
double g_general_draw = 0, g_one_thread_draw = 0;
void DefaultDraw(benchmark::State& state) {
  const int threads = state.range(1) >= 0 ? static_cast<int>(state.range(1)) : 1;
  if (!use_threads(threads)) return state.SkipWithError("no window or device");
  const bool fused = state.range(0) != 0;
  CGcontext context = cgCreateContext();
  CGprogram vs = cgCreateProgramFromFile(context, CG_SOURCE, "vertex_shader.cg", CG_PROFILE_VS_3_0, "main_vs", NULL);
  CGprogram ps = cgCreateProgramFromFile(context, CG_SOURCE, "pixel_shader.cg", CG_PROFILE_PS_3_0, "main_ps", NULL);
  cgD3D9LoadProgram(vs, CG_TRUE, 0);
  cgD3D9LoadProgram(ps, CG_TRUE, 0);
  D3DXMATRIX proj, world, wvp;
  D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4.5f, 640.0f / 480.0f, 0.1f, 100.0f);
  D3DXMatrixTranslation(&world, 0.0f, 0.0f, 3.0f);
  wvp = world * proj;
  D3DXMatrixTranspose(&wvp, &wvp);
  cgD3D9SetUniformMatrix(cgGetNamedParameter(vs, "worldViewProj"), &wvp);
  cgD3D9SetTexture(cgGetNamedParameter(ps, "testTexture"), g_pTexture);
  cgD3D9BindProgram(vs);
  cgD3D9BindProgram(ps);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  g_pDevice->CreateVertexDeclaration(elements, &declaration);
  g_pDevice->SetVertexDeclaration(declaration);
  g_pDevice->SetStreamSource(0, g_pVertexBuffer, 0, 24);
  g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  amber::d3d9::core::set_fused_path_enabled(fused);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g_pDevice->BeginScene();
    g_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);  // the same depth again passes LESSEQUAL
    g_pDevice->EndScene();
  }
  const double t = seconds_per_iteration(state, start);
  amber::d3d9::core::set_fused_path_enabled(true);
  if (!fused && threads == 1) g_general_draw = t;
  if (fused && threads == 1) g_one_thread_draw = t;
  if (threads != 1 && t > 0 && g_one_thread_draw > 0) state.counters["x_1_thread"] = g_one_thread_draw / t;
  state.counters["ns_per_pixel"] = t * 1e9 / kQuadPixels;
  if (fused && threads == 1 && t > 0 && g_general_draw > 0) state.counters["x_general"] = g_general_draw / t;
  declaration->Release();
  cgDestroyContext(context);
}
BENCHMARK(DefaultDraw)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({1, 7})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Steps 4 and 5 as the frame makes them: files read, compiled (from the
// runtime's cache, the text being unchanged) and destroyed.
void CreatePrograms(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no window or device");
  for (auto _ : state) {
    CGcontext context = cgCreateContext();
    CGprogram vs = cgCreateProgramFromFile(context, CG_SOURCE, "vertex_shader.cg", CG_PROFILE_VS_3_0, "main_vs", NULL);
    CGprogram ps = cgCreateProgramFromFile(context, CG_SOURCE, "pixel_shader.cg", CG_PROFILE_PS_3_0, "main_ps", NULL);
    benchmark::DoNotOptimize(vs);
    benchmark::DoNotOptimize(ps);
    cgDestroyContext(context);
  }
}
BENCHMARK(CreatePrograms)->Unit(benchmark::kMicrosecond);

// What the cache saves: the compiler on both sample programs.
void CompileBothUncached(benchmark::State& state) {
  std::string vs = read("vertex_shader.cg"), ps = read("pixel_shader.cg");
  amber::cg::CompileOptions vo, po;
  vo.profile = amber::cg::Profile::vs_3_0;
  vo.entry = "main_vs";
  po.profile = amber::cg::Profile::ps_3_0;
  po.entry = "main_ps";
  for (auto _ : state) {
    benchmark::DoNotOptimize(amber::cg::compile(vs, vo));
    benchmark::DoNotOptimize(amber::cg::compile(ps, po));
  }
}
BENCHMARK(CompileBothUncached)->Unit(benchmark::kMicrosecond);

// What the assembly cache saves: D3DXAssembleShader on both compiled programs.
void AssembleBothUncached(benchmark::State& state) {
  amber::cg::CompileOptions vo, po;
  vo.profile = amber::cg::Profile::vs_3_0;
  vo.entry = "main_vs";
  po.profile = amber::cg::Profile::ps_3_0;
  po.entry = "main_ps";
  std::string texts[2] = {amber::cg::compile(read("vertex_shader.cg"), vo).assembly,
                          amber::cg::compile(read("pixel_shader.cg"), po).assembly};
  for (auto _ : state)
    for (const std::string& text : texts) {
      LPD3DXBUFFER code = nullptr;
      D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr);
      if (code) code->Release();
    }
}
BENCHMARK(AssembleBothUncached)->Unit(benchmark::kMicrosecond);

// Steps 7–11 and 22: validate, load (assemble from the cache, create both
// shaders on the device), look up, destroy.
void LoadPrograms(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no window or device");
  const D3DVERTEXELEMENT9 declaration[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                           {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                           D3DDECL_END()};
  CGcontext context = cgCreateContext();
  for (auto _ : state) {
    state.PauseTiming();
    CGprogram vs = cgCreateProgramFromFile(context, CG_SOURCE, "vertex_shader.cg", CG_PROFILE_VS_3_0, "main_vs", NULL);
    CGprogram ps = cgCreateProgramFromFile(context, CG_SOURCE, "pixel_shader.cg", CG_PROFILE_PS_3_0, "main_ps", NULL);
    state.ResumeTiming();
    benchmark::DoNotOptimize(cgD3D9ValidateVertexDeclaration(vs, declaration));
    cgD3D9LoadProgram(vs, CG_TRUE, 0);
    cgD3D9LoadProgram(ps, CG_TRUE, 0);
    benchmark::DoNotOptimize(cgGetNamedParameter(vs, "worldViewProj"));
    benchmark::DoNotOptimize(cgGetNamedParameter(ps, "testTexture"));
    cgDestroyProgram(vs);
    cgDestroyProgram(ps);
  }
  cgDestroyContext(context);
}
BENCHMARK(LoadPrograms)->Unit(benchmark::kMicrosecond);

// Steps 12–20 without Cg: clear, draw the quad through the shaders the last
// frame left bound, present.
void DrawAndPresent(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no window or device");
  CGcontext context = cgCreateContext();
  CGprogram vs = cgCreateProgramFromFile(context, CG_SOURCE, "vertex_shader.cg", CG_PROFILE_VS_3_0, "main_vs", NULL);
  CGprogram ps = cgCreateProgramFromFile(context, CG_SOURCE, "pixel_shader.cg", CG_PROFILE_PS_3_0, "main_ps", NULL);
  cgD3D9LoadProgram(vs, CG_TRUE, 0);
  cgD3D9LoadProgram(ps, CG_TRUE, 0);
  D3DXMATRIX proj, world, wvp;
  D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4.5f, 640.0f / 480.0f, 0.1f, 100.0f);
  D3DXMatrixTranslation(&world, 0.0f, 0.0f, 3.0f);
  wvp = world * proj;
  D3DXMatrixTranspose(&wvp, &wvp);
  cgD3D9SetUniformMatrix(cgGetNamedParameter(vs, "worldViewProj"), &wvp);
  cgD3D9SetTexture(cgGetNamedParameter(ps, "testTexture"), g_pTexture);
  cgD3D9BindProgram(vs);
  cgD3D9BindProgram(ps);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  g_pDevice->CreateVertexDeclaration(elements, &declaration);
  for (auto _ : state) {
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    g_pDevice->BeginScene();
    g_pDevice->SetVertexDeclaration(declaration);
    g_pDevice->SetStreamSource(0, g_pVertexBuffer, 0, 24);
    g_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    g_pDevice->EndScene();
    g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
  }
  declaration->Release();
  cgDestroyContext(context);
}
BENCHMARK(DrawAndPresent)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("AMBER_THREADS", "1", 0);
  fs::path folder = fs::temp_directory_path() / ("amber_frame_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const char* name : {"vertex_shader.cg", "pixel_shader.cg", "image.bmp"})
    fs::copy_file(fs::path(AMBER_SAMPLES_DIR) / name, folder / name, fs::copy_options::overwrite_existing);
  fs::current_path(folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
  return 0;
}
