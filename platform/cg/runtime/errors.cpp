// The error state of the runtime, its strings and callbacks, and the handle
// lookups that record an error when a handle is not a live object.
#include <algorithm>

#include "runtime/runtime.h"

namespace amber::cg::runtime {
namespace {

// current and first are cleared by different queries, so reading one leaves the other standing.
// last_text belongs to the latest error and backs the pointer that cgGetLastErrorString returns.
struct ErrorState {
  CGerror current = CG_NO_ERROR;
  CGerror first = CG_NO_ERROR;
  std::string last_text;
  CGerrorCallbackFunc callback = nullptr;
  CGerrorHandlerFunc handler = nullptr;
  void* handler_data = nullptr;
  int depth = 0;  // a callback that errs again is not called back again
};

// One state serves the whole process; it is built on the first call, so it's ready even for code
// that runs during static initialisation.
ErrorState& errors() {
  static ErrorState state;
  return state;
}

// Indexed by the numeric value of CGerror, so position is meaning: a string added or removed in
// the middle shifts the text of every error after it.
constexpr const char* kErrorStrings[] = {
    "No error has occurred.",
    "The compile returned an error.",
    "The parameter used is invalid.",
    "The profile is not supported.",
    "The program could not load.",
    "The program could not bind.",
    "The program must be loaded before this operation may be used.",
    "An unsupported GL extension was required to perform this operation.",
    "An unknown value type was assigned to a parameter.",
    "The parameter is not of matrix type.",
    "The enumerant parameter has an invalid value.",
    "The parameter must be a 4x4 matrix type.",
    "The file could not be read.",
    "The file could not be written.",
    "The output of the compiler backend could not be parsed.",
    "Memory allocation failed.",
    "Invalid context handle.",
    "Invalid program handle.",
    "Invalid parameter handle.",
    "The specified profile is unknown.",
    "The variable arguments were specified incorrectly.",
    "The dimension value is invalid.",
    "The parameter must be an array.",
    "Index into the array is out of bounds.",
    "A type being added to the context conflicts with an existing type.",
    "The parameters being bound have conflicting types.",
    "The parameter must be global.",
    "The parameter's variability is invalid.",
    "Cannot destroy the parameter: it is owned by a program or is a member.",
    "The parameter is not a root parameter.",
    "The two parameters being connected do not match.",
    "The parameter is not a program parameter.",
    "The type of the parameter is invalid for this operation.",
    "The parameter is not a resizable array.",
    "The size value is invalid.",
    "Cannot bind: it would create a cycle.",
    "The array types do not match.",
    "The array dimensions do not match.",
    "The array has the wrong dimension.",
    "The type is not defined in the program.",
    "Invalid effect handle.",
    "Invalid state handle.",
    "Invalid state assignment handle.",
    "Invalid pass handle.",
    "Invalid annotation handle.",
    "Invalid technique handle.",
    "Invalid parameter handle.",
    "The state assignment's type does not match.",
    "Invalid function handle.",
    "The technique is invalid.",
    "A null or invalid pointer was given.",
    "Not enough data was given.",
    "The parameter is not numeric.",
    "The array sizes do not match.",
    "A value cannot be set on a parameter that is not uniform.",
    "The name is already in use.",
    "Invalid object handle.",
    "Invalid buffer handle.",
    "The buffer index is out of range.",
    "The buffer is already mapped.",
    "The buffer cannot be updated.",
};

}  // namespace

Registry& registry() {
  static Registry instance;
  return instance;
}

// The state is complete before any callback runs, so a callback may query the error. The plain
// callback goes first; if it calls cgGetError it clears current, but the handler still gets the
// error as an argument.
void record_error(CGerror error, const Context* context, std::string detail) {
  ErrorState& e = errors();
  e.current = error;
  // Sticks to the earliest error until cgGetFirstError clears it, while current follows the
  // latest.
  if (e.first == CG_NO_ERROR) e.first = error;
  e.last_text = cgGetErrorString(error);
  if (!detail.empty()) e.last_text += " " + detail;
  // An error raised inside a callback still updates the state above, but returns here, which stops
  // a failing callback from recursing without end.
  if (e.depth > 0) return;
  ++e.depth;
  if (e.callback) e.callback();
  if (e.handler) e.handler(to_handle(context), error, e.handler_data);
  --e.depth;
}

Context* find_context(CGcontext handle) { return registry().contexts.find(reinterpret_cast<std::uintptr_t>(handle)); }

Program* find_program(CGprogram handle) { return registry().programs.find(reinterpret_cast<std::uintptr_t>(handle)); }

// A program's parameters share one handle range: parameter k has the handle start + 8 * k. With a
// range starting at 1000 and 3 parameters, 1016 is parameter 2, 1004 is misaligned and 1024 is
// past the end. The ranges must stay sorted by start for the binary search, and the result points
// into the program's vector, so it lasts only as long as that storage.
Param* find_param(CGparameter handle) {
  const auto id = reinterpret_cast<std::uintptr_t>(handle);
  const auto& ranges = registry().param_ranges;
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), id,
                       [](std::uintptr_t v, const std::pair<std::uintptr_t, Program*>& r) { return v < r.first; });
  // upper_bound gives the first range that starts after id, so the candidate is the one before it.
  // There is none if id lies below every range or there are no ranges.
  if (it == ranges.begin()) return nullptr;
  --it;
  const std::uintptr_t offset = id - it->first;
  std::vector<Param>& params = it->second->params;
  if (offset % 8 != 0 || offset / 8 >= params.size()) return nullptr;
  return &params[offset / 8];
}

