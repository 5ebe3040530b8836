// How the device's pipeline meets programmable shading: shader bytecode is
// validated and translated once into a Program; the pipeline then runs it over
// batches of vertices and of 2 × 2 pixel quads.  This header is the whole
// contract between the pipeline (fetch, clip, rasterize, output merger) and
// the shader engine; neither reaches into the other's internals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace amber::d3d9::shader {

struct Vec4 {
  float x, y, z, w;
};

// Lanes of one pixel batch: kQuads 2 × 2 quads.  Lane 4q + 0..3 is quad q's
// pixel (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
constexpr int kQuads = 4;
constexpr int kLanes = 4 * kQuads;

constexpr int kMaxVertexInputs = 16;  // v0..v15
constexpr int kMaxVaryings = 12;      // vs_3_0 o0..o11
constexpr int kMaxPixelInputs = 10;   // ps_3_0 v0..v9; ps_2_0 v0, v1, t0..t7
constexpr int kMaxRenderTargets = 4;  // oC0..oC3
constexpr int kMaxSamplers = 16;      // s0..s15 (vertex samplers are 0..3 of their own set)

// A varying's meaning: a D3DDECLUSAGE value and its index.
struct Semantic {
  uint8_t usage = 0;
  uint8_t index = 0;
  bool operator==(const Semantic&) const = default;
};

enum class Stage { vertex, pixel };

enum class TextureType { unknown, t2d, cube, volume };

struct ShaderInfo {
  Stage stage = Stage::vertex;
  int major = 0;
  int minor = 0;

  // Vertex shaders: the v# registers the shader declares, with their semantics.
  struct VertexInput {
    int reg = 0;
    Semantic semantic;
  };
  std::vector<VertexInput> vertex_inputs;

  // Vertex shaders: everything but the position that the shader writes, one
  // entry per VertexOutput::varyings slot.  vs_2_0's fixed outputs are named
  // here too: oD0/oD1 → COLOR0/1, oT# → TEXCOORD#, oFog → FOG.
  struct Varying {
    Semantic semantic;
    uint8_t mask = 0xF;  // components written
  };
  std::vector<Varying> varyings;
  bool writes_point_size = false;

  // Pixel shaders: slot k of PixelBatch::inputs holds the input of this
  // semantic.  ps_3_0: slot = v register.  ps_2_0: v0, v1 → slots 0, 1
  // (COLOR0/1), t0..t7 → slots 2..9 (TEXCOORD0..7).
  struct PixelInput {
    int slot = 0;
    Semantic semantic;
    uint8_t mask = 0xF;
    bool centroid = false;
    bool is_color = false;  // ps_2_0 v#: clamped to [0, 1] by the rasterizer
  };
  std::vector<PixelInput> pixel_inputs;
  bool uses_position = false;  // vPos
  bool uses_face = false;      // vFace
  bool writes_depth = false;   // oDepth
  uint32_t color_outputs = 0;  // bit n: oCn written
  bool may_kill = false;       // texkill present

  TextureType samplers[kMaxSamplers] = {};  // declared sampler types; unknown = unused
  size_t instruction_count = 0;             // arithmetic + texture slots, for statistics
};

class Program;  // translated, immutable, safe to run from several threads at once

struct TranslateResult {
  std::shared_ptr<const Program> program;  // null when the bytecode is invalid
  std::string error;                       // why, for the device's debug output
  size_t token_count = 0;                  // tokens up to and including the end token
};

// Validates the whole stream (reading at most max_tokens tokens) and translates it.
TranslateResult translate(const uint32_t* tokens, size_t max_tokens, Stage expected);
const ShaderInfo& info(const Program& program);

// Pixel programs whose whole effect is oC0 = texld(s#, v#) * v#, the texture
// times a colour: drawing code may run them as one kernel.
struct ModulateForm {
  int sampler = 0;   // s#
  int texcoord = 0;  // the input slot of the coordinates
  int color = 0;     // the input slot of the colour
};
bool modulate_form(const Program& program, ModulateForm& form);

// Constant registers as the device holds them.  f has f_count registers
// (256 for vertex shaders, 224 for pixel shaders); i and b have 16 each.
struct Constants {
  const Vec4* f = nullptr;
  int f_count = 0;
  const int (*i)[4] = nullptr;
  const int32_t* b = nullptr;
};

