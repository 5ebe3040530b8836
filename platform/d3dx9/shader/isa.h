// The vs/ps 2.0-3.0 instruction set as the assembler and the disassembler both
// see it: versions, instructions with their operand shapes, register names and
// per-version register files, declaration usages.
#pragma once

#include <d3d9types.h>

#include <cstdint>
#include <string_view>

namespace amber::d3dx9::shader {

// One bit per shader version; instructions and registers list where they exist.
enum VersionBits : uint8_t {
  kVs20 = 1,
  kVs2x = 2,
  kVs30 = 4,
  kPs20 = 8,
  kPs2x = 16,
  kPs30 = 32,
  kVs = kVs20 | kVs2x | kVs30,
  kPs = kPs20 | kPs2x | kPs30,
  kAll = kVs | kPs,
  kExtended = kVs2x | kVs30 | kPs2x | kPs30,  // predication, dynamic flow
  kFlow = kVs | kPs2x | kPs30,                // static flow control
  kSm3 = kVs30 | kPs30,
};

struct Version {
  bool pixel = false;
  int major = 0;
  int minor = 0;  // 1 for the 2_x profiles

  uint8_t bit() const {
    if (major == 3) return pixel ? kPs30 : kVs30;
    if (minor != 0) return pixel ? kPs2x : kVs2x;
    return pixel ? kPs20 : kVs20;
  }
  DWORD token() const {
    return (pixel ? 0xFFFF0000u : 0xFFFE0000u) | (DWORD(major) << 8) | DWORD(minor);
  }
};

// Decodes a version token of a supported version.
bool version_from_token(DWORD token, Version& out);

// Operand shapes, one character per operand, in token order:
//   d  destination                 s  source
//   S  sampler source              L  label source
//   b  boolean or predicate source I  integer constant source
//   A  loop counter source         k  texkill operand (a destination token)
//   P  predicate destination
enum OpFlags : uint8_t {
  kNone = 0,
  kComparison = 1,   // takes a _gt/_lt/... suffix (its control bits)
  kTexld = 2,        // texld/texldp/texldb share one opcode
};

struct OpInfo {
  std::string_view name;
  uint16_t opcode;
  std::string_view operands;
  uint8_t versions;
  uint8_t flags;
};

// Instruction by lower-case mnemonic base (no suffixes); null when unknown.
const OpInfo* find_op(std::string_view name);
// Instruction by opcode for the disassembler; null when unknown.  The texld
// family resolves to its base entry.
const OpInfo* op_by_code(unsigned opcode);
// Operand shape of an instruction in a version (sincos differs by version).
std::string_view operands_for(const OpInfo& op, const Version& v);

// Register file size of a register type in a version; 0 when it has none.
int register_count(const Version& v, unsigned type);

// Register types, writability, and how the assembler spells them.
bool is_output_type(const Version& v, unsigned type);

// Declaration usages by name (position, texcoord, ...); -1 when unknown.
int usage_from_name(std::string_view name);
std::string_view usage_name(unsigned usage);

}  // namespace amber::d3dx9::shader
