// Arbitrary tokens into the disassembler and the size scan, bounded by the
// input's length; then, when the stream ends inside the input, through the
// public entry point, whose own scan then stops at the same place.
#include <d3dx9.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "shader/disassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<DWORD> tokens(size / sizeof(DWORD));
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * sizeof(DWORD));
  std::string out;
  amber::d3dx9::shader::disassemble(tokens.data(), tokens.size(), "fuzz", out);
  if (amber::d3dx9::shader::shader_token_count(tokens.data(), tokens.size()) != 0) {
    LPD3DXBUFFER text = nullptr;
    if (D3DXDisassembleShader(tokens.data(), FALSE, nullptr, &text) == S_OK) text->Release();
  }
  return 0;
}
