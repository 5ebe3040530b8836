// IDirect3DQuery9: event queries, which a software device has always reached.
#pragma once

#include "object.h"

namespace amber::d3d9 {

class Query final : public IDirect3DQuery9, public Object {
 public:
  Query(Device* device, D3DQUERYTYPE type) : Object(device, false), type_(type) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  AMBER_REFCOUNT_METHODS
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override;
  D3DQUERYTYPE STDMETHODCALLTYPE GetType() override { return type_; }
  DWORD STDMETHODCALLTYPE GetDataSize() override { return sizeof(BOOL); }
  HRESULT STDMETHODCALLTYPE Issue(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetData(void* data, DWORD size, DWORD flags) override;

 private:
  ~Query() override = default;
  D3DQUERYTYPE type_;
  bool issued_ = false;
};

}  // namespace amber::d3d9
