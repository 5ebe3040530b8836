#include "runtime/cache.h"

#include <d3dx9.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>

#include "amber/host.h"

namespace amber::cg::runtime {
namespace {

// Enough for every program a person edits at once, and a gallery besides.
constexpr std::size_t kMaxCompiled = 32;
constexpr std::size_t kMaxAssembled = 32;
constexpr std::size_t kMaxIncludeBytes = 16u << 20;

struct IncludedFile {
  std::string path;
  std::optional<std::string> text;  // nullopt: could not be read when compiled
};

// A request as the cache keeps it, with texts of its own.
struct StoredRequest {
  std::string source;
  Profile profile = Profile::vs_3_0;
  std::string entry;
  std::string file_name;
  std::vector<std::string> options;
  int instruction_slots = 0;

  StoredRequest() = default;
  explicit StoredRequest(const CompileRequest& r)
      : source(r.source),
        profile(r.profile),
        entry(r.entry),
        file_name(r.file_name),
        options(r.options.begin(), r.options.end()),
        instruction_slots(r.instruction_slots) {}
};

struct CompileEntry {
  StoredRequest request;
  std::vector<IncludedFile> included;
  std::shared_ptr<const Compiled> compiled;
  std::size_t bytes = 0;
};

struct AssembleEntry {
  std::string text;
  DWORD flags = 0;
  std::shared_ptr<const Assembled> assembled;
  std::size_t bytes = 0;
};

std::size_t parameter_bytes(const std::vector<Parameter>& params) {
  std::size_t n = 0;
  for (const Parameter& p : params)
    n += sizeof(Parameter) + p.name.size() + p.type.size() + p.type_name.size() + p.semantic.size() +
         parameter_bytes(p.members);
  return n;
}

// What an entry holds, near enough: its texts and its result.
std::size_t entry_bytes(const CompileEntry& e) {
  std::size_t n = sizeof(CompileEntry) + e.request.source.size() + e.request.entry.size() + e.request.file_name.size();
  for (const auto& o : e.request.options) n += o.size();
  for (const auto& f : e.included) n += sizeof(IncludedFile) + f.path.size() + (f.text ? f.text->size() : 0);
  if (e.compiled) {
    const CompileResult& r = e.compiled->result;
    n += r.assembly.size() + parameter_bytes(r.parameters) + r.inputs.size() * sizeof(VaryingInput);
    for (const Diagnostic& d : r.diagnostics) n += sizeof(Diagnostic) + d.file.size() + d.message.size();
  }
  return n;
}

std::size_t entry_bytes(const AssembleEntry& e) {
  return sizeof(AssembleEntry) + e.text.size() + e.assembled->code.size() * sizeof(DWORD) + e.assembled->errors.size();
}

// Large blocks freed by an eviction go back to the system, so that the
// resident size follows what the caches hold.
void give_back_memory(std::size_t freed) {
  if (freed >= (4u << 20)) malloc_trim(0);
}

Assembled assemble_with_d3dx(const std::string& text, DWORD flags) {
  Assembled out;
  if (text.size() > 0xFFFFFFFFu) {
    out.result = E_INVALIDARG;
    return out;
  }
  LPD3DXBUFFER code = nullptr;
  LPD3DXBUFFER errors = nullptr;
  out.result = D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, flags, &code, &errors);
  if (errors) {
    const char* p = static_cast<const char*>(errors->GetBufferPointer());
    std::size_t n = errors->GetBufferSize();
    if (p) {
      out.errors.assign(p, n);
      while (!out.errors.empty() && out.errors.back() == '\0') out.errors.pop_back();
    }
    errors->Release();
  }
  if (code) {
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    std::size_t n = code->GetBufferSize() / sizeof(DWORD);
    if (SUCCEEDED(out.result) && tokens) out.code.assign(tokens, tokens + n);
    code->Release();
  }
  if (SUCCEEDED(out.result) && out.code.empty()) out.result = E_FAIL;
  return out;
}

struct Caches {
  std::list<CompileEntry> compiled;  // most recently used first
  std::list<AssembleEntry> assembled;
  std::size_t compiled_bytes = 0, assembled_bytes = 0;
  CompileFunction compile;
  AssembleFunction assemble;
  CacheStats stats;
};

Caches& caches() {
  static Caches c;
  return c;
}

bool same_request(const StoredRequest& a, const CompileRequest& b) {
  return a.profile == b.profile && a.instruction_slots == b.instruction_slots && a.source == b.source &&
         a.entry == b.entry && a.file_name == b.file_name &&
         std::equal(a.options.begin(), a.options.end(), b.options.begin(), b.options.end());
}

bool includes_unchanged(const std::vector<IncludedFile>& included) {
  for (const auto& file : included)
    if (read_text_file(file.path, kMaxIncludeBytes) != file.text) return false;
  return true;
}

CompileOptions options_for(const StoredRequest& request, std::vector<IncludedFile>& included) {
  CompileOptions options;
  options.profile = request.profile;
  options.entry = request.entry;
  options.file_name = request.file_name;
  options.instruction_slots = request.instruction_slots;
  for (std::size_t i = 0; i < request.options.size(); ++i) {
    const std::string& o = request.options[i];
    bool has_value = o.size() > 2;
    if (o.rfind("-D", 0) == 0) {
      if (has_value) options.defines.push_back(o.substr(2));
      else if (i + 1 < request.options.size()) options.defines.push_back(request.options[++i]);
    } else if (o.rfind("-I", 0) == 0) {
      if (has_value) options.include_dirs.push_back(o.substr(2));
      else if (i + 1 < request.options.size()) options.include_dirs.push_back(request.options[++i]);
    }
    // Other compiler options (optimisation levels, profile options) change nothing here.
  }
  options.read_file = [&included](const std::string& path) {
    auto text = read_text_file(path, kMaxIncludeBytes);
    if (included.size() < 256) included.push_back({path, text});
    return text;
  };
  return options;
}

}  // namespace

