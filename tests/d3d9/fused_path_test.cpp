// The fused pixel path against the general one: every state the fused path
// takes must give the same bytes, and states it does not take must go down
// the general path.
#include <vector>

#include "core/fused_path.h"
#include "device_fixture.h"

namespace amber_test {
namespace {

namespace core = amber::d3d9::core;

constexpr DWORD reg(DWORD type, DWORD n) { return 0x80000000u | ((type & 7) << 28) | ((type >> 3) << 11) | n; }
constexpr DWORD dst(DWORD type, DWORD n) { return reg(type, n) | 0x000F0000u; }
constexpr DWORD src(DWORD type, DWORD n) { return reg(type, n) | 0x00E40000u; }
constexpr DWORD kTemp = 0, kInput = 1, kColorOut = 8, kSamplerReg = 10;
constexpr DWORD dcl(DWORD usage, DWORD index) { return 0x80000000u | usage | (index << 16); }
constexpr DWORD kDcl = 0x0200001F, kTexld = 0x03000042, kMul = 0x03000005, kMov = 0x02000001, kEnd = 0x0000FFFF;
constexpr DWORD kNegate = 0x01000000u, kSwizzleYXZW = 0x00E10000u ^ 0x00E40000u;

// ps_3_0: the texture at TEXCOORD0 times COLOR0.
const DWORD kTexturedPixel[] = {0xFFFF0300,
                                kDcl,
                                dcl(10, 0),
                                dst(kInput, 0),
                                kDcl,
                                dcl(5, 0),
                                dst(kInput, 1),
                                kDcl,
                                0x90000000u,
                                dst(kSamplerReg, 0),
                                kTexld,
                                dst(kTemp, 0),
                                src(kInput, 1),
                                src(kSamplerReg, 0),
                                kMul,
                                dst(kColorOut, 0),
                                src(kTemp, 0),
                                src(kInput, 0),
                                kEnd};

// The same through a second temporary, the factors the other way round.
const DWORD kTexturedPixelMoved[] = {0xFFFF0300,     kDcl,
                                     dcl(10, 0),     dst(kInput, 0),
                                     kDcl,           dcl(5, 0),
                                     dst(kInput, 1), kDcl,
                                     0x90000000u,    dst(kSamplerReg, 0),
                                     kTexld,         dst(kTemp, 0),
                                     src(kInput, 1), src(kSamplerReg, 0),
                                     kMul,           dst(kTemp, 1),
                                     src(kInput, 0), src(kTemp, 0),
                                     kMov,           dst(kColorOut, 0),
                                     src(kTemp, 1),  kEnd};

// Near misses of that form, which must keep their own results.
const DWORD kNegatedColour[] = {0xFFFF0300,
                                kDcl,
                                dcl(10, 0),
                                dst(kInput, 0),
                                kDcl,
                                dcl(5, 0),
                                dst(kInput, 1),
                                kDcl,
                                0x90000000u,
                                dst(kSamplerReg, 0),
                                kTexld,
                                dst(kTemp, 0),
                                src(kInput, 1),
                                src(kSamplerReg, 0),
                                kMul,
                                dst(kColorOut, 0),
                                src(kTemp, 0),
                                src(kInput, 0) | kNegate,
                                kEnd};
const DWORD kSwizzledCoordinates[] = {0xFFFF0300,
                                      kDcl,
                                      dcl(10, 0),
                                      dst(kInput, 0),
                                      kDcl,
                                      dcl(5, 0),
                                      dst(kInput, 1),
                                      kDcl,
                                      0x90000000u,
                                      dst(kSamplerReg, 0),
                                      kTexld,
                                      dst(kTemp, 0),
                                      src(kInput, 1) ^ kSwizzleYXZW,
                                      src(kSamplerReg, 0),
                                      kMul,
                                      dst(kColorOut, 0),
                                      src(kTemp, 0),
                                      src(kInput, 0),
                                      kEnd};

// What differs between the cases; everything else is the device's default.
struct Case {
  const char* what;
  bool shader = true;
  const DWORD* program = kTexturedPixel;
  D3DFORMAT target = D3DFMT_X8R8G8B8;
  DWORD z_enable = TRUE, z_write = TRUE, z_func = D3DCMP_LESSEQUAL;
  DWORD filter = D3DTEXF_POINT, address = D3DTADDRESS_WRAP;
  bool small_texture = false;  // 6 × 5: not a power of two
  bool textured = true;
  DWORD write_mask = 0xF;
  DWORD alpha_test = FALSE, alpha_func = D3DCMP_GREATER, alpha_ref = 0x80;
  DWORD alpha_op = D3DTOP_SELECTARG1;
  DWORD mip_filter = D3DTEXF_NONE;
  D3DFORMAT depth = D3DFMT_D16;
  DWORD blend = FALSE, src_blend = D3DBLEND_SRCALPHA, dest_blend = D3DBLEND_INVSRCALPHA, blend_op = D3DBLENDOP_ADD;
  DWORD separate_alpha = FALSE, src_blend_alpha = D3DBLEND_ONE, dest_blend_alpha = D3DBLEND_ZERO;
  DWORD blend_op_alpha = D3DBLENDOP_ADD, blend_factor = 0xFFFFFFFF;
};

class FusedPath : public DeviceTest {
 protected:
  void TearDown() override {
    core::set_fused_path_enabled(true);
    DeviceTest::TearDown();
  }

