// Contexts and programs: creation from source or assembly text, compilation
// (through the compile cache), program strings, destruction.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cache.h"
#include "runtime/runtime.h"

namespace amber::cg::runtime {
namespace {

// Program text from outside is bounded: a runaway file must not exhaust memory.
constexpr std::size_t kMaxSourceBytes = 16u << 20;
// count_params and add_param must stop at this same depth. Roots are depth 0, so levels 0 to 32
// get objects and deeper members are dropped. If only one of the two changed, the reserve in
// build_params could be too small.
constexpr int kMaxParamDepth = 32;
// Options past this count are dropped without an error.
constexpr std::size_t kMaxOptions = 256;

// A parameter's value as a new program holds it: zero, or the constant
// initializer the source gives.  Whatever storage the value had is kept.
void initial_value(Param& param) {
  // The vectors are moved out before the reset and put back after it, so a reused parameter
  // allocates nothing when its old capacity suffices. The reset overwrites the texture pointer
  // without releasing it, so the caller must have released any texture first.
  std::vector<float> registers = std::move(param.value.registers);
  std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> states = std::move(param.value.sampler_states);
  param.value = ParamValue{};
  param.value.registers = std::move(registers);
  param.value.sampler_states = std::move(states);
  param.value.sampler_states.clear();
  // Storage is four floats per row whatever the column count: 3 rows give 12 floats. Types without
  // rows end up with an empty vector.
  param.value.registers.assign(std::size_t(param.rows) * 4, 0.0f);
  // An initializer counts only if it fills the registers exactly; otherwise the value stays zero
  // and unset. The rows test keeps an empty default from matching empty registers and marking a
  // struct or sampler as set.
  if (param.rows > 0 && param.info->default_value.size() == param.value.registers.size()) {
    param.value.registers = param.info->default_value;
    param.value.set = true;
  }
  // These doubles were derived from the old value; clearing drops them but keeps the capacity.
  param.values_cache.clear();
}

// Counts exactly the objects add_param will create for the list, nested members included, so that
// one reserve is enough for the whole tree.
std::size_t count_params(const std::vector<Parameter>& list, int depth) {
  std::size_t n = list.size();
  if (depth < kMaxParamDepth)
    for (const Parameter& p : list) n += count_params(p.members, depth + 1);
  return n;
}

// Appends the parameter, then its members recursively, so parents come before children in
// program.params. The caller must have reserved room for the whole tree, because parent, child and
// sibling links are raw pointers into that vector. The info pointer refers into program.compiled,
// which must therefore outlive the parameter's use.
Param* add_param(Program& program, const Parameter& info, Param* parent, int index, int depth) {
  Param* param = &program.params.emplace_back();  // reserved: never moves the others
  param->program = &program;
  param->parent = parent;
  param->info = &info;
  param->index_in_parent = index;
  param->type = type_from_name(info.type);
  // A type name the runtime doesn't know is classified by its shape: with members it is an array
  // if it has an array size, else a struct. Without members it stays unknown, has no rows and is
  // left out of the leaf chain.
  if (param->type == CG_UNKNOWN_TYPE && !info.members.empty()) param->type = info.array_size > 0 ? CG_ARRAY : CG_STRUCT;
  if (is_numeric(param->type)) {
    TypeShape shape = type_shape(param->type);
    param->rows = shape.rows;
    param->columns = shape.columns;
  }
  initial_value(*param);
  if (depth < kMaxParamDepth) {
    Param* previous = nullptr;
    int child_index = 0;
    for (const Parameter& member : info.members) {
      Param* child = add_param(program, member, param, child_index++, depth + 1);
      if (previous) previous->next = child;
      param->children.push_back(child);
      previous = child;
    }
  }
  return param;
}

// The parameter objects of programs destroyed lately, by what they were
// compiled from: the program made again from the same text in the next frame
// (served by the compile cache) takes them back ready-made, values reset,
// instead of building its tree of parameters again.
struct SpareParams {
  // Weak, so a spare doesn't keep a compile result alive. Once the result is gone, the info
  // pointers in params dangle, but the entry can no longer match a live program and is dropped by
  // the next keep_spare_params.
  std::weak_ptr<const Compiled> compiled;
  // Moving this vector hands over its buffer and leaves the elements where they are, so roots,
  // children, sibling links and first_leaf stay valid through the trip from program to spare and
  // back.
  std::vector<Param> params;
  std::vector<Param*> roots;
  Param* first_leaf = nullptr;
};
constexpr std::size_t kMaxSpareParams = 8;

std::vector<SpareParams>& spare_params() {
  static auto* spares = new std::vector<SpareParams>;  // used during exit too
  return *spares;
}

// Compares ownership, not content, and needs no lock on the weak pointer. The weak pointer keeps
// the control block allocated, so a later result can't appear at the same address and match by
// accident.
bool same_compiled(const std::weak_ptr<const Compiled>& a, const std::shared_ptr<const Compiled>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Hands over a spare tree built from the very same compile result. The entry leaves the list, so
// two live programs never share parameter objects; a second one builds its own tree. The ids are
// still the old ones on return, and build_params replaces them.
bool take_spare_params(Program& program) {
  auto& spares = spare_params();
  for (auto it = spares.begin(); it != spares.end(); ++it) {
    if (!same_compiled(it->compiled, program.compiled)) continue;
    program.params = std::move(it->params);
    program.roots = std::move(it->roots);
    program.first_leaf = it->first_leaf;
    spares.erase(it);
    for (Param& p : program.params) {
      p.program = &program;
      initial_value(p);
    }
    return true;
  }
  return false;
}

// Moves the parameters out of the program, which must still hold its compile result, since that is
// the key for finding them again. Textures must already be released. Expired entries go first so
// that they don't push out usable ones; after that the oldest makes room.
void keep_spare_params(Program& program) {
  auto& spares = spare_params();
  std::erase_if(spares, [](const SpareParams& s) { return s.compiled.expired(); });
  if (!program.compiled || program.params.empty()) return;
  if (spares.size() >= kMaxSpareParams) spares.erase(spares.begin());
  spares.push_back({program.compiled, std::move(program.params), std::move(program.roots), program.first_leaf});
}

// Needs program.compiled set and no parameters left from an earlier build. The tree is either
// taken from the spares or built anew; both ways it then gets fresh ids, so handles to the former
// owner's parameters stay invalid.
void build_params(Program& program) {
  if (!take_spare_params(program)) {
    const std::vector<Parameter>& infos = program.compiled->result.parameters;
    program.params.clear();
    // The exact total is reserved up front; a reallocation during add_param would break every link
    // made so far.
    program.params.reserve(count_params(infos, 0));
    Param* previous = nullptr;
    int index = 0;
    for (const Parameter& info : infos) {
      Param* root = add_param(program, info, nullptr, index++, 0);
      if (previous) previous->next = root;
      program.roots.push_back(root);
      previous = root;
    }
    // Leaves are chained in vector order, which is depth first. For a struct s with members a and
    // b, followed by a float c, the vector is s, a, b, c and the chain is a, b, c.
    Param* last_leaf = nullptr;
    for (Param& p : program.params) {
      if (!is_numeric(p.type) && !is_sampler(p.type)) continue;
      if (last_leaf) last_leaf->next_leaf = &p;
      else program.first_leaf = &p;
      last_leaf = &p;
    }
  }
  // Without parameters there is no id range to register, and release_param_objects makes the same
  // test before removing one.
  if (program.params.empty()) return;
  Registry& r = registry();
  // Parameter i gets param_base + 8 * i. With next_id at 0x1000, three parameters get 0x1008,
  // 0x1010 and 0x1018, and next_id ends at 0x1018.
  program.param_base = r.new_ids(program.params.size());
  for (std::size_t i = 0; i < program.params.size(); ++i) program.params[i].id = program.param_base + 8 * i;
  r.param_ranges.emplace_back(program.param_base, &program);  // the newest ids: the order holds
  r.param_count += program.params.size();
}

// The order matters: textures are released before the objects can become spares, because a later
// reset forgets the pointers, and the registry entry is removed while param_base and the parameter
// count are still there. Callers here unload the shader first.
void release_param_objects(Program& program) {
  for (Param& p : program.params) {
    if (p.value.texture) p.value.texture->Release();
    p.value.texture = nullptr;
  }
  if (!program.params.empty()) {
    Registry& r = registry();
    auto& ranges = r.param_ranges;
    // The ranges are sorted by first id, so a binary search finds this program's entry; the owner
    // is checked before erasing.
    auto it = std::lower_bound(
        ranges.begin(), ranges.end(), program.param_base,
        [](const std::pair<std::uintptr_t, Program*>& range, std::uintptr_t v) { return range.first < v; });
    if (it != ranges.end() && it->second == &program) ranges.erase(it);
    r.param_count -= program.params.size();
  }
  keep_spare_params(program);
  // keep_spare_params may have returned early with the parameters still in place, so they are
  // cleared here in either case.
  program.params.clear();
  program.roots.clear();
  program.first_leaf = nullptr;
  program.param_base = 0;
}

int usage_from_name(std::string_view name) {
  static constexpr std::pair<const char*, int> kUsages[] = {
      {"positiont", D3DDECLUSAGE_POSITIONT},
      {"position", D3DDECLUSAGE_POSITION},
      {"blendweight", D3DDECLUSAGE_BLENDWEIGHT},
      {"blendindices", D3DDECLUSAGE_BLENDINDICES},
      {"normal", D3DDECLUSAGE_NORMAL},
      {"psize", D3DDECLUSAGE_PSIZE},
      {"texcoord", D3DDECLUSAGE_TEXCOORD},
      {"tangent", D3DDECLUSAGE_TANGENT},
      {"binormal", D3DDECLUSAGE_BINORMAL},
      {"tessfactor", D3DDECLUSAGE_TESSFACTOR},
      {"color", D3DDECLUSAGE_COLOR},
      {"fog", D3DDECLUSAGE_FOG},
      {"depth", D3DDECLUSAGE_DEPTH},
      {"sample", D3DDECLUSAGE_SAMPLE},
  };
  for (auto [text, usage] : kUsages)
    if (name == text) return usage;
  // Zero can't signal failure, because it is the value of D3DDECLUSAGE_POSITION.
  return -1;
}

// Assembly given as CG_OBJECT has no reflection beyond its declarations; the
// vertex inputs are read back from its dcl_ lines so that declarations can be
// validated against it.
CompileResult reflect_object(const std::string& text, CGprofile profile) {
  CompileResult result;
  result.ok = true;
  result.assembly = text;
  // Pixel programs have no vertex inputs to read back. The parameter list stays empty for either
  // kind, so a CG_OBJECT program gets no parameter objects.
  if (!is_vertex(profile)) return result;
  std::size_t pos = 0;
  while (pos < text.size() && result.inputs.size() < 64) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // Advanced before the tests below, so that a skipped line can't be read again forever.
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.rfind("dcl_", 0) != 0) continue;
    line.remove_prefix(4);
    // In "dcl_texcoord1 v3" the letters give texcoord, the digits give usage index 1, and v3 gives
    // register 3. With no digits the index is 0, as in "dcl_position v0".
    std::size_t name_end = 0;
    while (name_end < line.size() && line[name_end] >= 'a' && line[name_end] <= 'z') ++name_end;
    int usage = usage_from_name(line.substr(0, name_end));
    if (usage < 0) continue;
    int index = 0;
    std::size_t i = name_end;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && index < 100) index = index * 10 + (line[i++] - '0');
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != 'v') continue;  // an output declaration
    // Reading stops once the number reaches 100, so at most three significant digits are taken and
    // the int can't overflow. The usage index above is bounded the same way.
    int reg = 0;
    ++i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && reg < 100) reg = reg * 10 + (line[i++] - '0');
    VaryingInput input;
    input.usage = usage;
    input.usage_index = index;
    input.register_index = reg;
    result.inputs.push_back(input);
  }
  return result;
}

