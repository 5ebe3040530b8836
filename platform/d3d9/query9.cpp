#include "query9.h"

#include "resources.h"

namespace amber::d3d9 {

HRESULT Query::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DQuery9*>(this), riid, out, IID_IDirect3DQuery9);
}

HRESULT Query::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device_interface(device_);
  return D3D_OK;
}

HRESULT Query::Issue(DWORD flags) {
  if (flags != D3DISSUE_END) return D3DERR_INVALIDCALL;  // events take only an end
  issued_ = true;
  return D3D_OK;
}

HRESULT Query::GetData(void* data, DWORD size, DWORD) {
  if (!issued_) return D3DERR_INVALIDCALL;
  if (data && size >= sizeof(BOOL)) *static_cast<BOOL*>(data) = TRUE;  // drawing is done when the call returns
  return D3D_OK;
}

}  // namespace amber::d3d9
