// Parameter lookup, iteration and reflection queries.
#include "runtime/runtime.h"

namespace amber::cg::runtime {
namespace {

// Programs of a lazily compiling context compile when first asked about.
Program* compiled_program_or_error(CGprogram handle) {
  // The program is returned even if it is still uncompiled after the attempt, so null means only a
  // bad handle; the lookups then work on whatever parameters it has.
  Program* program = program_or_error(handle);
  if (program && !program->compiled && program->context->auto_compile == CG_COMPILE_LAZY) ensure_compiled(*program);
  return program;
}

// CG_PROGRAM takes in every root, globals included, so a global parameter is found under both name
// spaces. Other values match nothing.
bool in_namespace(const Param& p, CGenum name_space) {
  return name_space == CG_PROGRAM || (name_space == CG_GLOBAL && p.info->is_global);
}

// Follows the first element down, letting it stand for its siblings: an array declared [2][3] has
// dimension 2. An empty array still counts as one level but ends the walk, and the cap of 32 ends
// it in any case.
int array_dimension(const Param& p) {
  int dimension = 0;
  const Param* q = &p;
  while (q && q->type == CG_ARRAY && dimension < 32) {
    ++dimension;
    q = q->children.empty() ? nullptr : q->children.front();
  }
  return dimension;
}

}  // namespace
}  // namespace amber::cg::runtime

using namespace amber::cg;
using namespace amber::cg::runtime;

