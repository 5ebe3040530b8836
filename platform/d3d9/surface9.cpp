#include "resources.h"

#include "device9.h"
#include "state_values.h"

namespace amber::d3d9 {

Surface::Surface(Device* device, bool owned, const D3DSURFACE_DESC& desc, bool lockable)
    : Object(device, owned), desc_(desc), lockable_(lockable) {
  image_.allocate(core_format(desc.Format), static_cast<int>(desc.Width), static_cast<int>(desc.Height));
}

Surface::Surface(Device* device, Object* container, IUnknown* container_interface, const D3DSURFACE_DESC& desc,
                 bool lockable)
    : Object(device, true),
      desc_(desc),
      lockable_(lockable),
      container_(container),
      container_interface_(container_interface) {
  image_.allocate(core_format(desc.Format), static_cast<int>(desc.Width), static_cast<int>(desc.Height));
}

ULONG Surface::add_ref() { return container_ ? container_->add_ref() : Object::add_ref(); }
ULONG Surface::release() { return container_ ? container_->release() : Object::release(); }
void Surface::bind() { container_ ? container_->bind() : Object::bind(); }
void Surface::unbind() { container_ ? container_->unbind() : Object::unbind(); }

HRESULT Surface::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DSurface9*>(this), riid, out, IID_IDirect3DResource9, IID_IDirect3DSurface9);
}

HRESULT Surface::GetContainer(REFIID riid, void** out) {
  if (!out) return D3DERR_INVALIDCALL;
  if (container_interface_) return container_interface_->QueryInterface(riid, out);
  // A surface of its own is contained by the device.
  IDirect3DDevice9* device = device_interface(device_);
  const HRESULT hr = device->QueryInterface(riid, out);
  device->Release();
  return hr;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = desc_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  (void)flags;
  if (!out || !lockable_ || locked_ || !valid()) return D3DERR_INVALIDCALL;
  device_->settle_clear();  // a clear left for the next draw lands before the texels are seen
  LONG left = 0, top = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > image_.width || rect->bottom > image_.height)
      return D3DERR_INVALIDCALL;
    left = rect->left;
    top = rect->top;
  }
  out->Pitch = image_.pitch;
  out->pBits = image_.row(top) + static_cast<size_t>(left) * image_.bytes_per_texel;
  locked_ = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT Surface::GetDC(HDC* out) {
  if (out) *out = nullptr;
  return not_available("IDirect3DSurface9::GetDC", D3DERR_INVALIDCALL);  // GDI drawing onto surfaces
}

HRESULT Surface::ReleaseDC(HDC) { return not_available("IDirect3DSurface9::ReleaseDC", D3DERR_INVALIDCALL); }

}  // namespace amber::d3d9
