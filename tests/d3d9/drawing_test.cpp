// Drawing through the documented interface, read back with
// GetRenderTargetData and compared with what Direct3D 9's rules give.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <unistd.h>

#include "core/fused_path.h"
#include "device_fixture.h"

namespace amber_test {
namespace {

constexpr float kPi = 3.141592654f;

struct QuadVertex {
  float x, y, z;
  DWORD color;
  float tu, tv;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const QuadVertex kProgramQuad[4] = {{-1, 1, 0, 0xFFFFFF00, 0, 0},
                                    {1, 1, 0, 0xFF00FF00, 1, 0},
                                    {-1, -1, 0, 0xFFFF0000, 0, 1},
                                    {1, -1, 0, 0xFF0000FF, 1, 1}};

D3DMATRIX program_projection() {
  const float fovy = kPi / 4.5f, aspect = 640.0f / 480.0f, zn = 0.1f, zf = 100.0f;
  const float y = std::cos(fovy / 2) / std::sin(fovy / 2);
  D3DMATRIX m{};
  m._11 = y / aspect;
  m._22 = y;
  m._33 = zf / (zf - zn);
  m._34 = 1;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

D3DMATRIX translation(float x, float y, float z) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

int red(uint32_t c) { return (c >> 16) & 0xFF; }
int green(uint32_t c) { return (c >> 8) & 0xFF; }
int blue(uint32_t c) { return c & 0xFF; }

class Drawing : public DeviceTest {
 protected:
  void clear(D3DCOLOR c = 0xFF000000) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0), D3D_OK);
  }
  void draw_screen(D3DPRIMITIVETYPE type, UINT primitives, const ScreenVertex* v) {
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(type, primitives, v, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
  void rect(float x0, float y0, float x1, float y1, DWORD color, float z = 0.5f, float u0 = 0, float v0 = 0,
            float u1 = 1, float v1 = 1) {
    const ScreenVertex v[4] = {{x0, y0, z, 1, color, u0, v0},
                               {x1, y0, z, 1, color, u1, v0},
                               {x0, y1, z, 1, color, u0, v1},
                               {x1, y1, z, 1, color, u1, v1}};
    draw_screen(D3DPT_TRIANGLESTRIP, 2, v);
  }
  IDirect3DTexture9* texture(UINT w, UINT h, D3DFORMAT f, const void* texels, size_t texel_bytes, UINT levels = 1) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, levels, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                  static_cast<const uint8_t*>(texels) + y * w * texel_bytes, w * texel_bytes);
    t->UnlockRect(0);
    return t;
  }
  void select_texture_stage() {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }
};

TEST_F(Drawing, ProgramQuadCoversColumns98To526AndRows19To422) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, kQuadFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  void* p;
  vb->Lock(0, 96, &p, 0);
  std::memcpy(p, kProgramQuad, 96);
  vb->Unlock();
  const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                    {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                    {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                    D3DDECL_END()};
  IDirect3DVertexDeclaration9* vd = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(decl, &vd), D3D_OK);
  clear();
  const D3DMATRIX proj = program_projection(), world = translation(0, 0, 3);
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetFVF(0);
  device->SetVertexDeclaration(vd);
  device->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  int w, h;
  const auto px = read_back(&w, &h);
  // NDC ±0.6869 × ±0.9158 of 624 × 441, pixel centres at integers: columns
  // 98..526, rows 19..422.
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (at(px, x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  EXPECT_EQ(x0, 98);
  EXPECT_EQ(x1, 526);
  EXPECT_EQ(y0, 19);
  EXPECT_EQ(y1, 422);
  // Corners carry their vertex colours (D3DCOLOR reaches the pipeline as RGBA).
  auto near = [&](int x, int y, int r, int g, int b) {
    const uint32_t c = at(px, x, y);
    EXPECT_NEAR(red(c), r, 4) << x << "," << y;
    EXPECT_NEAR(green(c), g, 4) << x << "," << y;
    EXPECT_NEAR(blue(c), b, 4) << x << "," << y;
  };
  near(98, 19, 255, 255, 0);
  near(526, 19, 0, 255, 0);
  near(98, 422, 255, 0, 0);
  near(526, 422, 0, 0, 255);
  vd->Release();
  vb->Release();
}

TEST_F(Drawing, FillConventionCoversPixelCentresOnTopAndLeftEdges) {
  struct Case {
    float x0, y0, x1, y1;
    int px0, py0, px1, py1;  // covered pixels, inclusive
  };
  const Case cases[] = {{0, 0, 4, 4, 0, 0, 3, 3},
                        {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 4, 4},
                        {1.25f, 2.75f, 3.75f, 5.25f, 2, 3, 3, 5},
                        {2, 2, 2.9f, 2.9f, 2, 2, 2, 2},
                        {2.1f, 2.1f, 2.9f, 2.9f, 0, 0, -1, -1}};
  for (const Case& c : cases) {
    clear();
    rect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
    const auto px = read_back();
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.px0 && x <= c.px1 && y >= c.py0 && y <= c.py1;
        EXPECT_EQ(at(px, x, y) != 0, inside) << "rect " << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
      }
  }
}

TEST_F(Drawing, SharedEdgesCoverEachPixelOnce) {
  // A jittered grid of triangles, added up: every pixel inside the outline
  // exactly once, none outside.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);  // keeps every cell convex
  const int n = 9;
  const float x0 = 10.3f, y0 = 5.1f, x1 = 200.7f, y1 = 150.9f;
  float gx[n + 1][n + 1], gy[n + 1][n + 1];
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float cx = (x1 - x0) / n, cy = (y1 - y0) / n;
      gx[j][i] = x0 + i * cx + (i > 0 && i < n ? jitter(rng) * cx : 0.0f);
      gy[j][i] = y0 + j * cy + (j > 0 && j < n ? jitter(rng) * cy : 0.0f);
    }
  std::vector<ScreenVertex> tris;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      auto v = [&](int a, int b) { return ScreenVertex{gx[b][a], gy[b][a], 0.5f, 1, 0x01010101, 0, 0}; };
      // Alternate the diagonal so both orientations of shared edges occur.
      if ((i + j) & 1) {
        tris.insert(tris.end(), {v(i, j), v(i + 1, j), v(i, j + 1), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
      } else {
        tris.insert(tris.end(), {v(i, j), v(i + 1, j + 1), v(i, j + 1), v(i, j), v(i + 1, j), v(i + 1, j + 1)});
      }
    }
  clear();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  draw_screen(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data());
  const auto px = read_back();
  int wrong = 0;
  for (int y = 0; y < 170; ++y)
    for (int x = 0; x < 220; ++x) {
      const bool inside = x >= 11 && x <= 200 && y >= 6 && y <= 150;
      if (at(px, x, y) != (inside ? 0x010101u : 0u)) {
        if (wrong < 12) ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex << at(px, x, y);
        ++wrong;
      }
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Drawing, NearlyHorizontalLongEdgesStayInsideTheirTriangle) {
  // An edge 16000 pixels long, 8000 rows above the target, that rises one
  // sub-pixel: where it would cross the target's rows lies far outside any
  // 32-bit pixel range.
  const ScreenVertex v[3] = {{-8000, -8000, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {8000, -8000 + 1.0f / 256, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {300, 400, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  clear();
  draw_screen(D3DPT_TRIANGLELIST, 1, v);
  int w, h;
  const auto px = read_back(&w, &h);
  int covered = 0, outside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Between the edges v0 → v2 and v1 → v2, above v2.
      const double t = (y + 8000.0) / 8400.0;
      const double left = -8000 + 8300 * t, right = 8000 - 7700 * t;
      const bool inside = y <= 400 && x >= left + 1 && x <= right - 1;
      const bool edge = y <= 401 && x >= left - 1 && x <= right + 1;
      if (at(px, x, y)) {
        ++covered;
        if (!edge) ++outside;
      } else if (inside) {
        ++outside;
      }
    }
  EXPECT_GT(covered, 100000);
  EXPECT_EQ(outside, 0);
}

TEST_F(Drawing, TrianglesCrossingTheNearPlaneAreClipped) {
  // A floor triangle from in front of the camera to behind it: only the part
  // in front shows, below the row where its far edge projects.
  struct V {
    float x, y, z;
    DWORD c;
  };
  const V tri[3] = {{-1, -0.3f, 2, 0xFFFFFFFF}, {1, -0.3f, 2, 0xFFFFFFFF}, {0, -0.3f, -1, 0xFFFFFFFF}};
  const D3DMATRIX proj = program_projection();
  device->SetTransform(D3DTS_PROJECTION, &proj);
  clear();
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->BeginScene();
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
  device->EndScene();
  const auto px = read_back();
  // The far edge (z = 2) projects to y = 220.5 · (1 + 0.3 c / 2) ≈ 311.4.
  for (int y = 0; y < 311; ++y)
    for (int x = 0; x < 624; ++x) ASSERT_EQ(at(px, x, y), 0u) << x << "," << y;
  EXPECT_NE(at(px, 312, 313), 0u);
  EXPECT_NE(at(px, 312, 440), 0u);
}

TEST_F(Drawing, DepthTestByComparison) {
  struct Case {
    D3DCMPFUNC func;
    float second_z;
    bool second_wins;
  };
  const Case cases[] = {{D3DCMP_LESSEQUAL, 0.5f, true},   {D3DCMP_LESS, 0.5f, false},    {D3DCMP_LESS, 0.3f, true},
                        {D3DCMP_GREATER, 0.7f, true},     {D3DCMP_GREATER, 0.3f, false}, {D3DCMP_EQUAL, 0.5f, true},
                        {D3DCMP_NOTEQUAL, 0.5f, false},   {D3DCMP_NEVER, 0.1f, false},   {D3DCMP_ALWAYS, 0.9f, true},
                        {D3DCMP_GREATEREQUAL, 0.5f, true}};
  for (const Case& c : cases) {
    clear();
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    rect(0, 0, 8, 8, 0xFFFF0000, 0.5f);
    device->SetRenderState(D3DRS_ZFUNC, c.func);
    rect(0, 0, 8, 8, 0xFF00FF00, c.second_z);
    const auto px = read_back();
    EXPECT_EQ(at(px, 3, 3), c.second_wins ? 0x00FF00u : 0xFF0000u) << "func " << c.func << " z " << c.second_z;
  }
  // No depth write: the far quad still passes afterwards.
  clear();
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  rect(0, 0, 8, 8, 0xFFFF0000, 0.2f);
  rect(0, 0, 8, 8, 0xFF00FF00, 0.6f);
  EXPECT_EQ(at(read_back(), 3, 3), 0x00FF00u);
}

// Depth 1.0 is the far plane and the largest value a 24-bit buffer holds (as
// a clear to 1.0 leaves it), not a value rounded past 24 bits; on either path.
TEST_F(Drawing, FarPlaneDepthIsTheLargestIn24Bits) {
  IDirect3DSurface9* own = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&own), D3D_OK);
  const D3DRECT right_half = {320, 0, 624, 441};
  for (const D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X8})
    for (const bool fused : {true, false}) {
      SCOPED_TRACE(std::string(format == D3DFMT_D24S8 ? "D24S8" : "D24X8") +
                   (fused ? ", fused path" : ", general path"));
      amber::d3d9::core::set_fused_path_enabled(fused);
      IDirect3DSurface9* ds = nullptr;
      ASSERT_EQ(device->CreateDepthStencilSurface(624, 441, format, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr),
                D3D_OK);
      device->SetDepthStencilSurface(ds);
      // Written at 1.0 over 0: a nearer draw must not pass GREATER.
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.0f, 0), D3D_OK);
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
      rect(0, 0, 8, 8, 0xFFFF0000, 1.0f);
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
      rect(0, 0, 8, 8, 0xFF00FF00, 0.5f);
      // Cleared to 1.0: a draw at 1.0 finds the same value.
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
      ASSERT_EQ(device->Clear(1, &right_half, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
      rect(320, 0, 328, 8, 0xFF0000FF, 1.0f);
      const auto px = read_back();
      EXPECT_EQ(at(px, 3, 3), 0xFF0000u);
      EXPECT_EQ(at(px, 323, 3), 0x0000FFu);
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      device->SetDepthStencilSurface(own);
      ds->Release();
    }
  amber::d3d9::core::set_fused_path_enabled(true);
  own->Release();
}

TEST_F(Drawing, CullModesAndFlatShading) {
  // Clockwise on screen: 0 → 1 → 2 going right, then down-left.
  const ScreenVertex cw[3] = {
      {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {8, 0, 0.5f, 1, 0xFF00FF00, 0, 0}, {0, 8, 0.5f, 1, 0xFF0000FF, 0, 0}};
  const ScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    D3DCULL cull;
    bool cw_drawn, ccw_drawn;
  };
  for (const Case& c :
       {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}}) {
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    clear();
    draw_screen(D3DPT_TRIANGLELIST, 1, cw);
    EXPECT_EQ(at(read_back(), 1, 1) != 0, c.cw_drawn) << "cull " << c.cull;
    clear();
    draw_screen(D3DPT_TRIANGLELIST, 1, ccw);
    EXPECT_EQ(at(read_back(), 1, 1) != 0, c.ccw_drawn) << "cull " << c.cull;
  }
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  clear();
  draw_screen(D3DPT_TRIANGLELIST, 1, ccw);
  const auto px = read_back();
  EXPECT_EQ(at(px, 1, 1), 0xFF0000u);
  EXPECT_EQ(at(px, 5, 1), 0xFF0000u) << "the first vertex colours the whole triangle";
}

TEST_F(Drawing, GouraudIsPerspectiveCorrect) {
  // Two vertices at w = 1 and w = 4 (rhw 1 and 0.25): halfway across the
  // screen the colour is 1/5 of the way, not 1/2.
  const ScreenVertex v[4] = {{0, 0, 0.5f, 1.0f, 0xFF000000, 0, 0},
                             {100, 0, 0.5f, 0.25f, 0xFFFF0000, 0, 0},
                             {0, 4, 0.5f, 1.0f, 0xFF000000, 0, 0},
                             {100, 4, 0.5f, 0.25f, 0xFFFF0000, 0, 0}};
  clear();
  draw_screen(D3DPT_TRIANGLESTRIP, 2, v);
  const auto px = read_back();
  // At x = 50: t = 0.5 · 0.25 / (0.5 · 1 + 0.5 · 0.25) = 0.2.
  EXPECT_NEAR(red(at(px, 50, 2)), 51, 2);
}

TEST_F(Drawing, TiltedTexturedQuadSamplesWhereTheRayMeetsIt) {
  // A 256 × 256 texture whose texel (i, j) is coloured (i, j, 0x80), on the
  // program's quad turned 30° about y; for each pixel the texel the view ray
  // meets, worked out here in double precision, is the one drawn.
  std::vector<uint32_t> texels(256 * 256);
  for (int j = 0; j < 256; ++j)
    for (int i = 0; i < 256; ++i) texels[j * 256 + i] = 0xFF000080u | (i << 16) | (j << 8);
  IDirect3DTexture9* t = texture(256, 256, D3DFMT_X8R8G8B8, texels.data(), 4);
  device->SetTexture(0, t);
  select_texture_stage();
  const double angle = kPi / 6, c = std::cos(angle), s = std::sin(angle);
  const D3DMATRIX proj = program_projection();
  D3DMATRIX world = translation(0, 0, 3);
  world._11 = static_cast<float>(c);
  world._13 = static_cast<float>(-s);
  world._31 = static_cast<float>(s);
  world._33 = static_cast<float>(c);
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->SetTransform(D3DTS_WORLD, &world);
  clear();
  device->SetFVF(kQuadFvf);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kProgramQuad, sizeof(QuadVertex));
  device->EndScene();
  int w, h;
  const auto px = read_back(&w, &h);
  int checked = 0, exact = 0, off = 0;
  for (int y = 0; y < h; y += 3)
    for (int x = 0; x < w; x += 3) {
      const double dx = (x / (w / 2.0) - 1) / proj._11, dy = (1 - y / (h / 2.0)) / proj._22;
      const double tr = 3 / (1 + dx * s / c);
      const double qx = tr * dx / c, qy = tr * dy;
      if (std::fabs(qx) > 0.98 || std::fabs(qy) > 0.98) continue;
      const int i = static_cast<int>(std::floor((qx + 1) / 2 * 256)),
                j = static_cast<int>(std::floor((1 - qy) / 2 * 256));
      const uint32_t got = at(px, x, y);
      ++checked;
      if (red(got) == i && green(got) == j) ++exact;
      else if (std::abs(red(got) - i) > 1 || std::abs(green(got) - j) > 1 || blue(got) != 0x80) ++off;
    }
  EXPECT_GT(checked, 5000);
  EXPECT_EQ(off, 0);
  EXPECT_GT(exact, checked * 95 / 100);
  device->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(Drawing, TextureAddressModes) {
  const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
  IDirect3DTexture9* t = texture(2, 1, D3DFMT_A8R8G8B8, texels, 4);
  device->SetTexture(0, t);
  select_texture_stage();
  const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  struct Case {
    D3DTEXTUREADDRESS mode;
    uint32_t expected[6];  // texel columns -2 .. 3
  };
  const Case cases[] = {{D3DTADDRESS_WRAP, {R, G, R, G, R, G}},
                        {D3DTADDRESS_MIRROR, {G, R, R, G, G, R}},
                        {D3DTADDRESS_CLAMP, {R, R, R, G, G, G}},
                        {D3DTADDRESS_BORDER, {B, B, R, G, B, B}},
                        {D3DTADDRESS_MIRRORONCE, {G, R, R, G, G, G}}};
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF);
  for (const Case& c : cases) {
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    clear();
    rect(0, 0, 24, 2, 0xFFFFFFFF, 0.5f, -1.0f, 0.0f, 2.0f, 1.0f);  // u = -1 + x / 8
    const auto px = read_back();
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(at(px, 4 * k + 1, 0), c.expected[k]) << "mode " << c.mode << " column " << k - 2;
  }
  // A new border colour shows in the next draw.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFFFF00);
  clear();
  rect(0, 0, 24, 2, 0xFFFFFFFF, 0.5f, -1.0f, 0.0f, 2.0f, 1.0f);
  EXPECT_EQ(at(read_back(), 1, 0), 0xFFFF00u);
  device->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(Drawing, TextureFilteringAndMipLevels) {
  // 4 × 4 texture with three levels, each a solid colour.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  ASSERT_EQ(t->GetLevelCount(), 3u);
  const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (UINT l = 0; l < 3; ++l) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(l, &d);
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = colours[l];
    t->UnlockRect(l);
  }
  device->SetTexture(0, t);
  select_texture_stage();
  struct Case {
    DWORD mip_filter, max_level;
    float bias;
    float size;  // quad side in pixels: 4 is 1:1, 2 is level 1
    uint32_t expected;
  };
  auto as_dword = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
  };
  const Case cases[] = {{D3DTEXF_NONE, 0, 0, 2, 0xFF0000},  {D3DTEXF_POINT, 0, 0, 4, 0xFF0000},
                        {D3DTEXF_POINT, 0, 0, 2, 0x00FF00}, {D3DTEXF_POINT, 0, 0, 1, 0x0000FF},
                        {D3DTEXF_POINT, 2, 0, 4, 0x0000FF}, {D3DTEXF_POINT, 0, 1, 4, 0x00FF00},
                        {D3DTEXF_LINEAR, 0, 0, 2, 0x00FF00}};
  for (const Case& c : cases) {
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip_filter);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.max_level);
    device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, as_dword(c.bias));
    clear();
    rect(0, 0, c.size, c.size, 0xFFFFFFFF);
    EXPECT_EQ(at(read_back(), 0, 0), c.expected)
        << "mip " << c.mip_filter << " max " << c.max_level << " bias " << c.bias << " size " << c.size;
  }
  device->SetTexture(0, nullptr);
  t->Release();

  // Bilinear: halfway between a black and a white texel.
  const uint32_t bw[2] = {0xFF000000, 0xFFFFFFFF};
  IDirect3DTexture9* t2 = texture(2, 1, D3DFMT_X8R8G8B8, bw, 4);
  device->SetTexture(0, t2);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  clear();
  rect(0, 0, 16, 2, 0xFFFFFFFF);  // u = x / 16: texel centres at x = 4 and 12
  const auto px = read_back();
  EXPECT_EQ(at(px, 4, 0), 0x000000u);
  EXPECT_NEAR(red(at(px, 8, 0)), 128, 1);
  EXPECT_EQ(at(px, 12, 0), 0xFFFFFFu);
  device->SetTexture(0, nullptr);
  t2->Release();
}

