// Programs from files, the compile cache, and what a person editing a file
// is told on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

class CgFiles : public CgRuntime {
 protected:
  fs::path folder;
  void SetUp() override {
    CgRuntime::SetUp();
    folder = fs::temp_directory_path() /
             ("amber_cg_runtime_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    CgRuntime::TearDown();
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  CGprogram load(const std::string& path) {
    return cgCreateProgramFromFile(context, CG_SOURCE, path.c_str(), CG_PROFILE_PS_3_0, "main_ps", nullptr);
  }
  // One frame's worth: create the program from its file and destroy it.
  std::string frame(const std::string& path) {
    ::testing::internal::CaptureStderr();
    CGprogram p = load(path);
    if (p) cgDestroyProgram(p);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(CgFiles, TheFileIsReadEveryTimeAndCompiledOnlyWhenItChanged) {
  programs["one"] = quad_pixel_program();
  programs["two"] = quad_pixel_program();
  std::string path = write("pixel_shader.cg", "one");
  for (int i = 0; i < 3; ++i) frame(path);
  EXPECT_EQ(compiles, 1);
  write("pixel_shader.cg", "two");
  CGprogram p = load(path);
  EXPECT_STREQ(cgGetProgramString(p, CG_PROGRAM_SOURCE), "two");
  EXPECT_EQ(compiles, 2);
  EXPECT_EQ(compile_options.back().file_name, path) << "diagnostics name the file";
  // The same text under another entry or profile is another program.
  cgCreateProgramFromFile(context, CG_SOURCE, path.c_str(), CG_PROFILE_PS_2_0, "main_ps", nullptr);
  cgCreateProgramFromFile(context, CG_SOURCE, path.c_str(), CG_PROFILE_PS_3_0, "other", nullptr);
  EXPECT_EQ(compiles, 4);
}

TEST_F(CgFiles, AnEditedIncludeFileIsCompiledAgain) {
  std::string header = write("common.cgh", "float4 tint() { return 1; }");
  // A stand-in compiler that reads the include as the real one would.
  rt::set_compile_function([header](const std::string&, const CompileOptions& options) {
    ++compiles;
    CompileResult r = quad_pixel_program();
    auto text = options.read_file(header);
    r.ok = text && text->find("1") != std::string::npos;
    return r;
  });
  std::string path = write("pixel_shader.cg", "#include \"common.cgh\"");
  frame(path);
  frame(path);
  EXPECT_EQ(compiles, 1);
  write("common.cgh", "float4 tint() { return 0.5; }");
  frame(path);
  EXPECT_EQ(compiles, 2);
}

TEST_F(CgFiles, EachChangeOfDiagnosticsIsToldOnce) {
  programs["good"] = quad_pixel_program();
  programs["bad"] = failed_program("pixel_shader.cg", 4, "undefined variable 'colour'");
  programs["worse"] = failed_program("pixel_shader.cg", 5, "syntax error");
  std::string path = write("pixel_shader.cg", "good");
  EXPECT_EQ(frame(path), "");

  write("pixel_shader.cg", "bad");
  EXPECT_EQ(frame(path), "pixel_shader.cg(4) : error C0001: undefined variable 'colour'\n");
  EXPECT_EQ(frame(path), "") << "the same errors are not told again";
  write("pixel_shader.cg", "worse");
  EXPECT_EQ(frame(path), "pixel_shader.cg(5) : error C0001: syntax error\n");
  write("pixel_shader.cg", "good");
  EXPECT_EQ(frame(path), "amber: " + path + " compiles again\n");
  EXPECT_EQ(frame(path), "");

  fs::remove(path);
  EXPECT_EQ(frame(path), "amber: cannot read " + path + "\n");
  EXPECT_EQ(frame(path), "");
  EXPECT_EQ(cgGetError(), CG_FILE_READ_ERROR);
  write("pixel_shader.cg", "good");
  EXPECT_EQ(frame(path), "amber: " + path + " compiles again\n");
}

TEST_F(CgFiles, StringProgramsStayQuiet) {
  programs["bad"] = failed_program("<memory>", 1, "nope");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cgCreateProgram(context, CG_SOURCE, "bad", CG_PROFILE_PS_3_0, "main_ps", nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(CgFiles, OversizedAndMissingFilesAreRefused) {
  EXPECT_EQ(load((folder / "nothing.cg").string()), nullptr);
  EXPECT_EQ(cgGetError(), CG_FILE_READ_ERROR);
  EXPECT_EQ(load(folder.string()), nullptr) << "a folder is no program";
  EXPECT_EQ(cgGetError(), CG_FILE_READ_ERROR);
  std::string big = write("big.cg", "");
  fs::resize_file(big, (16u << 20) + 1);
  EXPECT_EQ(load(big), nullptr);
  EXPECT_EQ(cgGetError(), CG_FILE_READ_ERROR);
  EXPECT_EQ(compiles, 0);
  EXPECT_EQ(cgCreateProgramFromFile(context, CG_SOURCE, nullptr, CG_PROFILE_PS_3_0, "main_ps", nullptr), nullptr);
  EXPECT_EQ(cgGetError(), CG_INVALID_PARAMETER_ERROR);
}

// Whole files at the sizes around the limit, and a generated file that says
// size 0 but has text.
TEST_F(CgFiles, TextFilesAreReadWholeUpToTheLimit) {
  namespace rt = amber::cg::runtime;
  constexpr std::size_t kLimit = 100;
  struct Case {
    std::size_t size;
    bool taken;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{99, true}, Case{100, true}, Case{101, false}}) {
    std::string text;
    for (std::size_t i = 0; i < c.size; ++i) text += static_cast<char>('a' + i % 26);
    const auto got = rt::read_text_file(write("t" + std::to_string(c.size) + ".cg", text), kLimit);
    EXPECT_EQ(got.has_value(), c.taken) << c.size;
    if (got && c.taken) {
      EXPECT_EQ(*got, text) << c.size;
    }
  }
  const auto status = rt::read_text_file("/proc/self/status", 1u << 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
}

// A file read before is held open; every way of changing what its name holds
// must show on the next read all the same.
TEST_F(CgFiles, AHeldFileStillShowsEveryChange) {
  namespace rt = amber::cg::runtime;
  const std::string path = write("held.cg", "first text");
  const std::string other = (folder / "elsewhere").string();
  fs::create_directories(other);
  std::ofstream(other + "/held.cg") << "the other folder's";
  const fs::path home = fs::current_path();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<std::string> then;
    std::string name;  // read instead of the path, when set
  };
  const Case cases[] = {
      {"the same bytes overwritten in place",
       [&] {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f << "FIRST";
       },
       "FIRST text", ""},
      {"truncated and written longer", [&] { write("held.cg", "a longer second text"); }, "a longer second text", ""},
      {"another file renamed over it",
       [&] {
         write("new.cg", "renamed over");
         fs::rename(folder / "new.cg", path);
       },
       "renamed over", ""},
      {"removed", [&] { fs::remove(path); }, std::nullopt, ""},
      {"made again", [&] { write("held.cg", "made again"); }, "made again", ""},
      {"a link turned to another file",
       [&] {
         write("target.cg", "through the link");
         fs::remove(path);
         fs::create_symlink(folder / "target.cg", path);
       },
       "through the link", ""},
      {"the working folder changed", [&] { fs::current_path(folder); }, "through the link", "held.cg"},
      {"the same name in another folder", [&] { fs::current_path(other); }, "the other folder's", "held.cg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name.empty() ? path : c.name;
    rt::read_text_file(name, 1u << 20);  // held from here on
    c.change();
    EXPECT_EQ(rt::read_text_file(name, 1u << 20), c.then);
    EXPECT_EQ(rt::read_text_file(name, 1u << 20), c.then) << "read again";
  }
  fs::current_path(home);
  if (::geteuid() != 0) {  // the superuser reads whatever the permissions say
    write("locked.cg", "locked");
    rt::read_text_file((folder / "locked.cg").string(), 1u << 20);
    fs::permissions(folder / "locked.cg", fs::perms::none);
    EXPECT_EQ(rt::read_text_file((folder / "locked.cg").string(), 1u << 20), std::nullopt) << "unreadable now";
  }
  for (int i = 0; i < 20; ++i) rt::read_text_file(write("many" + std::to_string(i) + ".cg", "x"), 100);
  EXPECT_LE(rt::held_file_count(), 8u) << "a few files are held, not every file ever read";
}

TEST_F(CgFiles, WhatIsNoProgramFileIsToldOnceAndNeverWaitedOn) {
  programs["good"] = quad_pixel_program();
  std::string fifo = (folder / "fifo.cg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  std::string big = write("big.cg", "");
  fs::resize_file(big, 50u << 20);  // sparse; the size alone refuses it
  std::string edge = write("edge.cg", "");
  fs::resize_file(edge, (16u << 20) + 1);
  const struct {
    std::string path;
    std::string told;
  } cases[] = {
      {fifo, fifo + ": not a regular file\n"},
      {folder.string(), folder.string() + ": not a regular file\n"},
      {big, big + ": 52,428,800 bytes is over the 16 MB limit for a program\n"},
      {edge, edge + ": 16,777,217 bytes is over the 16 MB limit for a program\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(frame(c.path), c.told);
    EXPECT_EQ(cgGetError(), CG_FILE_READ_ERROR);
    EXPECT_EQ(frame(c.path), "") << "told once";
  }
  EXPECT_EQ(compiles, 0);
  fs::remove(big);
  write("big.cg", "good");
  EXPECT_EQ(frame(big), "amber: " + big + " compiles again\n");
}

// AddressSanitizer keeps freed memory aside, so resident memory says nothing
// there; gcc says so with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMBER_CLANG_ASAN 1
#endif
#endif
#ifndef AMBER_CLANG_ASAN
#define AMBER_CLANG_ASAN 0
#endif

std::size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(CgFiles, CyclingLargeProgramsKeepsTheCachesWithinTheirBudget) {
  // Forty different 6 MB programs, as an editor saving variants would make:
  // by count alone the caches would keep 32 of them (192 MB).
  std::string text(6u << 20, ' ');
  text.replace(0, 10, "float4 v00");
  const std::size_t before = resident_bytes();
  std::size_t peak = 0;
  for (int i = 0; i < 40; ++i) {
    text[8] = static_cast<char>('0' + i / 10);
    text[9] = static_cast<char>('0' + i % 10);
    programs[text] = quad_pixel_program();
    CGprogram p = cgCreateProgram(context, CG_SOURCE, text.c_str(), CG_PROFILE_PS_3_0, "main_ps", nullptr);
    ASSERT_NE(p, nullptr);
    cgDestroyProgram(p);
    programs.erase(text);
    EXPECT_LE(rt::cache_stats().compile_bytes, rt::kCompileCacheBytes);
    EXPECT_LE(rt::cache_stats().assemble_bytes, rt::kAssembleCacheBytes);
    peak = std::max(peak, resident_bytes());
  }
  EXPECT_EQ(compiles, 40);
  const std::size_t after = resident_bytes();
  std::printf("resident: %zu MB before, %zu MB at most, %zu MB after 40 programs of 6 MB\n", before >> 20, peak >> 20,
              after >> 20);
#if !defined(__SANITIZE_ADDRESS__) && !AMBER_CLANG_ASAN
  // The budget (64 MB in all), what one compile holds at once, and slack for the allocator.
  EXPECT_LT(after, before + (64u << 20) + (40u << 20));
#endif
}

}  // namespace
