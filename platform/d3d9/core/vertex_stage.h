// The front half of a draw: vertex fetch by the declaration, then the vertex
// shader or the fixed-function transform, into clip-space vertices whose
// varyings sit in the pixel stage's slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pipeline.h"
#include "core/vertex.h"

namespace amber::d3d9::core {

struct StreamInput {
  const uint8_t* data = nullptr;  // null: nothing bound
  size_t size = 0;
  uint32_t offset = 0;
  uint32_t stride = 0;
};

struct FixedVertexState {
  float world_view_proj[16];  // row vectors: p' = p · M
  bool lighting = false;
  float material_diffuse[4] = {0, 0, 0, 0};
  float material_ambient[4] = {0, 0, 0, 0};
  float material_specular[4] = {0, 0, 0, 0};
  float material_emissive[4] = {0, 0, 0, 0};
  float global_ambient[4] = {0, 0, 0, 0};
  bool color_vertex = true;
  uint32_t diffuse_source = 1, specular_source = 2, ambient_source = 0, emissive_source = 0;  // D3DMCS_*
};

struct VertexJob {
  const VertexElement* elements = nullptr;
  size_t element_count = 0;
  StreamInput streams[kMaxStreams];
  Viewport viewport;  // to turn pre-transformed (POSITIONT) vertices back into clip space

  // Shader path when program is set.
  const shader::Program* program = nullptr;
  const shader::ShaderInfo* info = nullptr;
  shader::Constants constants;
  const shader::TextureSampler* sampler = nullptr;
  int route[kSlots];  // varying index per pixel slot, -1: none (shader path only)

  FixedVertexState fixed;
  // Fixed function: fixed slot (COLOR0, COLOR1, TEXCOORD0..7) per pixel slot,
  // -1: none.  The identity unless a pixel shader reads other slots.
  int fixed_route[kSlots] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint32_t clamp_mask = 0;  // slots saturated to [0, 1] (colours)
};

class VertexStage {
 public:
  // Every element of every vertex number in [first, first + count), or of the
  // listed numbers, lies inside its stream: false otherwise.
  static bool in_bounds(const VertexJob& job, uint64_t max_vertex);

  // Processes vertex numbers first + i (numbers == null) or numbers[i].
  void run(const VertexJob& job, const uint32_t* numbers, uint32_t first, size_t count, ClipVertex* out);

 private:
  std::vector<shader::Vec4> inputs_;
  std::vector<shader::VertexOutput> outputs_;
};

}  // namespace amber::d3d9::core
