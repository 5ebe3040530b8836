// Programs from files, the compile cache, and what a person editing a file
// is told on standard error.
#include <cstdio>
#include <filesystem>
#include <fstream>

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

}  // namespace
