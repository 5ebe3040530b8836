// The process's Windows command line, shared by GetCommandLineA and the
// start-up code (which must not depend on the rest of the library).
#ifndef AMBER_WIN32_COMMAND_LINE_H
#define AMBER_WIN32_COMMAND_LINE_H

#include <fstream>
#include <string>
#include <vector>

namespace amber::win32 {

// Arguments with blanks or quotes are quoted as the C runtime's parser expects.
inline std::string BuildCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string current;
  constexpr size_t kLimit = 1 << 20;  // far beyond any real command line
  size_t total = 0;
  char c;
  while (total < kLimit && in.get(c)) {
    ++total;
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(current);
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line.push_back(' ');
    const std::string& a = args[i];
    bool quote = a.empty() || a.find_first_of(" \t\"") != std::string::npos;
    if (!quote) {
      line += a;
      continue;
    }
    line.push_back('"');
    size_t backslashes = 0;
    for (char ch : a) {
      if (ch == '\\') {
        ++backslashes;
        continue;
      }
      line.append(ch == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line.push_back(ch);
    }
    line.append(backslashes * 2, '\\');
    line.push_back('"');
  }
  return line;
}

// The text after the program's name and the blanks that follow it.
inline const char* ArgumentsOf(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

}  // namespace amber::win32

#endif
