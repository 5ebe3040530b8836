// The exact text of the error buffer: "file(line): error X5nnn: message", one
// line per error, several per file where the assembler can go on.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"

namespace {

using namespace d3dx9_shader_test;

TEST(AssemblerErrors, ReportsEveryBadLineOfAProgram) {
  const char* src =
      "vs_3_0\n"
      "dcl_position v0\n"
      "add r0, r1\n"
      "foo r0\n"
      "mov r0, q5\n"
      "mov r40, r0\n"
      "mov c0, r0\n"
      "mov r0.yx, r1\n"
      "mov r0, r1.xq\n"
      "endif\n"
      "loop aL, i0\n"
      "mov oPos, v0\n";
  Assembled a = assemble(src);
  EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA);
  EXPECT_TRUE(a.tokens.empty());
  EXPECT_EQ(a.errors,
            "memory(3): error X5004: 'add' takes 3 operands, not 2\n"
            "memory(4): error X5002: unknown instruction 'foo'\n"
            "memory(5): error X5005: unknown register 'q5'\n"
            "memory(6): error X5006: register 'r40' is out of range (0 to 31)\n"
            "memory(7): error X5015: register 'c0' cannot be written by this instruction\n"
            "memory(8): error X5007: write mask components must be distinct and in xyzw order: 'r0.yx'\n"
            "memory(9): error X5008: invalid component selection in 'r1.xq'\n"
            "memory(10): error X5013: endif without if\n"
            "memory(12): error X5005: register 'oPos' is not available in this shader version\n"
            "memory(11): error X5013: loop without endloop\n");
}

struct ErrorCase {
  const char* src;
  const char* error;
};

const ErrorCase kErrorCases[] = {
    {"vs_2_0\nmov r12, r0\n", "memory(2): error X5006: register 'r12' is out of range (0 to 11)"},
    {"ps_2_0\nmov r0, c32\n", "memory(2): error X5006: register 'c32' is out of range (0 to 31)"},
    {"ps_3_0\ndcl_texcoord v10\n", "memory(2): error X5006: register 'v10' is out of range (0 to 9)"},
    {"vs_3_0\nmov oT0, r0\n", "memory(2): error X5005: register 'oT0' is not available in this shader version"},
    {"vs_2_0\nmov o0, r0\n", "memory(2): error X5005: register 'o0' is not available in this shader version"},
    {"ps_2_0\n\n  dsx r0, r1\n", "memory(3): error X5003: 'dsx' is not available in this shader version"},
    {"vs_3_0\nmov r0, t0\n", "memory(2): error X5005: register 't0' is not available in this shader version"},
    {"ps_2_0\ndcl t0\ntexld r0, t0, c0\n", "memory(3): error X5015: register 'c0' cannot be read here"},
    {"ps_2_0\ndcl t0\ntexld r0, t0, s0\n", "memory(3): error X5014: register 's0' is used without a dcl"},
    {"ps_3_0\nmov r0, v0\n", "memory(2): error X5014: register 'v0' is used without a dcl"},
    {"vs_3_0\nmov o0, c0\n", "memory(2): error X5014: register 'o0' is used without a dcl"},
    {"vs_2_0\nmov a0, r0\n", "memory(2): error X5015: a0 can only be written by mova"},
    {"vs_2_0\ndcl v0\n", "memory(2): error X5014: this declaration needs a usage such as _position or _texcoord"},
    {"ps_2_0\ndcl_2d t0\n", "memory(2): error X5014: texture types apply only to samplers"},
    {"ps_2_0\ndcl s0\n", "memory(2): error X5014: a sampler declaration needs _2d, _cube or _volume"},
    {"vs_2_0\ndcl_bogus3 v0\n", "memory(2): error X5014: unknown declaration usage '_bogus3'"},
    {"vs_2_0\ndef c0, 1, 2, 3\n", "memory(2): error X5004: def takes a register and four values"},
    {"vs_2_0\ndef c0, 1, 2, x, 4\n", "memory(2): error X5010: invalid number 'x'"},
    {"vs_2_0\ndef c0, 1, 2, 1e99, 4\n", "memory(2): error X5010: invalid number '1e99'"},
    {"vs_2_0\ndef c0, 1, 2, -nan, 4\n", "memory(2): error X5010: invalid number '-nan'"},
    {"vs_2_0\ndefi i0, 1.5, 0, 0, 0\n", "memory(2): error X5010: invalid integer '1.5'"},
    {"vs_2_0\ndefb b0, maybe\n", "memory(2): error X5010: defb takes true or false, not 'maybe'"},
    {"vs_2_0\ndef r0, 1, 2, 3, 4\n", "memory(2): error X5005: def defines a plain c# register"},
    {"ps_2_0\nmov r0, c[a0.x]\n",
     "memory(2): error X5012: relative addressing is not allowed in 'c[a0.x]' in this shader version"},
    {"vs_2_0\nmov r0, c[r0.x]\n", "memory(2): error X5012: relative addressing uses a0 or aL, not 'r0'"},
    {"vs_2_0\nmov r0, r1_bias\n", "memory(2): error X5009: source modifier in 'r1_bias' exists only in ps_1_x"},
    {"vs_2_0\nadd_x2 r0, r0, r0\n", "memory(2): error X5009: result shift _x2 exists only in ps_1_x"},
    {"vs_2_0\nmov -r0, r1\n", "memory(2): error X5009: a destination takes no source modifier: '-r0'"},
    {"vs_2_0\nmov r0, !r1\n", "memory(2): error X5009: '!' applies only to boolean and predicate registers: '!r1'"},
    {"vs_3_0\nsetp p0, r0, r1\n", "memory(2): error X5000: 'setp' needs a comparison: _gt, _lt, _ge, _le, _eq or _ne"},
    {"vs_3_0\nadd_gt r0, r1, r2\n", "memory(2): error X5009: 'add' takes no comparison"},
    {"vs_3_0\ncall l3\nret\n", "memory(2): error X5018: label l3 is called but never defined"},
    {"vs_3_0\nbreak\n", "memory(2): error X5013: break outside loop or rep"},
    {"vs_3_0\nif b0\nelse\nelse\nendif\n", "memory(4): error X5013: else without if"},
    {"vs_2_0\n(p0) mov r0, r1\n", "memory(2): error X5003: predication needs vs_2_x, ps_2_x or a 3_0 version"},
    {"vs_2_0\nvs_2_0\n", "memory(2): error X5011: the shader version may only be given once, on the first line"},
    {"vs_1_1\nmov oPos, v0\n",
     "memory(1): error X5011: shader version vs_1_1 is not supported; use vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x or "
     "ps_3_0"},
    {"; no version\nmov r0, r1\n",
     "memory(2): error X5011: the first statement must be the shader version (vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x, "
     "ps_3_0)"},
    {"", "memory(0): error X5011: no shader version (vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x, ps_3_0)"},
    {"ps_2_0\n+mov r0, r1\n", "memory(2): error X5000: co-issued instructions ('+') exist only in ps_1_x"},
    {"vs_2_0\nmov r0, c[a0.x\n", "memory(2): error X5000: missing ']' in 'c[a0.x'"},
};

