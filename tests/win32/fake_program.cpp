// Stand-ins for Direct3D 9, D3DX and Cg: COM objects whose every method
// answers S_OK, except the few that the program's set-up reads back.
#include "fake_program.h"

#include <Cg/cg.h>
#include <Cg/cgD3D9.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstring>

namespace fake {

Counts counts;
std::function<void(int)>& OnFrame() {
  static std::function<void(int)> hook;
  return hook;
}
bool validateDeclaration = true;
unsigned typeSize = 16;

namespace {

// A COM object here is a vtable of generic slots: only the methods the
// program relies on get their own code.  Slots are found from pointers to
// member functions, which in the Itanium C++ ABI hold 1 + the byte offset
// into the vtable.
constexpr int kSlots = 256;

struct Object {
  void** vtable;
  ULONG refs;
};

template <class Method>
size_t SlotOf(Method method) {
  struct Representation {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } rep;
  static_assert(sizeof(Method) == sizeof(Representation));
  std::memcpy(&rep, &method, sizeof(rep));
  return (rep.pointer - 1) / sizeof(void*);
}

extern "C" long AnswerOk() { return 0; }

ULONG AddRefObject(Object* self) { return ++self->refs; }

unsigned char g_vertexMemory[4096];

void* g_d3dTable[kSlots];
void* g_deviceTable[kSlots];
void* g_bufferTable[kSlots];
void* g_declarationTable[kSlots];
Object g_d3d{g_d3dTable, 0};
Object g_device{g_deviceTable, 0};
Object g_buffer{g_bufferTable, 0};
Object g_declaration{g_declarationTable, 0};

ULONG ReleaseD3d(Object* self) {
  counts.direct3dReleased++;
  counts.windowAliveAtRelease = IsWindow(g_hWnd) != FALSE;
  return --self->refs;
}
ULONG ReleaseOther(Object* self) { return self->refs ? --self->refs : 0; }

HRESULT DisplayMode(Object*, UINT, D3DDISPLAYMODE* mode) {
  mode->Width = 1024;
  mode->Height = 768;
  mode->RefreshRate = 60;
  mode->Format = D3DFMT_X8R8G8B8;
  return S_OK;
}
HRESULT CreateDevice(Object*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** out) {
  g_device.refs++;
  *out = reinterpret_cast<IDirect3DDevice9*>(&g_device);
  return S_OK;
}
HRESULT CreateVertexBuffer(Object*, UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out, HANDLE*) {
  g_buffer.refs++;
  *out = reinterpret_cast<IDirect3DVertexBuffer9*>(&g_buffer);
  return S_OK;
}
HRESULT LockBuffer(Object*, UINT, UINT, void** data, DWORD) {
  *data = g_vertexMemory;
  return S_OK;
}
HRESULT CreateDeclaration(Object*, const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** out) {
  g_declaration.refs++;
  *out = reinterpret_cast<IDirect3DVertexDeclaration9*>(&g_declaration);
  return S_OK;
}
HRESULT PresentFrame(Object*, const RECT*, const RECT*, HWND, const RGNDATA*) {
  counts.presents++;
  return S_OK;
}

template <class Method, class Function>
void Set(void** table, Method method, Function function) {
  table[SlotOf(method)] = reinterpret_cast<void*>(function);
}

void BuildTables() {
  for (void** table : {g_d3dTable, g_deviceTable, g_bufferTable, g_declarationTable}) {
    for (int i = 0; i < kSlots; ++i) table[i] = reinterpret_cast<void*>(AnswerOk);
    Set(table, &IUnknown::AddRef, AddRefObject);
    Set(table, &IUnknown::Release, ReleaseOther);
  }
  Set(g_d3dTable, &IUnknown::Release, ReleaseD3d);
  Set(g_d3dTable, &IDirect3D9::GetAdapterDisplayMode, DisplayMode);
  Set(g_d3dTable, &IDirect3D9::CreateDevice, CreateDevice);
  Set(g_deviceTable, &IDirect3DDevice9::CreateVertexBuffer, CreateVertexBuffer);
  Set(g_deviceTable, &IDirect3DDevice9::CreateVertexDeclaration, CreateDeclaration);
  Set(g_deviceTable, &IDirect3DDevice9::Present, PresentFrame);
  Set(g_bufferTable, &IDirect3DVertexBuffer9::Lock, LockBuffer);
}

int g_handle;

}  // namespace

void Reset() {
  counts = Counts{};
  OnFrame() = nullptr;
  validateDeclaration = true;
  typeSize = 16;
  BuildTables();
}

}  // namespace fake

using namespace fake;

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT) {
  if (g_d3dTable[0] == nullptr) BuildTables();
  counts.direct3dCreated++;
  g_d3d.refs = 1;
  return reinterpret_cast<IDirect3D9*>(&g_d3d);
}

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9, LPCSTR, LPDIRECT3DTEXTURE9*) { return E_FAIL; }
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out) {
  std::memset(static_cast<void*>(out), 0, sizeof(*out));
  return out;
}
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX*, const D3DXMATRIX*) { return out; }
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX*) { return out; }
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT, FLOAT, FLOAT) { return D3DXMatrixIdentity(out); }
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT, FLOAT, FLOAT) {
  return D3DXMatrixIdentity(out);
}
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT, FLOAT, FLOAT, FLOAT) {
  return D3DXMatrixIdentity(out);
}

CGcontext cgCreateContext(void) {
  counts.framesStarted++;
  if (OnFrame()) OnFrame()(counts.framesStarted);
  return reinterpret_cast<CGcontext>(&g_handle);
}
void cgDestroyContext(CGcontext) {}
HRESULT cgD3D9SetDevice(IDirect3DDevice9*) { return S_OK; }
CGprofile cgD3D9GetLatestVertexProfile(void) { return CG_PROFILE_VS_3_0; }
CGprofile cgD3D9GetLatestPixelProfile(void) { return CG_PROFILE_VS_3_0; }
CGprogram cgCreateProgramFromFile(CGcontext, CGenum, const char*, CGprofile, const char*, const char**) {
  return reinterpret_cast<CGprogram>(&g_handle);
}
CGbool cgD3D9ValidateVertexDeclaration(CGprogram, const D3DVERTEXELEMENT9*) {
  return validateDeclaration ? CG_TRUE : CG_FALSE;
}
HRESULT cgD3D9LoadProgram(CGprogram, CGbool, DWORD) { return S_OK; }
CGparameter cgGetNamedParameter(CGprogram, const char*) { return reinterpret_cast<CGparameter>(&g_handle); }
CGtype cgGetParameterType(CGparameter) { return CG_FLOAT4x4; }
DWORD cgD3D9TypeToSize(CGtype) { return typeSize; }
HRESULT cgD3D9SetUniformMatrix(CGparameter, const D3DMATRIX*) { return S_OK; }
HRESULT cgD3D9SetTexture(CGparameter, IDirect3DBaseTexture9*) { return S_OK; }
HRESULT cgD3D9BindProgram(CGprogram) { return S_OK; }
void cgDestroyProgram(CGprogram) {}
