#include <algorithm>

#include "resources.h"
#include "vertex_formats.h"

namespace amber::d3d9 {

template <>
HRESULT VertexBuffer::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DVertexBuffer9*>(this), riid, out, IID_IDirect3DResource9,
               IID_IDirect3DVertexBuffer9);
}

template <>
HRESULT IndexBuffer::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DIndexBuffer9*>(this), riid, out, IID_IDirect3DResource9, IID_IDirect3DIndexBuffer9);
}

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements, DWORD fvf)
    : Object(device, false), elements_(std::move(elements)), fvf_(fvf) {
  core_.reserve(elements_.size());
  for (const D3DVERTEXELEMENT9& e : elements_) {
    if (e.Stream == 0xFF) break;
    core_.push_back(to_core(e));
  }
}

HRESULT VertexDeclaration::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DVertexDeclaration9*>(this), riid, out, IID_IDirect3DVertexDeclaration9);
}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device_interface(device_);
  return D3D_OK;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  if (out) std::copy(elements_.begin(), elements_.end(), out);
  *count = static_cast<UINT>(elements_.size());
  return D3D_OK;
}

template <>
HRESULT VertexShader::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DVertexShader9*>(this), riid, out, IID_IDirect3DVertexShader9);
}

template <>
HRESULT PixelShader::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DPixelShader9*>(this), riid, out, IID_IDirect3DPixelShader9);
}

}  // namespace amber::d3d9
