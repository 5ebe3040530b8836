// The Direct3D 9 layer's parameter setters.  A value is held by the parameter;
// with shadowing it reaches the device when the program is bound (at once if it
// is bound already), without shadowing it goes to the device at once.
#include "runtime/d3d9_layer.h"

namespace amber::cg::runtime {
namespace {

// Bounds the recursion of store_tree and all_numeric alike, so both accept the same trees: a
// numeric leaf below 32 nested arrays is reached at depth 32 and passes, a 33rd array level is
// refused.
constexpr int kMaxDepth = 32;

// Checks what every setter needs: a live, uniform parameter of a loaded program.
Param* target_or_fail(CGparameter handle, HRESULT& hr) {
  // param_or_error has already recorded the Cg error for a dead handle, so fail gets only the D3D9
  // code here; the later checks have a program and can name its context.
  Param* p = param_or_error(handle);
  if (!p) {
    hr = fail(CGD3D9ERR_INVALIDPARAM);
    return nullptr;
  }
  // Only varying parameters are turned away; one marked constant passes this test like a uniform
  // one.
  if (p->info->variability == Variability::varying) {
    hr = fail(CGD3D9ERR_NOTUNIFORM, CG_INVALID_PARAMETER_VARIABILITY_ERROR, p->program->context);
    return nullptr;
  }
  if (!p->program->d3d.loaded) {
    hr = fail(CGD3D9ERR_NOTLOADED, CG_PROGRAM_NOT_LOADED_ERROR, p->program->context);
    return nullptr;
  }
  hr = D3D_OK;
  return p;
}

// Must run after the value and its set flag are stored, because d3d9_send_value is handed nothing
// but the parameter. A program counts as bound if it sits in either the vertex or the pixel slot.
void deliver(Param& p) {
  Program& program = *p.program;
  D3D9Layer& l = layer();
  bool bound = l.bound_vertex == &program || l.bound_pixel == &program;
  if (!program.d3d.shadowing || bound) d3d9_send_value(p);
}

// Row r of a numeric parameter goes to register base + r, its columns in order.
void store_rows(Param& p, const float* values) {
  // The source is packed while registers are four floats wide: for a 3x3 parameter values[3], the
  // start of row 1, lands in registers[4], and registers[3] is left as it was.
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.columns; ++c) p.value.registers[std::size_t(r) * 4 + c] = values[r * p.columns + c];
  p.value.set = true;
  deliver(p);
}

// Differs from store_rows in its source, which is a full 4x4 whatever the parameter's shape. A 3x3
// parameter takes the upper left corner and the other cells of the matrix are ignored.
void store_matrix(Param& p, const D3DMATRIX& m) {
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.columns; ++c) p.value.registers[std::size_t(r) * 4 + c] = m.m[r][c];
  p.value.set = true;
  deliver(p);
}

// Fills the numeric leaves under `p` in order; false if a leaf isn't numeric.
bool store_tree(Param& p, const float*& values, int depth = 0) {
  if (is_numeric(p.type)) {
    // Each leaf is stored and delivered on its own. The cursor is a reference, so after a 4x3 leaf
    // it has moved 12 floats and the next sibling reads on from there.
    store_rows(p, values);
    values += p.rows * p.columns;
    return true;
  }
  if (depth >= kMaxDepth || p.type != CG_ARRAY) return false;
  for (Param* child : p.children)
    if (!store_tree(*child, values, depth + 1)) return false;
  return true;
}

// The dry run for store_tree, making the same tests without writing. Setters call it first so that
// an array with a non-numeric leaf fails before any element has changed. An empty array counts as
// numeric.
bool all_numeric(const Param& p, int depth = 0) {
  if (is_numeric(p.type)) return true;
  if (depth >= kMaxDepth || p.type != CG_ARRAY) return false;
  for (const Param* child : p.children)
    if (!all_numeric(*child, depth + 1)) return false;
  return true;
}

Param* sampler_or_fail(CGparameter handle, HRESULT& hr) {
  Param* p = target_or_fail(handle, hr);
  // When p is null, hr already holds the reason from target_or_fail and must not be overwritten.
  if (p && !is_sampler(p->type)) {
    hr = fail(CGD3D9ERR_NOTSAMPLER, CG_INVALID_PARAMETER_TYPE_ERROR, p->program->context);
    return nullptr;
  }
  return p;
}

}  // namespace
}  // namespace amber::cg::runtime

using namespace amber::cg;
using namespace amber::cg::runtime;