// How a texture fetch chooses its mip level.
enum class LodMode {
  derivatives,  // from ddx/ddy (texld, texldp, texldd)
  bias,         // from ddx/ddy plus lod[lane] (texldb)
  explicit_lod  // lod[lane] (texldl; every vertex texture fetch)
};

// One texture level as compiled shaders read it themselves, for a unit whose
// lookups are exactly these: 8-bit BGRA texels, the same filter for
// magnification and minification (nearest or bilinear), no level of detail
// to choose, and addressing that needs no division.  An index i on an axis
// becomes clamp(i & mask, 0, last): mask is size - 1 to wrap a power-of-two
// side, -1 to clamp.  Plain data at fixed offsets, which machine code reads.
struct TexelView {
  const uint32_t* texels;  // texel (0, 0); null: the unit goes through sample()
  int32_t words_per_row;
  int32_t linear;       // bilinear, else nearest
  float size[2];        // width, height
  int32_t mask[2];      // u, v
  int32_t last[2];      // width - 1, height - 1
  uint32_t alpha_bits;  // ORed into every texel: 0xFF000000 for a format without alpha
  int32_t last_run;     // words_per_row * height - 8: the last offset eight texels can be read from
};
static_assert(sizeof(TexelView) == 48, "machine code reads TexelView at fixed offsets");

// Implemented by the device: filtering, addressing and formats by the bound
// texture and sampler states of `unit`.  Coordinates are per lane, already
// divided by w for texldp.  ddx/ddy hold d(coord)/dx and d(coord)/dy per lane
// in texture-coordinate units (normalised); the sampler scales them by the
// texture size.  Only lanes in `lane_mask` need results.  An unbound unit
// returns (0, 0, 0, 1).
class TextureSampler {
 public:
  virtual ~TextureSampler() = default;
  virtual void sample(int unit, const float (*coord)[kLanes], const float (*ddx)[kLanes], const float (*ddy)[kLanes],
                      const float* lod, LodMode mode, uint32_t lane_mask, float (*out)[kLanes]) const = 0;
  // Whether the lookups of `unit` are those of a TexelView, bit for bit,
  // helper lanes and all, whatever the lanes' gradients and level of detail
  // (texld, texldp after its division, texldb, texldl); if so, fills it.
  virtual bool texel_view(int unit, TexelView& view) const {
    (void)unit, (void)view;
    return false;
  }
};

struct VertexOutput {
  Vec4 position;                // clip space
  Vec4 varyings[kMaxVaryings];  // by ShaderInfo::varyings slot
  float point_size = 1.0f;
};

// Runs a vertex shader over `count` vertices.  inputs[v * kMaxVertexInputs + r]
// is register v#r of vertex v (the device fills declared registers; the others
// are (0, 0, 0, 1)).  `sampler` may be null when the shader samples nothing.
void run_vertices(const Program& program, const Constants& constants, const TextureSampler* sampler, const Vec4* inputs,
                  VertexOutput* outputs, size_t count);

// One batch of quads for a pixel shader.  The rasterizer fills inputs,
// position, face and live; the shader fills color, depth and killed.
struct PixelBatch {
  float inputs[kMaxPixelInputs][4][kLanes];  // [slot][component][lane], interpolated
  float position[2][kLanes];                 // vPos: pixel x, y (integer + 0 at pixel centres)
  float face = 1.0f;                         // vFace: +1 front, -1 back
  uint32_t live = 0;                         // lanes inside the primitive (others are helpers)
  int quad_count = kQuads;                   // quads in use (lanes beyond 4 * quad_count are ignored)

  float color[kMaxRenderTargets][4][kLanes];  // [target][rgba][lane]
  float depth[kLanes];                        // oDepth, when ShaderInfo::writes_depth
  uint32_t killed = 0;                        // lanes discarded by texkill
};

// Runs a pixel shader over one batch.  Re-entrant: several threads may run
// the same program on different batches at once.
void run_pixels(const Program& program, const Constants& constants, const TextureSampler& sampler, PixelBatch& batch);

}  // namespace amber::d3d9::shader
