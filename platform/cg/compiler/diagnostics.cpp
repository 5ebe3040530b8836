#include "diagnostics.h"

#include <cstdio>

namespace amber::cg {

namespace {
// A hostile file could otherwise produce millions of messages.
constexpr size_t kMaxDiagnostics = 100;
}  // namespace

std::string Diagnostic::format() const {
  char code_text[16];
  std::snprintf(code_text, sizeof code_text, "C%04d", code);
  std::string text = file;
  text += '(';
  text += std::to_string(line);
  text += ") : ";
  text += severity == Severity::error ? "error " : "warning ";
  text += code_text;
  text += ": ";
  text += message;
  return text;
}

std::string CompileResult::listing() const {
  std::string text;
  for (const Diagnostic& d : diagnostics) {
    text += d.format();
    text += '\n';
  }
  return text;
}

int Diagnostics::intern_file(std::string_view name) {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i] == name) return static_cast<int>(i);
  files_.emplace_back(name);
  return static_cast<int>(files_.size() - 1);
}

bool Diagnostics::seen(int file, int line, const std::string& message) const {
  // A function inlined twice would otherwise report its mistakes twice.
  const std::string& name = file >= 0 && file < static_cast<int>(files_.size()) ? files_[file] : empty_;
  for (const Diagnostic& d : out_)
    if (d.line == line && d.message == message && d.file == name) return true;
  return false;
}

void Diagnostics::error(int file, int line, int code, std::string message) {
  ++errors_;
  if (out_.size() >= kMaxDiagnostics || seen(file, line, message)) return;
  Diagnostic d;
  d.severity = Diagnostic::Severity::error;
  d.file = file >= 0 && file < static_cast<int>(files_.size()) ? files_[file] : std::string();
  d.line = line;
  d.code = code;
  d.message = std::move(message);
  out_.push_back(std::move(d));
}

void Diagnostics::warning(int file, int line, int code, std::string message) {
  if (out_.size() >= kMaxDiagnostics || seen(file, line, message)) return;
  Diagnostic d;
  d.severity = Diagnostic::Severity::warning;
  d.file = file >= 0 && file < static_cast<int>(files_.size()) ? files_[file] : std::string();
  d.line = line;
  d.code = code;
  d.message = std::move(message);
  out_.push_back(std::move(d));
}

}  // namespace amber::cg