extern "C" {

HRESULT cgD3D9SetUniform(CGparameter handle, const void* floats) {
  HRESULT hr;
  Param* p = target_or_fail(handle, hr);
  if (!p) return hr;
  if (!floats) return fail(CGD3D9ERR_NULLVALUE, CG_INVALID_POINTER_ERROR, p->program->context);
  if (!all_numeric(*p)) return fail(CGD3D9ERR_INVALIDPARAM, CG_NON_NUMERIC_PARAMETER_ERROR, p->program->context);
  const float* values = static_cast<const float*>(floats);
  // The result can be ignored, as all_numeric has just passed the same tree under the same depth
  // limit.
  store_tree(*p, values);
  return D3D_OK;
}

HRESULT cgD3D9SetUniformArray(CGparameter handle, DWORD offset, DWORD numItems, const void* values) {
  HRESULT hr;
  Param* p = target_or_fail(handle, hr);
  if (!p) return hr;
  if (p->type != CG_ARRAY) return fail(CGD3D9ERR_INVALIDPARAM, CG_ARRAY_PARAM_ERROR, p->program->context);
  if (!values) return fail(CGD3D9ERR_NULLVALUE, CG_INVALID_POINTER_ERROR, p->program->context);
  // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
  // overflow. With 8 elements, offset 6 and numItems 3 fail because 3 > 2; offset 8 with 0 items
  // passes and stores nothing.
  if (offset > p->children.size() || numItems > p->children.size() - offset)
    return fail(CGD3D9ERR_OUTOFRANGE, CG_OUT_OF_ARRAY_BOUNDS_ERROR, p->program->context);
  // Looks at the whole array, including elements outside the requested range.
  if (!all_numeric(*p)) return fail(CGD3D9ERR_INVALIDPARAM, CG_NON_NUMERIC_PARAMETER_ERROR, p->program->context);
  const float* cursor = static_cast<const float*>(values);
  // The cursor runs on from element to element, so values holds only the items being set, tightly
  // packed: with float3 elements, item k starts at float 3 * k.
  for (DWORD k = 0; k < numItems; ++k) store_tree(*p->children[offset + k], cursor);
  return D3D_OK;
}

HRESULT cgD3D9SetUniformMatrix(CGparameter handle, const D3DMATRIX* matrix) {
  HRESULT hr;
  Param* p = target_or_fail(handle, hr);
  if (!p) return hr;
  if (!matrix) return fail(CGD3D9ERR_NULLVALUE, CG_INVALID_POINTER_ERROR, p->program->context);
  if (cgGetTypeClass(p->type) != CG_PARAMETERCLASS_MATRIX)
    return fail(CGD3D9ERR_NOTMATRIX, CG_NOT_MATRIX_PARAM_ERROR, p->program->context);
  store_matrix(*p, *matrix);
  return D3D_OK;
}

HRESULT cgD3D9SetUniformMatrixArray(CGparameter handle, DWORD offset, DWORD numItems, const D3DMATRIX* matrices) {
  HRESULT hr;
  Param* p = target_or_fail(handle, hr);
  if (!p) return hr;
  if (p->type != CG_ARRAY) return fail(CGD3D9ERR_INVALIDPARAM, CG_ARRAY_PARAM_ERROR, p->program->context);
  if (!matrices) return fail(CGD3D9ERR_NULLVALUE, CG_INVALID_POINTER_ERROR, p->program->context);
  if (offset > p->children.size() || numItems > p->children.size() - offset)
    return fail(CGD3D9ERR_OUTOFRANGE, CG_OUT_OF_ARRAY_BOUNDS_ERROR, p->program->context);
  // Types are checked in a pass of their own, so a wrong element leaves the whole array untouched.
  // Only direct children are looked at: the rows of an array of arrays have the array class and
  // fail.
  for (DWORD k = 0; k < numItems; ++k)
    if (cgGetTypeClass(p->children[offset + k]->type) != CG_PARAMETERCLASS_MATRIX)
      return fail(CGD3D9ERR_NOTMATRIX, CG_NOT_MATRIX_PARAM_ERROR, p->program->context);
  for (DWORD k = 0; k < numItems; ++k) store_matrix(*p->children[offset + k], matrices[k]);
  return D3D_OK;
}

HRESULT cgD3D9SetTexture(CGparameter handle, IDirect3DBaseTexture9* tex) {
  HRESULT hr;
  Param* p = sampler_or_fail(handle, hr);
  if (!p) return hr;
  // The parameter owns one reference to its texture. The new one is taken before the old one is
  // dropped, since both may be the same texture with this as its last reference. A null texture is
  // stored as a set value too.
  if (tex) tex->AddRef();
  if (p->value.texture) p->value.texture->Release();
  p->value.texture = tex;
  p->value.texture_set = true;
  deliver(*p);
  return D3D_OK;
}

HRESULT cgD3D9SetSamplerState(CGparameter handle, D3DSAMPLERSTATETYPE type, DWORD value) {
  HRESULT hr;
  Param* p = sampler_or_fail(handle, hr);
  if (!p) return hr;
  if (type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET)
    return fail(CGD3D9ERR_INVALIDSAMPLERSTATE, CG_INVALID_ENUMERANT_ERROR, p->program->context);
  // Holds at most one entry per state type: setting a type again overwrites its value in place, so
  // the list doesn't grow with repeated calls.
  auto& states = p->value.sampler_states;
  bool replaced = false;
  for (auto& s : states)
    if (s.first == type) {
      s.second = value;
      replaced = true;
    }
  if (!replaced) states.emplace_back(type, value);
  deliver(*p);
  return D3D_OK;
}

HRESULT cgD3D9SetTextureWrapMode(CGparameter handle, DWORD value) {
  HRESULT hr;
  Param* p = sampler_or_fail(handle, hr);
  if (!p) return hr;
  // Kept apart from sampler_states, so it neither replaces nor is replaced by an address mode set
  // through cgD3D9SetSamplerState in this list.
  p->value.wrap = value;
  p->value.wrap_set = true;
  deliver(*p);
  return D3D_OK;
}

}  // extern "C"