TEST(AssemblerErrors, OneMessagePerFault) {
  for (const ErrorCase& c : kErrorCases) {
    Assembled a = assemble(c.src);
    EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA) << c.src;
    EXPECT_TRUE(a.tokens.empty()) << c.src;
    EXPECT_EQ(a.errors, std::string(c.error) + "\n") << c.src;
  }
}

TEST(AssemblerErrors, StopsAfterAHundredErrors) {
  std::string src = "vs_3_0\n";
  for (int i = 0; i < 1000; ++i) src += "bogus r0\n";
  Assembled a = assemble(src);
  EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA);
  size_t lines = 0;
  for (char ch : a.errors) lines += ch == '\n';
  EXPECT_EQ(lines, 101u);
  EXPECT_NE(a.errors.find("memory(102): error X5017: too many errors, assembly stopped\n"), std::string::npos);
}

TEST(AssemblerErrors, QuotedTextIsCutShort) {
  std::string src = "vs_3_0\nmov r0, r1" + std::string(100000, 'x') + "\n";
  Assembled a = assemble(src);
  EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA);
  EXPECT_LT(a.errors.size(), 600u);
  EXPECT_EQ(a.errors.rfind("memory(2): error X5000: unexpected 'x' in operand 'r1xxx", 0), 0u) << a.errors;
}

TEST(AssemblerErrors, SkipValidationLeavesOnlyWhatCannotBeEncoded) {
  const char* src = "vs_2_0\nmov c0, r0\nmov r40, v20\ntexkill c3\n";
  Assembled strict = assemble(src);
  EXPECT_EQ(strict.hr, D3DXERR_INVALIDDATA);
  Assembled lax = assemble(src, D3DXSHADER_SKIPVALIDATION);
  ASSERT_EQ(lax.hr, S_OK) << lax.errors;
  EXPECT_EQ(lax.tokens[1], 0x02000001u);
  EXPECT_EQ(lax.tokens[2], 0xA00F0000u);

  Assembled syntax = assemble("vs_2_0\nmov r0, r1 r2\nmov r5000, r0\n", D3DXSHADER_SKIPVALIDATION);
  EXPECT_EQ(syntax.errors,
            "memory(2): error X5000: unexpected 'r' in operand 'r1 r2'\n"
            "memory(3): error X5006: register number out of range in 'r5000'\n");
}

}  // namespace