TEST_F(Drawing, EveryTextureFormatSamples) {
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  IDirect3DSurface9* old = nullptr;
  device->GetRenderTarget(0, &old);
  device->SetRenderTarget(0, rt);
  select_texture_stage();
  struct Case {
    D3DFORMAT format;
    uint32_t texel;
    size_t bytes;
    uint32_t argb;
  };
  const Case cases[] = {{D3DFMT_X8R8G8B8, 0x00123456, 4, 0xFF123456},
                        {D3DFMT_A8R8G8B8, 0x80123456, 4, 0x80123456},
                        {D3DFMT_R5G6B5, 0xF81F, 2, 0xFFFF00FF},
                        {D3DFMT_X1R5G5B5, 0x7C00, 2, 0xFFFF0000},
                        {D3DFMT_A1R5G5B5, 0x03E0, 2, 0x0000FF00},
                        {D3DFMT_A4R4G4B4, 0x8F0F, 2, 0x88FF00FF},
                        {D3DFMT_L8, 0x40, 1, 0xFF404040},
                        {D3DFMT_A8, 0x40, 1, 0x40000000},
                        {D3DFMT_A8L8, 0x8020, 2, 0x80202020}};
  for (const Case& c : cases) {
    IDirect3DTexture9* t = texture(1, 1, c.format, &c.texel, c.bytes);
    device->SetTexture(0, t);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    rect(0, 0, 8, 8, 0xFFFFFFFF);
    IDirect3DSurface9* copy = nullptr;
    device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    ASSERT_EQ(device->GetRenderTargetData(rt, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    copy->LockRect(&lr, nullptr, 0);
    const uint32_t got = *static_cast<uint32_t*>(lr.pBits);
    copy->UnlockRect();
    copy->Release();
    EXPECT_EQ(got, c.argb) << "format " << c.format;
    device->SetTexture(0, nullptr);
    t->Release();
  }
  device->SetRenderTarget(0, old);
  old->Release();
  rt->Release();
}

// A clear of the whole viewport is left for the next draw to do band by band;
// whatever comes next must find what a clear done at once leaves.  The same
// clear given as one rectangle is done at once, so each scene runs both ways.
TEST_F(Drawing, AClearLeftForTheDrawLandsAsAClearAtOnce) {
  const D3DRECT everything = {0, 0, 4096, 4096};
  const DWORD kTargetAndDepth = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  auto clear_under_test = [&](bool left_for_draw, DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) {
    ASSERT_EQ(
        device->Clear(left_for_draw ? 0 : 1, left_for_draw ? nullptr : &everything, flags, 0xFF204060, 1.0f, 0x5A),
        D3D_OK);
  };
  // Two rectangles, the second farther and partly behind the first: it shows
  // only where the depth buffer was cleared to 1 and the first is not.
  auto two_rects = [&] {
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    rect(10, 5, 200, 100, 0xFFFF0000, 0.5f);
    rect(100, 50, 300, 150, 0xFF00FF00, 0.7f);
  };
  // A point-sampled texture, which the fused path draws in registers, row by
  // row rather than in 8 x 2 blocks: rectangles at the near, the
  // clear's and a middle depth, edges off the 8-pixel columns, then probes
  // of the depth they left on the left, the colour alone on the right.
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) texels[y * 16 + x] = (x * 17) << 24 | (x * 16) << 16 | (y * 16) << 8 | 0x40;
  IDirect3DTexture9* picture = texture(16, 16, D3DFMT_A8R8G8B8, texels.data(), 4);
  auto textured = [&](DWORD z_func, const std::function<void()>& state) {
    device->SetTexture(0, picture);
    device->SetRenderState(D3DRS_ZFUNC, z_func);
    state();
    rect(9.5f, 5, 203, 101.5f, 0xFFFFC080, 0.5f);
    rect(101, 50.5f, 331, 150, 0xC080FFFF, 1.0f);
    rect(150, 20, 410, 260, 0x80FFFFFF, 0.7f, -0.5f, 0.2f, 1.5f, 2.0f);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    rect(0, 0, 120, 441, 0xFF0000FF, 0.8f);  // where the depth is beyond 0.8
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    rect(120, 0, 240, 441, 0xFFFFFF00, 0.6f);  // where it is nearer than 0.6
  };
  IDirect3DSurface9* d16 = nullptr;
  device->GetDepthStencilSurface(&d16);
  IDirect3DSurface9* d24s8 = nullptr;
  ASSERT_EQ(device->CreateDepthStencilSurface(624, 441, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &d24s8, nullptr),
            D3D_OK);
  struct Scene {
    std::string name;
    std::function<void()> before, after;
    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  };
  std::vector<Scene> scenes = {
      {"draw", [] {}, two_rects},
      {"viewport",
       [&] {
         const D3DVIEWPORT9 vp = {20, 10, 300, 200, 0, 1};
         device->SetViewport(&vp);
       },
       two_rects},
      {"scissor after the clear", [] {},
       [&] {
         const RECT r = {50, 40, 150, 120};
         device->SetScissorRect(&r);
         device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
         two_rects();
       }},
      {"blend", [] {},
       [&] {
         device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         two_rects();
       }},
      {"nothing on screen", [] {}, [&] { rect(-300, -200, -100, -50, 0xFFFF0000); }},
      {"draw refused", [] {},
       [&] { EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 0), D3DERR_INVALIDCALL); }},
      {"present", [] {}, [&] { EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); }},
      {"read back at once", [] {}, [] {}},
  };
  struct Textured {
    std::string name;
    DWORD z_func;
    std::function<void()> state;
    DWORD flags;
    D3DVIEWPORT9 viewport;
  };
  const D3DVIEWPORT9 full = {0, 0, 624, 441, 0, 1};
  const D3DVIEWPORT9 off_columns = {13, 7, 301, 203, 0, 1};
  const auto none = [] {};
  std::vector<Textured> textured_scenes = {
      {"textured", D3DCMP_LESSEQUAL, none, kTargetAndDepth, full},
      {"textured, viewport off the 8-pixel columns", D3DCMP_LESS, none, kTargetAndDepth, off_columns},
      {"textured, the colour alone cleared", D3DCMP_GREATER, none, D3DCLEAR_TARGET, full},
      {"textured, the depth alone cleared", D3DCMP_LESS, none, D3DCLEAR_ZBUFFER, full},
      {"textured, no depth write", D3DCMP_LESS, [&] { device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE); },
       kTargetAndDepth, full},
      {"textured, no depth test", D3DCMP_LESS, [&] { device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE); },
       kTargetAndDepth, full},
      {"textured, alpha test", D3DCMP_LESS,
       [&] {
         device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
         device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
         device->SetRenderState(D3DRS_ALPHAREF, 0x80);
       },
       kTargetAndDepth, full},
      {"textured, no colour written", D3DCMP_LESS, [&] { device->SetRenderState(D3DRS_COLORWRITEENABLE, 0); },
       kTargetAndDepth, full},
      {"textured, red and blue written", D3DCMP_LESS,
       [&] { device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE); },
       kTargetAndDepth, full},
      {"textured, blended", D3DCMP_LESS,
       [&] {
         device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
       },
       kTargetAndDepth, full},
      {"textured, blended, partly off the columns", D3DCMP_GREATEREQUAL,
       [&] {
         device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       },
       kTargetAndDepth, off_columns},
      {"textured, linear (not in registers)", D3DCMP_LESS,
       [&] {
         device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
         device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
       },
       kTargetAndDepth, full},
  };
  for (DWORD f : {D3DCMP_NEVER, D3DCMP_EQUAL, D3DCMP_NOTEQUAL, D3DCMP_GREATER, D3DCMP_ALWAYS})
    textured_scenes.push_back({"textured, depth function " + std::to_string(f), f, none, kTargetAndDepth, full});
  for (const Textured& t : textured_scenes)
    scenes.push_back({t.name, [&device = device, vp = t.viewport] { device->SetViewport(&vp); },
                      [&textured, t] { textured(t.z_func, t.state); }, t.flags});
  // Depth and stencil in one word: the stencil the clear wrote must be kept
  // by the depth writes, as a stencil probe through the general path shows.
  scenes.push_back({"textured, depth and stencil",
                    [&] {
                      device->SetDepthStencilSurface(d24s8);
                      device->Clear(1, &everything, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 0x33);
                    },
                    [&] {
                      textured(D3DCMP_LESS, none);
                      device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
                      device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
                      device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
                      device->SetRenderState(D3DRS_STENCILREF, 0x5A);
                      rect(240, 0, 624, 441, 0xFFFF00FF, 0.5f);
                      device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
                      device->SetDepthStencilSurface(d16);
                    },
                    D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL});
  for (const bool fused : {true, false}) {
    amber::d3d9::core::set_fused_path_enabled(fused);
    for (const Scene& scene : scenes) {
      std::vector<uint32_t> pictures[2];
      for (const bool left_for_draw : {true, false}) {
        // What the last scene left, and a depth buffer that passes nothing.
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetViewport(&full);
        device->Clear(1, &everything, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 0.0f, 0);
        scene.before();
        clear_under_test(left_for_draw, scene.flags);
        scene.after();
        pictures[left_for_draw] = read_back();
      }
      SCOPED_TRACE(scene.name + (fused ? ", fused path" : ", general path"));
      EXPECT_EQ(at(pictures[1], 250, 140), at(pictures[0], 250, 140));
      EXPECT_TRUE(pictures[0] == pictures[1]);
    }
  }
  picture->Release();
  d24s8->Release();
  d16->Release();
  amber::d3d9::core::set_fused_path_enabled(true);
  // The two-rectangle scene as it must look.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  clear_under_test(true);
  two_rects();
  const auto px = read_back();
  EXPECT_EQ(at(px, 600, 400), 0x204060u);
  EXPECT_EQ(at(px, 50, 50), 0xFF0000u);
  EXPECT_EQ(at(px, 250, 140), 0x00FF00u);

  // A lock of a lockable target sees the clear with no draw after it.
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(64, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* back = nullptr;
  device->GetRenderTarget(0, &back);
  device->SetRenderTarget(0, target);
  clear_under_test(true);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[31 * lr.Pitch / 4 + 63] & 0xFFFFFF, 0x204060u);
  target->UnlockRect();
  device->SetRenderTarget(0, back);
  back->Release();
  target->Release();
}

