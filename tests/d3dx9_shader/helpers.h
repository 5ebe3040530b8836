// Assembling and disassembling through the public entry points, with the
// results as plain values.
#pragma once

#include <d3dx9.h>

#include <string>
#include <string_view>
#include <vector>

namespace d3dx9_shader_test {

struct Assembled {
  HRESULT hr = E_FAIL;
  std::vector<DWORD> tokens;
  std::string errors;
};

inline std::string take_text(LPD3DXBUFFER buf) {
  if (!buf) return {};
  std::string s(static_cast<const char*>(buf->GetBufferPointer()));
  buf->Release();
  return s;
}

inline Assembled assemble(std::string_view src, DWORD flags = 0, const D3DXMACRO* defines = nullptr,
                          LPD3DXINCLUDE include = nullptr) {
  Assembled a;
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  a.hr = D3DXAssembleShader(src.data(), UINT(src.size()), defines, include, flags, &code, &errors);
  if (code) {
    const DWORD* t = static_cast<const DWORD*>(code->GetBufferPointer());
    a.tokens.assign(t, t + code->GetBufferSize() / sizeof(DWORD));
    code->Release();
  }
  a.errors = take_text(errors);
  return a;
}

inline std::string disassemble(const std::vector<DWORD>& tokens, HRESULT* hr_out = nullptr) {
  LPD3DXBUFFER text = nullptr;
  HRESULT hr = D3DXDisassembleShader(tokens.data(), FALSE, nullptr, &text);
  if (hr_out) *hr_out = hr;
  return take_text(text);
}

}  // namespace d3dx9_shader_test

#include <gtest/gtest.h>

namespace d3dx9_shader_test {

// Disassembling and assembling again must give the very same tokens.
inline void expect_round_trip(const std::vector<DWORD>& tokens, DWORD flags = 0) {
  HRESULT hr = E_FAIL;
  std::string text = disassemble(tokens, &hr);
  ASSERT_EQ(hr, S_OK) << text;
  Assembled again = assemble(text, flags);
  ASSERT_EQ(again.hr, S_OK) << again.errors << "\nlisting:\n" << text;
  EXPECT_EQ(again.tokens, tokens) << "listing:\n" << text;
}

}  // namespace d3dx9_shader_test