// Fills program.compiled and builds the parameters, or records an error, returns false and leaves
// both empty. Call it only while the program has no compile result or parameters. Assembly text
// bypasses the compiler and its cache and always succeeds.
bool compile_now(Program& program) {
  if (program.program_type == CG_OBJECT) {
    auto compiled = std::make_shared<Compiled>();
    compiled->result = reflect_object(program.source, program.profile);
    program.compiled = std::move(compiled);
    build_params(program);
    return true;
  }
  // A profile can have a name and still not be compilable: only the 2_0 and 3_0 vertex and pixel
  // profiles map to a compiler profile.
  auto profile = compiler_profile(program.profile);
  if (!profile) {
    record_error(CG_INVALID_PROFILE_ERROR, program.context);
    return false;
  }
  CompileRequest request;
  request.source = program.source;
  request.profile = *profile;
  request.entry = program.entry;
  request.file_name = program.file_name.empty() ? std::string_view("<memory>") : std::string_view(program.file_name);
  request.options = program.options;
  request.instruction_slots = d3d9_instruction_slots(is_vertex_profile(*profile));
  const auto started = std::chrono::steady_clock::now();
  // Comparing the hit counter before and after tells whether this request was served from the
  // cache. That works because the runtime is used from one thread.
  const std::size_t hits_before = cache_stats().compile_hits;
  std::shared_ptr<const Compiled> compiled = compile_cached(request);
  const double compile_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const CompileResult& result = compiled->result;
  // Stored before the result is checked, so that the messages of a failed compile can be read with
  // cgGetLastListing. An empty listing replaces the previous one too.
  set_listing(*program.context, result.listing());
  if (!program.file_name.empty())
    report_compiled(program.file_name, result, compile_ms, cache_stats().compile_hits != hits_before);
  if (!result.ok) {
    record_error(CG_COMPILER_ERROR, program.context);
    return false;
  }
  program.compiled = std::move(compiled);
  build_params(program);
  return true;
}