std::string with_commas(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string limit_text(std::uint64_t size, std::size_t limit) {
  std::string figure = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MB" : with_commas(limit) + " bytes";
  return with_commas(size) + " bytes is over the " + figure + " limit for a program";
}

namespace {

// Reads an open regular file from its start until its end, `size` (what
// stat said) being the usual end.  One byte more than the size is asked for:
// a short read of a regular file is its end, so the usual file takes one
// read; a file that grew (or says size 0, as generated files do) is read on
// until its end.  False on a read error; `grew_past` when it grew past the limit.
bool read_whole(int fd, std::size_t size, std::size_t limit, std::string& text, bool& grew_past) {
  grew_past = false;
  text.assign(std::min(limit + 1, size + 1), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > limit) {
        grew_past = true;
        return false;
      }
      text.resize(std::min(limit + 1, text.size() + 16384));
      if (got == text.size()) continue;
    }
    const std::size_t asked = text.size() - got;
    const ssize_t n = ::pread(fd, text.data() + got, asked, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked && got == size) break;
  }
  text.resize(got);
  return true;
}

// Files read again and again (the program's two, every frame) stay open:
// opening and closing costs more than the read.  A held descriptor serves a
// path only while stat of the path still names the same file (device and
// inode, which cannot be reused while it is held open) with the same change
// time and kind, so that a rename over it, a new file under its name, a
// change of permissions or a folder change all go through a fresh open; the
// text itself is read anew every time.  Only on local filesystems where an
// open descriptor reads exactly what a new open would (not over the network,
// not through layered or user-space filesystems, not generated files).
class HeldFiles {
 public:
  struct File {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    mode_t mode = 0;
  };

  ~HeldFiles() {
    for (File& f : files_) ::close(f.fd);
  }

  // The held descriptor of `path` while it still names the file `st` tells
  // of; otherwise none, and a held one that no longer matches is closed.
  int find(std::string_view path, const struct stat* st) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].path != path) continue;
      File& f = files_[i];
      if (st && f.device == st->st_dev && f.inode == st->st_ino && f.mode == st->st_mode &&
          f.changed.tv_sec == st->st_ctim.tv_sec && f.changed.tv_nsec == st->st_ctim.tv_nsec) {
        if (i > 0)
          std::rotate(files_.begin(), files_.begin() + std::ptrdiff_t(i), files_.begin() + std::ptrdiff_t(i) + 1);
        return files_.front().fd;
      }
      drop(i);
      return -1;
    }
    return -1;
  }

  void forget(std::string_view path) {
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (files_[i].path == path) return drop(i);
  }

  // Keeps `fd` (just opened for `path`, described by `st`) if it may be held;
  // true when it is now held and must not be closed.
  bool keep(std::string_view path, int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || !exact_filesystem(fd)) return false;
    forget(path);
    if (files_.size() >= kMaxHeld) drop(files_.size() - 1);
    files_.insert(files_.begin(), File{std::string(path), fd, st.st_dev, st.st_ino, st.st_ctim, st.st_mode});
    return true;
  }

  std::size_t size() const { return files_.size(); }

 private:
  static constexpr std::size_t kMaxHeld = 8;

  void drop(std::size_t i) {
    ::close(files_[i].fd);
    files_.erase(files_.begin() + std::ptrdiff_t(i));
  }

  static bool exact_filesystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0xEF53UL:      // ext2, ext3, ext4
      case 0x58465342UL:  // xfs
      case 0x9123683EUL:  // btrfs
      case 0x01021994UL:  // tmpfs
      case 0xF2F52010UL:  // f2fs
        return true;
      default: return false;
    }
  }

  std::vector<File> files_;  // most recently used first
};

struct HeldFilesLock {
  std::mutex lock;
  HeldFiles files;
};

HeldFilesLock& held_files() {
  static HeldFilesLock* held = new HeldFilesLock;  // read during exit too
  return *held;
}

}  // namespace

std::size_t held_file_count() {
  std::lock_guard guard(held_files().lock);
  return held_files().files.size();
}