TEST_F(Drawing, BlendingAlphaTestAndColourWrites) {
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  struct Case {
    D3DBLEND src, dest;
    D3DBLENDOP op;
    uint32_t expected;  // over a dest of 0x204060, source 0x80 alpha, colour 0xFF8000
  };
  const Case cases[] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x906030},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFC060},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x000060},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0xDF4000},
      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0x202000},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x202000},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x204000},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFF8060},
      // As the source factor these two set the destination factor as well.
      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x906030},
      {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x8F6030},
  };
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const Case& c : cases) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1, 0);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    device->SetRenderState(D3DRS_BLENDOP, c.op);
    rect(0, 0, 4, 4, 0x80FF8000);
    const uint32_t got = at(read_back(), 1, 1);
    EXPECT_NEAR(red(got), red(c.expected), 1) << c.src << "/" << c.dest << "/" << c.op;
    EXPECT_NEAR(green(got), green(c.expected), 1) << c.src << "/" << c.dest << "/" << c.op;
    EXPECT_NEAR(blue(got), blue(c.expected), 1) << c.src << "/" << c.dest << "/" << c.op;
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Alpha test against the reference.
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  for (auto [func, passes] : {std::pair{D3DCMP_GREATEREQUAL, true}, std::pair{D3DCMP_GREATER, false},
                              std::pair{D3DCMP_EQUAL, true}, std::pair{D3DCMP_LESS, false}}) {
    device->SetRenderState(D3DRS_ALPHAFUNC, func);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    rect(0, 0, 4, 4, 0x80FFFFFF);
    EXPECT_EQ(at(read_back(), 1, 1) != 0, passes) << "alpha func " << func;
  }
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1, 0);
  rect(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(at(read_back(), 1, 1), 0x20FF60u);
}

