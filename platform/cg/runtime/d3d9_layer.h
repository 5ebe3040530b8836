// State of the Direct3D 9 layer: the bound device and what the layer made on it.
#pragma once

#include <vector>

#include "runtime/runtime.h"

namespace amber::cg::runtime {

struct D3D9Layer {
  IDirect3DDevice9* device = nullptr;  // one reference while bound
  // The bound device's capabilities, read when it is bound: they never
  // change for a device, and compiling asks for them twice a program.
  bool has_caps = false;
  D3DCAPS9 caps{};
  HRESULT last_error = D3D_OK;
  std::vector<Program*> loaded;     // programs with a shader on `device`
  Program* bound_vertex = nullptr;  // last bound through cgD3D9BindProgram
  Program* bound_pixel = nullptr;
  bool tracing = false;
};

D3D9Layer& layer();

// Records `hr` as the layer's last error (and `error` in the core) and returns it.
HRESULT fail(HRESULT hr, CGerror error = CG_NO_ERROR, const Context* context = nullptr);

// Sends every value a program's parameters hold (after binding with shadowing).
void send_all_values(Program& program);

}  // namespace amber::cg::runtime