std::optional<std::string> read_text_file(const char* path, std::size_t limit, std::string* why) {
  if (why) why->clear();
  std::lock_guard guard(held_files().lock);
  HeldFiles& held = held_files().files;
  std::string text;
  bool grew_past = false;
  struct stat st {};
  const bool named = ::stat(path, &st) == 0;
  if (const int fd = held.find(path, named ? &st : nullptr); fd >= 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
      if (why) *why = limit_text(static_cast<std::uint64_t>(st.st_size), limit);
      return std::nullopt;
    }
    if (read_whole(fd, static_cast<std::size_t>(st.st_size), limit, text, grew_past)) return text;
    // A held file that fails to read is opened afresh, as if never held.
    held.forget(path);
  }
  if (!named && errno == ENOENT) return std::nullopt;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    if (why) *why = limit_text(static_cast<std::uint64_t>(st.st_size), limit);
    return std::nullopt;
  }
  if (!read_whole(fd, static_cast<std::size_t>(st.st_size), limit, text, grew_past)) {
    // Grew past the limit while being read.
    if (grew_past && why) *why = limit_text(text.size(), limit);
    return std::nullopt;
  }
  if (held.keep(path, fd, st)) closer.fd = -1;
  return text;
}

std::shared_ptr<const Compiled> compile_cached(const CompileRequest& request) {
  Caches& c = caches();
  for (auto it = c.compiled.begin(); it != c.compiled.end(); ++it) {
    if (!same_request(it->request, request)) continue;
    if (!includes_unchanged(it->included)) {
      c.compiled_bytes -= it->bytes;
      c.compiled.erase(it);
      break;
    }
    ++c.stats.compile_hits;
    c.compiled.splice(c.compiled.begin(), c.compiled, it);
    return c.compiled.front().compiled;
  }
  ++c.stats.compile_misses;
  CompileEntry entry;
  entry.request = StoredRequest(request);
  CompileOptions options = options_for(entry.request, entry.included);
  auto compiled = std::make_shared<Compiled>();
  const std::string& source = entry.request.source;
  compiled->result = c.compile ? c.compile(source, options) : compile(source, options);
  entry.compiled = compiled;
  entry.bytes = entry_bytes(entry);
  std::size_t freed = 0;
  if (entry.bytes <= kCompileCacheBytes) {
    c.compiled_bytes += entry.bytes;
    c.compiled.push_front(std::move(entry));
  }
  while (!c.compiled.empty() && (c.compiled.size() > kMaxCompiled || c.compiled_bytes > kCompileCacheBytes)) {
    c.compiled_bytes -= c.compiled.back().bytes;
    freed += c.compiled.back().bytes;
    c.compiled.pop_back();
  }
  give_back_memory(freed);
  return compiled;
}

std::shared_ptr<const Assembled> assemble_cached(const std::string& text, DWORD flags) {
  Caches& c = caches();
  for (auto it = c.assembled.begin(); it != c.assembled.end(); ++it) {
    if (it->flags != flags || it->text != text) continue;
    ++c.stats.assemble_hits;
    c.assembled.splice(c.assembled.begin(), c.assembled, it);
    return c.assembled.front().assembled;
  }
  ++c.stats.assemble_misses;
  auto assembled = std::make_shared<Assembled>(c.assemble ? c.assemble(text, flags) : assemble_with_d3dx(text, flags));
  AssembleEntry entry{text, flags, assembled};
  entry.bytes = entry_bytes(entry);
  std::size_t freed = 0;
  if (entry.bytes <= kAssembleCacheBytes) {
    c.assembled_bytes += entry.bytes;
    c.assembled.push_front(std::move(entry));
  }
  while (!c.assembled.empty() && (c.assembled.size() > kMaxAssembled || c.assembled_bytes > kAssembleCacheBytes)) {
    c.assembled_bytes -= c.assembled.back().bytes;
    freed += c.assembled.back().bytes;
    c.assembled.pop_back();
  }
  give_back_memory(freed);
  return assembled;
}

void set_compile_function(CompileFunction function) {
  caches().compile = std::move(function);
  clear_caches();
}

void set_assemble_function(AssembleFunction function) {
  caches().assemble = std::move(function);
  clear_caches();
}

void clear_caches() {
  caches().compiled.clear();
  caches().assembled.clear();
  caches().compiled_bytes = caches().assembled_bytes = 0;
}

CacheStats cache_stats() {
  CacheStats s = caches().stats;
  s.compile_bytes = caches().compiled_bytes;
  s.assemble_bytes = caches().assembled_bytes;
  return s;
}

// ------------------------------------------------------------- live editing

void report_unreadable(const std::string& file, const std::string& why) {
  host::post_unreadable(file, why.empty() ? "amber: cannot read " + file : file + ": " + why);
}

void report_compiled(const std::string& file, const CompileResult& result, double compile_ms, bool cached) {
  host::post_compile(file, result.ok, result.listing(), compile_ms, cached);
}

void report_assembled(const std::string& file, const Assembled& assembled) {
  host::post_assembled(file, FAILED(assembled.result)
                                 ? (assembled.errors.empty() ? std::string("(no message)") : assembled.errors)
                                 : std::string());
}

}  // namespace amber::cg::runtime
