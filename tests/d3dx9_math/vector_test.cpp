#include <d3dx9.h>
#include <gtest/gtest.h>

namespace {

TEST(VectorFunctions, DotCrossLengthNormalize) {
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), out;
  D3DXVec3Cross(&out, &x, &y);
  EXPECT_TRUE(out == D3DXVECTOR3(0, 0, 1));
  D3DXVECTOR3 a(2, 3, 4), b(5, 6, 7);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 56.0f);
  D3DXVec3Cross(&a, &a, &b);  // in place
  EXPECT_TRUE(a == D3DXVECTOR3(3 * 7 - 4 * 6, 4 * 5 - 2 * 7, 2 * 6 - 3 * 5));

  D3DXVECTOR3 v(3, 0, 4);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
  D3DXVec3Normalize(&v, &v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&out, &zero);  // no direction: zero, not NaN
  EXPECT_TRUE(out == zero);

  D3DXVECTOR4 p(1, 2, 3, 4), q(1, 1, 1, 1);
  EXPECT_FLOAT_EQ(D3DXVec4Dot(&p, &q), 10.0f);
  EXPECT_TRUE(p + q == D3DXVECTOR4(2, 3, 4, 5));
  EXPECT_TRUE(2.0f * q == D3DXVECTOR4(2, 2, 2, 2));
}

TEST(VectorFunctions, TransformsTreatWAsDocumented) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 10, 20, 30);
  m._44 = 2;  // makes the coordinate transform divide by w
  D3DXVECTOR3 v(1, 2, 3), out;
  D3DXVec3TransformCoord(&out, &v, &m);
  EXPECT_TRUE(out == D3DXVECTOR3(5.5f, 11, 16.5f));
  D3DXVec3TransformNormal(&out, &v, &m);  // w = 0: no translation
  EXPECT_TRUE(out == v);
  D3DXVECTOR4 h;
  D3DXVec3Transform(&h, &v, &m);
  EXPECT_TRUE(h == D3DXVECTOR4(11, 22, 33, 2));
}

TEST(ColorType, ConvertsToAndFromPackedArgb) {
  D3DXCOLOR c(0x80FF4000u);
  EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 64 / 255.0f);
  EXPECT_EQ(DWORD(c), 0x80FF4000u);
  EXPECT_EQ(DWORD(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);  // clamped
}

}  // namespace

namespace {

void expect_same_matrix(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-6) << "m[" << r << "][" << c << "]";
}

TEST(QuaternionFunctions, AgreeWithTheMatrixRotations) {
  D3DXVECTOR3 axis(1, 2, -0.5f);
  D3DXQUATERNION qa, qb, product;
  D3DXQuaternionRotationAxis(&qa, &axis, 0.8f);
  D3DXMATRIX from_q, direct;
  D3DXMatrixRotationQuaternion(&from_q, &qa);
  D3DXMatrixRotationAxis(&direct, &axis, 0.8f);
  expect_same_matrix(from_q, direct);

  // The product rotates by the first operand, then by the second, as the
  // matrix product does.
  D3DXQuaternionRotationYawPitchRoll(&qb, 0.3f, -1.1f, 0.6f);
  D3DXQuaternionMultiply(&product, &qa, &qb);
  D3DXMATRIX ma, mb, mp;
  D3DXMatrixRotationQuaternion(&ma, &qa);
  D3DXMatrixRotationQuaternion(&mb, &qb);
  D3DXMatrixRotationQuaternion(&mp, &product);
  expect_same_matrix(mp, ma * mb);
  EXPECT_TRUE(qa * qb == product);
}

}  // namespace
