// Vertex declarations against a vertex program's varying inputs.
#include "runtime/d3d9_layer.h"

using namespace amber::cg;
using namespace amber::cg::runtime;

namespace {

bool is_end(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED; }

// A declaration is at most MAXD3DDECLLENGTH elements and its end marker; a
// longer one (or one without an end) is rejected rather than read past.
bool declaration_length(const D3DVERTEXELEMENT9* decl, std::size_t& length) {
  for (std::size_t i = 0; i <= MAXD3DDECLLENGTH; ++i)
    if (is_end(decl[i])) {
      length = i;
      return true;
    }
  return false;
}

Program* vertex_program_or_fail(CGprogram handle) {
  Program* program = program_or_error(handle);
  if (!program) {
    fail(CGD3D9ERR_INVALIDPARAM);
    return nullptr;
  }
  if (!is_vertex(program->profile)) {
    fail(CGD3D9ERR_INVALIDPROFILE, CG_INVALID_PROFILE_ERROR, program->context);
    return nullptr;
  }
  if (!ensure_compiled(*program)) return nullptr;
  return program;
}

}  // namespace

extern "C" {

CGbool cgD3D9ValidateVertexDeclaration(CGprogram handle, const D3DVERTEXELEMENT9* decl) {
  Program* program = vertex_program_or_fail(handle);
  if (!program) return CG_FALSE;
  std::size_t length = 0;
  if (!decl || !declaration_length(decl, length)) {
    fail(CGD3D9ERR_INVALIDVEREXDECL);
    return CG_FALSE;
  }
  for (const VaryingInput& input : program->compiled->result.inputs) {
    bool supplied = false;
    for (std::size_t i = 0; i < length && !supplied; ++i)
      supplied = decl[i].Usage == input.usage && decl[i].UsageIndex == input.usage_index;
    if (!supplied) return CG_FALSE;
  }
  return CG_TRUE;
}

CGbool cgD3D9GetVertexDeclaration(CGprogram handle, D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH]) {
  Program* program = vertex_program_or_fail(handle);
  if (!program) return CG_FALSE;
  if (!decl) {
    fail(CGD3D9ERR_NULLVALUE);
    return CG_FALSE;
  }
  const auto& inputs = program->compiled->result.inputs;
  if (inputs.size() >= MAXD3DDECLLENGTH) {
    fail(CGD3D9ERR_INVALIDVEREXDECL);
    return CG_FALSE;
  }
  // One stream per input, each a float vector of the size the program reads.
  std::size_t n = 0;
  for (const VaryingInput& input : inputs) {
    int components = input.components < 1 ? 1 : input.components > 4 ? 4 : input.components;
    D3DVERTEXELEMENT9 e{};
    e.Stream = WORD(n);
    e.Offset = 0;
    e.Type = BYTE(D3DDECLTYPE_FLOAT1 + components - 1);
    e.Method = D3DDECLMETHOD_DEFAULT;
    e.Usage = BYTE(input.usage);
    e.UsageIndex = BYTE(input.usage_index);
    decl[n++] = e;
  }
  const D3DVERTEXELEMENT9 end = D3DDECL_END();
  decl[n] = end;
  return CG_TRUE;
}

}  // extern "C"