// Like its two siblings below, records the error without a context, since a dead handle leads to
// none. Callers need only return on null.
Context* context_or_error(CGcontext handle) {
  Context* c = find_context(handle);
  if (!c) record_error(CG_INVALID_CONTEXT_HANDLE_ERROR);
  return c;
}

Program* program_or_error(CGprogram handle) {
  Program* p = find_program(handle);
  if (!p) record_error(CG_INVALID_PROGRAM_HANDLE_ERROR);
  return p;
}

Param* param_or_error(CGparameter handle) {
  Param* p = find_param(handle);
  if (!p) record_error(CG_INVALID_PARAM_HANDLE_ERROR);
  return p;
}

LiveCounts live_counts() {
  LiveCounts counts;
  const Registry& r = registry();
  counts.contexts = r.contexts.size();
  counts.programs = r.programs.size();
  // Parameters come from a running count in the registry, whereas loaded shaders are counted
  // afresh by walking the programs.
  counts.params = r.param_count;
  for (const auto& [id, program] : r.programs)
    if (program->d3d.loaded) ++counts.loaded_shaders;
  return counts;
}

}  // namespace amber::cg::runtime

using namespace amber::cg;
using namespace amber::cg::runtime;

extern "C" {

// Reading clears: a second call without a new error returns CG_NO_ERROR. The first error is kept
// separately and survives this.
CGerror cgGetError(void) {
  CGerror e = errors().current;
  errors().current = CG_NO_ERROR;
  return e;
}

CGerror cgGetFirstError(void) {
  CGerror e = errors().first;
  errors().first = CG_NO_ERROR;
  return e;
}

const char* cgGetErrorString(CGerror error) {
  int index = int(error);
  // The bound comes from the table's own size, so it follows when strings are added; negative
  // numbers are caught before they could index.
  if (index < 0 || index >= int(sizeof(kErrorStrings) / sizeof(kErrorStrings[0]))) return "Unknown error.";
  return kErrorStrings[index];
}

// Also clears the current error, after handing it out. The text stays in the shared state, so the
// pointer holds only until the next error or the next call that rewrites it.
const char* cgGetLastErrorString(CGerror* error) {
  ErrorState& e = errors();
  if (error) *error = e.current;
  // Without a pending error the text is reset, or the message of an error already read would come
  // back.
  if (e.current == CG_NO_ERROR) e.last_text = cgGetErrorString(CG_NO_ERROR);
  e.current = CG_NO_ERROR;
  return e.last_text.c_str();
}

void cgSetErrorCallback(CGerrorCallbackFunc func) { errors().callback = func; }

CGerrorCallbackFunc cgGetErrorCallback(void) { return errors().callback; }

// Function and data are replaced together, because the handler is called with whatever data is
// stored at that moment.
void cgSetErrorHandler(CGerrorHandlerFunc func, void* data) {
  errors().handler = func;
  errors().handler_data = data;
}

CGerrorHandlerFunc cgGetErrorHandler(void** data) {
  if (data) *data = errors().handler_data;
  return errors().handler;
}

const char* cgD3D9TranslateCGerror(CGerror error) { return cgGetErrorString(error); }

}  // extern "C"
