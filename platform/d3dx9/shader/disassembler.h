// Shader disassembler: Direct3D 9 tokens back to the assembler's syntax, one
// instruction per line, so that assembling the listing gives the same tokens.
#pragma once

#include <d3d9types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace amber::d3dx9::shader {

// Appends the listing of tokens[0, count) to out.  False, with the listing up
// to the fault, when the stream is not a well-formed vs/ps 2.0-3.0 program
// ending in the end token; never reads outside the given range.
bool disassemble(const DWORD* tokens, size_t count, std::string_view comments, std::string& out);

// The number of tokens up to and including the end token, following the
// instruction and comment lengths, looking at no more than `limit` tokens;
// 0 when no end token is found.
size_t shader_token_count(const DWORD* tokens, size_t limit);

}  // namespace amber::d3dx9::shader
