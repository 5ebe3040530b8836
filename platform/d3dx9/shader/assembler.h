// Shader assembler: vs/ps 2.0-3.0 assembly text to Direct3D 9 tokens.
#pragma once

#include <d3dx9shader.h>

#include <string>
#include <string_view>
#include <vector>

namespace amber::d3dx9::shader {

struct AssembleOptions {
  const D3DXMACRO* defines = nullptr;  // terminated by a null Name
  ID3DXInclude* include = nullptr;     // null: #include reads files from disk
  DWORD flags = 0;                     // D3DXSHADER_*
  std::string_view file_name;          // for messages and relative includes; empty: "memory"
};

// Reusable across calls so that its buffers keep their capacity: assembling
// the same small program every frame then allocates nothing.
class Assembler {
 public:
  Assembler();
  ~Assembler();
  Assembler(const Assembler&) = delete;
  Assembler& operator=(const Assembler&) = delete;

  // True when the text assembled without errors; tokens() then holds the
  // program with its end token.  errors() holds one line per error, each
  // "file(line): error X5nnn: message".
  bool assemble(std::string_view source, const AssembleOptions& options);

  const std::vector<DWORD>& tokens() const;
  const std::string& errors() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace amber::d3dx9::shader
