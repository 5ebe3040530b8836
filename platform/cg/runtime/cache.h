// Caches that keep recompiling every frame cheap: the program compiles and
// loads both of its programs anew in every frame, mostly from unchanged text.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace amber::cg::runtime {

// What a program asks to have compiled.  The texts stay the asker's: the
// cache only looks at them, and copies them when it compiles.
struct CompileRequest {
  std::string_view source;
  Profile profile = Profile::vs_3_0;
  std::string_view entry;
  std::string_view file_name;            // "<memory>" for strings
  std::span<const std::string> options;  // as given to cgCreateProgram
  int instruction_slots = 0;             // the bound device's figure (0: none bound)
};

// The compiled result of a request.  Served from the cache when the same
// request was compiled before and every file it included still reads the same.
std::shared_ptr<const Compiled> compile_cached(const CompileRequest& request);

struct Assembled {
  HRESULT result = S_OK;
  std::vector<DWORD> code;
  std::string errors;
};

// Bytecode of assembly text, through D3DXAssembleShader; served from the cache
// for text assembled before with the same flags.
std::shared_ptr<const Assembled> assemble_cached(const std::string& text, DWORD flags);

// Test seams: replace the compiler or the assembler (null restores the real
// one); either also empties the caches.
using CompileFunction = std::function<CompileResult(const std::string&, const CompileOptions&)>;
using AssembleFunction = std::function<Assembled(const std::string& text, DWORD flags)>;
void set_compile_function(CompileFunction function);
void set_assemble_function(AssembleFunction function);
void clear_caches();

// What the caches may hold, in bytes (text, results and bytecode, estimated);
// past it the least recently used entries go first.
inline constexpr std::size_t kCompileCacheBytes = 48u << 20;
inline constexpr std::size_t kAssembleCacheBytes = 16u << 20;

struct CacheStats {
  std::size_t compile_hits = 0, compile_misses = 0;
  std::size_t assemble_hits = 0, assemble_misses = 0;
  std::size_t compile_bytes = 0, assemble_bytes = 0;  // held now
};
CacheStats cache_stats();

// Reads a whole regular file of at most `limit` bytes, opened so that it
// cannot block (a FIFO or a device is refused, not waited on); the size is
// known before anything is read.  On failure `why` says what for a person
// ("not a regular file", "52,428,800 bytes is over the 16 MB limit for a
// program"), or is left empty when the file is simply not there or unreadable.
// A file read before stays open, so that reading it again costs a stat and a
// read; its text is read anew every time and any change of the file the path
// names (another file renamed over it, new permissions) opens it afresh.
std::optional<std::string> read_text_file(const char* path, std::size_t limit, std::string* why = nullptr);
inline std::optional<std::string> read_text_file(const std::string& path, std::size_t limit,
                                                 std::string* why = nullptr) {
  return read_text_file(path.c_str(), limit, why);
}
// How many files read_text_file holds open (a few at most), for tests.
std::size_t held_file_count();

// Live editing: the outcome goes to the host's board, which tells the person
// editing `file` what changed, once per change.  `why` as read_text_file gives it.
void report_unreadable(const std::string& file, const std::string& why = {});
void report_compiled(const std::string& file, const CompileResult& result, double compile_ms, bool cached);
void report_assembled(const std::string& file, const Assembled& assembled);

}  // namespace amber::cg::runtime
