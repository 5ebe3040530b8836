// The Direct3D 9 layer's device binding, profiles and error translation.
#include <cstdio>

#include "runtime/d3d9_layer.h"

namespace amber::cg::runtime {

D3D9Layer& layer() {
  static D3D9Layer instance;
  return instance;
}

HRESULT fail(HRESULT hr, CGerror error, const Context* context) {
  layer().last_error = hr;
  if (layer().tracing)
    std::fprintf(stderr, "cgD3D9: %s%s%s\n", cgD3D9TranslateHRESULT(hr), error != CG_NO_ERROR ? " " : "",
                 error != CG_NO_ERROR ? cgGetErrorString(error) : "");
  if (error != CG_NO_ERROR) record_error(error, context);
  return hr;
}

int d3d9_instruction_slots(bool vertex) {
  if (!layer().device || !layer().has_caps) return 0;
  const D3DCAPS9& caps = layer().caps;
  DWORD slots = vertex ? caps.MaxVertexShader30InstructionSlots : caps.MaxPixelShader30InstructionSlots;
  return slots > 32768 ? 32768 : static_cast<int>(slots);
}

}  // namespace amber::cg::runtime

using namespace amber::cg;
using namespace amber::cg::runtime;

namespace {

// The newest profile of one kind that the bound device's shader version allows.
CGprofile latest_profile(bool vertex) {
  if (!layer().device || !layer().has_caps) return CG_PROFILE_UNKNOWN;
  const D3DCAPS9& caps = layer().caps;
  DWORD version = vertex ? caps.VertexShaderVersion : caps.PixelShaderVersion;
  DWORD major = D3DSHADER_VERSION_MAJOR(version);
  if (major >= 3) return vertex ? CG_PROFILE_VS_3_0 : CG_PROFILE_PS_3_0;
  if (major == 2) return vertex ? CG_PROFILE_VS_2_0 : CG_PROFILE_PS_2_0;
  return CG_PROFILE_UNKNOWN;
}

}  // namespace

extern "C" {

HRESULT cgD3D9SetDevice(IDirect3DDevice9* pDevice) {
  D3D9Layer& l = layer();
  if (pDevice == l.device) return D3D_OK;
  // Everything made for the old device goes with it.
  while (!l.loaded.empty()) d3d9_unload(*l.loaded.back());
  l.bound_vertex = l.bound_pixel = nullptr;
  if (l.device) l.device->Release();
  l.device = pDevice;
  if (pDevice) pDevice->AddRef();
  l.caps = D3DCAPS9{};
  l.has_caps = pDevice && SUCCEEDED(pDevice->GetDeviceCaps(&l.caps));
  l.last_error = D3D_OK;
  return D3D_OK;
}

IDirect3DDevice9* cgD3D9GetDevice(void) { return layer().device; }

CGprofile cgD3D9GetLatestVertexProfile(void) { return latest_profile(true); }

CGprofile cgD3D9GetLatestPixelProfile(void) { return latest_profile(false); }

const char** cgD3D9GetOptimalOptions(CGprofile profile) {
  // The compiler needs no profile options for any device this layer serves.
  static const char* none[] = {nullptr};
  (void)profile;
  return none;
}

HRESULT cgD3D9GetLastError(void) { return layer().last_error; }

const char* cgD3D9TranslateHRESULT(HRESULT hr) {
  switch (hr) {
    case D3D_OK: return "No error.";
    case CGD3D9ERR_NOTLOADED: return "The program has not been loaded.";
    case CGD3D9ERR_NODEVICE: return "No Direct3D device is bound.";
    case CGD3D9ERR_NOTSAMPLER: return "The parameter is not a sampler.";
    case CGD3D9ERR_INVALIDPROFILE: return "The profile is not a Direct3D 9 profile.";
    case CGD3D9ERR_NULLVALUE: return "A null value was given.";
    case CGD3D9ERR_OUTOFRANGE: return "The index is out of range.";
    case CGD3D9ERR_NOTUNIFORM: return "The parameter is not uniform.";
    case CGD3D9ERR_NOTMATRIX: return "The parameter is not a matrix.";
    case CGD3D9ERR_INVALIDPARAM: return "The parameter is invalid.";
    case CGD3D9ERR_INVALIDSAMPLERSTATE: return "The sampler state is invalid.";
    case CGD3D9ERR_INVALIDVEREXDECL: return "The vertex declaration is invalid.";
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_FAIL: return "E_FAIL";
    default: return "Unknown error.";
  }
}

void cgD3D9EnableDebugTracing(CGbool enable) { layer().tracing = enable != CG_FALSE; }

}  // extern "C"