// The program is entered in the context and the registry before it is compiled, because
// destroy_program, used when compiling fails, expects to find it in both. In the lazy and manual
// modes it is returned uncompiled.
Program* create_program(Context& context, CGenum type, std::string source, std::string file_name, CGprofile profile,
                        const char* entry, const char** args) {
  auto owned = std::make_unique<Program>();
  Program& program = *owned;
  program.id = registry().new_id();
  program.context = &context;
  program.program_type = type;
  program.source = std::move(source);
  program.file_name = std::move(file_name);
  program.profile = profile;
  program.entry = entry ? entry : "main";
  for (std::size_t i = 0; args && args[i] && i < kMaxOptions; ++i) program.options.emplace_back(args[i]);
  // The pointers are taken only after the last option is added: growing the vector moves the
  // strings, and short strings keep their characters inside the object.
  for (const auto& o : program.options) program.option_pointers.push_back(o.c_str());
  program.option_pointers.push_back(nullptr);
  context.programs.push_back(std::move(owned));
  registry().programs.add(program.id, &program);
  if (context.auto_compile == CG_COMPILE_IMMEDIATE && !compile_now(program)) {
    destroy_program(program);
    return nullptr;
  }
  return &program;
}

// Being known means only having a name; whether the profile can be compiled is decided in
// compile_now.
bool profile_is_known(CGprofile profile) { return cgGetProfileString(profile)[0] != '\0'; }

}  // namespace

