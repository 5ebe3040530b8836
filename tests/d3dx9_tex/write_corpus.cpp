// Writes every bitmap fixture into a directory: the seed corpus of the decoder's fuzz target.
#include <cstdio>
#include <string>

#include "fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  int index = 0;
  auto write = [&](const std::string& kind, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(argv[1]) + "/" + kind + "-" + std::to_string(index++) + ".bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  };
  for (const auto& c : fixture::good_files())
    if (!write("good", c.file)) return 1;
  for (const auto& c : fixture::bad_files())
    if (!write("bad", c.file)) return 1;
  std::printf("%d files\n", index);
  return 0;
}
