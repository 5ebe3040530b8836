// The device's speed: Clear + Present of the program's 624 × 441 frame
// against a plain memset + memcpy of the same bytes measured in the same run, and the program's
// fixed-function textured quad in pixels per second, one thread and all.
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d9.h>

#include "core/fused_path.h"

namespace {

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

struct Scene {
  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DTexture9* texture = nullptr;

  explicit Scene(const char* threads) {
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = proc;
      wc.lpszClassName = "amber_d3d9_bench";
      registered = RegisterClassExA(&wc) != 0;
    }
    hwnd = CreateWindowExA(0, "amber_d3d9_bench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                           nullptr, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (threads) setenv("AMBER_THREADS", threads, 1);
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    unsetenv("AMBER_THREADS");
    if (!device) return;
    struct V {
      float x, y, z;
      DWORD c;
      float u, v;
    };
    const V quad[4] = {{-1, 1, 0, 0xFFFFFF00, 0, 0},
                       {1, 1, 0, 0xFF00FF00, 1, 0},
                       {-1, -1, 0, 0xFFFF0000, 0, 1},
                       {1, -1, 0, 0xFF0000FF, 1, 1}};
    device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT, &vb,
                               nullptr);
    void* p;
    vb->Lock(0, 96, &p, 0);
    std::memcpy(p, quad, 96);
    vb->Unlock();
    // A 256 × 256 picture with its mip chain, as the loader would make it.
    device->CreateTexture(256, 256, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT lr;
    texture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = (x * 0x010000) ^ (y * 0x0101);
    texture->UnlockRect(0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The program's transforms: 40° field of view, 4:3, the quad 3 units away.
    D3DMATRIX proj{}, world{};
    const float c = 2.7474774f;
    proj._11 = c * 0.75f;
    proj._22 = c;
    proj._33 = 100.0f / 99.9f;
    proj._34 = 1;
    proj._43 = -10.0f / 99.9f;
    world._11 = world._22 = world._33 = world._44 = 1;
    world._43 = 3;
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetTransform(D3DTS_WORLD, &world);
  }
  ~Scene() {
    if (texture) texture->Release();
    if (vb) vb->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (hwnd) DestroyWindow(hwnd);
  }
  void draw_quad() {
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 0, 24);
    device->SetTexture(0, texture);
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->EndScene();
  }
};

constexpr size_t kFrameBytes = 624 * 441 * 4;
// Pixels the program's quad covers: columns 98..526, rows 19..422.
constexpr double kQuadPixels = 429.0 * 404.0;

// What Clear + Present cannot beat: fill the colour and depth bytes, copy the colour out.
double g_memset_memcpy = 0;  // seconds per iteration, for the ratio below
void BM_MemsetMemcpy(benchmark::State& state) {
  std::vector<uint8_t> color(kFrameBytes), depth(kFrameBytes / 2), window(kFrameBytes);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memset(color.data(), 0, color.size());
    std::memset(depth.data(), 0xFF, depth.size());
    std::memcpy(window.data(), color.data(), color.size());
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
  g_memset_memcpy = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_MemsetMemcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1: one thread; 0: as many as AMBER_THREADS or the machine gives (the clear
// is split over them).  x_memset_memcpy: the time as a multiple of the plain
// copy's above.
void BM_ClearPresent(benchmark::State& state) {
  Scene scene(state.range(0) == 1 ? "1" : nullptr);
  if (!scene.device) {
    state.SkipWithError("no device (SDL_VIDEODRIVER=offscreen?)");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
  if (g_memset_memcpy > 0) state.counters["x_memset_memcpy"] = t / g_memset_memcpy;
}
BENCHMARK(BM_ClearPresent)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FixedFunctionQuad(benchmark::State& state) {
  Scene scene(state.range(0) == 1 ? "1" : nullptr);
  if (!scene.device) {
    state.SkipWithError("no device (SDL_VIDEODRIVER=offscreen?)");
    return;
  }
  for (auto _ : state) {
    scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.draw_quad();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(kQuadPixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// 1: one thread; 0: as many as AMBER_THREADS or the machine gives.
BENCHMARK(BM_FixedFunctionQuad)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The fill cost of fixed-function features against the plain quad, one
// thread: 0 plain (D16), 1 plain on D24S8, 2 stencil test and write, 3 vertex
// fog, 4 table fog, 5 three lights with specular, 6 plain (D16) through the
// general pixel path, which every row from 0 to 6 takes (the texture is
// mipmapped); 7 alpha blending (source alpha, its inverse) of the quad point-
// sampled from one level through the general path and 8 through the fused
// one, with x_general its speed-up over 7.
double g_general_blend = 0;
void BM_FixedFunctionFeature(benchmark::State& state) {
  Scene scene("1");
  if (!scene.device) {
    state.SkipWithError("no device (SDL_VIDEODRIVER=offscreen?)");
    return;
  }
  IDirect3DDevice9* d = scene.device;
  IDirect3DSurface9* ds = nullptr;
  const int feature = static_cast<int>(state.range(0));
  if (feature == 1 || feature == 2) {
    d->CreateDepthStencilSurface(624, 441, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr);
    d->SetDepthStencilSurface(ds);
  }
  auto bits = [](float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
  };
  switch (feature) {
    case 2:
      d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
      d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
      d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
      break;
    case 3:
    case 4:
      d->SetRenderState(D3DRS_FOGENABLE, TRUE);
      d->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
      d->SetRenderState(feature == 3 ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
      d->SetRenderState(D3DRS_FOGSTART, bits(1.0f));
      d->SetRenderState(D3DRS_FOGEND, bits(6.0f));
      break;
    case 5: {
      d->SetRenderState(D3DRS_LIGHTING, TRUE);
      d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
      for (DWORD i = 0; i < 3; ++i) {
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_POINT;
        l.Diffuse = l.Specular = {0.5f, 0.5f, 0.5f, 1};
        l.Position = {static_cast<float>(i) - 1.0f, 1, 0};
        l.Range = 100;
        l.Attenuation0 = 1;
        d->SetLight(i, &l);
        d->LightEnable(i, TRUE);
      }
      break;
    }
    case 7:
    case 8:
      // Sampled as the program samples (point, the first level), which the fused path takes.
      d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    default: break;
  }
  amber::d3d9::core::set_fused_path_enabled(feature != 6 && feature != 7);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (ds ? D3DCLEAR_STENCIL : 0), 0xFF000000, 1.0f, 0);
    scene.draw_quad();
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   double(std::max<benchmark::IterationCount>(1, state.iterations()));
  amber::d3d9::core::set_fused_path_enabled(true);
  state.counters["pixels/s"] =
      benchmark::Counter(kQuadPixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (feature == 7) g_general_blend = t;
  if (feature == 8 && t > 0 && g_general_blend > 0) state.counters["x_general"] = g_general_blend / t;
  if (ds) {
    d->SetDepthStencilSurface(nullptr);
    ds->Release();
  }
}
BENCHMARK(BM_FixedFunctionFeature)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
