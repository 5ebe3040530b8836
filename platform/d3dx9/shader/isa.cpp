#include "isa.h"

#include <array>

namespace amber::d3dx9::shader {
namespace {

constexpr uint8_t kLoopVersions = kVs | kPs30;

// Base mnemonics.  "ifc" and "breakc" are spelt if_<cmp> and break_<cmp> in
// assembly; the assembler maps them, the disassembler prints them so.
constexpr OpInfo kOps[] = {
    {"nop", D3DSIO_NOP, "", kAll, kNone},
    {"mov", D3DSIO_MOV, "ds", kAll, kNone},
    {"add", D3DSIO_ADD, "dss", kAll, kNone},
    {"sub", D3DSIO_SUB, "dss", kAll, kNone},
    {"mad", D3DSIO_MAD, "dsss", kAll, kNone},
    {"mul", D3DSIO_MUL, "dss", kAll, kNone},
    {"rcp", D3DSIO_RCP, "ds", kAll, kNone},
    {"rsq", D3DSIO_RSQ, "ds", kAll, kNone},
    {"dp3", D3DSIO_DP3, "dss", kAll, kNone},
    {"dp4", D3DSIO_DP4, "dss", kAll, kNone},
    {"min", D3DSIO_MIN, "dss", kAll, kNone},
    {"max", D3DSIO_MAX, "dss", kAll, kNone},
    {"slt", D3DSIO_SLT, "dss", kVs, kNone},
    {"sge", D3DSIO_SGE, "dss", kVs, kNone},
    {"exp", D3DSIO_EXP, "ds", kAll, kNone},
    {"log", D3DSIO_LOG, "ds", kAll, kNone},
    {"lit", D3DSIO_LIT, "ds", kVs, kNone},
    {"dst", D3DSIO_DST, "dss", kVs, kNone},
    {"lrp", D3DSIO_LRP, "dsss", kAll, kNone},
    {"frc", D3DSIO_FRC, "ds", kAll, kNone},
    {"m4x4", D3DSIO_M4x4, "dss", kAll, kNone},
    {"m4x3", D3DSIO_M4x3, "dss", kAll, kNone},
    {"m3x4", D3DSIO_M3x4, "dss", kAll, kNone},
    {"m3x3", D3DSIO_M3x3, "dss", kAll, kNone},
    {"m3x2", D3DSIO_M3x2, "dss", kAll, kNone},
    {"call", D3DSIO_CALL, "L", kFlow, kNone},
    {"callnz", D3DSIO_CALLNZ, "Lb", kFlow, kNone},
    {"loop", D3DSIO_LOOP, "AI", kLoopVersions, kNone},
    {"ret", D3DSIO_RET, "", kFlow, kNone},
    {"endloop", D3DSIO_ENDLOOP, "", kLoopVersions, kNone},
    {"label", D3DSIO_LABEL, "L", kFlow, kNone},
    {"dcl", D3DSIO_DCL, "", kAll, kNone},
    {"pow", D3DSIO_POW, "dss", kAll, kNone},
    {"crs", D3DSIO_CRS, "dss", kAll, kNone},
    {"sgn", D3DSIO_SGN, "dsss", kVs, kNone},
    {"abs", D3DSIO_ABS, "ds", kAll, kNone},
    {"nrm", D3DSIO_NRM, "ds", kAll, kNone},
    {"sincos", D3DSIO_SINCOS, "dsss", kAll, kNone},
    {"rep", D3DSIO_REP, "I", kFlow, kNone},
    {"endrep", D3DSIO_ENDREP, "", kFlow, kNone},
    {"if", D3DSIO_IF, "b", kFlow, kNone},
    {"ifc", D3DSIO_IFC, "ss", kExtended, kComparison},
    {"else", D3DSIO_ELSE, "", kFlow, kNone},
    {"endif", D3DSIO_ENDIF, "", kFlow, kNone},
    {"break", D3DSIO_BREAK, "", kExtended, kNone},
    {"breakc", D3DSIO_BREAKC, "ss", kExtended, kComparison},
    {"mova", D3DSIO_MOVA, "ds", kVs, kNone},
    {"defb", D3DSIO_DEFB, "", kAll, kNone},
    {"defi", D3DSIO_DEFI, "", kAll, kNone},
    {"texkill", D3DSIO_TEXKILL, "k", kPs, kNone},
    {"texld", D3DSIO_TEX, "dsS", kPs, kTexld},
    {"texldp", D3DSIO_TEX, "dsS", kPs, kTexld},
    {"texldb", D3DSIO_TEX, "dsS", kPs, kTexld},
    {"expp", D3DSIO_EXPP, "ds", kVs, kNone},
    {"logp", D3DSIO_LOGP, "ds", kVs, kNone},
    {"def", D3DSIO_DEF, "", kAll, kNone},
    {"cmp", D3DSIO_CMP, "dsss", kPs, kNone},
    {"dp2add", D3DSIO_DP2ADD, "dsss", kPs, kNone},
    {"dsx", D3DSIO_DSX, "ds", kPs2x | kPs30, kNone},
    {"dsy", D3DSIO_DSY, "ds", kPs2x | kPs30, kNone},
    {"texldd", D3DSIO_TEXLDD, "dsSss", kPs2x | kPs30, kNone},
    {"setp", D3DSIO_SETP, "Pss", kExtended, kComparison},
    {"texldl", D3DSIO_TEXLDL, "dsS", kSm3, kNone},
    {"breakp", D3DSIO_BREAKP, "b", kExtended, kNone},
};
constexpr size_t kOpCount = sizeof(kOps) / sizeof(kOps[0]);

// Mnemonics hash into an open-addressed table: one probe for most names.
constexpr size_t kNameSlots = 256;
constexpr size_t name_hash(std::string_view s) {
  size_t h = s.size();
  for (char c : s) h = h * 31 + static_cast<unsigned char>(c);
  return h & (kNameSlots - 1);
}

struct Index {
  std::array<const OpInfo*, kNameSlots> by_name{};
  std::array<const OpInfo*, 128> by_code{};
  Index() {
    for (size_t i = 0; i < kOpCount; ++i) {
      size_t h = name_hash(kOps[i].name);
      while (by_name[h]) h = (h + 1) & (kNameSlots - 1);
      by_name[h] = &kOps[i];
    }
    for (size_t i = kOpCount; i-- > 0;) by_code[kOps[i].opcode] = &kOps[i];  // first entry wins
  }
};

const Index& index() {
  static const Index idx;
  return idx;
}

constexpr std::string_view kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                        "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                        "color",    "fog",         "depth",        "sample"};

}  // namespace

bool version_from_token(DWORD token, Version& out) {
  DWORD kind = token & 0xFFFF0000u;
  if (kind != 0xFFFE0000u && kind != 0xFFFF0000u) return false;
  Version v;
  v.pixel = kind == 0xFFFF0000u;
  v.major = int((token >> 8) & 0xFF);
  v.minor = int(token & 0xFF);
  bool ok = (v.major == 2 && (v.minor == 0 || v.minor == 1)) || (v.major == 3 && v.minor == 0);
  if (!ok) return false;
  out = v;
  return true;
}

const OpInfo* find_op(std::string_view name) {
  const auto& names = index().by_name;
  for (size_t h = name_hash(name);; h = (h + 1) & (kNameSlots - 1)) {
    const OpInfo* op = names[h];
    if (!op) return nullptr;
    if (op->name == name) return op;
  }
}

const OpInfo* op_by_code(unsigned opcode) {
  if (opcode >= index().by_code.size()) return nullptr;
  return index().by_code[opcode];
}

std::string_view operands_for(const OpInfo& op, const Version& v) {
  if (op.opcode == D3DSIO_SINCOS && v.major >= 3) return "ds";
  return op.operands;
}

int register_count(const Version& v, unsigned type) {
  const bool ps = v.pixel, sm3 = v.major >= 3, ext = v.major >= 3 || v.minor != 0;
  switch (type) {
    case D3DSPR_TEMP: return ext ? 32 : 12;
    case D3DSPR_INPUT: return ps ? (sm3 ? 10 : 2) : 16;
    case D3DSPR_CONST: return ps ? (sm3 ? 224 : 32) : 256;
    case D3DSPR_ADDR: return ps ? (sm3 ? 0 : 8) : 1;  // a0 in vertex shaders, t# in pixel shaders
    case D3DSPR_RASTOUT: return !ps && !sm3 ? 3 : 0;
    case D3DSPR_ATTROUT: return !ps && !sm3 ? 2 : 0;
    case D3DSPR_OUTPUT: return ps ? 0 : (sm3 ? 12 : 8);
    case D3DSPR_CONSTINT: return ps && !ext ? 0 : 16;
    case D3DSPR_COLOROUT: return ps ? 4 : 0;
    case D3DSPR_DEPTHOUT: return ps ? 1 : 0;
    case D3DSPR_SAMPLER: return ps ? 16 : (sm3 ? 4 : 0);
    case D3DSPR_CONSTBOOL: return ps && !ext ? 0 : 16;
    case D3DSPR_LOOP: return !ps || sm3 ? 1 : 0;
    case D3DSPR_MISCTYPE: return ps && sm3 ? 2 : 0;
    case D3DSPR_LABEL: return ps && !ext ? 0 : (sm3 ? 2048 : 16);
    case D3DSPR_PREDICATE: return ext ? 1 : 0;
    default: return 0;
  }
}

bool is_output_type(const Version& v, unsigned type) {
  if (v.pixel) return type == D3DSPR_COLOROUT || type == D3DSPR_DEPTHOUT;
  return type == D3DSPR_RASTOUT || type == D3DSPR_ATTROUT || type == D3DSPR_OUTPUT;
}

int usage_from_name(std::string_view name) {
  for (size_t i = 0; i < sizeof(kUsages) / sizeof(kUsages[0]); ++i)
    if (kUsages[i] == name) return int(i);
  return -1;
}

std::string_view usage_name(unsigned usage) {
  if (usage < sizeof(kUsages) / sizeof(kUsages[0])) return kUsages[usage];
  return {};
}

}  // namespace amber::d3dx9::shader