void set_listing(Context& context, const std::string& listing) {
  context.last_listing = listing;
  context.has_listing = !listing.empty();
}

// A failure isn't remembered in the program, so the next call goes through compile_now again.
bool ensure_compiled(Program& program) {
  if (program.compiled) return true;
  return compile_now(program);
}

// The shader is unloaded while the program is still whole, and the id is removed from the registry
// before the erase, which ends the program's life. Callers must not touch the reference
// afterwards.
void destroy_program(Program& program) {
  d3d9_unload(program);
  release_param_objects(program);
  registry().programs.remove(program.id);
  auto& list = program.context->programs;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == &program) {
      list.erase(it);  // frees the program
      return;
    }
}

}  // namespace amber::cg::runtime

using namespace amber::cg;
using namespace amber::cg::runtime;

extern "C" {

CGcontext cgCreateContext(void) {
  auto context = std::make_unique<Context>();
  context->programs.reserve(4);  // a frame's context holds a couple of programs: room made once
  const std::uintptr_t id = registry().new_id();
  context->id = id;
  // The handle is made from the id, so the id must be set first, and both are taken before the
  // registry receives ownership.
  CGcontext handle = to_handle(context.get());
  registry().contexts.add(id, std::move(context));
  return handle;
}

// Programs are destroyed one by one before the context goes, because the registry holds plain
// pointers to them and to their parameter ranges, and their shaders and textures need releasing.
void cgDestroyContext(CGcontext handle) {
  Context* context = context_or_error(handle);
  if (!context) return;
  while (!context->programs.empty()) destroy_program(*context->programs.back());
  registry().contexts.remove(context->id);
}

CGbool cgIsContext(CGcontext handle) { return find_context(handle) ? CG_TRUE : CG_FALSE; }

const char* cgGetLastListing(CGcontext handle) {
  Context* context = context_or_error(handle);
  if (!context || !context->has_listing) return nullptr;
  // Points into the context's own string, so it is good only until the next listing is stored or
  // the context is destroyed.
  return context->last_listing.c_str();
}

void cgSetLastListing(CGhandle handle, const char* listing) {
  // The handle may name a context, a program or a parameter. All ids come from one counter, so it
  // can match only one kind, and the plain find functions keep the misses from recording errors.
  Context* context = find_context(static_cast<CGcontext>(handle));
  if (!context)
    if (Program* p = find_program(static_cast<CGprogram>(handle))) context = p->context;
  if (!context)
    if (Param* p = find_param(static_cast<CGparameter>(handle))) context = p->program->context;
  if (!context) {
    record_error(CG_INVALID_PARAMETER_ERROR);
    return;
  }
  // The text is copied into a temporary string first, so a pointer obtained from cgGetLastListing
  // may be passed back in.
  set_listing(*context, listing ? listing : "");
}

void cgSetAutoCompile(CGcontext handle, CGenum mode) {
  Context* context = context_or_error(handle);
  if (!context) return;
  if (mode != CG_COMPILE_MANUAL && mode != CG_COMPILE_IMMEDIATE && mode != CG_COMPILE_LAZY) {
    record_error(CG_INVALID_ENUMERANT_ERROR, context);
    return;
  }
  // Takes effect for later calls only; programs that are still uncompiled are not compiled here,
  // even when the mode becomes immediate.
  context->auto_compile = mode;
}

CGenum cgGetAutoCompile(CGcontext handle) {
  Context* context = context_or_error(handle);
  return context ? context->auto_compile : CG_UNKNOWN;
}

CGprogram cgCreateProgram(CGcontext handle, CGenum program_type, const char* program, CGprofile profile,
                          const char* entry, const char** args) {
  Context* context = context_or_error(handle);
  if (!context) return nullptr;
  if (program_type != CG_SOURCE && program_type != CG_OBJECT) {
    record_error(CG_INVALID_ENUMERANT_ERROR, context);
    return nullptr;
  }
  if (!program) {
    record_error(CG_INVALID_PARAMETER_ERROR, context);
    return nullptr;
  }
  if (!profile_is_known(profile)) {
    record_error(CG_UNKNOWN_PROFILE_ERROR, context);
    return nullptr;
  }
  // Looks at no more than one byte past the limit. A text of exactly 16777216 bytes is accepted; a
  // result of one more means it is too long.
  std::size_t length = strnlen(program, kMaxSourceBytes + 1);
  if (length > kMaxSourceBytes) {
    record_error(CG_INVALID_PARAMETER_ERROR, context, "The program text is too long.");
    return nullptr;
  }
  return to_handle(create_program(*context, program_type, std::string(program, length), {}, profile, entry, args));
}

CGprogram cgCreateProgramFromFile(CGcontext handle, CGenum program_type, const char* program_file, CGprofile profile,
                                  const char* entry, const char** args) {
  Context* context = context_or_error(handle);
  if (!context) return nullptr;
  if (program_type != CG_SOURCE && program_type != CG_OBJECT) {
    record_error(CG_INVALID_ENUMERANT_ERROR, context);
    return nullptr;
  }
  if (!program_file) {
    record_error(CG_INVALID_PARAMETER_ERROR, context);
    return nullptr;
  }
  std::string why;
  // The file is read before the profile is checked, so an unreadable file with an unknown profile
  // reports the file error.
  auto text = read_text_file(program_file, kMaxSourceBytes, &why);
  if (!text) {
    report_unreadable(program_file, why);
    record_error(CG_FILE_READ_ERROR, context, program_file);
    return nullptr;
  }
  if (!profile_is_known(profile)) {
    record_error(CG_UNKNOWN_PROFILE_ERROR, context);
    return nullptr;
  }
  return to_handle(create_program(*context, program_type, std::move(*text), program_file, profile, entry, args));
}

// The copy shares the immutable compile result but has its own ids, parameters and values, and
// starts without a loaded shader. A source that isn't compiled gives a copy that isn't compiled,
// whatever the context's mode.
CGprogram cgCopyProgram(CGprogram handle) {
  Program* source = program_or_error(handle);
  if (!source) return nullptr;
  auto owned = std::make_unique<Program>();
  Program& copy = *owned;
  copy.id = registry().new_id();
  copy.context = source->context;
  copy.program_type = source->program_type;
  copy.source = source->source;
  copy.file_name = source->file_name;
  copy.profile = source->profile;
  copy.entry = source->entry;
  copy.options = source->options;
  for (const auto& o : copy.options) copy.option_pointers.push_back(o.c_str());
  copy.option_pointers.push_back(nullptr);
  copy.compiled = source->compiled;
  if (copy.compiled) {
    build_params(copy);
    // Both trees come from the same compile result and so have the same order, which lets values
    // be copied by index. Each program releases its own textures, hence the extra reference.
    for (std::size_t i = 0; i < copy.params.size() && i < source->params.size(); ++i) {
      copy.params[i].value = source->params[i].value;
      if (copy.params[i].value.texture) copy.params[i].value.texture->AddRef();
    }
  }
  registry().programs.add(copy.id, &copy);
  source->context->programs.push_back(std::move(owned));
  return to_handle(&copy);
}

void cgDestroyProgram(CGprogram handle) {
  if (Program* program = program_or_error(handle)) destroy_program(*program);
}

CGprogram cgGetFirstProgram(CGcontext handle) {
  Context* context = context_or_error(handle);
  if (!context || context->programs.empty()) return nullptr;
  return to_handle(context->programs.front().get());
}

// Finds the program by a linear search in creation order. To destroy programs while walking the
// list, fetch the next handle first, since a destroyed one can't be looked up.
CGprogram cgGetNextProgram(CGprogram handle) {
  Program* program = program_or_error(handle);
  if (!program) return nullptr;
  auto& list = program->context->programs;
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].get() == program) return to_handle(list[i + 1].get());
  return nullptr;
}

