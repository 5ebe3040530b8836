// The diagnostics board: each file's last compile outcome, for the overlay,
// and the live-edit reports on standard error (each change said once).
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "amber/host.h"
#include "host_internal.h"

namespace amber::host {
namespace {

struct Entry {
  FileReport report;
  std::string said;  // what standard error last heard of the file
  std::string said_assembly;
};

struct Board {
  std::mutex lock;
  std::map<std::string, Entry> files;
  // Changes with what the overlay lists, not with every compile's time;
  // written under the lock, read without it by the overlay every frame.
  std::atomic<std::uint64_t> version = 0;
};

Board& the_board() {
  static Board* b = new Board;  // posts may come during exit
  return *b;
}

Entry& entry_for(Board& b, const std::string& file) {
  // A run that names ever new files must not grow without bound.
  if (b.files.size() > 1024 && b.files.find(file) == b.files.end()) {
    b.files.clear();
    ++b.version;
  }
  Entry& e = b.files[file];
  e.report.file = file;
  return e;
}

void say(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size() && lines.size() < kMaxBoardLines) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

bool is_failing(Outcome o) { return o == Outcome::errors || o == Outcome::unreadable; }

// A file's outcome and lines, the version counting only real changes: the
// program posts both files in every frame, mostly the same.
void changed(Board& b, Entry& e, Outcome outcome, std::vector<std::string> lines) {
  if (e.report.outcome == outcome && e.report.lines == lines) return;
  e.report.outcome = outcome;
  e.report.lines = std::move(lines);
  ++b.version;
}

}  // namespace

void post_compile(const std::string& file, bool ok, const std::string& listing, double compile_ms, bool cached) {
  Board& b = the_board();
  std::lock_guard guard(b.lock);
  Entry& e = entry_for(b, file);
  const bool was_failing = is_failing(e.report.outcome);
  e.report.compile_ms = compile_ms;
  e.report.cached = cached;
  e.report.frame = frame_count();
  if (!ok) {
    std::string text = listing.empty() ? file + ": compilation failed" : listing;
    if (e.said != text) say(text);
    e.said = text;
    changed(b, e, Outcome::errors, split_lines(text));
  } else {
    // Mended with warnings: both are news.
    if (was_failing) say("amber: " + file + " compiles again");
    if (!listing.empty() && (was_failing || e.said != listing)) say(listing);
    e.said = listing;
    changed(b, e, listing.empty() ? Outcome::ok : Outcome::warnings, split_lines(listing));
  }
}

void post_unreadable(const std::string& file, const std::string& why) {
  Board& b = the_board();
  std::lock_guard guard(b.lock);
  Entry& e = entry_for(b, file);
  if (e.said != why) say(why);
  e.said = why;
  if (!e.report.assembler.empty()) ++b.version;
  e.report.assembler.clear();
  changed(b, e, Outcome::unreadable, split_lines(why));
  e.report.frame = frame_count();
}

void post_assembled(const std::string& file, const std::string& errors) {
  Board& b = the_board();
  std::lock_guard guard(b.lock);
  Entry& e = entry_for(b, file);
  std::string text;
  if (!errors.empty()) text = "amber: " + file + ": the assembler rejected the compiled program\n" + errors;
  if (!text.empty() && text != e.said_assembly) say(text);
  e.said_assembly = text;
  if (e.report.assembler != text) ++b.version;
  e.report.assembler = text;
}

std::vector<FileReport> board() {
  Board& b = the_board();
  std::lock_guard guard(b.lock);
  std::vector<FileReport> out;
  out.reserve(b.files.size());
  for (const auto& [name, e] : b.files) out.push_back(e.report);
  return out;
}

std::uint64_t board_version() { return the_board().version.load(std::memory_order_acquire); }

void clear_board() {
  Board& b = the_board();
  std::lock_guard guard(b.lock);
  b.files.clear();
  ++b.version;
}

}  // namespace amber::host
