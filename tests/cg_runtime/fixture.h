// The runtime over a stand-in compiler and assembler, so that its own
// behaviour is tested apart from theirs: each test says what "compiling" a
// source text gives.
#pragma once

#include <Cg/cg.h>
#include <Cg/cgD3D9.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "recording_device.h"
#include "runtime/cache.h"
#include "runtime/runtime.h"

namespace rt = amber::cg::runtime;
using amber::cg::CompileOptions;
using amber::cg::CompileResult;
using amber::cg::Diagnostic;
using amber::cg::Parameter;
using amber::cg::RegisterSet;
using amber::cg::VaryingInput;

inline Parameter uniform(const std::string& name, const std::string& type, RegisterSet set, int index, int count) {
  Parameter p;
  p.name = name;
  p.type = p.type_name = type;
  p.register_set = set;
  p.register_index = index;
  p.register_count = count;
  p.referenced = index >= 0;
  return p;
}

inline Parameter varying(const std::string& name, const std::string& type, const std::string& semantic,
                         amber::cg::Direction direction = amber::cg::Direction::in) {
  Parameter p;
  p.name = name;
  p.type = p.type_name = type;
  p.variability = amber::cg::Variability::varying;
  p.direction = direction;
  p.semantic = semantic;
  p.register_set = direction == amber::cg::Direction::in ? RegisterSet::input : RegisterSet::output;
  p.register_index = 0;
  p.register_count = 1;
  p.referenced = true;
  return p;
}

inline VaryingInput input(int usage, int index, int reg) {
  VaryingInput v;
  v.usage = usage;
  v.usage_index = index;
  v.register_index = reg;
  return v;
}

// The quad's vertex program as the compiler reflects it.
inline CompileResult quad_vertex_program(const std::string& matrix_type = "float4x4") {
  CompileResult r;
  r.ok = true;
  r.assembly = "vs_3_0\n// quad\n";
  r.parameters.push_back(varying("position", "float3", "POSITION"));
  r.parameters.push_back(varying("color", "float4", "COLOR0"));
  r.parameters.push_back(varying("texcoord", "float2", "TEXCOORD0"));
  int rows = matrix_type == "float3x4" ? 3 : 4;
  r.parameters.push_back(uniform("worldViewProj", matrix_type, RegisterSet::c, 0, rows));
  r.inputs = {input(D3DDECLUSAGE_POSITION, 0, 0), input(D3DDECLUSAGE_COLOR, 0, 1), input(D3DDECLUSAGE_TEXCOORD, 0, 2)};
  return r;
}

inline CompileResult quad_pixel_program() {
  CompileResult r;
  r.ok = true;
  r.assembly = "ps_3_0\n// quad\n";
  r.parameters.push_back(varying("color", "float4", "COLOR0"));
  r.parameters.push_back(varying("texcoord", "float2", "TEXCOORD0"));
  r.parameters.push_back(uniform("testTexture", "sampler2D", RegisterSet::s, 0, 1));
  return r;
}

inline CompileResult failed_program(const std::string& file, int line, const std::string& message) {
  CompileResult r;
  Diagnostic d;
  d.file = file;
  d.line = line;
  d.code = 1;
  d.message = message;
  r.diagnostics.push_back(d);
  return r;
}

class CgRuntime : public ::testing::Test {
 protected:
  // source text → what compiling it gives; unknown text fails to compile.
  static inline std::map<std::string, CompileResult> programs;
  static inline int compiles = 0;
  static inline int assembles = 0;
  static inline std::vector<CompileOptions> compile_options;

  CGcontext context = nullptr;
  RecordingDevice device;

  void SetUp() override {
    programs.clear();
    compiles = assembles = 0;
    compile_options.clear();
    rt::set_compile_function([](const std::string& source, const CompileOptions& options) {
      ++compiles;
      compile_options.push_back(options);
      auto it = programs.find(source);
      if (it == programs.end()) return failed_program(options.file_name, 1, "unknown program");
      return it->second;
    });
    rt::set_assemble_function([](const std::string& text, DWORD) {
      ++assembles;
      rt::Assembled a;
      if (text.find("reject") != std::string::npos) {
        a.result = D3DERR_INVALIDCALL;
        a.errors = "(2): error X5000: rejected\n";
        return a;
      }
      a.code = {text.rfind("vs", 0) == 0 ? DWORD(D3DVS_VERSION(3, 0)) : DWORD(D3DPS_VERSION(3, 0)), 0x0000FFFF};
      return a;
    });
    context = cgCreateContext();
    cgGetError();
    cgGetFirstError();
  }

  void TearDown() override {
    cgDestroyContext(context);
    cgD3D9SetDevice(nullptr);
    rt::set_compile_function(nullptr);
    rt::set_assemble_function(nullptr);
    cgSetErrorCallback(nullptr);
    cgSetErrorHandler(nullptr, nullptr);
    rt::LiveCounts left = rt::live_counts();
    EXPECT_EQ(left.contexts, 0u);
    EXPECT_EQ(left.programs, 0u);
    EXPECT_EQ(left.params, 0u);
    EXPECT_EQ(device.live_shaders, 0) << "a shader outlived its program or stayed bound";
    EXPECT_EQ(device.references, 1u) << "the layer still holds the device";
  }

  CGprogram create(const std::string& source, CGprofile profile, const CompileResult& result,
                   const char* entry = "main") {
    programs[source] = result;
    return cgCreateProgram(context, CG_SOURCE, source.c_str(), profile, entry, nullptr);
  }
  CGprogram quad_vertex(const std::string& matrix_type = "float4x4") {
    return create("vertex " + matrix_type, CG_PROFILE_VS_3_0, quad_vertex_program(matrix_type), "main_vs");
  }
  CGprogram quad_pixel() { return create("pixel", CG_PROFILE_PS_3_0, quad_pixel_program(), "main_ps"); }
};
