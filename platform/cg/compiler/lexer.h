// One-pass lexer over a source buffer.  Handles comments and line
// continuations; the preprocessor consumes its tokens.
#pragma once

#include <string_view>

#include "token.h"

namespace amber::cg {

class Lexer {
 public:
  Lexer(std::string_view source, int file)
      : src_(source), file_(file), continuations_(source.find('\\') != std::string_view::npos) {
    // Editors on Windows often start a file with a UTF-8 byte-order mark.
    if (src_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }
  Token next();
  int line() const { return line_; }
  // Skips to the start of the next line (after a directive the lexer is
  // positioned just past its last token).
  void skip_line();
  bool at_line_start_pending() const { return bol_; }
  void set_line(int line) { line_ = line; }
  void set_file(int file) { file_ = file; }

 private:
  void skip_space_and_comments(bool& space);
  char peek(size_t ahead = 0) const;
  void advance();

  std::string_view src_;
  size_t pos_ = 0;
  int file_;
  int line_ = 1;
  bool bol_ = true;
  bool continuations_;  // any backslash at all: else the fast paths apply
};

}  // namespace amber::cg
