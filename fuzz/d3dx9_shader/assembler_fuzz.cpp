// Arbitrary text into the assembler.  The first byte picks the flags; every
// #include resolves to the input itself, so include nesting is exercised too.
// Whatever assembles must survive the listing round trip unchanged.
#include <d3dx9.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shader/assembler.h"
#include "shader/disassembler.h"

namespace {

struct SelfInclude : ID3DXInclude {
  const char* text = nullptr;
  UINT size = 0;
  int open = 0;
  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR, LPCVOID, LPCVOID* data, UINT* bytes) override {
    ++open;
    *data = text;
    *bytes = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    --open;
    return S_OK;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const DWORD flags = (data[0] & 1) ? D3DXSHADER_SKIPVALIDATION : 0;
  const D3DXMACRO defines[] = {{"ONE", "1"}, {"REG", "r0"}, {nullptr, nullptr}};
  SelfInclude include;
  include.text = reinterpret_cast<const char*>(data + 1);
  include.size = UINT(size - 1);

  LPD3DXBUFFER code = nullptr, errors = nullptr;
  HRESULT hr = D3DXAssembleShader(include.text, include.size, (data[0] & 2) ? defines : nullptr,
                                  (data[0] & 4) ? &include : nullptr, flags, &code, &errors);
  if (include.open != 0) std::abort();  // every Open is matched by a Close
  if (errors) errors->Release();
  if (hr != S_OK) {
    if (code) std::abort();
    return 0;
  }
  if (!code) std::abort();
  const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
  const size_t count = code->GetBufferSize() / sizeof(DWORD);
  if (D3DXGetShaderSize(tokens) != count * sizeof(DWORD)) std::abort();

  std::string listing;
  if (!amber::d3dx9::shader::disassemble(tokens, count, {}, listing)) std::abort();
  amber::d3dx9::shader::Assembler again;
  amber::d3dx9::shader::AssembleOptions options;
  options.flags = flags;
  if (!again.assemble(listing, options)) std::abort();
  if (again.tokens().size() != count || std::memcmp(again.tokens().data(), tokens, count * sizeof(DWORD)) != 0)
    std::abort();
  code->Release();
  return 0;
}
