// Shaders as machine code: a translated Program becomes one x86-64 function
// over a batch of lanes (AVX2, or SSE4.1 on older processors).  It does the
// componentwise arithmetic and texkill itself, on the engine's register
// file, and plain texld of textures the sampler describes by a TexelView; it
// calls back into the engine for flow control (subroutines are functions of
// the code, their frames the engine's), the other texture fetches and the
// rarer instructions, so that both engines give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace amber::d3d9::shader {
struct Instr;
class Program;
struct TexelView;
}  // namespace amber::d3d9::shader

namespace amber::d3d9::shader::jit {

enum class Isa : uint8_t { sse41, avx2 };

// The engine's side, one set per instruction-set build: `run` is that
// build's per-batch state.
struct Hooks {
  void (*kernel)(void* run, const Instr* in);  // any instruction, as the interpreter runs it
  int (*flow)(void* run, const Instr* in);     // a flow instruction; nonzero: take its jump
};

// regs: the register file; run: the engine's state; code: the Program's
// instructions; mask: the execution mask as lanes of -1 / 0; constants: the
// device's float constants (at least Machine::device_constants of them);
// inputs: the input registers, laid out as the register file's; views: by
// sampler unit, the textures of Machine::view_units (null texels: through the
// kernel hook), else unread.  The code
// itself sets the temporaries, outputs, a0 and p0 it reads before writing
// (to 0, and vertex outputs to (0, 0, 0, 1)), and clears the lanes
// texkill kills (slot::killed, which the engine adds to its own after the
// call); the engine loads vPos and vFace, and the input registers the hooks
// read (Machine::hook_inputs) into the register file, and its flow hook
// keeps aL in slot::loop.
using Entry = void (*)(void* regs, void* run, const Instr* code, const void* mask, const float* constants,
                       const float* inputs, const TexelView* views);

// Executable memory holding one compiled program: written while mapped
// read-write, then mapped read-execute, never both.
class Machine {
 public:
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();
  Entry entry = nullptr;
  Isa isa = Isa::sse41;
  size_t bytes = 0;                   // mapped size
  bool hooks_read_constants = false;  // some hook reads the broadcast constant slots
  uint32_t hook_inputs = 0;           // bit n: a hook reads input register n
  int device_constants = 0;           // how many device constants the code reads
  int kernel_calls = 0;               // instructions handed to the interpreter's kernels
  uint32_t view_units = 0;            // bit n: texld of s#n reads its TexelView itself
  bool kills = false;                 // some texkill sets lanes of slot::killed itself

 private:
  friend std::shared_ptr<const Machine> compile(const Program&, Isa, const Hooks&, std::string*);
  Machine() = default;
  void* base_ = nullptr;
};

// Compiles without the cache; null when the program uses what the machine
// code does not do (loops and calls whose worst case could outrun the
// engine's execution budget, a subroutine that runs off the end of the
// code), and it then runs in the interpreter; `why` says why.
std::shared_ptr<const Machine> compile(const Program& program, Isa isa, const Hooks& hooks, std::string* why = nullptr);

// Translations by bytecode, shared by every shader of the same tokens (the
// translator looks here first): the Program of a cached stream that
// `tokens` begins with (reading no further than it), its length in `count`;
// or null.
std::shared_ptr<const Program> cached_program(const uint32_t* tokens, size_t max_tokens, size_t& count);
// A new translation of `tokens` (count of them, up to the end token) gets its
// machine code and enters the cache; what comes back is the one to use (an
// equal one from another thread may have come first).  No machine code when
// the setting AMBER_SHADER_JIT=0 asks for the interpreter, when the
// processor lacks SSE4.1, or when compile() declines.  The cache is bounded
// in entries and bytes.
std::shared_ptr<const Program> share_program(std::shared_ptr<Program> program, const uint32_t* tokens, size_t count);

// Code cached now, for tests and statistics.
struct CacheStats {
  size_t entries = 0;
  size_t bytes = 0;
};
CacheStats cache_stats();

}  // namespace amber::d3d9::shader::jit