CGcontext cgGetProgramContext(CGprogram handle) {
  Program* program = program_or_error(handle);
  return program ? to_handle(program->context) : nullptr;
}

CGbool cgIsProgram(CGprogram handle) { return find_program(handle) ? CG_TRUE : CG_FALSE; }

// Compiles in any mode and returns nothing; callers learn the outcome from the recorded error or
// cgIsProgramCompiled.
void cgCompileProgram(CGprogram handle) {
  if (Program* program = program_or_error(handle)) ensure_compiled(*program);
}

CGbool cgIsProgramCompiled(CGprogram handle) {
  Program* program = program_or_error(handle);
  return program && program->compiled ? CG_TRUE : CG_FALSE;
}

// The source, entry and assembly strings are not copied for the caller: they belong to the program
// or its compile result and must not be kept past its destruction or a change of profile.
const char* cgGetProgramString(CGprogram handle, CGenum pname) {
  Program* program = program_or_error(handle);
  if (!program) return nullptr;
  switch (pname) {
    case CG_PROGRAM_SOURCE: return program->source.c_str();
    case CG_PROGRAM_ENTRY: return program->entry.c_str();
    case CG_PROGRAM_PROFILE: return cgGetProfileString(program->profile);
    case CG_COMPILED_PROGRAM:
      // In lazy mode asking for the code triggers the compile. If there is still no result, the
      // caller gets an empty string, not null.
      if (program->context->auto_compile == CG_COMPILE_LAZY) ensure_compiled(*program);
      return program->compiled ? program->compiled->result.assembly.c_str() : "";
    default: record_error(CG_INVALID_ENUMERANT_ERROR, program->context); return nullptr;
  }
}

