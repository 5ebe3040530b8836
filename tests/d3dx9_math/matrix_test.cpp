// Matrix functions against results worked out by hand, above all the
// program's scene: matProj, matWorldViewProj and where the quad's corner lands.
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Single-precision agreement: a few units in the last place, or a tiny
// absolute error for values that should be zero.
void expect_near_f(double expected, float actual, const char* what, int r, int c) {
  double tol = std::max(std::fabs(expected) * 4e-7, 1e-7);
  EXPECT_NEAR(expected, actual, tol) << what << " m[" << r << "][" << c << "]";
}

void expect_matrix(const double (&expected)[4][4], const D3DXMATRIX& m, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) expect_near_f(expected[r][c], m.m[r][c], what, r, c);
}

void expect_same(const D3DXMATRIX& a, const D3DXMATRIX& b, double tol = 1e-6) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "m[" << r << "][" << c << "]";
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The scene exactly as the program computes it.
struct Scene {
  D3DXMATRIX matProj, matTranslate, matRotate, matWorld, matView, matWorldViewProj;
  Scene() {
    D3DXMatrixPerspectiveFovLH(&matProj, D3DX_PI / 4.5f, 640.0f / 480.0f, 0.1f, 100.0f);
    D3DXMatrixTranslation(&matTranslate, 0.0f, 0.0f, 3.0f);
    D3DXMatrixRotationYawPitchRoll(&matRotate, 0.0f, 0.0f, 0.0f);
    matWorld = matRotate * matTranslate;
    D3DXMatrixIdentity(&matView);
    matWorldViewProj = (matWorld * matView) * matProj;
    D3DXMatrixTranspose(&matWorldViewProj, &matWorldViewProj);
  }
};

// c = cot 20 degrees from the single-precision field of view the program passes.
double scene_cot() {
  double half = double(D3DX_PI / 4.5f) / 2.0;
  return std::cos(half) / std::sin(half);
}

TEST(SceneTransforms, ConstantsHaveTheirSinglePrecisionBits) {
  EXPECT_EQ(bits(D3DX_PI / 4.5f), 0x3F32B8C3u);
  EXPECT_EQ(bits(640.0f / 480.0f), 0x3FAAAAABu);
}

TEST(SceneTransforms, ProjectionAndWorldViewProjection) {
  Scene s;
  const double c = scene_cot(), a = 640.0 / 480.0;
  const double zn = double(0.1f), zf = 100.0;
  const double q = zf / (zf - zn);
  const double proj[4][4] = {{c / double(float(a)), 0, 0, 0}, {0, c, 0, 0}, {0, 0, q, 1}, {0, 0, -zn * q, 0}};
  expect_matrix(proj, s.matProj, "matProj");
  EXPECT_NEAR(s.matProj.m[0][0], 0.75 * c, 1e-6);
  EXPECT_NEAR(s.matProj.m[2][2], 100.0 / 99.9, 1e-6);
  EXPECT_NEAR(s.matProj.m[3][2], -10.0 / 99.9, 1e-6);

  const double world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 3, 1}};
  expect_matrix(world, s.matWorld, "matWorld");
  expect_matrix(world, s.matTranslate, "matTranslate");
  EXPECT_TRUE(D3DXMatrixIsIdentity(&s.matRotate));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&s.matView));

  const double wvp[4][4] = {{0.75 * c, 0, 0, 0}, {0, c, 0, 0}, {0, 0, 100 / 99.9, 290 / 99.9}, {0, 0, 1, 3}};
  expect_matrix(wvp, s.matWorldViewProj, "matWorldViewProj");
}

TEST(SceneTransforms, CornerLandsAtItsClipPosition) {
  Scene s;
  const double c = scene_cot();
  // The vertex program multiplies the column vector: clip = M * p.
  const float p[4] = {1, 1, 0, 1};
  double clip[4];
  for (int r = 0; r < 4; ++r) {
    clip[r] = 0;
    for (int k = 0; k < 4; ++k) clip[r] += s.matWorldViewProj.m[r][k] * p[k];
  }
  EXPECT_NEAR(clip[0], 0.75 * c, 2e-6);
  EXPECT_NEAR(clip[1], c, 2e-6);
  EXPECT_NEAR(clip[2], 290 / 99.9, 2e-6);
  EXPECT_NEAR(clip[3], 3.0, 1e-6);
  EXPECT_NEAR(clip[0] / clip[3], 0.25 * c, 1e-6);
  EXPECT_NEAR(clip[0] / clip[3], 0.687, 1e-3);
  EXPECT_NEAR(clip[1] / clip[3], 0.916, 1e-3);
  EXPECT_NEAR(clip[2] / clip[3], 0.968, 1e-3);

  // The same through the row-vector helpers and the untransposed product.
  D3DXMATRIX wvp;
  D3DXMatrixTranspose(&wvp, &s.matWorldViewProj);
  D3DXVECTOR4 v(1, 1, 0, 1);
  D3DXVec4Transform(&v, &v, &wvp);
  EXPECT_NEAR(v.x, clip[0], 1e-6);
  EXPECT_NEAR(v.w, 3.0, 1e-6);
  D3DXVECTOR3 ndc(-1, 1, 0);
  D3DXVec3TransformCoord(&ndc, &ndc, &wvp);
  EXPECT_NEAR(ndc.x, -0.25 * c, 1e-6);
  EXPECT_NEAR(ndc.y, c / 3, 1e-6);
  EXPECT_NEAR(ndc.z, (290 / 99.9) / 3, 1e-6);
}