extern "C" {

// Searches all parameters, struct members and array elements too, and returns the first whose full
// stored name matches. A null name gives null without recording an error.
CGparameter cgGetNamedParameter(CGprogram handle, const char* name) {
  Program* program = compiled_program_or_error(handle);
  if (!program || !name) return nullptr;
  for (Param& p : program->params)
    if (p.info->name == name) return to_handle(&p);
  return nullptr;
}

CGparameter cgGetNamedProgramParameter(CGprogram handle, CGenum name_space, const char* name) {
  Program* program = compiled_program_or_error(handle);
  if (!program || !name) return nullptr;
  if (name_space != CG_PROGRAM && name_space != CG_GLOBAL) {
    record_error(CG_INVALID_ENUMERANT_ERROR, program->context);
    return nullptr;
  }
  // Only roots are searched, so a member name that cgGetNamedParameter would find isn't found
  // here.
  for (Param* p : program->roots)
    if (in_namespace(*p, name_space) && p->info->name == name) return to_handle(p);
  return nullptr;
}

// Starts a walk that cgGetNextParameter continues. An empty result is no error; only a bad handle
// or name space records one.
CGparameter cgGetFirstParameter(CGprogram handle, CGenum name_space) {
  Program* program = compiled_program_or_error(handle);
  if (!program) return nullptr;
  if (name_space != CG_PROGRAM && name_space != CG_GLOBAL) {
    record_error(CG_INVALID_ENUMERANT_ERROR, program->context);
    return nullptr;
  }
  for (Param* p : program->roots)
    if (in_namespace(*p, name_space)) return to_handle(p);
  return nullptr;
}

// Follows the stored link and applies no name space of its own, so the name space given to
// cgGetFirstParameter is not checked again here.
CGparameter cgGetNextParameter(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? to_handle(p->next) : nullptr;
}

CGparameter cgGetFirstLeafParameter(CGprogram handle, CGenum name_space) {
  Program* program = compiled_program_or_error(handle);
  if (!program) return nullptr;
  if (name_space != CG_PROGRAM && name_space != CG_GLOBAL) {
    record_error(CG_INVALID_ENUMERANT_ERROR, program->context);
    return nullptr;
  }
  for (Param* p = program->first_leaf; p; p = p->next_leaf) {
    // Whether a leaf is global is judged by its outermost parent, so the walk climbs to the root
    // before asking in_namespace.
    const Param* root = p;
    while (root->parent) root = root->parent;
    if (in_namespace(*root, name_space)) return to_handle(p);
  }
  return nullptr;
}

CGparameter cgGetNextLeafParameter(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? to_handle(p->next_leaf) : nullptr;
}

CGparameter cgGetFirstStructParameter(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return nullptr;
  if (p->type != CG_STRUCT) {
    record_error(CG_INVALID_PARAMETER_ERROR, p->program->context);
    return nullptr;
  }
  // A struct without members gives null with no error recorded, unlike a parameter that isn't a
  // struct.
  return p->children.empty() ? nullptr : to_handle(p->children.front());
}

CGparameter cgGetNamedStructParameter(CGparameter handle, const char* name) {
  Param* p = param_or_error(handle);
  if (!p || !name) return nullptr;
  if (p->type != CG_STRUCT) {
    record_error(CG_INVALID_PARAMETER_ERROR, p->program->context);
    return nullptr;
  }
  // Members may be stored under their full path or their short name, so both are tried: for
  // "color" in "light", a child called "light.color" or "color" matches.
  std::string full = p->info->name + "." + name;
  for (Param* child : p->children)
    if (child->info->name == full || child->info->name == name) return to_handle(child);
  return nullptr;
}

CGparameter cgGetArrayParameter(CGparameter handle, int index) {
  Param* p = param_or_error(handle);
  if (!p) return nullptr;
  if (p->type != CG_ARRAY) {
    record_error(CG_ARRAY_PARAM_ERROR, p->program->context);
    return nullptr;
  }
  // The sign is tested first, as a negative index cast to size_t would become a huge number. Only
  // this level is indexed; an inner element takes one call per dimension.
  if (index < 0 || std::size_t(index) >= p->children.size()) {
    record_error(CG_OUT_OF_ARRAY_BOUNDS_ERROR, p->program->context);
    return nullptr;
  }
  return to_handle(p->children[std::size_t(index)]);
}

int cgGetArrayDimension(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return 0;
  if (p->type != CG_ARRAY) {
    record_error(CG_ARRAY_PARAM_ERROR, p->program->context);
    return 0;
  }
  return array_dimension(*p);
}

int cgGetArraySize(CGparameter handle, int dimension) {
  Param* p = param_or_error(handle);
  if (!p) return 0;
  if (p->type != CG_ARRAY) {
    record_error(CG_ARRAY_PARAM_ERROR, p->program->context);
    return 0;
  }
  // Dimension 0 is the outermost. For [2][3], dimension 0 gives 2, dimension 1 gives 3 and
  // dimension 2 is an error.
  if (dimension < 0 || dimension >= array_dimension(*p)) {
    record_error(CG_INVALID_DIMENSION_ERROR, p->program->context);
    return 0;
  }
  const Param* q = p;
  // front() has an element at each step, because array_dimension counts a further level only below
  // a level that isn't empty.
  for (int d = 0; d < dimension; ++d) q = q->children.front();
  return int(q->children.size());
}

int cgGetArrayTotalSize(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return 0;
  if (p->type != CG_ARRAY) {
    record_error(CG_ARRAY_PARAM_ERROR, p->program->context);
    return 0;
  }
  long total = 1;
  // Multiplies the sizes along the first elements, taking the array as rectangular: [2][3] gives
  // 6. An empty level makes the total 0 and ends the walk.
  for (const Param* q = p; q && q->type == CG_ARRAY; q = q->children.empty() ? nullptr : q->children.front())
    total *= long(q->children.size());
  return int(total);
}

CGtype cgGetArrayType(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return CG_UNKNOWN_TYPE;
  if (p->type != CG_ARRAY) {
    record_error(CG_ARRAY_PARAM_ERROR, p->program->context);
    return CG_UNKNOWN_TYPE;
  }
  // Goes down the first elements to the first type that isn't an array. If an empty array stops it
  // early there is no element to ask, and the type is unknown.
  const Param* q = p;
  while (q->type == CG_ARRAY && !q->children.empty()) q = q->children.front();
  return q->type == CG_ARRAY ? CG_UNKNOWN_TYPE : q->type;
}

CGprogram cgGetParameterProgram(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? to_handle(p->program) : nullptr;
}

CGcontext cgGetParameterContext(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? to_handle(p->program->context) : nullptr;
}

// Uses find_param rather than param_or_error, so testing a dead handle doesn't raise an error.
CGbool cgIsParameter(CGparameter handle) { return find_param(handle) ? CG_TRUE : CG_FALSE; }

// The text belongs to the program's parameter data; callers must not free it or use it once that
// data is gone.
const char* cgGetParameterName(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->info->name.c_str() : nullptr;
}

CGtype cgGetParameterType(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->type : CG_UNKNOWN_TYPE;
}

CGtype cgGetParameterBaseType(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return CG_UNKNOWN_TYPE;
  // An array answers for its innermost elements: an array of float3 gives CG_FLOAT. The type table
  // has no entry that resolves an array to its elements, so this has to be done per parameter.
  if (p->type == CG_ARRAY) return cgGetTypeBase(cgGetArrayType(handle));
  return p->type == CG_STRUCT ? CG_STRUCT : cgGetTypeBase(p->type);
}

// Gives the same value as cgGetParameterType, so a struct reports CG_STRUCT and not a type of its
// own.
CGtype cgGetParameterNamedType(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->type : CG_UNKNOWN_TYPE;
}

CGparameterclass cgGetParameterClass(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? cgGetTypeClass(p->type) : CG_PARAMETERCLASS_UNKNOWN;
}

int cgGetParameterRows(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->rows : 0;
}

int cgGetParameterColumns(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->columns : 0;
}

const char* cgGetParameterSemantic(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->info->semantic.c_str() : nullptr;
}

CGresource cgGetParameterResource(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? resource_of(*p->info) : CG_UNDEFINED;
}

CGresource cgGetParameterBaseResource(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? base_resource(resource_of(*p->info)) : CG_UNDEFINED;
}

// Register parameters report their register, with a negative index turned into 0, so 0 can also
// mean that none was assigned. Others report the number in their semantic: TEXCOORD3 minus its
// base TEXCOORD0 gives 3, and a resource outside the families gives 0.
unsigned long cgGetParameterResourceIndex(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return 0;
  switch (p->info->register_set) {
    case RegisterSet::c:
    case RegisterSet::b:
    case RegisterSet::i:
    case RegisterSet::s: return p->info->register_index < 0 ? 0 : unsigned(p->info->register_index);
    default: {
      CGresource r = resource_of(*p->info);
      return unsigned(r - base_resource(r));
    }
  }
}

CGenum cgGetParameterVariability(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return CG_ERROR;
  switch (p->info->variability) {
    case Variability::varying: return CG_VARYING;
    case Variability::constant: return CG_CONSTANT;
    // Anything that is neither varying nor constant is reported as uniform; a dead handle has
    // already returned CG_ERROR.
    default: return CG_UNIFORM;
  }
}

CGenum cgGetParameterDirection(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return CG_ERROR;
  switch (p->info->direction) {
    case Direction::out: return CG_OUT;
    case Direction::inout: return CG_INOUT;
    default: return CG_IN;
  }
}

CGbool cgIsParameterReferenced(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p && p->info->referenced ? CG_TRUE : CG_FALSE;
}

CGbool cgIsParameterUsed(CGparameter handle, CGhandle container) {
  Param* p = param_or_error(handle);
  if (!p) return CG_FALSE;
  // A null container sets no limit. Otherwise it must be the owning program or the parameter
  // itself; the find functions are used because trying a handle as the wrong kind must not record
  // an error.
  if (container && find_program(static_cast<CGprogram>(container)) != p->program &&
      find_param(static_cast<CGparameter>(container)) != p)
    return CG_FALSE;
  return p->info->referenced ? CG_TRUE : CG_FALSE;
}

// Returns the position whatever the parent is, whereas cgGetParameterIndex gives -1 unless the
// parent is an array.
int cgGetParameterOrdinalNumber(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p ? p->index_in_parent : 0;
}

CGbool cgIsParameterGlobal(CGparameter handle) {
  Param* p = param_or_error(handle);
  return p && p->info->is_global ? CG_TRUE : CG_FALSE;
}

int cgGetParameterIndex(CGparameter handle) {
  Param* p = param_or_error(handle);
  if (!p) return -1;
  return p->parent && p->parent->type == CG_ARRAY ? p->index_in_parent : -1;
}

const double* cgGetParameterValues(CGparameter handle, CGenum value_type, int* nvalues) {
  Param* p = param_or_error(handle);
  // Cleared before anything can fail, so a caller that looks only at the count sees 0 on every
  // error path.
  if (nvalues) *nvalues = 0;
  if (!p) return nullptr;
  if (value_type != CG_CURRENT && value_type != CG_DEFAULT && value_type != CG_CONSTANT) {
    record_error(CG_INVALID_ENUMERANT_ERROR, p->program->context);
    return nullptr;
  }
  if (!is_numeric(p->type)) {
    record_error(CG_INVALID_PARAMETER_ERROR, p->program->context);
    return nullptr;
  }
  // The values live in a cache on the parameter, so the returned pointer holds only until the next
  // successful call for the same parameter, even one asking for another value type.
  p->values_cache.clear();
  // Packs the four-wide registers into rows * columns doubles, the reverse of store_rows: for a
  // 3x3 matrix, register float 4 becomes value 3. Defaults are read only if they have the same
  // size as the registers, since both are indexed alike; otherwise, and for CG_CONSTANT, the
  // values are 0.
  for (int r = 0; r < p->rows; ++r)
    for (int c = 0; c < p->columns; ++c)
      p->values_cache.push_back(value_type == CG_CURRENT ? p->value.registers[std::size_t(r) * 4 + c]
                                : value_type == CG_DEFAULT && p->info &&
                                        p->info->default_value.size() == p->value.registers.size()
                                    ? p->info->default_value[std::size_t(r) * 4 + c]
                                    : 0.0);
  if (nvalues) *nvalues = int(p->values_cache.size());
  return p->values_cache.data();
}

}  // extern "C"
