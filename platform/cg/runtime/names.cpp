// Names of types, profiles, enumerants and resources, both ways, and the
// shapes of the numeric types.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime/runtime.h"

namespace amber::cg::runtime {
namespace {

// The name is an owned string because most names are composed while the table is built; lookups
// hand out pointers and views into it.
struct TypeEntry {
  CGtype type;
  std::string name;
  TypeShape shape;
};

// The five numeric families share one layout: scalar, vectors 2–4, matrices
// 1x1..4x4, and the separately numbered one-component vector.
void add_family(std::vector<TypeEntry>& table, const char* name, CGtype scalar, CGtype first_matrix,
                CGtype one_vector) {
  table.push_back({scalar, name, {scalar, 1, 1, CG_PARAMETERCLASS_SCALAR}});
  // The vector of n components is numbered n - 1 after the scalar: float3 is CG_FLOAT + 2, with 1
  // row and 3 columns.
  for (int n = 2; n <= 4; ++n)
    table.push_back({CGtype(scalar + n - 1), name + std::to_string(n), {scalar, 1, n, CG_PARAMETERCLASS_VECTOR}});
  // Matrices are numbered row by row in steps of four: 2x3 is first_matrix + 4 + 2, the seventh of
  // the sixteen.
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c)
      table.push_back({CGtype(first_matrix + (r - 1) * 4 + (c - 1)),
                       name + std::to_string(r) + "x" + std::to_string(c),
                       {scalar, r, c, CG_PARAMETERCLASS_MATRIX}});
  // Has the same 1x1 size as the scalar; only the class tells the two apart.
  table.push_back({one_vector, std::string(name) + "1", {scalar, 1, 1, CG_PARAMETERCLASS_VECTOR}});
}

// Built once and constant afterwards. find_type keeps pointers to the entries and type_from_name
// keeps views of their names, so the table must not be changed or moved once it has been returned.
const std::vector<TypeEntry>& type_table() {
  static const std::vector<TypeEntry> table = [] {
    std::vector<TypeEntry> t;
    add_family(t, "half", CG_HALF, CG_HALF1x1, CG_HALF1);
    add_family(t, "float", CG_FLOAT, CG_FLOAT1x1, CG_FLOAT1);
    add_family(t, "fixed", CG_FIXED, CG_FIXED1x1, CG_FIXED1);
    add_family(t, "int", CG_INT, CG_INT1x1, CG_INT1);
    add_family(t, "bool", CG_BOOL, CG_BOOL1x1, CG_BOOL1);
    // int and bool number their one-vector right after the scalar.
    for (auto& e : t) {
      if (e.shape.base == CG_INT || e.shape.base == CG_BOOL) {
        // Replaces the numbers add_family gave these two families. Vectors sit at base + n, so
        // int1 is base + 1 and int4 is base + 4; matrices follow from base + 5, which puts int2x3
        // at base + 5 + 4 + 2 = base + 11. Scalars keep their number.
        CGtype base = e.shape.base;
        if (e.shape.klass == CG_PARAMETERCLASS_VECTOR) e.type = CGtype(base + e.shape.columns);
        else if (e.shape.klass == CG_PARAMETERCLASS_MATRIX)
          e.type = CGtype(base + 5 + (e.shape.rows - 1) * 4 + (e.shape.columns - 1));
      }
    }
    // Types from here on have no numeric size, so rows and columns are 0, and each is its own base
    // type.
    const CGparameterclass s = CG_PARAMETERCLASS_SAMPLER;
    t.push_back({CG_SAMPLER1D, "sampler1D", {CG_SAMPLER1D, 0, 0, s}});
    t.push_back({CG_SAMPLER2D, "sampler2D", {CG_SAMPLER2D, 0, 0, s}});
    t.push_back({CG_SAMPLER3D, "sampler3D", {CG_SAMPLER3D, 0, 0, s}});
    t.push_back({CG_SAMPLERRECT, "samplerRECT", {CG_SAMPLERRECT, 0, 0, s}});
    t.push_back({CG_SAMPLERCUBE, "samplerCUBE", {CG_SAMPLERCUBE, 0, 0, s}});
    t.push_back({CG_SAMPLER, "sampler", {CG_SAMPLER, 0, 0, s}});
    t.push_back({CG_STRUCT, "struct", {CG_STRUCT, 0, 0, CG_PARAMETERCLASS_STRUCT}});
    t.push_back({CG_ARRAY, "array", {CG_ARRAY, 0, 0, CG_PARAMETERCLASS_ARRAY}});
    t.push_back({CG_STRING, "string", {CG_STRING, 0, 0, CG_PARAMETERCLASS_OBJECT}});
    t.push_back({CG_TEXTURE, "texture", {CG_TEXTURE, 0, 0, CG_PARAMETERCLASS_OBJECT}});
    t.push_back({CG_PROGRAM_TYPE, "program", {CG_PROGRAM_TYPE, 0, 0, CG_PARAMETERCLASS_OBJECT}});
    return t;
  }();
  return table;
}

// Asked for several times per parameter in every frame: indexed by the
// type's number (they are small and dense), not scanned or hashed.
const TypeEntry* find_type(CGtype type) {
  static const auto by_type = [] {
    int top = 0;
    for (const auto& e : type_table()) top = std::max(top, int(e.type));
    std::vector<const TypeEntry*> index(std::size_t(top) + 1, nullptr);
    // If two entries had the same number the first would win; numbers without an entry stay null
    // in the index.
    for (const auto& e : type_table())
      if (int(e.type) >= 0 && !index[std::size_t(e.type)]) index[std::size_t(e.type)] = &e;
    return index;
  }();
  // The sign is tested before the cast, since a negative number would turn into a huge index.
  // Unknown numbers, whether beyond the end or in a gap, give null.
  const int n = int(type);
  return n >= 0 && std::size_t(n) < by_type.size() ? by_type[std::size_t(n)] : nullptr;
}

struct ProfileEntry {
  CGprofile profile;
  const char* name;
  CGdomain domain;
};

// Names are matched exactly, case included. The generic profile has no domain, so it answers no to
// the vertex, fragment and OpenGL queries alike.
constexpr ProfileEntry kProfiles[] = {
    {CG_PROFILE_VS_1_1, "vs_1_1", CG_VERTEX_DOMAIN},    {CG_PROFILE_VS_2_0, "vs_2_0", CG_VERTEX_DOMAIN},
    {CG_PROFILE_VS_2_X, "vs_2_x", CG_VERTEX_DOMAIN},    {CG_PROFILE_VS_2_SW, "vs_2_sw", CG_VERTEX_DOMAIN},
    {CG_PROFILE_VS_3_0, "vs_3_0", CG_VERTEX_DOMAIN},    {CG_PROFILE_HLSLV, "hlslv", CG_VERTEX_DOMAIN},
    {CG_PROFILE_PS_1_1, "ps_1_1", CG_FRAGMENT_DOMAIN},  {CG_PROFILE_PS_1_2, "ps_1_2", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_PS_1_3, "ps_1_3", CG_FRAGMENT_DOMAIN},  {CG_PROFILE_PS_2_0, "ps_2_0", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_PS_2_X, "ps_2_x", CG_FRAGMENT_DOMAIN},  {CG_PROFILE_PS_2_SW, "ps_2_sw", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_PS_3_0, "ps_3_0", CG_FRAGMENT_DOMAIN},  {CG_PROFILE_HLSLF, "hlslf", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_VP20, "vp20", CG_VERTEX_DOMAIN},        {CG_PROFILE_FP20, "fp20", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_VP30, "vp30", CG_VERTEX_DOMAIN},        {CG_PROFILE_FP30, "fp30", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_VP40, "vp40", CG_VERTEX_DOMAIN},        {CG_PROFILE_FP40, "fp40", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_ARBVP1, "arbvp1", CG_VERTEX_DOMAIN},    {CG_PROFILE_ARBFP1, "arbfp1", CG_FRAGMENT_DOMAIN},
    {CG_PROFILE_GENERIC, "generic", CG_UNKNOWN_DOMAIN},
};

struct EnumEntry {
  CGenum value;
  const char* name;
};

// The # operator spells the argument as written, so an enumerant and its name can't drift apart
// when the list is edited.
#define AMBER_ENUM(e) \
  { e, #e }
// Both directions scan from the top, so the first entry wins should two enumerants share a value.
constexpr EnumEntry kEnums[] = {
    AMBER_ENUM(CG_UNKNOWN),
    AMBER_ENUM(CG_IN),
    AMBER_ENUM(CG_OUT),
    AMBER_ENUM(CG_INOUT),
    AMBER_ENUM(CG_MIXED),
    AMBER_ENUM(CG_VARYING),
    AMBER_ENUM(CG_UNIFORM),
    AMBER_ENUM(CG_CONSTANT),
    AMBER_ENUM(CG_PROGRAM_SOURCE),
    AMBER_ENUM(CG_PROGRAM_ENTRY),
    AMBER_ENUM(CG_COMPILED_PROGRAM),
    AMBER_ENUM(CG_PROGRAM_PROFILE),
    AMBER_ENUM(CG_GLOBAL),
    AMBER_ENUM(CG_PROGRAM),
    AMBER_ENUM(CG_DEFAULT),
    AMBER_ENUM(CG_ERROR),
    AMBER_ENUM(CG_SOURCE),
    AMBER_ENUM(CG_OBJECT),
    AMBER_ENUM(CG_COMPILE_MANUAL),
    AMBER_ENUM(CG_COMPILE_IMMEDIATE),
    AMBER_ENUM(CG_COMPILE_LAZY),
    AMBER_ENUM(CG_CURRENT),
    AMBER_ENUM(CG_LITERAL),
    AMBER_ENUM(CG_VERSION),
    AMBER_ENUM(CG_ROW_MAJOR),
    AMBER_ENUM(CG_COLUMN_MAJOR),
    AMBER_ENUM(CG_FRAGMENT),
    AMBER_ENUM(CG_VERTEX),
    AMBER_ENUM(CG_IMMEDIATE_PARAMETER_SETTING),
    AMBER_ENUM(CG_DEFERRED_PARAMETER_SETTING),
    AMBER_ENUM(CG_IS_OPENGL_PROFILE),
    AMBER_ENUM(CG_IS_DIRECT3D_PROFILE),
    AMBER_ENUM(CG_IS_DIRECT3D_9_PROFILE),
    AMBER_ENUM(CG_IS_VERTEX_PROFILE),
    AMBER_ENUM(CG_IS_FRAGMENT_PROFILE),
    AMBER_ENUM(CG_PROGRAM_DOMAIN),
    AMBER_ENUM(CG_PARAMETERCLASS),
};
#undef AMBER_ENUM

// Varying semantics: sixteen numbered resources each, and the declaration
// usage a vertex input of that semantic has.
struct SemanticEntry {
  const char* name;
  CGresource first;
  int count;
  BYTE usage;
};

// count bounds the index, so "TEX7" resolves but "TEX8" does not. DIFFUSE and SPECULAR have
// resources of their own yet share the COLOR usage, so going from resource to usage can't be
// undone.
constexpr SemanticEntry kSemantics[] = {
    {"POSITION", CG_POSITION0, 16, D3DDECLUSAGE_POSITION},
    {"BLENDWEIGHT", CG_BLENDWEIGHT0, 16, D3DDECLUSAGE_BLENDWEIGHT},
    {"BLENDINDICES", CG_BLENDINDICES0, 16, D3DDECLUSAGE_BLENDINDICES},
    {"NORMAL", CG_NORMAL0, 16, D3DDECLUSAGE_NORMAL},
    {"PSIZE", CG_PSIZE0, 16, D3DDECLUSAGE_PSIZE},
    {"TEXCOORD", CG_TEXCOORD0, 16, D3DDECLUSAGE_TEXCOORD},
    {"TANGENT", CG_TANGENT0, 16, D3DDECLUSAGE_TANGENT},
    {"BINORMAL", CG_BINORMAL0, 16, D3DDECLUSAGE_BINORMAL},
    {"COLOR", CG_COLOR0, 16, D3DDECLUSAGE_COLOR},
    {"DIFFUSE", CG_DIFFUSE0, 16, D3DDECLUSAGE_COLOR},
    {"SPECULAR", CG_SPECULAR0, 16, D3DDECLUSAGE_COLOR},
    {"FOG", CG_FOG0, 16, D3DDECLUSAGE_FOG},
    {"DEPTH", CG_DEPTH0, 16, D3DDECLUSAGE_DEPTH},
    {"SAMPLE", CG_SAMPLE0, 16, D3DDECLUSAGE_SAMPLE},
    {"TEXUNIT", CG_TEXUNIT0, 16, CGD3D9_INVALID_USAGE},
    {"ATTR", CG_ATTR0, 16, CGD3D9_INVALID_USAGE},
    {"TEX", CG_TEX0, 8, CGD3D9_INVALID_USAGE},
    {"COL", CG_COL0, 4, D3DDECLUSAGE_COLOR},
};

struct SingleResource {
  CGresource resource;
  const char* name;
  BYTE usage;
};

// Resources that are named whole, without a number. They are searched before the families, which
// matters for "DEPTH": the bare word gives CG_DEPTH, while "DEPTH0" falls through to the family
// and gives CG_DEPTH0.
constexpr SingleResource kSingles[] = {
    {CG_C, "c", CGD3D9_INVALID_USAGE},
    {CG_B, "b", CGD3D9_INVALID_USAGE},
    {CG_I, "i", CGD3D9_INVALID_USAGE},
    {CG_HPOS, "HPOS", D3DDECLUSAGE_POSITION},
    {CG_PSIZ, "PSIZ", D3DDECLUSAGE_PSIZE},
    {CG_WPOS, "WPOS", CGD3D9_INVALID_USAGE},
    {CG_FOGCOORD, "FOGCOORD", D3DDECLUSAGE_FOG},
    {CG_TESSFACTOR, "TESSFACTOR", D3DDECLUSAGE_TESSFACTOR},
    {CG_POSITIONT, "POSITIONT", D3DDECLUSAGE_POSITIONT},
    {CG_VPOS, "VPOS", CGD3D9_INVALID_USAGE},
    {CG_VFACE, "VFACE", CGD3D9_INVALID_USAGE},
    {CG_FACE, "FACE", CGD3D9_INVALID_USAGE},
    {CG_DEPTH, "DEPTH", CGD3D9_INVALID_USAGE},
    {CG_UNDEFINED, "UNDEFINED", CGD3D9_INVALID_USAGE},
};

// Folds only the ASCII letters, by the fixed distance of 32 between the cases, so the result
// doesn't depend on the locale.
bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// "TEXCOORD3" → ("TEXCOORD", 3); "COLOR" → ("COLOR", 0).
std::pair<std::string_view, int> split_semantic(std::string_view semantic) {
  std::size_t digits = semantic.size();
  while (digits > 0 && semantic[digits - 1] >= '0' && semantic[digits - 1] <= '9') --digits;
  int index = 0;
  // At most three trailing digits are read, which keeps the index far from overflow.
  // "TEXCOORD0003" has four and gets -1, which callers take as no match.
  if (semantic.size() - digits > 3) return {semantic, -1};
  for (std::size_t i = digits; i < semantic.size(); ++i) index = index * 10 + (semantic[i] - '0');
  return {semantic.substr(0, digits), index};
}

// Tries the whole string against the single names, then splits it into family and index.
// "texcoord3" becomes CG_TEXCOORD0 + 3 and "COLOR" becomes CG_COLOR0; "TEXCOORD16" fails the count
// test and is undefined.
CGresource resource_from_semantic(std::string_view semantic) {
  if (semantic.empty()) return CG_UNDEFINED;
  for (const auto& s : kSingles)
    if (equal_no_case(semantic, s.name)) return s.resource;
  auto [family, index] = split_semantic(semantic);
  if (index < 0) return CG_UNDEFINED;
  for (const auto& s : kSemantics)
    if (equal_no_case(family, s.name) && index < s.count) return CGresource(s.first + index);
  return CG_UNDEFINED;
}

}  // namespace

// A number without an entry gets a default-constructed shape rather than an error, so the queries
// built on this can be asked about any value.
TypeShape type_shape(CGtype type) {
  const TypeEntry* e = find_type(type);
  return e ? e->shape : TypeShape{};
}

CGtype type_from_name(std::string_view name) {
  // The keys are views of the names in type_table, which is why that table has to outlive the map;
  // both are static. Lookup is exact, so "Float4" is not found.
  static const auto by_name = [] {
    std::unordered_map<std::string_view, CGtype> map;
    for (const auto& e : type_table()) map.emplace(e.name, e.type);
    return map;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? CG_UNKNOWN_TYPE : it->second;
}

// Goes by class, not by size: scalars, vectors and matrices hold floats in registers, and the
// setters and value queries rely on this test to tell them from samplers, structs and arrays.
bool is_numeric(CGtype type) {
  TypeShape s = type_shape(type);
  return s.klass == CG_PARAMETERCLASS_SCALAR || s.klass == CG_PARAMETERCLASS_VECTOR ||
         s.klass == CG_PARAMETERCLASS_MATRIX;
}

bool is_sampler(CGtype type) { return type_shape(type).klass == CG_PARAMETERCLASS_SAMPLER; }

// A profile missing from the table has an unknown domain and so is not a vertex profile.
bool is_vertex(CGprofile profile) { return cgGetProfileDomain(profile) == CG_VERTEX_DOMAIN; }

// An assigned register decides first; the semantic counts only for parameters outside the four
// register sets. The c, b and i sets give one resource without the index, which
// cgGetParameterResourceIndex reports separately, but samplers fold it in: s3 is CG_TEXUNIT0 + 3,
// and an index of -1 or 16 is undefined.
CGresource resource_of(const Parameter& info) {
  switch (info.register_set) {
    case RegisterSet::c: return CG_C;
    case RegisterSet::b: return CG_B;
    case RegisterSet::i: return CG_I;
    case RegisterSet::s:
      return info.register_index >= 0 && info.register_index < 16 ? CGresource(CG_TEXUNIT0 + info.register_index)
                                                                  : CG_UNDEFINED;
    default: return resource_from_semantic(info.semantic);
  }
}

// Takes a numbered resource back to number 0 of its family, so CG_TEXCOORD5 gives CG_TEXCOORD0.
// Others come back unchanged, so a resource minus its base is then 0.
CGresource base_resource(CGresource resource) {
  for (const auto& s : kSemantics)
    if (resource >= s.first && resource < s.first + s.count) return s.first;
  return resource;
}

}  // namespace amber::cg::runtime

using namespace amber::cg;
using namespace amber::cg::runtime;

extern "C" {

// The pointer refers to the static table, so callers may keep it and must not free it.
const char* cgGetTypeString(CGtype type) {
  const TypeEntry* e = find_type(type);
  return e ? e->name.c_str() : "";
}

// Null is caught first because a string_view can't be built from a null pointer.
CGtype cgGetType(const char* type_string) { return type_string ? type_from_name(type_string) : CG_UNKNOWN_TYPE; }

CGtype cgGetTypeBase(CGtype type) { return type_shape(type).base; }

CGparameterclass cgGetTypeClass(CGtype type) { return type_shape(type).klass; }

// The result says whether the type is a matrix, not whether the sizes were filled in: float3
// stores 1 and 3 but returns CG_FALSE. Non-numeric types store 0 in both, and either pointer may
// be null.
CGbool cgGetTypeSizes(CGtype type, int* nrows, int* ncols) {
  TypeShape s = type_shape(type);
  bool numeric = is_numeric(type);
  if (nrows) *nrows = numeric ? s.rows : 0;
  if (ncols) *ncols = numeric ? s.columns : 0;
  return s.klass == CG_PARAMETERCLASS_MATRIX ? CG_TRUE : CG_FALSE;
}

const char* cgGetParameterClassString(CGparameterclass pc) {
  switch (pc) {
    case CG_PARAMETERCLASS_SCALAR: return "scalar";
    case CG_PARAMETERCLASS_VECTOR: return "vector";
    case CG_PARAMETERCLASS_MATRIX: return "matrix";
    case CG_PARAMETERCLASS_STRUCT: return "struct";
    case CG_PARAMETERCLASS_ARRAY: return "array";
    case CG_PARAMETERCLASS_SAMPLER: return "sampler";
    case CG_PARAMETERCLASS_OBJECT: return "object";
    default: return "unknown";
  }
}

const char* cgGetResourceString(CGresource resource) {
  // Numbered names are composed here, so such a pointer holds only until the next numbered name is
  // asked for on the same thread. Single names are literals and don't touch the buffer.
  static thread_local std::string text;
  for (const auto& s : kSingles)
    if (s.resource == resource) return s.name;
  for (const auto& s : kSemantics)
    if (resource >= s.first && resource < s.first + s.count) {
      // The number is always written out, so the text for CG_COLOR0 is "COLOR0" even if it was
      // looked up as "COLOR".
      text = std::string(s.name) + std::to_string(resource - s.first);
      return text.c_str();
    }
  return "undefined";
}

CGresource cgGetResource(const char* resource_string) {
  return resource_string ? resource_from_semantic(resource_string) : CG_UNDEFINED;
}

// An unlisted value gives null, unlike the type and profile strings, which fall back to an empty
// string.
const char* cgGetEnumString(CGenum en) {
  for (const auto& e : kEnums)
    if (e.value == en) return e.name;
  return nullptr;
}

// CG_UNKNOWN is both a listed name and the answer for a failed lookup, so the result alone can't
// tell the two apart.
CGenum cgGetEnum(const char* enum_string) {
  if (!enum_string) return CG_UNKNOWN;
  for (const auto& e : kEnums)
    if (std::strcmp(e.name, enum_string) == 0) return e.value;
  return CG_UNKNOWN;
}

const char* cgGetProfileString(CGprofile profile) {
  for (const auto& p : kProfiles)
    if (p.profile == profile) return p.name;
  return "";
}

CGprofile cgGetProfile(const char* profile_string) {
  if (!profile_string) return CG_PROFILE_UNKNOWN;
  for (const auto& p : kProfiles)
    if (std::strcmp(p.name, profile_string) == 0) return p.profile;
  return CG_PROFILE_UNKNOWN;
}

// The one place where a profile is classed as vertex or fragment; is_vertex and the property
// queries go through it.
CGdomain cgGetProfileDomain(CGprofile profile) {
  for (const auto& p : kProfiles)
    if (p.profile == profile) return p.domain;
  return CG_UNKNOWN_DOMAIN;
}

CGbool cgGetProfileProperty(CGprofile profile, CGenum query) {
  // Relies on the Direct3D 9 profiles having consecutive numbers from VS_1_1 to HLSLF; a new one
  // numbered outside that span would not be recognised.
  bool d3d9 = profile >= CG_PROFILE_VS_1_1 && profile <= CG_PROFILE_HLSLF;
  switch (query) {
    // Any profile with a known domain outside the Direct3D span counts as OpenGL. The domain test
    // keeps unknown numbers and the generic profile out.
    case CG_IS_OPENGL_PROFILE: return !d3d9 && cgGetProfileDomain(profile) != CG_UNKNOWN_DOMAIN;
    case CG_IS_DIRECT3D_PROFILE:
    case CG_IS_DIRECT3D_9_PROFILE: return d3d9;
    case CG_IS_VERTEX_PROFILE: return cgGetProfileDomain(profile) == CG_VERTEX_DOMAIN;
    case CG_IS_FRAGMENT_PROFILE: return cgGetProfileDomain(profile) == CG_FRAGMENT_DOMAIN;
    default: record_error(CG_INVALID_ENUMERANT_ERROR); return CG_FALSE;
  }
}

const char* cgGetDomainString(CGdomain domain) {
  switch (domain) {
    case CG_VERTEX_DOMAIN: return "vertex";
    case CG_FRAGMENT_DOMAIN: return "fragment";
    case CG_GEOMETRY_DOMAIN: return "geometry";
    default: return "unknown";
  }
}

// The version is the only string on offer; other names record an error and give null.
const char* cgGetString(CGenum sname) {
  if (sname == CG_VERSION) return "3.1.0 (Amber)";
  record_error(CG_INVALID_ENUMERANT_ERROR);
  return nullptr;
}

// Searches the single names first, as resource_from_semantic does. The semantic's number is not
// part of the result: CG_TEXCOORD0 and CG_TEXCOORD5 give the same usage.
BYTE cgD3D9ResourceToDeclUsage(CGresource resource) {
  for (const auto& s : kSingles)
    if (s.resource == resource) return s.usage;
  for (const auto& s : kSemantics)
    if (resource >= s.first && resource < s.first + s.count) return s.usage;
  return CGD3D9_INVALID_USAGE;
}

// Counts components, not bytes: float4x3 is 12 and half3 is 3. Samplers, structs, arrays and
// unknown types are 0.
DWORD cgD3D9TypeToSize(CGtype type) {
  if (!is_numeric(type)) return 0;
  TypeShape s = type_shape(type);
  return DWORD(s.rows * s.columns);
}

}  // extern "C"
