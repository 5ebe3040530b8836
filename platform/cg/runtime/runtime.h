// The Cg runtime's object model: contexts own programs, programs own their
// parameters.  The C interface hands out ids, never pointers, so that a null
// or stale handle is found out by a lookup instead of being dereferenced.
// The runtime is used from one thread, like the program it serves.
#pragma once

#include <Cg/cg.h>
#include <Cg/cgD3D9.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <amber/cg/compiler.h>

namespace amber::cg::runtime {

struct Context;
struct Program;
struct Param;

// What a program was built from, and what compiling it gave.  Shared between
// programs (and the compile cache) because it never changes once made.
struct Compiled {
  CompileResult result;
};

// Values and Direct3D bindings a parameter holds for the device.
struct ParamValue {
  std::vector<float> registers;              // 4 floats per row; row r is register base + r
  bool set = false;                          // a value was given since the program was made
  IDirect3DBaseTexture9* texture = nullptr;  // one reference while held
  bool texture_set = false;
  std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> sampler_states;
  bool wrap_set = false;
  DWORD wrap = 0;
};

struct Param {
  std::uintptr_t id = 0;
  Program* program = nullptr;
  Param* parent = nullptr;
  const Parameter* info = nullptr;  // points into program->compiled
  CGtype type = CG_UNKNOWN_TYPE;
  int rows = 0;  // numeric types: rows × columns floats
  int columns = 0;
  int index_in_parent = 0;
  std::vector<Param*> children;  // struct members or array elements
  Param* next = nullptr;         // next sibling at the same level
  Param* next_leaf = nullptr;    // next numeric/sampler leaf in the program
  ParamValue value;
  std::vector<double> values_cache;  // storage behind cgGetParameterValues
};

// Direct3D 9 state of a loaded program.
struct LoadedShader {
  IDirect3DDevice9* device = nullptr;  // not referenced: the layer holds the device
  IUnknown* shader = nullptr;          // IDirect3DVertexShader9 or IDirect3DPixelShader9, one reference
  bool loaded = false;
  bool shadowing = true;
};

struct Program {
  std::uintptr_t id = 0;
  Context* context = nullptr;
  CGenum program_type = CG_SOURCE;
  std::string source;
  std::string file_name;  // empty when made from a string
  CGprofile profile = CG_PROFILE_UNKNOWN;
  std::string entry;
  std::vector<std::string> options;
  std::vector<const char*> option_pointers;  // null-terminated, for cgGetProgramOptions
  std::shared_ptr<const Compiled> compiled;  // null until compiled
  // Every parameter, parents before children, made at once and never
  // resized (parameters point at each other); their handles are
  // param_base, param_base + 8, ... in this order.
  std::vector<Param> params;
  std::uintptr_t param_base = 0;
  std::vector<Param*> roots;
  Param* first_leaf = nullptr;
  LoadedShader d3d;
  std::string profile_string;
};

struct Context {
  std::uintptr_t id = 0;
  std::vector<std::unique_ptr<Program>> programs;  // in creation order
  std::string last_listing;
  bool has_listing = false;
  CGenum auto_compile = CG_COMPILE_IMMEDIATE;
};

// ------------------------------------------------------------------ registry

// Objects by id, in ascending order of id.  Ids only grow, so an object is
// added at the end: no allocation per object once the table has grown to
// what a program keeps alive, and a lookup is a binary search.
template <class Pointer>
class IdTable {
 public:
  using Item = std::pair<std::uintptr_t, Pointer>;

  auto find(std::uintptr_t id) const -> decltype(std::to_address(std::declval<const Pointer&>())) {
    auto it = at(id);
    return it != items_.end() && it->first == id ? std::to_address(it->second) : nullptr;
  }
  void add(std::uintptr_t id, Pointer item) { items_.emplace(at(id), id, std::move(item)); }
  void remove(std::uintptr_t id) {
    auto it = at(id);
    if (it != items_.end() && it->first == id) items_.erase(it);
  }
  std::size_t size() const { return items_.size(); }
  typename std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<Item>::const_iterator end() const { return items_.end(); }