TEST(MatrixFunctions, InPlaceUseMatchesSeparateOutput) {
  D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXMATRIX b(0, 1, 0, 2, -1, 0, 3, 0, 0, 4, 0, -1, 2, 0, 1, 1);

  D3DXMATRIX t, t_inplace = a;
  D3DXMatrixTranspose(&t, &a);
  D3DXMatrixTranspose(&t_inplace, &t_inplace);
  EXPECT_TRUE(t == t_inplace);
  EXPECT_EQ(t._12, 5.0f);
  EXPECT_EQ(t(3, 0), 4.0f);

  D3DXMATRIX ab, left = a, right = b;
  D3DXMatrixMultiply(&ab, &a, &b);
  D3DXMatrixMultiply(&left, &left, &b);
  D3DXMatrixMultiply(&right, &a, &right);
  EXPECT_TRUE(ab == left);
  EXPECT_TRUE(ab == right);
  // (A B)[1][2] = 5*0 + 6*3 + 7*0 + 8*1
  EXPECT_EQ(ab(1, 2), 26.0f);
  D3DXMATRIX op = a;
  op *= b;
  EXPECT_TRUE(op == ab);
  EXPECT_TRUE(a * b == ab);

  D3DXMATRIX sq = a;
  D3DXMatrixMultiply(&sq, &sq, &sq);
  D3DXMATRIX sq_ref;
  D3DXMatrixMultiply(&sq_ref, &a, &a);
  EXPECT_TRUE(sq == sq_ref);
}

TEST(MatrixFunctions, ArithmeticOperators) {
  D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXMATRIX twice = a + a;
  EXPECT_TRUE(twice == a * 2.0f);
  EXPECT_TRUE(twice == 2.0f * a);
  EXPECT_TRUE(twice - a == a);
  EXPECT_TRUE(-a == a * -1.0f);
  EXPECT_TRUE(twice / 2.0f == a);
  const float* f = a;
  EXPECT_EQ(f[6], 7.0f);
  EXPECT_TRUE(D3DXMATRIX(f) == a);
}

TEST(MatrixFunctions, YawPitchRollIsRollThenPitchThenYaw) {
  const float yaw = 0.7f, pitch = -0.4f, roll = 1.9f;
  D3DXMATRIX ypr, rz, rx, ry;
  D3DXMatrixRotationYawPitchRoll(&ypr, yaw, pitch, roll);
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  expect_same(ypr, rz * rx * ry);

  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
  D3DXMATRIX from_q;
  D3DXMatrixRotationQuaternion(&from_q, &q);
  expect_same(ypr, from_q);
}

TEST(MatrixFunctions, BasicRotationsTurnAxesTheDocumentedWay) {
  // Left-handed, row vectors: +90 degrees about z turns +x into +y, about x
  // turns +y into +z, about y turns +z into +x.
  struct Case {
    D3DXMATRIX* (*fn)(D3DXMATRIX*, FLOAT);
    D3DXVECTOR3 from, to;
  } cases[] = {{D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
               {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
               {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}}};
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.fn(&m, D3DX_PI / 2);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &c.from, &m);
    EXPECT_NEAR(v.x, c.to.x, 1e-6);
    EXPECT_NEAR(v.y, c.to.y, 1e-6);
    EXPECT_NEAR(v.z, c.to.z, 1e-6);
  }
  D3DXMATRIX axis, rz;
  D3DXVECTOR3 z(0, 0, 5);  // any length: the axis is normalized
  D3DXMatrixRotationAxis(&axis, &z, 0.3f);
  D3DXMatrixRotationZ(&rz, 0.3f);
  expect_same(axis, rz);
}

TEST(MatrixFunctions, WorldOrderKeepsTheTranslationUnrotated) {
  D3DXMATRIX rot, move;
  D3DXMatrixRotationYawPitchRoll(&rot, 0.5f, 0.25f, 1.0f);
  D3DXMatrixTranslation(&move, 0, 0, 3);
  D3DXMATRIX world = rot * move;
  EXPECT_FLOAT_EQ(world._41, 0);
  EXPECT_FLOAT_EQ(world._42, 0);
  EXPECT_FLOAT_EQ(world._43, 3);
  D3DXVECTOR3 centre(0, 0, 0), out;
  D3DXVec3TransformCoord(&out, &centre, &world);
  EXPECT_NEAR(out.z, 3, 1e-6);
}

