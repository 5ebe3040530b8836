// The device: one class for IDirect3DDevice9.  Every method has the same
// shape: validate, fail through D3DERR_INVALIDCALL (or "we lack this" with
// D3DERR_NOTAVAILABLE), store the state.  Draws resolve the stored state into
// the pipeline core's own structures (device_draw.cpp).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/pipeline.h"
#include "core/vertex_stage.h"
#include "resources.h"

namespace amber::d3d9 {

// Both classes are used here only through pointers, so a forward declaration is enough. Code that
// dereferences them needs the full definitions included first.
class Direct3D;
class SwapChain;

// Names a state the device does not carry out on standard error, once per process.
void note_unimplemented(const char* what);
// Names a method the device does not offer, once per process; `error` is what it fails with.
HRESULT not_available(const char* method, HRESULT error = D3DERR_NOTAVAILABLE);

// 16 + 1 + 4 = 21 dense slots. The API's sampler numbers are not dense: the displacement sampler
// is 256 and the vertex samplers are 257 to 260, so a raw number must pass through sampler_slot()
// before it indexes anything of this size.
constexpr int kSamplerSlots = 21;  // 16 pixel samplers, the displacement map, 4 vertex samplers
// Covers the whole D3DTRANSFORMSTATETYPE range used as a direct index: D3DTS_WORLDMATRIX(i) is 256
// + i, so the last world matrix, i = 255, lands on 511.
constexpr int kTransforms = 512;
// Float and integer registers hold four components each, while a boolean register is a single
// BOOL. A vertex float range therefore ends at c255 and a pixel one at c223.
constexpr int kVsFloat = 256, kPsFloat = 224, kIntConsts = 16, kBoolConsts = 16;

// Holds a plain pointer, so copying a binding takes no reference; the counts have to be kept by
// whoever fills or replaces it.
struct StreamBinding {
  VertexBuffer* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
  // 1 is the API's default and means no instancing. With instancing the API packs a flag into the
  // top bits and a count or divider into the rest, so the value is not always a small number.
  UINT frequency = 1;
};

// Everything a state block can capture.
struct DeviceState {
  // Indexed directly by D3DRENDERSTATETYPE. The enumeration has gaps and ends below 256, so some
  // entries match no state, and an index from the application needs a bounds check first.
  DWORD render[256];
  // The first index is a slot from sampler_slot(), not a D3DSAMPLER number. The second is the
  // D3DSAMPLERSTATETYPE value, which runs from 1 to 13, so 14 entries allow direct indexing and
  // entry 0 goes unused.
  DWORD sampler[kSamplerSlots][14];
  // Eight fixed-function stages. D3DTEXTURESTAGESTATETYPE values run from 1 to 32, hence 33
  // entries with entry 0 unused.
  DWORD stage[8][33];
  // Indexed by the raw transform state: view is 2, projection 3, the texture matrices 16 to 23,
  // and world matrix i is 256 + i. The numbers in between name no transform.
  D3DMATRIX transforms[kTransforms];
  D3DVIEWPORT9 viewport;
  D3DMATERIAL9 material;
  RECT scissor;
  // Four coefficients A, B, C, D per plane; a point is kept where Ax + By + Cz + Dw is not
  // negative. Which planes take part is a separate matter, held as a bit mask in the
  // D3DRS_CLIPPLANEENABLE render state.
  float clip_planes[6][4];
  // Shares its slot numbering with the sampler array above, so one result of sampler_slot() finds
  // both the texture and its sampler states.
  Texture* textures[kSamplerSlots];
  StreamBinding streams[core::kMaxStreams];
  // This pointer and the other resource pointers in the struct are raw: assigning a whole
  // DeviceState copies them without touching a count. They also have no initialisers, so a
  // default-initialised DeviceState holds indeterminate pointers until it is filled, and rebind()
  // must not see such a slot because it calls unbind() on whatever is not null.
  IndexBuffer* indices;
  VertexDeclaration* declaration;
  // The FVF code is kept beside the declaration because the API treats them as two ways to
  // describe the same vertex layout; Device::use_fvf_ sits outside this struct, so copying the
  // struct does not carry that flag along.
  DWORD fvf;
  VertexShader* vertex_shader;
  PixelShader* pixel_shader;
  // Float constants in the engine's own layout, so that a draw reads them where they are.
  shader::Vec4 vs_float[kVsFloat];
  // One row per register, four integers in each, matching the Vector4iCount unit of the constant
  // setters.
  int vs_int[kIntConsts][4];
  // One BOOL per register, so the count given to the boolean setters is a count of values, not of
  // groups of four.
  BOOL vs_bool[kBoolConsts];
  shader::Vec4 ps_float[kPsFloat];
  int ps_int[kIntConsts][4];
  BOOL ps_bool[kBoolConsts];
};

// Maps D3DSAMPLER indices (0..15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0..3) to slots.
int sampler_slot(DWORD sampler);

// Reference counted in the COM manner: the count starts at one, and the private destructor keeps
// outside code from deleting a device or placing one on the stack, which leaves Release() as its
// way to let go. Construction has two steps, the constructor and then initialize(), since only the
// second can report failure. Render targets, lights and scene flags live beside DeviceState rather
// than in it, so copying that struct leaves them alone.
class Device final : public IDirect3DDevice9 {
 public:
  // Has no way to return an HRESULT, so the work that can fail, making the swap chain and the
  // depth buffer, is left to initialize(). Until that has run the surface pointers keep their null
  // initialisers.
  Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags);
  // Makes the swap chain and automatic depth buffer; false when the
  // parameters cannot be honoured (hr says why).
  bool initialize(D3DPRESENT_PARAMETERS& params, HRESULT& hr);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                IDirect3DSurface9* pCursorBitmap) override;
  void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override;
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                      IDirect3DSwapChain9** pSwapChain) override;
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                    const RGNDATA* pDirtyRegion) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                          IDirect3DSurface9** ppBackBuffer) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override;
  // Returns void as the interface demands, so a bad swap chain index or a null ramp cannot be
  // reported to the caller.
  void STDMETHODCALLTYPE SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
  void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage,
                                                D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DVolumeTexture9** ppVolumeTexture,
                                                HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                               D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable,
                                               IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                          IDirect3DBaseTexture9* pDestinationTexture) override;
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                        D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                  DWORD Stencil) override;
  // State becomes an index into DeviceState::transforms, so it has to be below kTransforms:
  // D3DTS_WORLDMATRIX(3) writes entry 259.
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
  // Index is a key chosen by the application rather than a position in an array; light 5000 costs
  // one map entry, not 5001.
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override;
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
  // Opens a recording that EndStateBlock() closes and hands out. The API lets only one recording
  // be open at a time, which is why a single recording_ pointer suffices.
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override;
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override;
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
  // Stage is a D3DSAMPLER number despite its name: it may be 0 to 15 or one of the special values
  // from 256 to 260, unlike the Stage of SetTextureStageState(), which counts the eight
  // fixed-function stages.
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries) override;
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override;
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override;
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override;
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override;
  float STDMETHODCALLTYPE GetNPatchMode() override;
  // Counts primitives, not vertices: 10 triangles read 30 vertices from a list but 12 from a strip
  // or a fan.
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                          UINT PrimitiveCount) override;
  // BaseVertexIndex is signed and is added to each index after it is read. MinVertexIndex and
  // NumVertices describe the indices before that addition: base 100, minimum 4 and count 8 mean
  // vertices 104 to 111.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                                 UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                 UINT primCount) override;
  // The vertices come from the caller's own memory, which is only promised to last for the
  // duration of the call, so nothing may keep the pointer afterwards.
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                                   UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
                                                   D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                                   UINT VertexStreamZeroStride) override;
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                            IDirect3DVertexBuffer9* pDestBuffer,
                                            IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                    IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
  // Counts registers of four floats: StartRegister 10 with a count of 3 reads 12 floats and sets
  // c10 to c12. The range must end within kVsFloat, so from register 255 only one more fits.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                     UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                     UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                     UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                     UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                     UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                            UINT Stride) override;
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                            UINT* pOffsetInBytes, UINT* pStride) override;
  // Instancing is set up per stream: D3DSTREAMSOURCE_INDEXEDDATA | 10 on the geometry stream asks
  // for ten copies, and D3DSTREAMSOURCE_INSTANCEDATA | 1 on another stream advances it once per
  // copy.
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override;
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                    UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                    UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                    UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                    UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                    UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT Handle, const float* pNumSegs,
                                          const D3DRECTPATCH_INFO* pRectPatchInfo) override;
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT Handle, const float* pNumSegs,
                                         const D3DTRIPATCH_INFO* pTriPatchInfo) override;
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override;
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

  // For the swap chain and state blocks.
  HRESULT present(const RECT* source, const RECT* dest, HWND override_window);
  // Hands out the live state, not a copy, so a write through it changes the next draw. Replacing a
  // resource pointer this way skips the bind and unbind calls that rebind() makes, so the counts
  // must be balanced by the caller.
  DeviceState& state() { return state_; }
  // A read-only view of the device's own map. Adding a light can rehash it, so iterators should
  // not be held across SetLight().
  const std::unordered_map<DWORD, D3DLIGHT9>& lights() const { return lights_; }
  const std::unordered_map<DWORD, BOOL>& light_enables() const { return light_enabled_; }
  const D3DPRESENT_PARAMETERS& present_parameters() const { return params_; }
  // Lends the pointer without taking a reference; a caller that wants to keep the surface or
  // return it to the application must add its own. It is null until a back buffer has been made.
  Surface* back_buffer() { return back_buffer_; }
  // Does the clear that waits for the next draw, before anything else can
  // see the surfaces' texels (locks, copies, presents, a change of target).
  void settle_clear();
  // Prefers the window named in the presentation parameters and falls back to the focus window
  // given at creation. Since params_ starts zeroed, the focus window is also the answer before any
  // parameters are stored. The result is null if neither was supplied.
  HWND window() const { return params_.hDeviceWindow ? params_.hDeviceWindow : focus_; }

 private:
  // Private so that destruction can only start from inside the class or from its friend, not from
  // a stray delete on a device that others still reference.
  ~Device();
  void reset_state();
  // The parameters can express all four Draw calls: indexed or not, from bound buffers or from
  // user memory. Raw pointers carry no length, so index_bytes and up_size travel with them to say
  // how far indices and up_data may be read.
  HRESULT draw(D3DPRIMITIVETYPE type, UINT primitives, const uint8_t* indices, size_t index_size, size_t index_bytes,
               INT base_vertex, UINT start_vertex, const uint8_t* up_data, size_t up_size, UINT up_stride);
  // Fills a vector supplied by the caller, so a long-lived one such as elements_ can keep its
  // capacity from one draw to the next. The bool has to be checked before the contents are used.
  bool resolve_elements(std::vector<core::VertexElement>& out);
  // Reports through ok rather than a return value, so nothing forces a caller to look; setup and
  // job are only meant for drawing when ok is true.
  void build_setup(core::DrawSetup& setup, core::VertexJob& job, bool& ok);
  void build_fixed_vertex(core::FixedVertexState& fx);
  void note_unimplemented_states();
  // Replaces the object in a slot and moves the binding count with it; a null object just empties
  // the slot. T is deduced from both arguments, so they must agree exactly, and a bare nullptr
  // does not compile: pass a typed null pointer instead.
  template <class T>
  void rebind(T*& slot, T* object) {
    // Binding the new object before releasing the old one matters when both are the same. With a
    // count of 1 it goes 1, 2, 1; in the opposite order it would touch 0, where the object could
    // be destroyed while still being assigned.
    if (object) object->bind();
    if (slot) slot->unbind();
    slot = object;
  }

  // Starts at one: that first reference belongs to whoever created the device. Atomic, because COM
  // clients may add and release references from different threads.
  std::atomic<ULONG> refs_{1};
  Direct3D* d3d_;
  // Together with the type, focus window and flags below, this is what GetCreationParameters() has
  // to give back; the values are fixed at creation, unlike params_, which a Reset() can replace.
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD flags_;
  // Zeroed at first, which window() relies on: a null hDeviceWindow selects the focus window.
  D3DPRESENT_PARAMETERS params_{};
  SwapChain* swap_chain_ = nullptr;
  Surface* back_buffer_ = nullptr;
  Surface* auto_depth_ = nullptr;
  // The current target, as opposed to back_buffer_, which belongs to the swap chain; likewise
  // depth_stencil_ is the current depth buffer and auto_depth_ the one made with the device. Two
  // of these pointers may name the same surface. There is a single target slot although
  // SetRenderTarget() takes an index.
  Surface* render_target_ = nullptr;
  Surface* depth_stencil_ = nullptr;
  bool in_scene_ = false;
  bool software_vp_ = true;
  float npatch_ = 0.0f;
  D3DGAMMARAMP gamma_{};
  DeviceState state_;
  std::unordered_map<DWORD, D3DLIGHT9> lights_;
  // Separate from lights_, so an index can be present in one map and absent from the other. Look
  // entries up with find(): operator[] would insert a default entry for an index that was merely
  // asked about.
  std::unordered_map<DWORD, BOOL> light_enabled_;
  // Null while no state block is being recorded. The inline "class" declares StateBlock in the
  // enclosing namespace, so no earlier forward declaration is needed.
  class StateBlock* recording_ = nullptr;
  // Keyed by FVF code, so that setting the same code again can reuse its declaration instead of
  // building another.
  std::unordered_map<DWORD, VertexDeclaration*> fvf_declarations_;
  bool use_fvf_ = false;

  // The pipeline and its reusable scratch.
  std::unique_ptr<core::Renderer> renderer_;
  // This and the vectors below are scratch shared by successive draws: they keep their capacity,
  // but their contents mean nothing once a draw is over. It also means two draws on one device
  // cannot run at the same time.
  core::VertexStage vertex_stage_;
  core::Sampler pixel_sampler_, vertex_sampler_;
  std::vector<core::ClipVertex> clip_vertices_;
  std::vector<uint32_t> primitive_indices_;
  std::vector<uint32_t> vertex_numbers_;
  std::vector<core::VertexElement> elements_;
  // Sixteen floats are one 4x4 matrix; the nine in normal_matrices_ are a 3x3, since a direction
  // is not affected by translation. Both are vectors because vertex blending can use several world
  // matrices in one draw.
  std::vector<std::array<float, 16>> world_view_;
  std::vector<std::array<float, 9>> normal_matrices_;
  // A whole-viewport clear of the current targets, left for the next draw to
  // do in its bands (see core::DrawSetup::fills); settle_clear() does it alone.
  core::Fill pending_clear_[2];
  // How many leading entries of pending_clear_ are in use, from 0 to 2; 0 means no clear is
  // waiting. Entries beyond the count are stale and must not be read.
  int pending_clear_count_ = 0;

  // Presenting.
  uint64_t frames_presented_ = 0;
  uint64_t close_after_ = 0;               // AMBER_FRAMES
  std::string capture_path_;               // AMBER_CAPTURE
  bool capture_hud_ = false;               // AMBER_CAPTURE_HUD
  std::vector<uint32_t> overlay_scratch_;  // the window's image when the host draws over it
  bool close_posted_ = false;
  // Kept between frames so that presenting at an unchanged size need not allocate again.
  std::vector<uint32_t> present_scratch_;

  // State blocks need more than the public accessors offer: rebind(), recording_ and use_fvf_ are
  // private.
  friend class StateBlock;
};

}  // namespace amber::d3d9
