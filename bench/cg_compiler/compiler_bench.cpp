// Source to assembly text, as the runtime does for every frame; and source to
// bytecode, with the assembler's share.
#include <benchmark/benchmark.h>
#include <d3dx9shader.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler.h"

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Program {
  const char* name;
  std::string path;
  amber::cg::Profile profile;
  const char* entry;
};

const Program kPrograms[] = {
    {"vertex_shader", AMBER_SAMPLES "/vertex_shader.cg", amber::cg::Profile::vs_3_0, "main_vs"},
    {"pixel_shader", AMBER_SAMPLES "/pixel_shader.cg", amber::cg::Profile::ps_3_0, "main_ps"},
    {"gallery_hue", AMBER_SAMPLES "/gallery/hue/pixel_shader.cg", amber::cg::Profile::ps_3_0, "main_ps"},
    {"gallery_ripple", AMBER_SAMPLES "/gallery/ripple/pixel_shader.cg", amber::cg::Profile::ps_3_0, "main_ps"},
    {"gallery_twist", AMBER_SAMPLES "/gallery/twist/vertex_shader.cg", amber::cg::Profile::vs_3_0, "main_vs"},
    {"large_300_lines", AMBER_BENCH_DIR "/large.cg", amber::cg::Profile::vs_3_0, "main"},
};

void compile_to_text(benchmark::State& state, const Program* program) {
  std::string source = read(program->path);
  amber::cg::CompileOptions options;
  options.profile = program->profile;
  options.entry = program->entry;
  options.file_name = program->path;
  for (auto _ : state) {
    amber::cg::CompileResult r = amber::cg::compile(source, options);
    if (!r.ok) {
      state.SkipWithError(r.listing().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.assembly.data());
  }
}

void compile_to_bytecode(benchmark::State& state, const Program* program) {
  std::string source = read(program->path);
  amber::cg::CompileOptions options;
  options.profile = program->profile;
  options.entry = program->entry;
  options.file_name = program->path;
  for (auto _ : state) {
    amber::cg::CompileResult r = amber::cg::compile(source, options);
    ID3DXBuffer* code = nullptr;
    HRESULT hr = D3DXAssembleShader(r.assembly.c_str(), static_cast<UINT>(r.assembly.size()), nullptr, nullptr, 0,
                                    &code, nullptr);
    if (!r.ok || FAILED(hr)) {
      state.SkipWithError("compile or assembly failed");
      break;
    }
    code->Release();
  }
}

int register_all() {
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("CompileToAssembly/") + p.name).c_str(), compile_to_text, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("CompileToBytecode/") + p.name).c_str(), compile_to_bytecode, &p)
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}

const int registered = register_all();

}  // namespace