TEST(MatrixFunctions, InverseAndDeterminant) {
  D3DXMATRIX m(2, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0.5f, 0, 3, -1, 2, 1);
  float det = 0;
  D3DXMATRIX inv;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_FLOAT_EQ(det, 4.0f);
  EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&m), 4.0f);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  expect_same(m * inv, id);
  expect_same(inv * m, id);

  D3DXMATRIX in_place = m;
  D3DXMatrixInverse(&in_place, nullptr, &in_place);
  expect_same(in_place, inv, 0);

  D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
  D3DXMATRIX untouched = id;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_TRUE(untouched == id);
}

TEST(MatrixFunctions, ProjectionsMapNearAndFarToZeroAndOne) {
  const float zn = 0.5f, zf = 50.0f;
  struct Case {
    const char* name;
    D3DXMATRIX m;
    float forward;  // +1 left-handed, -1 right-handed
  };
  Case cases[6];
  D3DXMatrixPerspectiveFovLH(&cases[0].m, 1.0f, 1.5f, zn, zf), cases[0].name = "FovLH", cases[0].forward = 1;
  D3DXMatrixPerspectiveFovRH(&cases[1].m, 1.0f, 1.5f, zn, zf), cases[1].name = "FovRH", cases[1].forward = -1;
  D3DXMatrixPerspectiveLH(&cases[2].m, 2.0f, 1.0f, zn, zf), cases[2].name = "PerspectiveLH", cases[2].forward = 1;
  D3DXMatrixPerspectiveRH(&cases[3].m, 2.0f, 1.0f, zn, zf), cases[3].name = "PerspectiveRH", cases[3].forward = -1;
  D3DXMatrixOrthoLH(&cases[4].m, 8.0f, 6.0f, zn, zf), cases[4].name = "OrthoLH", cases[4].forward = 1;
  D3DXMatrixOrthoRH(&cases[5].m, 8.0f, 6.0f, zn, zf), cases[5].name = "OrthoRH", cases[5].forward = -1;
  for (const Case& c : cases) {
    D3DXVECTOR3 near_pt(0, 0, zn * c.forward), far_pt(0, 0, zf * c.forward), out;
    D3DXVec3TransformCoord(&out, &near_pt, &c.m);
    EXPECT_NEAR(out.z, 0.0, 1e-6) << c.name;
    D3DXVec3TransformCoord(&out, &far_pt, &c.m);
    EXPECT_NEAR(out.z, 1.0, 1e-6) << c.name;
  }
  // The perspective frustum's edge at the near plane lands on the viewport's edge.
  D3DXVECTOR3 edge(1.0f, 0.5f, zn), out;
  D3DXMatrixPerspectiveLH(&cases[2].m, 2.0f, 1.0f, zn, zf);
  D3DXVec3TransformCoord(&out, &edge, &cases[2].m);
  EXPECT_NEAR(out.x, 1.0, 1e-6);
  EXPECT_NEAR(out.y, 1.0, 1e-6);
  // Orthographic: x and y scale by 2 / size with no perspective.
  EXPECT_FLOAT_EQ(cases[4].m._11, 0.25f);
  EXPECT_FLOAT_EQ(cases[4].m._22, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(cases[4].m._44, 1.0f);
}

TEST(MatrixFunctions, LookAtPutsTheEyeAtTheOriginFacingTheTarget) {
  D3DXVECTOR3 eye(1, 2, -5), at(1, 2, 5), up(0, 1, 0);
  D3DXMATRIX lh, rh;
  D3DXMatrixLookAtLH(&lh, &eye, &at, &up);
  D3DXMatrixLookAtRH(&rh, &eye, &at, &up);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &eye, &lh);
  EXPECT_NEAR(D3DXVec3Length(&out), 0, 1e-6);
  D3DXVec3TransformCoord(&out, &at, &lh);
  EXPECT_NEAR(out.x, 0, 1e-6);
  EXPECT_NEAR(out.y, 0, 1e-6);
  EXPECT_NEAR(out.z, 10, 1e-5);  // in front: +z left-handed
  D3DXVec3TransformCoord(&out, &at, &rh);
  EXPECT_NEAR(out.z, -10, 1e-5);  // in front: -z right-handed
  D3DXVECTOR3 above(1, 3, -5);
  D3DXVec3TransformCoord(&out, &above, &lh);
  EXPECT_NEAR(out.y, 1, 1e-6);
}

}  // namespace
