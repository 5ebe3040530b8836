// Handles, lifetimes and the error state.
#include <cstring>
#include <functional>

#include "fixture.h"

namespace {

enum class Kind { context, program, param };

struct BadHandleCase {
  const char* call;
  Kind kind;
  CGerror error;
  // Calls the function with the handle; true when it gave its failure value.
  std::function<bool(void*)> run;
};

CGcontext C(void* h) { return static_cast<CGcontext>(h); }
CGprogram P(void* h) { return static_cast<CGprogram>(h); }
CGparameter A(void* h) { return static_cast<CGparameter>(h); }

const D3DVERTEXELEMENT9 kQuadDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

std::vector<BadHandleCase> bad_handle_cases() {
  const CGerror ctx = CG_INVALID_CONTEXT_HANDLE_ERROR;
  const CGerror prog = CG_INVALID_PROGRAM_HANDLE_ERROR;
  const CGerror par = CG_INVALID_PARAM_HANDLE_ERROR;
  static float values[16] = {};
  static D3DMATRIX matrix{};
  static D3DVERTEXELEMENT9 out[MAXD3DDECLLENGTH];
  return {
      {"cgDestroyContext", Kind::context, ctx,
       [](void* h) {
         cgDestroyContext(C(h));
         return true;
       }},
      {"cgGetLastListing", Kind::context, ctx, [](void* h) { return cgGetLastListing(C(h)) == nullptr; }},
      {"cgGetAutoCompile", Kind::context, ctx, [](void* h) { return cgGetAutoCompile(C(h)) == CG_UNKNOWN; }},
      {"cgCreateProgram", Kind::context, ctx,
       [](void* h) { return !cgCreateProgram(C(h), CG_SOURCE, "x", CG_PROFILE_VS_3_0, "main", nullptr); }},
      {"cgCreateProgramFromFile", Kind::context, ctx,
       [](void* h) { return !cgCreateProgramFromFile(C(h), CG_SOURCE, "x.cg", CG_PROFILE_VS_3_0, "main", nullptr); }},
      {"cgGetFirstProgram", Kind::context, ctx, [](void* h) { return !cgGetFirstProgram(C(h)); }},

      {"cgDestroyProgram", Kind::program, prog,
       [](void* h) {
         cgDestroyProgram(P(h));
         return true;
       }},
      {"cgCompileProgram", Kind::program, prog,
       [](void* h) {
         cgCompileProgram(P(h));
         return true;
       }},
      {"cgIsProgramCompiled", Kind::program, prog, [](void* h) { return !cgIsProgramCompiled(P(h)); }},
      {"cgGetProgramString", Kind::program, prog,
       [](void* h) { return !cgGetProgramString(P(h), CG_COMPILED_PROGRAM); }},
      {"cgGetProgramProfile", Kind::program, prog,
       [](void* h) { return cgGetProgramProfile(P(h)) == CG_PROFILE_UNKNOWN; }},
      {"cgGetNamedParameter", Kind::program, prog, [](void* h) { return !cgGetNamedParameter(P(h), "worldViewProj"); }},
      {"cgGetFirstParameter", Kind::program, prog, [](void* h) { return !cgGetFirstParameter(P(h), CG_PROGRAM); }},
      {"cgGetNextProgram", Kind::program, prog, [](void* h) { return !cgGetNextProgram(P(h)); }},
      {"cgCopyProgram", Kind::program, prog, [](void* h) { return !cgCopyProgram(P(h)); }},
      {"cgD3D9LoadProgram", Kind::program, prog, [](void* h) { return FAILED(cgD3D9LoadProgram(P(h), CG_TRUE, 0)); }},
      {"cgD3D9BindProgram", Kind::program, prog, [](void* h) { return FAILED(cgD3D9BindProgram(P(h))); }},
      {"cgD3D9UnloadProgram", Kind::program, prog, [](void* h) { return FAILED(cgD3D9UnloadProgram(P(h))); }},
      {"cgD3D9IsProgramLoaded", Kind::program, prog, [](void* h) { return !cgD3D9IsProgramLoaded(P(h)); }},
      {"cgD3D9ValidateVertexDeclaration", Kind::program, prog,
       [](void* h) { return !cgD3D9ValidateVertexDeclaration(P(h), kQuadDeclaration); }},
      {"cgD3D9GetVertexDeclaration", Kind::program, prog,
       [](void* h) { return !cgD3D9GetVertexDeclaration(P(h), out); }},

      {"cgGetNextParameter", Kind::param, par, [](void* h) { return !cgGetNextParameter(A(h)); }},
      {"cgGetFirstStructParameter", Kind::param, par, [](void* h) { return !cgGetFirstStructParameter(A(h)); }},
      {"cgGetArrayParameter", Kind::param, par, [](void* h) { return !cgGetArrayParameter(A(h), 0); }},
      {"cgGetParameterName", Kind::param, par, [](void* h) { return !cgGetParameterName(A(h)); }},
      {"cgGetParameterType", Kind::param, par, [](void* h) { return cgGetParameterType(A(h)) == CG_UNKNOWN_TYPE; }},
      {"cgGetParameterSemantic", Kind::param, par, [](void* h) { return !cgGetParameterSemantic(A(h)); }},
      {"cgGetParameterVariability", Kind::param, par,
       [](void* h) { return cgGetParameterVariability(A(h)) == CG_ERROR; }},
      {"cgGetParameterDirection", Kind::param, par, [](void* h) { return cgGetParameterDirection(A(h)) == CG_ERROR; }},
      {"cgGetParameterResource", Kind::param, par,
       [](void* h) { return cgGetParameterResource(A(h)) == CG_UNDEFINED; }},
      {"cgIsParameterReferenced", Kind::param, par, [](void* h) { return !cgIsParameterReferenced(A(h)); }},
      {"cgSetParameter4f", Kind::param, par,
       [](void* h) {
         cgSetParameter4f(A(h), 1, 2, 3, 4);
         return true;
       }},
      {"cgSetMatrixParameterfr", Kind::param, par,
       [](void* h) {
         cgSetMatrixParameterfr(A(h), values);
         return true;
       }},
      {"cgD3D9SetUniform", Kind::param, par, [](void* h) { return FAILED(cgD3D9SetUniform(A(h), values)); }},
      {"cgD3D9SetUniformArray", Kind::param, par,
       [](void* h) { return FAILED(cgD3D9SetUniformArray(A(h), 0, 1, values)); }},
      {"cgD3D9SetUniformMatrix", Kind::param, par,
       [](void* h) { return FAILED(cgD3D9SetUniformMatrix(A(h), &matrix)); }},
      {"cgD3D9SetUniformMatrixArray", Kind::param, par,
       [](void* h) { return FAILED(cgD3D9SetUniformMatrixArray(A(h), 0, 1, &matrix)); }},
      {"cgD3D9SetTexture", Kind::param, par, [](void* h) { return FAILED(cgD3D9SetTexture(A(h), nullptr)); }},
      {"cgD3D9SetSamplerState", Kind::param, par,
       [](void* h) { return FAILED(cgD3D9SetSamplerState(A(h), D3DSAMP_MINFILTER, D3DTEXF_POINT)); }},
      {"cgD3D9SetTextureWrapMode", Kind::param, par, [](void* h) { return FAILED(cgD3D9SetTextureWrapMode(A(h), 0)); }},
  };
}

TEST_F(CgRuntime, NullAndStaleHandlesRecordTheirErrorAndDoNothingElse) {
  cgD3D9SetDevice(&device);
  // Stale handles: objects that existed and were destroyed.
  CGcontext stale_context = cgCreateContext();
  cgDestroyContext(stale_context);
  CGprogram stale_program = quad_vertex();
  CGparameter stale_param = cgGetNamedParameter(stale_program, "worldViewProj");
  ASSERT_NE(stale_param, nullptr);
  cgDestroyProgram(stale_program);
  // A live program that must come through untouched.
  CGprogram live = quad_pixel();
  ASSERT_EQ(cgGetError(), CG_NO_ERROR);

  for (const auto& c : bad_handle_cases()) {
    void* stale = c.kind == Kind::context   ? static_cast<void*>(stale_context)
                  : c.kind == Kind::program ? static_cast<void*>(stale_program)
                                            : static_cast<void*>(stale_param);
    for (void* handle : {static_cast<void*>(nullptr), stale}) {
      SCOPED_TRACE(std::string(c.call) + (handle ? " with a stale handle" : " with null"));
      EXPECT_TRUE(c.run(handle));
      EXPECT_EQ(cgGetError(), c.error);
    }
  }
  EXPECT_TRUE(cgIsProgram(live));
  EXPECT_EQ(cgGetFirstProgram(context), live);
  EXPECT_EQ(device.log.size(), 0u);
}

TEST_F(CgRuntime, IsQueriesAnswerWithoutRecordingErrors) {
  CGprogram program = quad_vertex();
  CGparameter param = cgGetNamedParameter(program, "worldViewProj");
  EXPECT_TRUE(cgIsContext(context));
  EXPECT_TRUE(cgIsProgram(program));
  EXPECT_TRUE(cgIsParameter(param));
  cgDestroyProgram(program);
  EXPECT_FALSE(cgIsProgram(program));
  EXPECT_FALSE(cgIsParameter(param));
  EXPECT_FALSE(cgIsContext(nullptr));
  EXPECT_FALSE(cgIsProgram(nullptr));
  EXPECT_FALSE(cgIsParameter(nullptr));
  // A handle that never was: an address the runtime did not hand out.
  int dummy = 0;
  EXPECT_FALSE(cgIsContext(reinterpret_cast<CGcontext>(&dummy)));
  EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

// Every frame makes the same programs again from the same text: each new
// program starts from the values compiling gave, with handles of its own.
TEST_F(CgRuntime, AProgramMadeAgainStartsAfreshWithHandlesOfItsOwn) {
  CompileResult r = quad_vertex_program();
  r.parameters.push_back(uniform("gain", "float4", RegisterSet::c, 4, 1));
  r.parameters.back().default_value = {1, 2, 3, 4};
  programs["again"] = r;
  auto make = [&] { return cgCreateProgram(context, CG_SOURCE, "again", CG_PROFILE_VS_3_0, "main_vs", nullptr); };
  auto gain_of = [](CGprogram p) {
    std::vector<float> v(4, -1.0f);
    cgGetParameterValuefr(cgGetNamedParameter(p, "gain"), 4, v.data());
    return v;
  };
  const float nine[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const std::vector<float> initial = {1, 2, 3, 4};

  CGprogram first = make();
  CGparameter old_gain = cgGetNamedParameter(first, "gain");
  cgSetParameter4f(old_gain, 9, 9, 9, 9);
  cgSetMatrixParameterfr(cgGetNamedParameter(first, "worldViewProj"), nine);
  cgDestroyProgram(first);

  CGprogram second = make();
  CGprogram third = make();  // two alive at once
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(cgIsParameter(old_gain)) << "the destroyed program's handles stay dead";
  EXPECT_EQ(gain_of(second), initial);
  float matrix[16];
  cgGetMatrixParameterfr(cgGetNamedParameter(second, "worldViewProj"), matrix);
  EXPECT_EQ(std::vector<float>(matrix, matrix + 16), std::vector<float>(16, 0.0f));
  cgSetParameter4f(cgGetNamedParameter(third, "gain"), 7, 7, 7, 7);
  EXPECT_EQ(gain_of(second), initial) << "each program has parameters of its own";
  EXPECT_EQ(gain_of(third), std::vector<float>(4, 7.0f));
  for (CGprogram p : {second, third}) {
    int seen = 0;
    for (CGparameter q = cgGetFirstParameter(p, CG_PROGRAM); q; q = cgGetNextParameter(q)) {
      EXPECT_EQ(cgGetParameterProgram(q), p);
      EXPECT_NE(q, old_gain);
      ++seen;
    }
    EXPECT_EQ(seen, 5);
  }
  EXPECT_EQ(rt::live_counts().params, 10u);
  EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

TEST_F(CgRuntime, DestroyingAContextDestroysItsProgramsOnly) {
  CGcontext other = cgCreateContext();
  programs["kept"] = quad_pixel_program();
  CGprogram kept = cgCreateProgram(other, CG_SOURCE, "kept", CG_PROFILE_PS_3_0, "main_ps", nullptr);
  CGprogram first = quad_vertex();
  CGprogram second = quad_pixel();
  EXPECT_EQ(cgGetFirstProgram(context), first);
  EXPECT_EQ(cgGetNextProgram(first), second);
  EXPECT_EQ(cgGetNextProgram(second), nullptr);
  EXPECT_EQ(cgGetProgramContext(second), context);

  cgDestroyContext(context);
  EXPECT_FALSE(cgIsProgram(first));
  EXPECT_FALSE(cgIsProgram(second));
  EXPECT_TRUE(cgIsProgram(kept));
  EXPECT_NE(cgGetNamedParameter(kept, "testTexture"), nullptr);
  cgDestroyContext(other);
  context = cgCreateContext();  // for TearDown
}

TEST_F(CgRuntime, ErrorsReachCallbackAndHandlerAndClearWhenRead) {
  static int callbacks = 0;
  static CGerror seen_in_callback = CG_NO_ERROR;
  static CGcontext handler_context = nullptr;
  static CGerror handler_error = CG_NO_ERROR;
  callbacks = 0;
  cgSetErrorCallback([] {
    ++callbacks;
    seen_in_callback = cgGetError();  // the usual pattern: read (and clear) it here
  });
  EXPECT_NE(cgGetErrorCallback(), nullptr);
  int data = 7;
  cgSetErrorHandler(
      [](CGcontext ctx, CGerror err, void* d) {
        handler_context = ctx;
        handler_error = err;
        EXPECT_EQ(*static_cast<int*>(d), 7);
      },
      &data);
  void* got = nullptr;
  EXPECT_NE(cgGetErrorHandler(&got), nullptr);
  EXPECT_EQ(got, &data);

  // Compile errors name the program's context.
  EXPECT_EQ(cgCreateProgram(context, CG_SOURCE, "no such program", CG_PROFILE_VS_3_0, "main", nullptr), nullptr);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(seen_in_callback, CG_COMPILER_ERROR);
  EXPECT_EQ(handler_context, context);
  EXPECT_EQ(handler_error, CG_COMPILER_ERROR);
  EXPECT_EQ(cgGetError(), CG_NO_ERROR) << "the callback read it";

  cgSetErrorCallback(nullptr);
  cgGetParameterName(nullptr);
  cgGetProgramProfile(nullptr);
  EXPECT_EQ(cgGetFirstError(), CG_COMPILER_ERROR) << "the first error since it was last read";
  EXPECT_EQ(cgGetFirstError(), CG_NO_ERROR);
  CGerror last = CG_NO_ERROR;
  EXPECT_STREQ(cgGetLastErrorString(&last), cgGetErrorString(CG_INVALID_PROGRAM_HANDLE_ERROR));
  EXPECT_EQ(last, CG_INVALID_PROGRAM_HANDLE_ERROR);
  EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

TEST(CgErrorStrings, EveryCodeHasAStringAndUnknownCodesDoNotCrash) {
  for (int e = CG_NO_ERROR; e <= CG_BUFFER_UPDATE_NOT_ALLOWED_ERROR; ++e) {
    const char* s = cgGetErrorString(CGerror(e));
    ASSERT_NE(s, nullptr);
    EXPECT_GT(std::strlen(s), 5u) << e;
    EXPECT_STREQ(cgD3D9TranslateCGerror(CGerror(e)), s);
  }
  EXPECT_NE(cgGetErrorString(CGerror(-1)), nullptr);
  EXPECT_NE(cgGetErrorString(CGerror(100000)), nullptr);
  EXPECT_STREQ(cgD3D9TranslateHRESULT(CGD3D9ERR_NOTLOADED), "The program has not been loaded.");
  EXPECT_NE(cgD3D9TranslateHRESULT(HRESULT(0x12345678)), nullptr);
}

}  // namespace
