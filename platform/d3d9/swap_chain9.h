// IDirect3DSwapChain9: the device's implicit swap chain.  Owned by the
// device; the program's references keep the device alive.
#pragma once

#include "object.h"

namespace amber::d3d9 {

class SwapChain final : public IDirect3DSwapChain9, public Object {
 public:
  explicit SwapChain(Device* device) : Object(device, true) {}
  void destroy() { delete this; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  AMBER_REFCOUNT_METHODS
  HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty,
                                    DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* dest) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* out) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* out) override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override;
  HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* out) override;

 private:
  ~SwapChain() override = default;
};

}  // namespace amber::d3d9