 private:
  typename std::vector<Item>::const_iterator at(std::uintptr_t id) const {
    return std::lower_bound(items_.begin(), items_.end(), id,
                            [](const Item& item, std::uintptr_t v) { return item.first < v; });
  }
  std::vector<Item> items_;
};

struct Registry {
  IdTable<std::unique_ptr<Context>> contexts;
  IdTable<Program*> programs;
  // Programs with parameters by their first parameter's handle, in
  // ascending order (handles only grow): a parameter handle is found by
  // the range it falls in, without an entry for every parameter.
  std::vector<std::pair<std::uintptr_t, Program*>> param_ranges;
  std::size_t param_count = 0;
  std::uintptr_t next_id = 0x1000;

  // Ids grow and are never reused, so a handle of a destroyed object stays invalid.
  std::uintptr_t new_id() { return next_id += 8; }
  // The first of `count` consecutive ids (8 apart).
  std::uintptr_t new_ids(std::size_t count) {
    const std::uintptr_t first = next_id + 8;
    next_id += 8 * count;
    return first;
  }
};

Registry& registry();

Context* find_context(CGcontext handle);
Program* find_program(CGprogram handle);
Param* find_param(CGparameter handle);
// The lookups above that record the documented error on a bad handle.
Context* context_or_error(CGcontext handle);
Program* program_or_error(CGprogram handle);
Param* param_or_error(CGparameter handle);

inline CGcontext to_handle(const Context* c) { return c ? reinterpret_cast<CGcontext>(c->id) : nullptr; }
inline CGprogram to_handle(const Program* p) { return p ? reinterpret_cast<CGprogram>(p->id) : nullptr; }
inline CGparameter to_handle(const Param* p) { return p ? reinterpret_cast<CGparameter>(p->id) : nullptr; }

// ------------------------------------------------------------------- errors

void record_error(CGerror error, const Context* context = nullptr, std::string detail = {});

// ------------------------------------------------------------------ programs

// Compiles a program that is not yet compiled; false (error recorded) on failure.
bool ensure_compiled(Program& program);
void destroy_program(Program& program);
void set_listing(Context& context, const std::string& listing);

// ----------------------------------------------------------------- types

struct TypeShape {
  CGtype base = CG_UNKNOWN_TYPE;
  int rows = 0;
  int columns = 0;
  CGparameterclass klass = CG_PARAMETERCLASS_UNKNOWN;
};
TypeShape type_shape(CGtype type);
CGtype type_from_name(std::string_view name);
bool is_numeric(CGtype type);
bool is_sampler(CGtype type);
// Inline: asked several times a frame, and returned from a call the optional goes through memory.
inline std::optional<Profile> compiler_profile(CGprofile profile) {
  switch (profile) {
    case CG_PROFILE_VS_2_0: return Profile::vs_2_0;
    case CG_PROFILE_VS_3_0: return Profile::vs_3_0;
    case CG_PROFILE_PS_2_0: return Profile::ps_2_0;
    case CG_PROFILE_PS_3_0: return Profile::ps_3_0;
    default: return std::nullopt;
  }
}
bool is_vertex(CGprofile profile);
CGresource resource_of(const Parameter& info);
CGresource base_resource(CGresource resource);

// -------------------------------------------------------- Direct3D 9 layer

// Called when a program goes away or unloads: its shader is released and, if
// it is still the device's current shader, unbound.
void d3d9_unload(Program& program);
// Sends one parameter's held value to the device (the program is loaded).
void d3d9_send_value(Param& param);
// A core setter changed a value: the layer sends it if the program is bound.
void d3d9_value_changed(Param& param);
// The instruction slots the bound device reports for its 3_0 shaders of one
// kind; 0 without a device.
int d3d9_instruction_slots(bool vertex);

// Counts for tests and leak checks.
struct LiveCounts {
  std::size_t contexts = 0;
  std::size_t programs = 0;
  std::size_t params = 0;
  std::size_t loaded_shaders = 0;
};
LiveCounts live_counts();

}  // namespace amber::cg::runtime
