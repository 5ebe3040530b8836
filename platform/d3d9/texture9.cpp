#include <algorithm>

#include "device9.h"
#include "resources.h"
#include "state_values.h"

namespace amber::d3d9 {

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Object(device, false), usage_(usage), format_(format), pool_(pool) {
  UINT full = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  if (levels == 0 || levels > full) levels = full;
  if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = full;
  // Default-pool textures lock only when dynamic, as documented.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  view_.format = core_format(format);
  for (UINT i = 0; i < levels && i < static_cast<UINT>(core::kMaxLevels); ++i) {
    D3DSURFACE_DESC d{};
    d.Format = format;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC);
    d.Pool = pool;
    d.Width = std::max(1u, width >> i);
    d.Height = std::max(1u, height >> i);
    Surface* s = new Surface(device, this, static_cast<IDirect3DTexture9*>(this), d, lockable);
    if (!s->valid()) {
      s->destroy_level();
      for (Surface* l : levels_) l->destroy_level();
      levels_.clear();
      return;
    }
    levels_.push_back(s);
    view_.levels[i] = &s->image();
  }
  view_.level_count = static_cast<int>(levels_.size());
}

Texture::~Texture() {
  for (Surface* l : levels_) l->destroy_level();
}

HRESULT Texture::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DTexture9*>(this), riid, out, IID_IDirect3DResource9, IID_IDirect3DBaseTexture9,
               IID_IDirect3DTexture9);
}

DWORD Texture::SetLOD(DWORD lod) {
  const DWORD old = lod_;
  if (pool_ != D3DPOOL_MANAGED) return 0;  // only managed textures take a LOD
  lod_ = std::min<DWORD>(lod, static_cast<DWORD>(levels_.size()) - 1);
  view_.lod_min = static_cast<int>(lod_);
  return old;
}

DWORD Texture::GetLOD() { return lod_; }
DWORD Texture::GetLevelCount() { return static_cast<DWORD>(levels_.size()); }

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
  if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  autogen_filter_ = filter;
  return D3D_OK;
}

D3DTEXTUREFILTERTYPE Texture::GetAutoGenFilterType() { return autogen_filter_; }

void Texture::GenerateMipSubLevels() {
  device_->settle_clear();
  // Each level the 2 × 2 box average of the one above.
  for (size_t i = 1; i < levels_.size(); ++i) {
    const core::Image& src = levels_[i - 1]->image();
    core::Image& dst = levels_[i]->image();
    for (int y = 0; y < dst.height; ++y)
      for (int x = 0; x < dst.width; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          const int sx = std::min(src.width - 1, 2 * x + (k & 1));
          const int sy = std::min(src.height - 1, 2 * y + (k >> 1));
          float t[4];
          core::decode_texel(src.format, src.row(sy) + static_cast<size_t>(sx) * src.bytes_per_texel, t);
          for (int c = 0; c < 4; ++c) sum[c] += t[c] * 0.25f;
        }
        core::encode_texel(dst.format, sum, dst.row(y) + static_cast<size_t>(x) * dst.bytes_per_texel);
      }
  }
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* out) {
  if (!out || level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->GetDesc(out);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  if (level >= levels_.size()) {
    *out = nullptr;
    return D3DERR_INVALIDCALL;
  }
  levels_[level]->AddRef();
  *out = levels_[level];
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->LockRect(out, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

HRESULT Texture::AddDirtyRect(const RECT*) { return D3D_OK; }

}  // namespace amber::d3d9
