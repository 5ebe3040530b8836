#include "state_block9.h"

#include <algorithm>

namespace amber::d3d9 {

namespace {

constexpr DWORD kVertexRenderStates[] = {D3DRS_CULLMODE,
                                         D3DRS_FOGENABLE,
                                         D3DRS_FOGCOLOR,
                                         D3DRS_FOGTABLEMODE,
                                         D3DRS_FOGSTART,
                                         D3DRS_FOGEND,
                                         D3DRS_FOGDENSITY,
                                         D3DRS_RANGEFOGENABLE,
                                         D3DRS_AMBIENT,
                                         D3DRS_COLORVERTEX,
                                         D3DRS_FOGVERTEXMODE,
                                         D3DRS_CLIPPING,
                                         D3DRS_LIGHTING,
                                         D3DRS_NORMALIZENORMALS,
                                         D3DRS_LOCALVIEWER,
                                         D3DRS_EMISSIVEMATERIALSOURCE,
                                         D3DRS_AMBIENTMATERIALSOURCE,
                                         D3DRS_DIFFUSEMATERIALSOURCE,
                                         D3DRS_SPECULARMATERIALSOURCE,
                                         D3DRS_VERTEXBLEND,
                                         D3DRS_CLIPPLANEENABLE,
                                         D3DRS_POINTSIZE,
                                         D3DRS_POINTSIZE_MIN,
                                         D3DRS_POINTSIZE_MAX,
                                         D3DRS_POINTSPRITEENABLE,
                                         D3DRS_POINTSCALEENABLE,
                                         D3DRS_POINTSCALE_A,
                                         D3DRS_POINTSCALE_B,
                                         D3DRS_POINTSCALE_C,
                                         D3DRS_MULTISAMPLEANTIALIAS,
                                         D3DRS_MULTISAMPLEMASK,
                                         D3DRS_PATCHEDGESTYLE,
                                         D3DRS_INDEXEDVERTEXBLENDENABLE,
                                         D3DRS_TWEENFACTOR,
                                         D3DRS_POSITIONDEGREE,
                                         D3DRS_NORMALDEGREE,
                                         D3DRS_MINTESSELLATIONLEVEL,
                                         D3DRS_MAXTESSELLATIONLEVEL,
                                         D3DRS_ADAPTIVETESS_X,
                                         D3DRS_ADAPTIVETESS_Y,
                                         D3DRS_ADAPTIVETESS_Z,
                                         D3DRS_ADAPTIVETESS_W,
                                         D3DRS_ENABLEADAPTIVETESSELLATION};

bool is_vertex_state(DWORD rs) {
  return std::find(std::begin(kVertexRenderStates), std::end(kVertexRenderStates), rs) != std::end(kVertexRenderStates);
}

template <class T>
void bind_if(T* p) {
  if (p) p->bind();
}
template <class T>
void unbind_if(T* p) {
  if (p) p->unbind();
}

}  // namespace

StateBlock::StateBlock(Device* device, D3DSTATEBLOCKTYPE type) : Object(device, false) {
  state_ = device->state();
  bind_objects();
  if (type == 0) {
    recorded_ = true;
    return;
  }
  const bool all = type == D3DSBT_ALL, pixel = type == D3DSBT_PIXELSTATE, vertex = type == D3DSBT_VERTEXSTATE;
  for (int i = 0; i < 256; ++i) mask_.render[i] = all || (pixel ? !is_vertex_state(i) : is_vertex_state(i));
  for (auto& s : mask_.sampler) std::fill(std::begin(s), std::end(s), all || pixel || vertex);
  for (auto& s : mask_.stage) std::fill(std::begin(s), std::end(s), all || pixel);
  std::fill(std::begin(mask_.transform), std::end(mask_.transform), all);
  std::fill(std::begin(mask_.texture), std::end(mask_.texture), all);
  std::fill(std::begin(mask_.stream), std::end(mask_.stream), all);
  std::fill(std::begin(mask_.vs_float), std::end(mask_.vs_float), all || vertex);
  std::fill(std::begin(mask_.vs_int), std::end(mask_.vs_int), all || vertex);
  std::fill(std::begin(mask_.vs_bool), std::end(mask_.vs_bool), all || vertex);
  std::fill(std::begin(mask_.ps_float), std::end(mask_.ps_float), all || pixel);
  std::fill(std::begin(mask_.ps_int), std::end(mask_.ps_int), all || pixel);
  std::fill(std::begin(mask_.ps_bool), std::end(mask_.ps_bool), all || pixel);
  mask_.viewport = mask_.material = mask_.scissor = mask_.clip_planes = all;
  mask_.indices = all;
  mask_.declaration = mask_.fvf = mask_.vertex_shader = all || vertex;
  mask_.pixel_shader = all || pixel;
  mask_.lights = all || vertex;
  if (mask_.lights) {
    lights_.insert(device->lights().begin(), device->lights().end());
    enabled_.insert(device->light_enables().begin(), device->light_enables().end());
  }
}

StateBlock::~StateBlock() { unbind_objects(); }

void StateBlock::bind_objects() {
  for (Texture* t : state_.textures) bind_if(t);
  for (auto& s : state_.streams) bind_if(s.buffer);
  bind_if(state_.indices);
  bind_if(state_.declaration);
  bind_if(state_.vertex_shader);
  bind_if(state_.pixel_shader);
}

void StateBlock::unbind_objects() {
  for (Texture* t : state_.textures) unbind_if(t);
  for (auto& s : state_.streams) unbind_if(s.buffer);
  unbind_if(state_.indices);
  unbind_if(state_.declaration);
  unbind_if(state_.vertex_shader);
  unbind_if(state_.pixel_shader);
}

HRESULT StateBlock::QueryInterface(REFIID riid, void** out) {
  return query(static_cast<IDirect3DStateBlock9*>(this), riid, out, IID_IDirect3DStateBlock9);
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device_interface(device_);
  return D3D_OK;
}

HRESULT StateBlock::Capture() {
  DeviceState& d = device_->state();
  unbind_objects();
  for (int i = 0; i < 256; ++i)
    if (mask_.render[i]) state_.render[i] = d.render[i];
  for (int s = 0; s < kSamplerSlots; ++s)
    for (int t = 0; t < 14; ++t)
      if (mask_.sampler[s][t]) state_.sampler[s][t] = d.sampler[s][t];
  for (int s = 0; s < 8; ++s)
    for (int t = 0; t < 33; ++t)
      if (mask_.stage[s][t]) state_.stage[s][t] = d.stage[s][t];
  for (int i = 0; i < kTransforms; ++i)
    if (mask_.transform[i]) state_.transforms[i] = d.transforms[i];
  for (int i = 0; i < kSamplerSlots; ++i)
    if (mask_.texture[i]) state_.textures[i] = d.textures[i];
  for (int i = 0; i < core::kMaxStreams; ++i)
    if (mask_.stream[i]) state_.streams[i] = d.streams[i];
  for (int i = 0; i < kVsFloat; ++i)
    if (mask_.vs_float[i]) state_.vs_float[i] = d.vs_float[i];
  for (int i = 0; i < kPsFloat; ++i)
    if (mask_.ps_float[i]) state_.ps_float[i] = d.ps_float[i];
  for (int i = 0; i < kIntConsts; ++i) {
    if (mask_.vs_int[i]) std::copy(d.vs_int[i], d.vs_int[i] + 4, state_.vs_int[i]);
    if (mask_.ps_int[i]) std::copy(d.ps_int[i], d.ps_int[i] + 4, state_.ps_int[i]);
    if (mask_.vs_bool[i]) state_.vs_bool[i] = d.vs_bool[i];
    if (mask_.ps_bool[i]) state_.ps_bool[i] = d.ps_bool[i];
  }
  if (mask_.viewport) state_.viewport = d.viewport;
  if (mask_.material) state_.material = d.material;
  if (mask_.scissor) state_.scissor = d.scissor;
  if (mask_.clip_planes) std::copy(&d.clip_planes[0][0], &d.clip_planes[0][0] + 24, &state_.clip_planes[0][0]);
  if (mask_.indices) state_.indices = d.indices;
  if (mask_.declaration) state_.declaration = d.declaration;
  if (mask_.fvf) state_.fvf = d.fvf;
  if (mask_.vertex_shader) state_.vertex_shader = d.vertex_shader;
  if (mask_.pixel_shader) state_.pixel_shader = d.pixel_shader;
  if (mask_.lights) {
    const auto& lights = device_->lights();
    const auto& enables = device_->light_enables();
    if (recorded_) {
      for (auto& [index, light] : lights_)
        if (auto it = lights.find(index); it != lights.end()) light = it->second;
      for (auto& [index, on] : enabled_)
        if (auto it = enables.find(index); it != enables.end()) on = it->second;
    } else {
      lights_ = {lights.begin(), lights.end()};
      enabled_ = {enables.begin(), enables.end()};
    }
  }
  bind_objects();
  return D3D_OK;
}

HRESULT StateBlock::Apply() {
  Device& dev = *device_;
  const DeviceState& s = state_;
  for (int i = 0; i < 256; ++i)
    if (mask_.render[i]) dev.SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), s.render[i]);
  for (int sl = 0; sl < kSamplerSlots; ++sl) {
    const DWORD sampler = sl < 16 ? sl : D3DDMAPSAMPLER + (sl - 16);
    for (int t = 1; t < 14; ++t)
      if (mask_.sampler[sl][t]) dev.SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(t), s.sampler[sl][t]);
    if (mask_.texture[sl]) dev.SetTexture(sampler, s.textures[sl]);
  }
  for (int st = 0; st < 8; ++st)
    for (int t = 1; t < 33; ++t)
      if (mask_.stage[st][t]) dev.SetTextureStageState(st, static_cast<D3DTEXTURESTAGESTATETYPE>(t), s.stage[st][t]);
  for (int i = 0; i < kTransforms; ++i)
    if (mask_.transform[i]) dev.SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(i), &s.transforms[i]);
  for (int i = 0; i < core::kMaxStreams; ++i)
    if (mask_.stream[i]) {
      dev.SetStreamSource(i, s.streams[i].buffer, s.streams[i].offset, s.streams[i].stride);
      dev.SetStreamSourceFreq(i, s.streams[i].frequency);
    }
  for (int i = 0; i < kVsFloat; ++i)
    if (mask_.vs_float[i]) dev.SetVertexShaderConstantF(i, &s.vs_float[i].x, 1);
  for (int i = 0; i < kPsFloat; ++i)
    if (mask_.ps_float[i]) dev.SetPixelShaderConstantF(i, &s.ps_float[i].x, 1);
  for (int i = 0; i < kIntConsts; ++i) {
    if (mask_.vs_int[i]) dev.SetVertexShaderConstantI(i, s.vs_int[i], 1);
    if (mask_.ps_int[i]) dev.SetPixelShaderConstantI(i, s.ps_int[i], 1);
    if (mask_.vs_bool[i]) dev.SetVertexShaderConstantB(i, &s.vs_bool[i], 1);
    if (mask_.ps_bool[i]) dev.SetPixelShaderConstantB(i, &s.ps_bool[i], 1);
  }
  if (mask_.viewport) dev.SetViewport(&s.viewport);
  if (mask_.material) dev.SetMaterial(&s.material);
  if (mask_.scissor) dev.SetScissorRect(&s.scissor);
  if (mask_.clip_planes)
    for (int i = 0; i < 6; ++i) dev.SetClipPlane(i, s.clip_planes[i]);
  if (mask_.indices) dev.SetIndices(s.indices);
  if (mask_.fvf && s.fvf) dev.SetFVF(s.fvf);
  if (mask_.declaration && s.declaration) dev.SetVertexDeclaration(s.declaration);
  if (mask_.vertex_shader) dev.SetVertexShader(s.vertex_shader);
  if (mask_.pixel_shader) dev.SetPixelShader(s.pixel_shader);
  for (const auto& [index, light] : lights_) dev.SetLight(index, &light);
  for (const auto& [index, on] : enabled_) dev.LightEnable(index, on);
  return D3D_OK;
}

}  // namespace amber::d3d9
