// Input: one byte of mode (source or assembly, vertex or pixel), 8 × 65 bytes
// of vertex declaration, then the program text.
#include <Cg/cg.h>
#include <Cg/cgD3D9.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "recording_device.h"
#include "runtime/runtime.h"

namespace {

constexpr std::size_t kDeclarationBytes = sizeof(D3DVERTEXELEMENT9) * (MAXD3DDECLLENGTH + 1);

void exercise(CGparameter p, int depth) {
  if (!p || depth > 8) return;
  cgGetParameterName(p);
  CGtype type = cgGetParameterType(p);
  cgGetTypeString(type);
  cgGetParameterSemantic(p);
  cgGetParameterResource(p);
  cgGetParameterResourceIndex(p);
  cgGetParameterVariability(p);
  cgGetParameterDirection(p);
  cgIsParameterReferenced(p);
  cgD3D9TypeToSize(type);
  const float values[64] = {1, 2, 3, 4};
  D3DMATRIX m{};
  cgSetParameter4f(p, 1, 2, 3, 4);
  cgSetParameterValuefr(p, 64, values);
  cgSetMatrixParameterfc(p, values);
  cgD3D9SetUniform(p, values);
  cgD3D9SetUniformMatrix(p, &m);
  cgD3D9SetUniformArray(p, 0, 1, values);
  cgD3D9SetTexture(p, nullptr);
  cgD3D9SetSamplerState(p, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  int n = 0;
  cgGetParameterValues(p, CG_CURRENT, &n);
  if (type == CG_ARRAY) {
    cgGetArraySize(p, 0);
    cgGetArrayParameter(p, 0);
  }
  for (CGparameter q = cgGetFirstStructParameter(p); q; q = cgGetNextParameter(q)) exercise(q, depth + 1);
  if (type == CG_ARRAY)
    for (int i = 0; i < cgGetArraySize(p, 0) && i < 8; ++i) exercise(cgGetArrayParameter(p, i), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + kDeclarationBytes) return 0;
  static RecordingDevice device;
  cgD3D9SetDevice(&device);
  std::uint8_t mode = data[0];
  D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH + 1];
  std::memcpy(declaration, data + 1, kDeclarationBytes);
  std::string text(reinterpret_cast<const char*>(data + 1 + kDeclarationBytes), size - 1 - kDeclarationBytes);

  CGcontext context = cgCreateContext();
  CGprofile profile = mode & 1 ? CG_PROFILE_PS_3_0 : CG_PROFILE_VS_3_0;
  CGprogram program = cgCreateProgram(context, mode & 2 ? CG_OBJECT : CG_SOURCE, text.c_str(), profile,
                                      mode & 1 ? "main_ps" : "main_vs", nullptr);
  cgGetLastListing(context);
  if (program) {
    cgD3D9ValidateVertexDeclaration(program, declaration);
    D3DVERTEXELEMENT9 made[MAXD3DDECLLENGTH];
    cgD3D9GetVertexDeclaration(program, made);
    cgD3D9LoadProgram(program, mode & 4 ? CG_TRUE : CG_FALSE, 0);
    for (CGparameter p = cgGetFirstParameter(program, CG_PROGRAM); p; p = cgGetNextParameter(p)) exercise(p, 0);
    for (CGparameter p = cgGetFirstLeafParameter(program, CG_PROGRAM); p; p = cgGetNextLeafParameter(p))
      cgGetParameterName(p);
    cgD3D9BindProgram(program);
    cgGetProgramString(program, CG_COMPILED_PROGRAM);
  }
  cgDestroyContext(context);
  cgGetError();
  return 0;
}
