#include "swap_chain9.h"

#include "device9.h"
#include "resources.h"

namespace amber::d3d9 {

HRESULT SwapChain::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DSwapChain9*>(this), riid, out, IID_IDirect3DSwapChain9);
}

HRESULT SwapChain::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*, DWORD) {
  return device_->present(source, dest, window);
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dest) { return device_->GetFrontBufferData(0, dest); }

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  return device_->GetBackBuffer(0, index, type, out);
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* out) { return device_->GetRasterStatus(0, out); }
HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* out) { return device_->GetDisplayMode(0, out); }

HRESULT SwapChain::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device_interface(device_);
  return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device_->present_parameters();
  return D3D_OK;
}

}  // namespace amber::d3d9