TEST_F(Drawing, TextureStageOperations) {
  const uint32_t texel = 0x80402010;
  IDirect3DTexture9* t = texture(1, 1, D3DFMT_A8R8G8B8, &texel, 4);
  device->SetTexture(0, t);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
  struct Case {
    D3DTEXTUREOP op;
    DWORD arg1, arg2;
    uint32_t expected;  // texture 0x402010, diffuse 0x204080
  };
  const Case cases[] = {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x402010},
                        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x204080},
                        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x606090},
                        {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x200000},
                        {D3DTOP_MODULATE2X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x204080},
                        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0xBFDFEF},
                        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0x808080},
                        {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x303048}};
  for (const Case& c : cases) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    clear();
    rect(0, 0, 4, 4, 0xFF204080);
    const uint32_t got = at(read_back(), 1, 1);
    EXPECT_NEAR(red(got), red(c.expected), 1) << "op " << c.op;
    EXPECT_NEAR(green(got), green(c.expected), 1) << "op " << c.op;
    EXPECT_NEAR(blue(got), blue(c.expected), 1) << "op " << c.op;
  }
  // Without a texture the default stage shows the vertex colour.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTexture(0, nullptr);
  clear();
  rect(0, 0, 4, 4, 0xFF204080);
  EXPECT_EQ(at(read_back(), 1, 1), 0x204080u);
  t->Release();
}

