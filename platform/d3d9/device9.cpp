#include "device9.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "amber/host.h"
#include "direct3d9.h"
#include "query9.h"
#include "state_block9.h"
#include "state_values.h"
#include "swap_chain9.h"
#include "vertex_formats.h"

namespace amber::d3d9 {

HRESULT not_available(const char* method, HRESULT error) {
  const char* name = error == D3DERR_NOTAVAILABLE  ? "D3DERR_NOTAVAILABLE"
                     : error == D3DERR_INVALIDCALL ? "D3DERR_INVALIDCALL"
                     : error == E_NOTIMPL          ? "E_NOTIMPL"
                                                   : nullptr;
  char code[16];
  if (!name) {
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error));
    name = code;
  }
  host::say_once(std::string("Direct3D 9 device: ") + method + " is not implemented; it fails with " + name);
  return error;
}

namespace {

DWORD as_dword(float f) {
  DWORD v;
  std::memcpy(&v, &f, 4);
  return v;
}

constexpr DWORD kRenderStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,  36,  37,  38,
    48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139,
    140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 165,
    166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188,
    189, 190, 191, 192, 193, 194, 195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};

bool valid_render_state(DWORD s) {
  return std::find(std::begin(kRenderStates), std::end(kRenderStates), s) != std::end(kRenderStates);
}

bool valid_stage_state(DWORD t) {
  return (t >= 1 && t <= 11) || t == 22 || t == 23 || t == 24 || (t >= 26 && t <= 28) || t == 32;
}

bool valid_transform(DWORD t) { return t == 2 || t == 3 || (t >= 16 && t <= 23) || (t >= 256 && t < 512); }

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

}  // namespace

int sampler_slot(DWORD sampler) {
  if (sampler < 16) return static_cast<int>(sampler);
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return 16 + static_cast<int>(sampler - D3DDMAPSAMPLER);
  return -1;
}

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags)
    : d3d_(d3d), adapter_(adapter), type_(type), focus_(focus), flags_(flags) {
  d3d_->AddRef();
  state_ = DeviceState{};
  renderer_ = std::make_unique<core::Renderer>(core::ThreadPool::default_threads());
  const host::Settings settings = host::settings();
  close_after_ = settings.frames;
  capture_path_ = settings.capture;
  capture_hud_ = settings.capture_hud;
  software_vp_ = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
}