  // Draws the scene under the case's state and reads the target back.
  std::vector<uint32_t> draw(const Case& c, bool fused) {
    core::set_fused_path_enabled(fused);
    // A target whose sides are not multiples of the block size, so blocks reach past its edges.
    constexpr UINT kW = 203, kH = 75;
    IDirect3DSurface9 *rt = nullptr, *ds = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(kW, kH, c.target, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
    EXPECT_EQ(device->CreateDepthStencilSurface(kW, kH, c.depth, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr), D3D_OK);
    device->SetRenderTarget(0, rt);
    device->SetDepthStencilSurface(ds);
    IDirect3DTexture9* tex = nullptr;
    const UINT tw = c.small_texture ? 6 : 16, th = c.small_texture ? 5 : 16;
    EXPECT_EQ(device->CreateTexture(tw, th, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < th; ++y)
      for (UINT x = 0; x < tw; ++x)
        reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
            (x * 37 + y * 11) << 24 | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 9);
    tex->UnlockRect(0);

    IDirect3DPixelShader9* ps = nullptr;
    if (c.shader) {
      EXPECT_EQ(device->CreatePixelShader(c.program, &ps), D3D_OK);
      device->SetPixelShader(ps);
    }
    device->SetTexture(0, c.textured ? tex : nullptr);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alpha_op);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip_filter);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    device->SetRenderState(D3DRS_ZENABLE, c.z_enable);
    device->SetRenderState(D3DRS_ZWRITEENABLE, c.z_write);
    device->SetRenderState(D3DRS_ZFUNC, c.z_func);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, c.write_mask);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alpha_test);
    device->SetRenderState(D3DRS_ALPHAFUNC, c.alpha_func);
    device->SetRenderState(D3DRS_ALPHAREF, c.alpha_ref);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
    device->SetRenderState(D3DRS_SRCBLEND, c.src_blend);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest_blend);
    device->SetRenderState(D3DRS_BLENDOP, c.blend_op);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, c.separate_alpha);
    device->SetRenderState(D3DRS_SRCBLENDALPHA, c.src_blend_alpha);
    device->SetRenderState(D3DRS_DESTBLENDALPHA, c.dest_blend_alpha);
    device->SetRenderState(D3DRS_BLENDOPALPHA, c.blend_op_alpha);
    device->SetRenderState(D3DRS_BLENDFACTOR, c.blend_factor);
    device->SetFVF(kScreenFvf);
    const bool stencil = c.depth == D3DFMT_D24S8;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0), 0x40302010, 0.5f,
                  0x5A);
    // Overlapping triangles at slanted depths and perspective, one wider than
    // the target, coordinates past [0, 1] so that addressing matters.
    const ScreenVertex tris[] = {
        {-20.5f, -10.0f, 0.2f, 1.0f, 0xFFFF8040, -0.7f, -0.3f},
        {230.0f, 5.3f, 0.9f, 0.25f, 0x8020C0FF, 2.6f, 0.1f},
        {40.2f, 90.0f, 0.6f, 0.5f, 0xC0FFFFFF, 0.4f, 3.1f},
        {10.0f, 70.0f, 0.0f, 1.0f, 0xFF00FF00, 0.0f, 0.0f},
        {190.7f, 12.1f, 0.7f, 1.0f, 0x10FF00FF, 1.0f, 0.5f},
        {150.0f, 74.9f, 0.45f, 1.0f, 0xFFFFFFFF, 0.3f, 1.7f},
        {3.0f, 3.0f, 0.5f, 1.0f, 0xFF808080, 0.1f, 0.1f},
        {3.0f, 40.0f, 0.5f, 1.0f, 0xFF808080, 0.1f, 0.9f},
        {9.0f, 3.0f, 0.5f, 1.0f, 0xFF808080, 0.9f, 0.1f},
        // One at the far plane, whose depth is the format's largest.
        {100.0f, -5.0f, 1.0f, 1.0f, 0x60A0FF40, 0.2f, 0.8f},
        {210.0f, 60.0f, 1.0f, 1.0f, 0xE0FF2080, 1.4f, 0.0f},
        {60.0f, 80.0f, 1.0f, 1.0f, 0x3040A0FF, 0.5f, 2.2f},
    };
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, tris, sizeof(ScreenVertex)), D3D_OK);
    // A second pass over the same ground shows the depth the first one left.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tris + 3, sizeof(ScreenVertex)), D3D_OK);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tris + 9, sizeof(ScreenVertex)), D3D_OK);
    // The same two through the general path (it alone writes sRGB): they
    // find the depth the first pass left only if it was stored as it stores it.
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, TRUE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tris + 3, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tris + 9, sizeof(ScreenVertex)), D3D_OK);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
    if (stencil) {
      // The stencil bits the depth writes must have kept, drawn by the general path.
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      device->SetRenderState(D3DRS_ZENABLE, FALSE);
      device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
      device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
      device->SetRenderState(D3DRS_STENCILREF, 0x5A);
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tris, sizeof(ScreenVertex)), D3D_OK);
      device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    }
    device->EndScene();
    std::vector<uint32_t> px = read_back();

    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    if (ps) ps->Release();
    tex->Release();
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->SetRenderTarget(0, back);
    back->Release();
    device->SetDepthStencilSurface(nullptr);
    rt->Release();
    ds->Release();
    return px;
  }
};