TEST_F(Drawing, LightingWithoutLightsGivesEmissivePlusAmbient) {
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
  D3DMATERIAL9 m{};
  m.Ambient = {1.0f, 0.0f, 0.0f, 1.0f};
  m.Emissive = {0.0f, 0.0f, 0.25f, 1.0f};
  device->SetMaterial(&m);
  struct V {
    float x, y, z;
  };
  const V tri[3] = {{-1, 1, 0.5f}, {3, 1, 0.5f}, {-1, -3, 0.5f}};
  clear();
  device->SetFVF(D3DFVF_XYZ);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
  device->EndScene();
  const uint32_t got = at(read_back(), 10, 10);
  EXPECT_NEAR(red(got), 128, 1);
  EXPECT_EQ(green(got), 0);
  EXPECT_NEAR(blue(got), 64, 1);
}

TEST_F(Drawing, IndexedDrawsLinesAndPoints) {
  const ScreenVertex v[4] = {{2, 2, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {6, 2, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {2, 6, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {6, 6, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  clear();
  device->SetFVF(kScreenFvf);
  device->BeginScene();
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, v, sizeof(ScreenVertex)),
            D3D_OK);
  device->EndScene();
  auto px = read_back();
  int covered = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) covered += at(px, x, y) != 0;
  EXPECT_EQ(covered, 16);
  // A horizontal line covers one pixel per column; a point one pixel.
  clear();
  const ScreenVertex line[2] = {{10, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {20, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  draw_screen(D3DPT_LINELIST, 1, line);
  const ScreenVertex point = {30, 30, 0.5f, 1, 0xFFFFFFFF, 0, 0};
  draw_screen(D3DPT_POINTLIST, 1, &point);
  px = read_back();
  covered = 0;
  for (int y = 15; y < 25; ++y)
    for (int x = 5; x < 25; ++x) covered += at(px, x, y) != 0;
  EXPECT_EQ(covered, 10);
  EXPECT_NE(at(px, 30, 30), 0u);
  EXPECT_EQ(at(px, 31, 30) | at(px, 30, 31) | at(px, 29, 30), 0u);
}

TEST_F(Drawing, WireframeAndPointFill) {
  const ScreenVertex tri[3] = {
      {10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {40, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {10, 40, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  clear();
  draw_screen(D3DPT_TRIANGLELIST, 1, tri);
  auto px = read_back();
  EXPECT_NE(at(px, 20, 10), 0u) << "top edge";
  EXPECT_NE(at(px, 10, 20), 0u) << "left edge";
  EXPECT_NE(at(px, 25, 25), 0u) << "diagonal edge";
  EXPECT_EQ(at(px, 15, 15), 0u) << "inside stays empty";
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
  clear();
  draw_screen(D3DPT_TRIANGLELIST, 1, tri);
  px = read_back();
  int covered = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) covered += at(px, x, y) != 0;
  EXPECT_EQ(covered, 3);
  EXPECT_NE(at(px, 40, 10), 0u);
  // Culling still applies: the default culls this counter-clockwise one.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  const ScreenVertex ccw[3] = {tri[0], tri[2], tri[1]};
  clear();
  draw_screen(D3DPT_TRIANGLELIST, 1, ccw);
  EXPECT_EQ(at(read_back(), 40, 10), 0u);
}

TEST_F(Drawing, ClearHonoursRectanglesAndViewport) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  const D3DRECT r = {10, 10, 20, 15};
  ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
  D3DVIEWPORT9 vp{100, 100, 10, 10, 0, 1};
  device->SetViewport(&vp);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
  const auto px = read_back();
  EXPECT_EQ(at(px, 10, 10), 0x00FF00u);
  EXPECT_EQ(at(px, 19, 14), 0x00FF00u);
  EXPECT_EQ(at(px, 20, 14), 0u);
  EXPECT_EQ(at(px, 105, 105), 0x0000FFu);
  EXPECT_EQ(at(px, 110, 105), 0u);
}

TEST_F(Drawing, OneThreadAndManyDrawTheSame) {
  auto render = [&](IDirect3DDevice9* dev) {
    const D3DMATRIX proj = program_projection();
    D3DMATRIX world = translation(0, 0, 3);
    // Tilted, so that interpolation differs per pixel.
    world._11 = 0.8f;
    world._13 = 0.6f;
    world._31 = -0.6f;
    world._33 = 0.8f;
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    dev->SetFVF(kQuadFvf);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kProgramQuad, sizeof(QuadVertex));
    dev->EndScene();
  };
  render(device);
  const auto many = read_back();
  setenv("AMBER_THREADS", "1", 1);
  D3DPRESENT_PARAMETERS pp = program_parameters();
  IDirect3DDevice9* single = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &single), D3D_OK);
  unsetenv("AMBER_THREADS");
  render(single);
  std::swap(device, single);
  const auto one = read_back();
  std::swap(device, single);
  single->Release();
  EXPECT_TRUE(one == many);
  int covered = 0;
  for (uint32_t p : one) covered += (p & 0xFFFFFF) != 0;
  EXPECT_GT(covered, 100000);
}

TEST(Presenting, FramesSettingAsksTheWindowToCloseAndCaptureWritesThePicture) {
  HWND hwnd = make_window();
  ASSERT_NE(hwnd, nullptr);
  // Named for this process: other runs of the tests may share the temporary folder.
  const std::string base = ::testing::TempDir() + "amber_capture_test_" + std::to_string(getpid());
  const std::string bmp = base + ".bmp", png = base + ".png";
  for (const std::string& path : {bmp, png}) {
    std::remove(path.c_str());
    setenv("AMBER_FRAMES", "2", 1);
    setenv("AMBER_CAPTURE", path.c_str(), 1);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = program_parameters();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    unsetenv("AMBER_FRAMES");
    unsetenv("AMBER_CAPTURE");
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    bool closing = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) closing |= msg.message == WM_SYSCOMMAND;
    EXPECT_FALSE(closing) << "after one frame";
    device->Present(nullptr, nullptr, nullptr, nullptr);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    int posted = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      posted += msg.message == WM_SYSCOMMAND && msg.wParam == SC_CLOSE;
    EXPECT_EQ(posted, 1) << "once, after the second frame";
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> bytes(1 << 21);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    if (path == bmp) {
      ASSERT_GE(bytes.size(), 54u + 624 * 441 * 4);
      EXPECT_EQ(bytes[0], 'B');
      EXPECT_EQ(bytes[1], 'M');
      EXPECT_EQ(bytes[54], 0x99);  // first pixel, blue first
      EXPECT_EQ(bytes[55], 0x66);
      EXPECT_EQ(bytes[56], 0x33);
    } else {
      ASSERT_GT(bytes.size(), 624u * 441 * 3);
      EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    }
  }
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace amber_test