CGprofile cgGetProgramProfile(CGprogram handle) {
  Program* program = program_or_error(handle);
  return program ? program->profile : CG_PROFILE_UNKNOWN;
}

void cgSetProgramProfile(CGprogram handle, CGprofile profile) {
  Program* program = program_or_error(handle);
  if (!program) return;
  if (!profile_is_known(profile)) {
    record_error(CG_UNKNOWN_PROFILE_ERROR, program->context);
    return;
  }
  // Setting the same profile again keeps the loaded shader, the parameter handles and their
  // values.
  if (profile == program->profile) return;
  // A new profile means new code and new registers: the old ones go.
  d3d9_unload(*program);
  // Must come before compiled is reset: the parameters point into that result, and it is the key
  // under which they are kept as spares.
  release_param_objects(*program);
  program->compiled.reset();
  program->profile = profile;
  // Unlike in create_program, a failed compile leaves the program alive but uncompiled. Parameters
  // built here have new handles and initial values; nothing set under the old profile carries
  // over.
  if (program->context->auto_compile == CG_COMPILE_IMMEDIATE) compile_now(*program);
}

const char** cgGetProgramOptions(CGprogram handle) {
  Program* program = program_or_error(handle);
  // With no options this is an array holding just the terminating null; a null return means a bad
  // handle.
  return program ? program->option_pointers.data() : nullptr;
}

CGdomain cgGetProgramDomain(CGprogram handle) {
  Program* program = program_or_error(handle);
  return program ? cgGetProfileDomain(program->profile) : CG_UNKNOWN_DOMAIN;
}

}  // extern "C"