TEST_F(FusedPath, GivesTheGeneralPathsBytes) {
  auto shaded = [](const char* what) {
    Case c;
    c.what = what;
    return c;
  };
  std::vector<Case> cases;
  cases.push_back(shaded("program, point, wrap, less-equal"));
  for (DWORD f : {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_ALWAYS}) {
    Case c = shaded("program, depth function");
    c.z_func = f;
    cases.push_back(c);
  }
  {
    Case c = shaded("no depth write");
    c.z_write = FALSE;
    cases.push_back(c);
  }
  {
    Case c = shaded("no depth test");
    c.z_enable = FALSE;
    cases.push_back(c);
  }
  {
    Case c = shaded("depth only");
    c.write_mask = 0;
    cases.push_back(c);
  }
  {
    Case c = shaded("alpha target");
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
  }
  {
    Case c = shaded("alpha test");
    c.alpha_test = TRUE;
    cases.push_back(c);
  }
  {
    Case c = shaded("alpha test, alpha target");
    c.alpha_test = TRUE;
    c.alpha_func = D3DCMP_LESSEQUAL;
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
  }
  {
    Case c = shaded("linear, wrap");
    c.filter = D3DTEXF_LINEAR;
    cases.push_back(c);
  }
  {
    Case c = shaded("linear, clamp, odd size");
    c.filter = D3DTEXF_LINEAR;
    c.address = D3DTADDRESS_CLAMP;
    c.small_texture = true;
    cases.push_back(c);
  }
  {
    Case c = shaded("point, clamp, odd size");
    c.address = D3DTADDRESS_CLAMP;
    c.small_texture = true;
    cases.push_back(c);
  }
  {
    Case c = shaded("program, no texture");
    c.textured = false;
    cases.push_back(c);
  }
  for (const DWORD* program : {kTexturedPixelMoved, kNegatedColour, kSwizzledCoordinates})
    for (DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}) {
      Case c = shaded("program of another form");
      c.program = program;
      c.address = address;
      cases.push_back(c);
    }
  {
    Case c = shaded("program of another form, alpha test, alpha target");
    c.program = kTexturedPixelMoved;
    c.alpha_test = TRUE;
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
  }
  // Blending: each factor and operation, over targets with and without
  // alpha, through the program and fixed function.
  struct Blend {
    DWORD src, dest, op;
  };
  const Blend blends[] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT},
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN},
      {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX},
      {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD},
      {D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD},
      {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD},
      {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD},
      {D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD},
      {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLENDOP_SUBTRACT},
      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD},
      {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD},
  };
  for (const Blend& b : blends)
    for (D3DFORMAT target : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
      Case c = shaded("blend");
      c.blend = TRUE;
      c.src_blend = b.src;
      c.dest_blend = b.dest;
      c.blend_op = b.op;
      c.blend_factor = 0x80C04020;
      c.target = target;
      cases.push_back(c);
    }
  {
    Case c = shaded("blend, separate alpha");
    c.blend = TRUE;
    c.separate_alpha = TRUE;
    c.src_blend_alpha = D3DBLEND_DESTALPHA;
    c.dest_blend_alpha = D3DBLEND_INVSRCCOLOR;
    c.blend_op_alpha = D3DBLENDOP_REVSUBTRACT;
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
    c.what = "blend, separate alpha, no alpha in the target";
    c.target = D3DFMT_X8R8G8B8;
    cases.push_back(c);
    c.what = "blend, separate alpha the same as the colour's";
    c.src_blend_alpha = D3DBLEND_SRCALPHA;
    c.dest_blend_alpha = D3DBLEND_INVSRCALPHA;
    c.blend_op_alpha = D3DBLENDOP_ADD;
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
    c.what = "blend, separate alpha with the blend factor";
    c.src_blend = D3DBLEND_ONE;
    c.dest_blend = D3DBLEND_ONE;
    c.src_blend_alpha = D3DBLEND_INVBLENDFACTOR;
    c.dest_blend_alpha = D3DBLEND_BLENDFACTOR;
    c.blend_op_alpha = D3DBLENDOP_MAX;
    c.blend_factor = 0x30FF8000;
    cases.push_back(c);
  }
  for (D3DFORMAT target : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
    for (DWORD func : {D3DCMP_GREATER, D3DCMP_LESSEQUAL}) {
      Case c = shaded("blend, alpha test");
      c.blend = TRUE;
      c.alpha_test = TRUE;
      c.alpha_func = func;
      c.target = target;
      cases.push_back(c);
    }
  for (DWORD op : {D3DTOP_SELECTARG1, D3DTOP_DISABLE, D3DTOP_MODULATE}) {
    Case c = shaded("blend, fixed function, alpha op");
    c.shader = false;
    c.blend = TRUE;
    c.alpha_op = op;
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
  }
  {
    Case c = shaded("blend, fixed function, linear, alpha test");
    c.shader = false;
    c.blend = TRUE;
    c.filter = D3DTEXF_LINEAR;
    c.alpha_test = TRUE;
    cases.push_back(c);
  }
  {
    Case c = shaded("blend, program of another form");
    c.program = kTexturedPixelMoved;
    c.blend = TRUE;
    c.blend_op = D3DBLENDOP_SUBTRACT;
    cases.push_back(c);
  }
  {
    Case c = shaded("blend, no texture");
    c.blend = TRUE;
    c.textured = false;
    c.target = D3DFMT_A8R8G8B8;
    cases.push_back(c);
  }
  {
    Case c = shaded("blend, depth only");
    c.blend = TRUE;
    c.write_mask = 0;
    cases.push_back(c);
  }
  {
    Case c = shaded("blend, no depth test");
    c.blend = TRUE;
    c.z_enable = FALSE;
    cases.push_back(c);
  }
  // Some channels written, the others kept; blended or not.
  for (D3DFORMAT target : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
    for (DWORD mask : {0x1u, 0x2u, 0x6u, 0x7u, 0x8u, 0xBu}) {
      Case c = shaded("write mask");
      c.write_mask = mask;
      c.target = target;
      cases.push_back(c);
      c.what = "write mask, blend";
      c.blend = TRUE;
      c.src_blend = D3DBLEND_ONE;
      c.dest_blend = D3DBLEND_DESTCOLOR;
      cases.push_back(c);
      c.what = "write mask, fixed function, alpha test";
      c.blend = FALSE;
      c.shader = false;
      c.alpha_test = TRUE;
      cases.push_back(c);
    }
  // 24- and 32-bit depth, each function, with and without depth writes.
  for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32})
    for (DWORD f : {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL,
                    D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS})
      for (DWORD write : {TRUE, FALSE}) {
        Case c = shaded(depth == D3DFMT_D32 ? "32-bit depth" : depth == D3DFMT_D24S8 ? "D24S8 depth" : "D24X8 depth");
        c.depth = depth;
        c.z_func = f;
        c.z_write = write;
        cases.push_back(c);
      }
  for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D32}) {
    Case c = shaded("wide depth, fixed function, blend, alpha test");
    c.depth = depth;
    c.shader = false;
    c.blend = TRUE;
    c.alpha_test = TRUE;
    c.z_func = D3DCMP_GREATEREQUAL;
    cases.push_back(c);
    c.what = "wide depth, program, linear, write mask";
    c.shader = true;
    c.blend = FALSE;
    c.alpha_test = FALSE;
    c.filter = D3DTEXF_LINEAR;
    c.write_mask = 0x5;
    cases.push_back(c);
  }
  {
    Case c = shaded("D16 lockable depth");
    c.depth = D3DFMT_D16_LOCKABLE;
    c.z_func = D3DCMP_GREATER;
    cases.push_back(c);
  }
  {
    Case c = shaded("32-bit float depth");
    c.depth = D3DFMT_D32F_LOCKABLE;
    cases.push_back(c);
  }
  // Outside the fused path's subset: both runs take the general path.
  {
    Case c = shaded("mirror addressing");
    c.address = D3DTADDRESS_MIRROR;
    cases.push_back(c);
  }
  {
    Case c = shaded("mip filter");
    c.mip_filter = D3DTEXF_POINT;
    cases.push_back(c);
  }
  for (DWORD op : {D3DTOP_SELECTARG1, D3DTOP_DISABLE, D3DTOP_MODULATE, D3DTOP_SELECTARG2}) {
    Case c = shaded("fixed function, alpha op");
    c.shader = false;
    c.alpha_op = op;
    cases.push_back(c);
  }
  {
    Case c = shaded("fixed function, linear, alpha test");
    c.shader = false;
    c.filter = D3DTEXF_LINEAR;
    c.alpha_test = TRUE;
    cases.push_back(c);
  }
  {
    Case c = shaded("fixed function, no texture");
    c.shader = false;
    c.textured = false;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const std::vector<uint32_t> general = draw(c, false), fused = draw(c, true);
    ASSERT_EQ(general.size(), fused.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < general.size(); ++i)
      if (general[i] != fused[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << c.what << " (z func " << c.z_func << ", z write " << c.z_write << ", alpha op "
                          << c.alpha_op << ", blend " << c.src_blend << "/" << c.dest_blend << "/" << c.blend_op
                          << ", mask " << c.write_mask << ", target " << c.target << "): first at pixel " << first
                          << ", " << std::hex << general[first] << " vs " << fused[first];
  }
}

// The decision itself: the program's default draw is taken, and so are
// blending, partial write masks and the wider depth formats; states that the
// general path alone handles or that depend on the level of detail are not.
TEST(FusedPathChoice, TakesItsStatesAndNothingElse) {
  core::Image target, depth24, depth24x, depth32, depth32f, depth16, texel;
  ASSERT_TRUE(target.allocate(core::Format::x8r8g8b8, 16, 16));
  ASSERT_TRUE(depth16.allocate(core::Format::d16, 16, 16));
  ASSERT_TRUE(depth24.allocate(core::Format::d24s8, 16, 16));
  ASSERT_TRUE(depth24x.allocate(core::Format::d24x8, 16, 16));
  ASSERT_TRUE(depth32.allocate(core::Format::d32, 16, 16));
  ASSERT_TRUE(depth32f.allocate(core::Format::d32f_lockable, 16, 16));
  ASSERT_TRUE(texel.allocate(core::Format::a8r8g8b8, 8, 8));
  core::TextureView view;
  view.format = core::Format::a8r8g8b8;
  view.level_count = 1;
  view.levels[0] = &texel;
  core::Sampler sampler;
  sampler.units[0].texture = &view;
  auto plain = [&] {
    core::DrawSetup s;
    s.target = &target;
    s.depth = &depth16;
    s.output.z_enable = true;
    s.sampler = &sampler;
    s.slot_mask = 1u << core::kFixedColor0 | 1u << core::kFixedTexcoord0;
    s.fixed.stages[0].color_op = core::TextureOp::modulate;
    s.fixed.stages[0].color_arg1 = {core::ArgSource::texture};
    s.fixed.stages[0].color_arg2 = {core::ArgSource::current};
    s.fixed.stages[0].alpha_op = core::TextureOp::select_arg1;
    s.fixed.stages[0].alpha_arg1 = {core::ArgSource::texture};
    return s;
  };
  struct Depths {
    core::Image *d24, *d24x, *d32, *d32f;
  } depths{&depth24, &depth24x, &depth32, &depth32f};
  struct Change {
    const char* what;
    void (*change)(core::DrawSetup&, core::SamplerSetup&, const Depths&);
  };
  using S = core::DrawSetup&;
  using U = core::SamplerSetup&;
  using D = const Depths&;
  const Change taken[] = {
      {"plain", [](S, U, D) {}},
      {"blend", [](S s, U, D) { s.output.blend = true; }},
      {"blend, nothing written", [](S s, U, D) { s.output.blend = true, s.output.color_write_mask = 0; }},
      {"partial write mask", [](S s, U, D) { s.output.color_write_mask = 7; }},
      {"D24S8 depth", [](S s, U, D d) { s.depth = d.d24; }},
      {"D24X8 depth", [](S s, U, D d) { s.depth = d.d24x; }},
      {"32-bit depth", [](S s, U, D d) { s.depth = d.d32; }},
      {"32-bit float depth unused", [](S s, U, D d) { s.depth = d.d32f, s.output.z_enable = false; }},
  };
  const Change refused[] = {
      {"32-bit float depth", [](S s, U, D d) { s.depth = d.d32f; }},
      {"mip filter", [](S, U u, D) { u.mip_filter = core::TextureFilter::point; }},
      {"two filters", [](S, U u, D) { u.min_filter = core::TextureFilter::linear; }},
      {"border addressing", [](S, U u, D) { u.address[1] = core::TextureAddress::border; }},
      {"second stage", [](S s, U, D) { s.fixed.stages[1].color_op = core::TextureOp::modulate; }},
      {"specular", [](S s, U, D) { s.fixed.specular = true; }},
      {"stencil", [](S s, U, D d) { s.depth = d.d24, s.output.stencil = true; }},
      {"fog", [](S s, U, D) { s.fog.enabled = true; }},
      {"sRGB write", [](S s, U, D) { s.output.srgb_write = true; }},
      {"sRGB write, blend", [](S s, U, D) { s.output.srgb_write = true, s.output.blend = true; }},
      {"sRGB texture", [](S, U u, D) { u.srgb = true; }},
      {"projected coordinates", [](S s, U, D) { s.fixed.stages[0].projected = 3; }},
      {"complemented argument", [](S s, U, D) { s.fixed.stages[0].color_arg1.complement = true; }},
      {"coordinates not carried", [](S s, U, D) { s.fixed.stages[0].tex_coord_index = 1; }},
  };
  core::FusedParams params;
  auto check = [&](const auto& changes, bool take) {
    for (const Change& c : changes) {
      core::DrawSetup s = plain();
      const core::SamplerSetup saved = sampler.units[0];
      c.change(s, sampler.units[0], depths);
      EXPECT_EQ(core::select_fused_path(s, params) != nullptr, take) << c.what;
      sampler.units[0] = saved;
    }
  };
  check(taken, true);
  check(refused, false);
}

}  // namespace
}  // namespace amber_test