bool Device::initialize(D3DPRESENT_PARAMETERS& pp, HRESULT& hr) {
  hr = D3DERR_INVALIDCALL;
  const HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : focus_;
  if (!window) return false;
  if (!pp.Windowed) {
    hr = D3DERR_NOTAVAILABLE;  // only windowed devices
    return false;
  }
  if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY) return false;
  if (pp.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return false;
  if (pp.SwapEffect == D3DSWAPEFFECT_COPY && pp.BackBufferCount > 1) return false;
  if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
    hr = D3DERR_NOTAVAILABLE;
    return false;
  }
  if (pp.FullScreen_RefreshRateInHz != 0) return false;
  const UINT intervals = D3DPRESENT_INTERVAL_DEFAULT | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                         D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR | D3DPRESENT_INTERVAL_IMMEDIATE;
  if ((pp.PresentationInterval & ~intervals) != 0) return false;
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (!is_back_buffer_format(pp.BackBufferFormat)) {
    hr = D3DERR_NOTAVAILABLE;
    return false;
  }
  if (pp.EnableAutoDepthStencil) {
    const D3DFORMAT f = pp.AutoDepthStencilFormat;
    if (f != D3DFMT_D16 && f != D3DFMT_D24X8 && f != D3DFMT_D24S8 && f != D3DFMT_D32 && f != D3DFMT_D16_LOCKABLE &&
        f != D3DFMT_D32F_LOCKABLE)
      return false;
  }
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    RECT client{};
    GetClientRect(window, &client);
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
    if (pp.BackBufferHeight == 0)
      pp.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
  }
  if (pp.BackBufferWidth > 8192 || pp.BackBufferHeight > 8192) return false;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  params_ = pp;

  D3DSURFACE_DESC d{};
  d.Format = pp.BackBufferFormat;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = D3DUSAGE_RENDERTARGET;
  d.Pool = D3DPOOL_DEFAULT;
  d.Width = pp.BackBufferWidth;
  d.Height = pp.BackBufferHeight;
  back_buffer_ = new Surface(this, true, d, (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
  if (!back_buffer_->valid()) {
    hr = E_OUTOFMEMORY;
    return false;
  }
  back_buffer_->bind();
  if (pp.EnableAutoDepthStencil) {
    d.Format = pp.AutoDepthStencilFormat;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    auto_depth_ = new Surface(this, true, d, d.Format == D3DFMT_D16_LOCKABLE || d.Format == D3DFMT_D32F_LOCKABLE);
    if (!auto_depth_->valid()) {
      hr = E_OUTOFMEMORY;
      return false;
    }
    auto_depth_->bind();
  }
  swap_chain_ = new SwapChain(this);
  rebind(render_target_, back_buffer_);
  rebind(depth_stencil_, auto_depth_);
  reset_state();
  hr = D3D_OK;
  return true;
}

void Device::reset_state() {
  DeviceState& s = state_;
  for (Texture*& t : s.textures) rebind(t, static_cast<Texture*>(nullptr));
  for (auto& st : s.streams) rebind(st.buffer, static_cast<VertexBuffer*>(nullptr));
  rebind(s.indices, static_cast<IndexBuffer*>(nullptr));
  rebind(s.declaration, static_cast<VertexDeclaration*>(nullptr));
  rebind(s.vertex_shader, static_cast<VertexShader*>(nullptr));
  rebind(s.pixel_shader, static_cast<PixelShader*>(nullptr));
  s = DeviceState{};
  DWORD* r = s.render;
  r[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  r[D3DRS_FILLMODE] = D3DFILL_SOLID;
  r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  r[D3DRS_ZWRITEENABLE] = TRUE;
  r[D3DRS_LASTPIXEL] = TRUE;
  r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  r[D3DRS_CULLMODE] = D3DCULL_CCW;
  r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  r[D3DRS_FOGEND] = as_dword(1.0f);
  r[D3DRS_FOGDENSITY] = as_dword(1.0f);
  r[D3DRS_STENCILFAIL] = r[D3DRS_STENCILZFAIL] = r[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  r[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  r[D3DRS_STENCILMASK] = r[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  r[D3DRS_CLIPPING] = TRUE;
  r[D3DRS_LIGHTING] = TRUE;
  r[D3DRS_COLORVERTEX] = TRUE;
  r[D3DRS_LOCALVIEWER] = TRUE;
  r[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  r[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  r[D3DRS_POINTSIZE] = as_dword(1.0f);
  r[D3DRS_POINTSIZE_MIN] = as_dword(1.0f);
  r[D3DRS_POINTSCALE_A] = as_dword(1.0f);
  r[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  r[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  r[D3DRS_POINTSIZE_MAX] = as_dword(64.0f);
  r[D3DRS_COLORWRITEENABLE] = r[D3DRS_COLORWRITEENABLE1] = r[D3DRS_COLORWRITEENABLE2] = r[D3DRS_COLORWRITEENABLE3] =
      0xF;
  r[D3DRS_BLENDOP] = r[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  r[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
  r[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
  r[D3DRS_MINTESSELLATIONLEVEL] = r[D3DRS_MAXTESSELLATIONLEVEL] = as_dword(1.0f);
  r[D3DRS_ADAPTIVETESS_Z] = as_dword(1.0f);
  r[D3DRS_CCW_STENCILFAIL] = r[D3DRS_CCW_STENCILZFAIL] = r[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  r[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  r[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  r[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  r[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  for (auto& smp : s.sampler) {
    smp[D3DSAMP_ADDRESSU] = smp[D3DSAMP_ADDRESSV] = smp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    smp[D3DSAMP_MAGFILTER] = smp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    smp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    smp[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (int i = 0; i < 8; ++i) {
    DWORD* t = s.stage[i];
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
  }
  for (D3DMATRIX& m : s.transforms) m = kIdentity;
  const core::Image& rt = render_target_->image();
  s.viewport = {0, 0, static_cast<DWORD>(rt.width), static_cast<DWORD>(rt.height), 0.0f, 1.0f};
  s.scissor = {0, 0, rt.width, rt.height};
  for (auto& st : s.streams) st.frequency = 1;
  lights_.clear();
  light_enabled_.clear();
  use_fvf_ = false;
}

Device::~Device() {
  host::write_capture();
  if (recording_) {
    recording_->Release();
    recording_ = nullptr;
  }
  // Drop every binding; objects the program no longer holds go with them.
  for (Texture*& t : state_.textures) rebind(t, static_cast<Texture*>(nullptr));
  for (auto& st : state_.streams) rebind(st.buffer, static_cast<VertexBuffer*>(nullptr));
  rebind(state_.indices, static_cast<IndexBuffer*>(nullptr));
  rebind(state_.declaration, static_cast<VertexDeclaration*>(nullptr));
  rebind(state_.vertex_shader, static_cast<VertexShader*>(nullptr));
  rebind(state_.pixel_shader, static_cast<PixelShader*>(nullptr));
  rebind(render_target_, static_cast<Surface*>(nullptr));
  rebind(depth_stencil_, static_cast<Surface*>(nullptr));
  for (auto& [fvf, decl] : fvf_declarations_) decl->unbind();
  fvf_declarations_.clear();
  if (back_buffer_) back_buffer_->destroy_level();
  if (auto_depth_) auto_depth_->destroy_level();
  if (swap_chain_) swap_chain_->destroy();
  d3d_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DDevice9*>(this), riid, out, IID_IDirect3DDevice9);
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT Device::TestCooperativeLevel() { return D3D_OK; }
UINT Device::GetAvailableTextureMem() { return 512u << 20; }
HRESULT Device::EvictManagedResources() { return D3D_OK; }

HRESULT Device::GetDirect3D(IDirect3D9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  d3d_->AddRef();
  *out = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* out) {
  if (!out) return D3DERR_INVALIDCALL;
  fill_caps(*out, type_, adapter_);
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT chain, D3DDISPLAYMODE* out) {
  if (chain != 0 || !out) return D3DERR_INVALIDCALL;
  return d3d_->GetAdapterDisplayMode(adapter_, out);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = {adapter_, type_, focus_, flags_};
  return D3D_OK;
}

HRESULT Device::SetCursorProperties(UINT, UINT, IDirect3DSurface9* bitmap) {
  if (!bitmap) return D3DERR_INVALIDCALL;
  return not_available("IDirect3DDevice9::SetCursorProperties");  // no hardware cursor
}
void Device::SetCursorPosition(int, int, DWORD) {}
BOOL Device::ShowCursor(BOOL) { return FALSE; }

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** out) {
  if (out) *out = nullptr;
  if (!params || !out) return D3DERR_INVALIDCALL;
  return not_available("IDirect3DDevice9::CreateAdditionalSwapChain");  // one swap chain per device
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0) return D3DERR_INVALIDCALL;
  swap_chain_->AddRef();
  *out = swap_chain_;
  return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() { return 1; }

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  settle_clear();
  if (!params || in_scene_) return D3DERR_INVALIDCALL;
  if (back_buffer_->public_count() != 0 || (auto_depth_ && auto_depth_->public_count() != 0))
    return D3DERR_INVALIDCALL;  // the program still holds the old buffers
  D3DPRESENT_PARAMETERS pp = *params;
  Surface* old_back = back_buffer_;
  Surface* old_depth = auto_depth_;
  SwapChain* old_chain = swap_chain_;
  rebind(render_target_, static_cast<Surface*>(nullptr));
  rebind(depth_stencil_, static_cast<Surface*>(nullptr));
  back_buffer_ = nullptr;
  auto_depth_ = nullptr;
  swap_chain_ = nullptr;
  HRESULT hr;
  const bool ok = initialize(pp, hr);
  old_back->unbind();
  old_back->destroy_level();
  if (old_depth) {
    old_depth->unbind();
    old_depth->destroy_level();
  }
  old_chain->destroy();
  if (!ok) return hr;
  *params = pp;
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (chain != 0 || index >= params_.BackBufferCount || type > D3DBACKBUFFER_TYPE_RIGHT) return D3DERR_INVALIDCALL;
  back_buffer_->AddRef();
  *out = back_buffer_;
  return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT chain, D3DRASTER_STATUS* out) {
  if (chain != 0 || !out) return D3DERR_INVALIDCALL;
  out->InVBlank = TRUE;
  out->ScanLine = 0;
  return D3D_OK;
}

HRESULT Device::SetDialogBoxMode(BOOL) { return D3D_OK; }

void Device::SetGammaRamp(UINT chain, DWORD, const D3DGAMMARAMP* ramp) {
  if (chain == 0 && ramp) gamma_ = *ramp;  // stored; windowed devices do not apply it
}

void Device::GetGammaRamp(UINT chain, D3DGAMMARAMP* ramp) {
  if (chain == 0 && ramp) *ramp = gamma_;
}

// ---------------------------------------------------------------- resources

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || width == 0 || height == 0 || width > 4096 || height > 4096) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                      D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DMAP;
  if (usage & ~known) return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1) return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_NOTAVAILABLE;  // depth textures are not sampled
  if (!is_texture_format(format)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && !is_render_target_format(format)) return D3DERR_INVALIDCALL;
  Texture* t = new (std::nothrow) Texture(this, width, height, levels, usage, format, pool);
  if (!t) return E_OUTOFMEMORY;
  if (!t->valid()) {
    t->Release();
    return E_OUTOFMEMORY;
  }
  *out = t;
  return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9** out,
                                    HANDLE*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  return not_available("IDirect3DDevice9::CreateVolumeTexture");
}

HRESULT Device::CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** out, HANDLE*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  return not_available("IDirect3DDevice9::CreateCubeTexture");
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                   HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || length == 0 || length > (256u << 20) || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (fvf) {
    std::vector<core::VertexElement> e;
    uint32_t stride = 0;
    if (!fvf_to_elements(fvf, e, &stride) || length < stride) return D3DERR_INVALIDCALL;
  }
  D3DVERTEXBUFFER_DESC d{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  VertexBuffer* b = new (std::nothrow) VertexBuffer(this, d);
  if (!b) return E_OUTOFMEMORY;
  if (!b->valid()) {
    b->Release();
    return E_OUTOFMEMORY;
  }
  *out = b;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                                  HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || length == 0 || length > (256u << 20) || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  D3DINDEXBUFFER_DESC d{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  IndexBuffer* b = new (std::nothrow) IndexBuffer(this, d);
  if (!b) return E_OUTOFMEMORY;
  if (!b->valid()) {
    b->Release();
    return E_OUTOFMEMORY;
  }
  *out = b;
  return D3D_OK;
}

namespace {
HRESULT make_surface(Device* device, UINT w, UINT h, D3DFORMAT f, DWORD usage, D3DPOOL pool, bool lockable,
                     IDirect3DSurface9** out) {
  D3DSURFACE_DESC d{};
  d.Format = f;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = usage;
  d.Pool = pool;
  d.Width = w;
  d.Height = h;
  Surface* s = new (std::nothrow) Surface(device, false, d, lockable);
  if (!s) return E_OUTOFMEMORY;
  if (!s->valid()) {
    s->Release();
    return E_OUTOFMEMORY;
  }
  *out = s;
  return D3D_OK;
}
}  // namespace

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL lockable,
                                   IDirect3DSurface9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || w == 0 || h == 0 || w > 8192 || h > 8192 || !is_render_target_format(f)) return D3DERR_INVALIDCALL;
  if (ms != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  return make_surface(this, w, h, f, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable, out);
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL,
                                          IDirect3DSurface9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || w == 0 || h == 0 || w > 8192 || h > 8192 || !is_depth_format(f)) return D3DERR_INVALIDCALL;
  if (ms != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  return make_surface(this, w, h, f, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                      f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D32F_LOCKABLE, out);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, IDirect3DSurface9** out,
                                            HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || w == 0 || h == 0 || w > 8192 || h > 8192 || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (!is_texture_format(f)) return D3DERR_INVALIDCALL;
  return make_surface(this, w, h, f, 0, pool, true, out);
}

namespace {

Surface* as_surface(IDirect3DSurface9* s) { return static_cast<Surface*>(s); }

bool rect_inside(const RECT& r, const core::Image& img) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= img.width &&
         r.bottom <= img.height;
}

void copy_rect(const core::Image& src, const RECT& sr, core::Image& dst, LONG dx, LONG dy) {
  const size_t bytes = static_cast<size_t>(sr.right - sr.left) * src.bytes_per_texel;
  for (LONG y = sr.top; y < sr.bottom; ++y)
    std::memcpy(dst.row(dy + y - sr.top) + static_cast<size_t>(dx) * dst.bytes_per_texel,
                src.row(y) + static_cast<size_t>(sr.left) * src.bytes_per_texel, bytes);
}

}  // namespace

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                              const POINT* dest_point) {
  settle_clear();
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  Surface* s = as_surface(source);
  Surface* d = as_surface(dest);
  if (s->desc().Pool != D3DPOOL_SYSTEMMEM || d->desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (s->desc().Format != d->desc().Format || is_depth_format(s->desc().Format)) return D3DERR_INVALIDCALL;
  const RECT sr = source_rect ? *source_rect : RECT{0, 0, s->image().width, s->image().height};
  if (!rect_inside(sr, s->image())) return D3DERR_INVALIDCALL;
  const LONG dx = dest_point ? dest_point->x : 0, dy = dest_point ? dest_point->y : 0;
  const RECT dr{dx, dy, dx + sr.right - sr.left, dy + sr.bottom - sr.top};
  if (!rect_inside(dr, d->image())) return D3DERR_INVALIDCALL;
  copy_rect(s->image(), sr, d->image(), dx, dy);
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  settle_clear();
  if (!source || !dest || source->GetType() != D3DRTYPE_TEXTURE || dest->GetType() != D3DRTYPE_TEXTURE)
    return D3DERR_INVALIDCALL;
  Texture* s = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(source));
  Texture* d = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(dest));
  if (s->pool() != D3DPOOL_SYSTEMMEM || d->pool() != D3DPOOL_DEFAULT || s->format() != d->format())
    return D3DERR_INVALIDCALL;
  if (s->GetLevelCount() < d->GetLevelCount()) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < d->GetLevelCount(); ++i) {
    const core::Image& si = s->level(i)->image();
    core::Image& di = d->level(i)->image();
    if (si.width != di.width || si.height != di.height) return D3DERR_INVALIDCALL;
  }
  for (UINT i = 0; i < d->GetLevelCount(); ++i) {
    const core::Image& si = s->level(i)->image();
    copy_rect(si, RECT{0, 0, si.width, si.height}, d->level(i)->image(), 0, 0);
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
  settle_clear();
  if (!target || !dest || target == dest) return D3DERR_INVALIDCALL;
  Surface* s = as_surface(target);
  Surface* d = as_surface(dest);
  if (!(s->desc().Usage & D3DUSAGE_RENDERTARGET) || d->desc().Pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (s->desc().Format != d->desc().Format || s->desc().Width != d->desc().Width ||
      s->desc().Height != d->desc().Height)
    return D3DERR_INVALIDCALL;
  copy_rect(s->image(), RECT{0, 0, s->image().width, s->image().height}, d->image(), 0, 0);
  return D3D_OK;
}

HRESULT Device::GetFrontBufferData(UINT chain, IDirect3DSurface9* dest) {
  settle_clear();
  if (chain != 0 || !dest) return D3DERR_INVALIDCALL;
  Surface* d = as_surface(dest);
  core::Image& di = d->image();
  const core::Image& bb = back_buffer_->image();
  if (d->desc().Format != D3DFMT_A8R8G8B8 || d->desc().Pool != D3DPOOL_SYSTEMMEM || di.width != bb.width ||
      di.height != bb.height)
    return D3DERR_INVALIDCALL;
  for (int y = 0; y < di.height; ++y) {
    // What was presented, without the host's overlay: the program's own picture.
    const uint8_t* src = bb.row(y);
    for (int x = 0; x < di.width; ++x) {
      float c[4];
      core::decode_texel(bb.format, src + static_cast<size_t>(x) * 4, c);
      c[3] = 1.0f;
      core::encode_texel(core::Format::a8r8g8b8, c, di.row(y) + static_cast<size_t>(x) * 4);
    }
  }
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                            const RECT* dest_rect, D3DTEXTUREFILTERTYPE filter) {
  settle_clear();
  if (!source || !dest || in_scene_) return D3DERR_INVALIDCALL;
  Surface* s = as_surface(source);
  Surface* d = as_surface(dest);
  if (s->desc().Pool != D3DPOOL_DEFAULT || d->desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  const bool depth = is_depth_format(s->desc().Format);
  if (depth || is_depth_format(d->desc().Format)) return D3DERR_INVALIDCALL;
  if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  const core::Image& si = s->image();
  core::Image& di = d->image();
  const RECT sr = source_rect ? *source_rect : RECT{0, 0, si.width, si.height};
  const RECT dr = dest_rect ? *dest_rect : RECT{0, 0, di.width, di.height};
  if (!rect_inside(sr, si) || !rect_inside(dr, di)) return D3DERR_INVALIDCALL;
  if (s == d) {
    const bool overlap = sr.left < dr.right && dr.left < sr.right && sr.top < dr.bottom && dr.top < sr.bottom;
    if (overlap) return D3DERR_INVALIDCALL;
  }
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  if (sw == dw && sh == dh && si.format == di.format) {
    copy_rect(si, sr, di, dr.left, dr.top);
    return D3D_OK;
  }
  core::SamplerSetup setup;
  core::TextureView view;
  view.format = si.format;
  view.level_count = 1;
  view.levels[0] = &si;
  setup.texture = &view;
  setup.address[0] = setup.address[1] = core::TextureAddress::clamp;
  setup.mag_filter = setup.min_filter =
      filter == D3DTEXF_LINEAR ? core::TextureFilter::linear : core::TextureFilter::point;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const float u = (sr.left + (x + 0.5f) * sw / dw) / si.width;
      const float v = (sr.top + (y + 0.5f) * sh / dh) / si.height;
      float texel[4];
      core::Sampler::sample_one(setup, u, v, 0.0f, texel);
      core::encode_texel(di.format, texel, di.row(dr.top + y) + static_cast<size_t>(dr.left + x) * di.bytes_per_texel);
    }
  return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  settle_clear();
  if (!surface) return D3DERR_INVALIDCALL;
  Surface* s = as_surface(surface);
  if (s->desc().Pool != D3DPOOL_DEFAULT || is_depth_format(s->desc().Format)) return D3DERR_INVALIDCALL;
  core::Image& img = s->image();
  const RECT r = rect ? *rect : RECT{0, 0, img.width, img.height};
  if (!rect_inside(r, img)) return D3DERR_INVALIDCALL;
  const float c[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                      (color >> 24) / 255.0f};
  uint8_t texel[16];
  core::encode_texel(img.format, c, texel);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      std::memcpy(img.row(y) + static_cast<size_t>(x) * img.bytes_per_texel, texel, img.bytes_per_texel);
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
  settle_clear();
  if (index != 0) return D3DERR_INVALIDCALL;  // one simultaneous render target
  if (!target) return D3DERR_INVALIDCALL;     // target 0 may not be null
  Surface* s = as_surface(target);
  if (!(s->desc().Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  rebind(render_target_, s);
  // Setting a target resets the viewport and scissor to the whole of it.
  state_.viewport = {0, 0, s->desc().Width, s->desc().Height, 0.0f, 1.0f};
  state_.scissor = {0, 0, static_cast<LONG>(s->desc().Width), static_cast<LONG>(s->desc().Height)};
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0) return D3DERR_INVALIDCALL;
  if (!render_target_) return D3DERR_NOTFOUND;
  render_target_->AddRef();
  *out = render_target_;
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  settle_clear();
  Surface* s = surface ? as_surface(surface) : nullptr;
  if (s && !(s->desc().Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  rebind(depth_stencil_, s);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!depth_stencil_) return D3DERR_NOTFOUND;
  depth_stencil_->AddRef();
  *out = depth_stencil_;
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  if (in_scene_) return D3DERR_INVALIDCALL;
  in_scene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!in_scene_) return D3DERR_INVALIDCALL;
  in_scene_ = false;
  return D3D_OK;
}

// ---------------------------------------------------------------- fixed-function state

#define AMBER_TARGET_STATE DeviceState& target = recording_ ? recording_->state() : state_

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  if (!m || !valid_transform(t)) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.transforms[t] = *m;
  if (recording_) recording_->mask().transform[t] = true;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
  if (!m || !valid_transform(t)) return D3DERR_INVALIDCALL;
  *m = state_.transforms[t];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  if (!m || !valid_transform(t)) return D3DERR_INVALIDCALL;
  // The given matrix applies first: M' = M · current.
  const D3DMATRIX a = *m, b = state_.transforms[t];
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return SetTransform(t, &r);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  const core::Image& rt = render_target_->image();
  if (vp->Width == 0 || vp->Height == 0 || static_cast<uint64_t>(vp->X) + vp->Width > static_cast<uint64_t>(rt.width) ||
      static_cast<uint64_t>(vp->Y) + vp->Height > static_cast<uint64_t>(rt.height))
    return D3DERR_INVALIDCALL;
  if (!(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f && vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.viewport = *vp;
  if (recording_) recording_->mask().viewport = true;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.material = *m;
  if (recording_) recording_->mask().material = true;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = state_.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  if (lights_.size() >= 4096 && !lights_.count(index)) return D3DERR_INVALIDCALL;  // bounded memory
  if (recording_) {
    recording_->record_light(index, *light);
    return D3D_OK;
  }
  lights_[index] = *light;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto it = lights_.find(index);
  if (it == lights_.end()) return D3DERR_INVALIDCALL;
  *light = it->second;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  if (recording_) {
    recording_->record_light_enable(index, enable ? TRUE : FALSE);
    return D3D_OK;
  }
  if (!lights_.count(index)) {
    // Enabling an unset light gives it the documented default: a white directional light.
    if (lights_.size() >= 4096) return D3DERR_INVALIDCALL;
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
    lights_[index] = l;
  }
  light_enabled_[index] = enable ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || !lights_.count(index)) return D3DERR_INVALIDCALL;
  auto it = light_enabled_.find(index);
  *enable = it != light_enabled_.end() && it->second ? 128 : FALSE;  // the runtime reports 128 for "on"
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  if (!plane || index >= 6) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  std::memcpy(target.clip_planes[index], plane, sizeof(float) * 4);
  if (recording_) recording_->mask().clip_planes = true;
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= 6) return D3DERR_INVALIDCALL;
  std::memcpy(plane, state_.clip_planes[index], sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE s, DWORD value) {
  if (!valid_render_state(s) || !valid_render_value(s, value)) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.render[s] = value;
  if (recording_) recording_->mask().render[s] = true;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE s, DWORD* value) {
  if (!value || !valid_render_state(s)) return D3DERR_INVALIDCALL;
  *value = state_.render[s];
  return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE && type != D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
  if (recording_) return D3DERR_INVALIDCALL;
  *out = new StateBlock(this, type);
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  if (recording_) return D3DERR_INVALIDCALL;
  recording_ = new StateBlock(this, static_cast<D3DSTATEBLOCKTYPE>(0));
  return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** out) {
  if (!out || !recording_) return D3DERR_INVALIDCALL;
  *out = recording_;
  recording_ = nullptr;
  return D3D_OK;
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS9* status) { return status ? D3D_OK : D3DERR_INVALIDCALL; }

HRESULT Device::GetClipStatus(D3DCLIPSTATUS9* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = {0, 0};
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD sampler, IDirect3DBaseTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  const int slot = sampler_slot(sampler);
  if (slot < 0) return D3DERR_INVALIDCALL;
  Texture* t = state_.textures[slot];
  if (t) t->AddRef();
  *out = t;
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) {
  const int slot = sampler_slot(sampler);
  if (slot < 0) return D3DERR_INVALIDCALL;
  if (texture && texture->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
  Texture* t = texture ? static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture)) : nullptr;
  if (t && t->pool() != D3DPOOL_DEFAULT && t->pool() != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  rebind(target.textures[slot], t);
  if (recording_) recording_->mask().texture[slot] = true;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= 8 || !valid_stage_state(type)) return D3DERR_INVALIDCALL;
  *value = state_.stage[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= 8 || !valid_stage_state(type) || !valid_stage_value(type, value)) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.stage[stage][type] = value;
  if (recording_) recording_->mask().stage[stage][type] = true;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  const int slot = sampler_slot(sampler);
  if (!value || slot < 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET) return D3DERR_INVALIDCALL;
  *value = state_.sampler[slot][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  const int slot = sampler_slot(sampler);
  if (slot < 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET || !valid_sampler_value(type, value))
    return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.sampler[slot][type] = value;
  if (recording_) recording_->mask().sampler[slot][type] = true;
  return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (!passes) return D3DERR_INVALIDCALL;
  *passes = 1;
  // Operations the caps leave out fail validation, as a driver reports them.
  for (int i = 0; i < 8 && state_.stage[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i) {
    auto unsupported = [](DWORD op) { return op == D3DTOP_PREMODULATE || op < D3DTOP_DISABLE || op > D3DTOP_LERP; };
    if (unsupported(state_.stage[i][D3DTSS_COLOROP])) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (unsupported(state_.stage[i][D3DTSS_ALPHAOP])) return D3DERR_UNSUPPORTEDALPHAOPERATION;
  }
  return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT, const PALETTEENTRY*) {
  return not_available("IDirect3DDevice9::SetPaletteEntries");
}
HRESULT Device::GetPaletteEntries(UINT, PALETTEENTRY*) { return not_available("IDirect3DDevice9::GetPaletteEntries"); }
HRESULT Device::SetCurrentTexturePalette(UINT) { return not_available("IDirect3DDevice9::SetCurrentTexturePalette"); }
HRESULT Device::GetCurrentTexturePalette(UINT*) { return not_available("IDirect3DDevice9::GetCurrentTexturePalette"); }

HRESULT Device::SetScissorRect(const RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.scissor = *r;
  if (recording_) recording_->mask().scissor = true;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  *r = state_.scissor;
  return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
  if (!(flags_ & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
  software_vp_ = software != FALSE;
  return D3D_OK;
}

BOOL Device::GetSoftwareVertexProcessing() { return software_vp_ ? TRUE : FALSE; }

HRESULT Device::SetNPatchMode(float segments) {
  npatch_ = segments;  // stored; n-patches are not tessellated
  return D3D_OK;
}

float Device::GetNPatchMode() { return npatch_; }

// ---------------------------------------------------------------- vertex input and shaders

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  size_t count = 0;
  while (elements[count].Stream != 0xFF)
    if (++count >= MAXD3DDECLLENGTH + 1) return D3DERR_INVALIDCALL;  // no end marker in reach
  std::vector<D3DVERTEXELEMENT9> list(elements, elements + count + 1);
  if (list.back().Type != D3DDECLTYPE_UNUSED) return D3DERR_INVALIDCALL;
  if (validate_declaration(list.data(), list.size() - 1)) return D3DERR_INVALIDCALL;
  *out = new VertexDeclaration(this, std::move(list));
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  AMBER_TARGET_STATE;
  rebind(target.declaration, static_cast<VertexDeclaration*>(decl));
  if (recording_) {
    recording_->mask().declaration = true;
  } else {
    use_fvf_ = false;
    state_.fvf = decl ? static_cast<VertexDeclaration*>(decl)->fvf() : 0;
  }
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  VertexDeclaration* d = state_.declaration;
  if (d) d->AddRef();
  *out = d;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  if (fvf) {
    std::vector<core::VertexElement> e;
    if (!fvf_to_elements(fvf, e, nullptr)) return D3DERR_INVALIDCALL;
  }
  if (recording_) {
    recording_->state().fvf = fvf;
    recording_->mask().fvf = true;
    return D3D_OK;
  }
  state_.fvf = fvf;
  if (fvf) use_fvf_ = true;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!function) return D3DERR_INVALIDCALL;
  constexpr size_t kMaxTokens = 1u << 20;
  shader::TranslateResult r = shader::translate(function, kMaxTokens, shader::Stage::vertex);
  if (!r.program) return D3DERR_INVALIDCALL;
  std::vector<DWORD> tokens(function, function + r.token_count);
  *out = new VertexShader(this, std::move(tokens), std::move(r.program));
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* s) {
  AMBER_TARGET_STATE;
  rebind(target.vertex_shader, static_cast<VertexShader*>(s));
  if (recording_) recording_->mask().vertex_shader = true;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  VertexShader* s = state_.vertex_shader;
  if (s) s->AddRef();
  *out = s;
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!function) return D3DERR_INVALIDCALL;
  constexpr size_t kMaxTokens = 1u << 20;
  shader::TranslateResult r = shader::translate(function, kMaxTokens, shader::Stage::pixel);
  if (!r.program) return D3DERR_INVALIDCALL;
  std::vector<DWORD> tokens(function, function + r.token_count);
  *out = new PixelShader(this, std::move(tokens), std::move(r.program));
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* s) {
  AMBER_TARGET_STATE;
  rebind(target.pixel_shader, static_cast<PixelShader*>(s));
  if (recording_) recording_->mask().pixel_shader = true;
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  PixelShader* s = state_.pixel_shader;
  if (s) s->AddRef();
  *out = s;
  return D3D_OK;
}

namespace {
// Copies count registers of n components; false when out of range.
template <class T, size_t N>
bool set_constants(T (&regs)[N], UINT start, const T* data, UINT count, bool* mask) {
  if (start > N || count > N - start || (!data && count)) return false;
  std::memcpy(&regs[start], data, sizeof(T) * count);
  if (mask)
    for (UINT i = 0; i < count; ++i) mask[start + i] = true;
  return true;
}
template <class T, size_t N, size_t C>
bool set_vectors(T (&regs)[N][C], UINT start, const T* data, UINT count, bool* mask) {
  if (start > N || count > N - start || (!data && count)) return false;
  std::memcpy(&regs[start][0], data, sizeof(T) * C * count);
  if (mask)
    for (UINT i = 0; i < count; ++i) mask[start + i] = true;
  return true;
}
// The same for float constants, four floats a register.
static_assert(sizeof(shader::Vec4) == 4 * sizeof(float));
template <size_t N>
bool set_vectors(shader::Vec4 (&regs)[N], UINT start, const float* data, UINT count, bool* mask) {
  if (start > N || count > N - start || (!data && count)) return false;
  std::memcpy(&regs[start], data, sizeof(shader::Vec4) * count);
  if (mask)
    for (UINT i = 0; i < count; ++i) mask[start + i] = true;
  return true;
}
template <size_t N>
bool get_vectors(const shader::Vec4 (&regs)[N], UINT start, float* data, UINT count) {
  if (start > N || count > N - start || (!data && count)) return false;
  std::memcpy(data, &regs[start], sizeof(shader::Vec4) * count);
  return true;
}
template <class T, size_t N>
bool get_constants(const T (&regs)[N], UINT start, T* data, UINT count) {
  if (start > N || count > N - start || (!data && count)) return false;
  std::memcpy(data, &regs[start], sizeof(T) * count);
  return true;
}
template <class T, size_t N, size_t C>
bool get_vectors(const T (&regs)[N][C], UINT start, T* data, UINT count) {
  if (start > N || count > N - start || (!data && count)) return false;
  std::memcpy(data, &regs[start][0], sizeof(T) * C * count);
  return true;
}
}  // namespace

#define AMBER_MASK(field) (recording_ ? recording_->mask().field : nullptr)

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  AMBER_TARGET_STATE;
  return set_vectors(target.vs_float, start, data, count, AMBER_MASK(vs_float)) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return get_vectors(state_.vs_float, start, data, count) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  AMBER_TARGET_STATE;
  return set_vectors(target.vs_int, start, data, count, AMBER_MASK(vs_int)) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
  return get_vectors(state_.vs_int, start, data, count) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  AMBER_TARGET_STATE;
  return set_constants(target.vs_bool, start, data, count, AMBER_MASK(vs_bool)) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
  return get_constants(state_.vs_bool, start, data, count) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  AMBER_TARGET_STATE;
  return set_vectors(target.ps_float, start, data, count, AMBER_MASK(ps_float)) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return get_vectors(state_.ps_float, start, data, count) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  AMBER_TARGET_STATE;
  return set_vectors(target.ps_int, start, data, count, AMBER_MASK(ps_int)) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
  return get_vectors(state_.ps_int, start, data, count) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  AMBER_TARGET_STATE;
  return set_constants(target.ps_bool, start, data, count, AMBER_MASK(ps_bool)) ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
  return get_constants(state_.ps_bool, start, data, count) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream >= core::kMaxStreams || (offset & 3) || stride > 508) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  rebind(target.streams[stream].buffer, static_cast<VertexBuffer*>(buffer));
  target.streams[stream].offset = offset;
  target.streams[stream].stride = stride;
  if (recording_) recording_->mask().stream[stream] = true;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride) {
  if (stream >= core::kMaxStreams || !out || !offset || !stride) return D3DERR_INVALIDCALL;
  const StreamBinding& s = state_.streams[stream];
  if (s.buffer) s.buffer->AddRef();
  *out = s.buffer;
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
  if (stream >= core::kMaxStreams) return D3DERR_INVALIDCALL;
  AMBER_TARGET_STATE;
  target.streams[stream].frequency = setting;  // stored; instancing is not implemented
  if (recording_) recording_->mask().stream[stream] = true;
  return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (stream >= core::kMaxStreams || !setting) return D3DERR_INVALIDCALL;
  *setting = state_.streams[stream].frequency;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  AMBER_TARGET_STATE;
  rebind(target.indices, static_cast<IndexBuffer*>(buffer));
  if (recording_) recording_->mask().indices = true;
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  IndexBuffer* b = state_.indices;
  if (b) b->AddRef();
  *out = b;
  return D3D_OK;
}

HRESULT Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) {
  return not_available("IDirect3DDevice9::DrawRectPatch");
}
HRESULT Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) {
  return not_available("IDirect3DDevice9::DrawTriPatch");
}
HRESULT Device::DeletePatch(UINT) { return not_available("IDirect3DDevice9::DeletePatch"); }

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out) {
  if (type != D3DQUERYTYPE_EVENT) {
    if (out) *out = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  if (!out) return D3D_OK;  // the documented way to ask whether a type is supported
  *out = new Query(this, type);
  return D3D_OK;
}

HRESULT Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9* dest, IDirect3DVertexDeclaration9*, DWORD) {
  if (!dest) return D3DERR_INVALIDCALL;
  return not_available("IDirect3DDevice9::ProcessVertices");
}

}  // namespace amber::d3d9
