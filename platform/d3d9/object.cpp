#include "object.h"

#include "device9.h"

namespace amber::d3d9 {

Object::Object(Device* device, bool owned) : device_(device), owned_(owned), refs_(owned ? 0 : 1) {
  if (device_ && !owned_) device_->AddRef();
}

Object::~Object() = default;

ULONG Object::add_ref() {
  const ULONG n = ++refs_;
  if (n == 1 && device_) device_->AddRef();  // first reference, or a bound object taken back
  return n;
}

ULONG Object::release() {
  ULONG n = refs_.load();
  if (n == 0) return 0;  // an owned object released more often than referenced
  n = --refs_;
  if (n != 0) return n;
  Device* device = device_;
  if (!owned_ && binds_.load() == 0) delete this;
  // Last: this may end the device, which unbinds (and so frees) what it held.
  if (device) device->Release();
  return 0;
}

void Object::bind() { ++binds_; }

void Object::unbind() {
  if (--binds_ == 0 && refs_.load() == 0 && !owned_) delete this;
}

IDirect3DDevice9* device_interface(Device* device) {
  if (device) device->AddRef();
  return device;
}

PrivateData::~PrivateData() {
  for (auto& [guid, e] : entries_)
    if (e.unknown) e.unknown->Release();
}

HRESULT PrivateData::set(REFGUID guid, const void* data, DWORD size, DWORD flags) {
  constexpr DWORD kIUnknown = 1;  // D3DSPD_IUNKNOWN
  if (!data && size) return D3DERR_INVALIDCALL;
  Entry e;
  if (flags & kIUnknown) {
    if (size != sizeof(IUnknown*)) return D3DERR_INVALIDCALL;
    std::memcpy(&e.unknown, data, sizeof(IUnknown*));
    if (e.unknown) e.unknown->AddRef();
  } else {
    if (size > (64u << 20)) return E_OUTOFMEMORY;
    e.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  free(guid);
  entries_[guid] = std::move(e);
  return D3D_OK;
}

HRESULT PrivateData::get(REFGUID guid, void* data, DWORD* size) {
  auto it = entries_.find(guid);
  if (it == entries_.end()) return D3DERR_NOTFOUND;
  if (!size) return D3DERR_INVALIDCALL;
  const Entry& e = it->second;
  const DWORD needed = e.unknown ? static_cast<DWORD>(sizeof(IUnknown*)) : static_cast<DWORD>(e.bytes.size());
  if (!data) {
    *size = needed;
    return D3D_OK;
  }
  if (*size < needed) {
    *size = needed;
    return D3DERR_MOREDATA;
  }
  if (e.unknown) {
    e.unknown->AddRef();
    std::memcpy(data, &e.unknown, sizeof(IUnknown*));
  } else if (needed) {
    std::memcpy(data, e.bytes.data(), needed);
  }
  *size = needed;
  return D3D_OK;
}

HRESULT PrivateData::free(REFGUID guid) {
  auto it = entries_.find(guid);
  if (it == entries_.end()) return D3DERR_NOTFOUND;
  if (it->second.unknown) it->second.unknown->Release();
  entries_.erase(it);
  return D3D_OK;
}

}  // namespace amber::d3d9
