#include "core/vertex_stage.h"

#include <algorithm>
#include <cstring>

namespace amber::d3d9::core {

namespace {
constexpr uint8_t kPosition = 0, kTexcoord = 5, kPositionT = 9, kColor = 10;
constexpr size_t kChunk = 256;

inline float sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
}  // namespace

bool VertexStage::in_bounds(const VertexJob& job, uint64_t max_vertex) {
  for (size_t i = 0; i < job.element_count; ++i) {
    const VertexElement& e = job.elements[i];
    const StreamInput& s = job.streams[e.stream];
    if (!s.data) return false;
    const uint64_t end = s.offset + max_vertex * s.stride + e.offset + decl_type_size(e.type);
    if (end > s.size) return false;
  }
  return true;
}

void VertexStage::run(const VertexJob& job, const uint32_t* numbers, uint32_t first, size_t count,
                      ClipVertex* out) {
  auto number = [&](size_t i) -> uint64_t { return numbers ? numbers[i] : static_cast<uint64_t>(first) + i; };
  auto element_ptr = [&](const VertexElement& e, uint64_t n) {
    const StreamInput& s = job.streams[e.stream];
    return s.data + s.offset + n * s.stride + e.offset;
  };
  const Viewport& vp = job.viewport;
  auto from_screen = [&](const float in[4], float pos[4]) {
    // x, y in pixels, z in [MinZ, MaxZ], rhw: back to clip space with w = 1/rhw.
    const float rhw = in[3];
    const float w = (rhw > 0.0f && rhw < 1e30f) ? 1.0f / rhw : 1.0f;
    const float hw = std::max(1, vp.width) * 0.5f, hh = std::max(1, vp.height) * 0.5f;
    const float dz = vp.max_z - vp.min_z;
    pos[0] = ((in[0] - vp.x) / hw - 1.0f) * w;
    pos[1] = (1.0f - (in[1] - vp.y) / hh) * w;
    pos[2] = (dz != 0.0f ? (in[2] - vp.min_z) / dz : in[2]) * w;
    pos[3] = w;
  };

  if (job.program) {
    const auto& inputs = job.info->vertex_inputs;
    // Which element feeds each declared register, found once per draw.
    const VertexElement* feed[shader::kMaxVertexInputs] = {};
    for (const auto& in : inputs) {
      if (in.reg < 0 || in.reg >= shader::kMaxVertexInputs) continue;
      for (size_t i = 0; i < job.element_count; ++i)
        if (job.elements[i].usage == in.semantic.usage && job.elements[i].usage_index == in.semantic.index)
          feed[in.reg] = &job.elements[i];
    }
    inputs_.resize(kChunk * shader::kMaxVertexInputs);
    outputs_.resize(kChunk);
    for (size_t base = 0; base < count; base += kChunk) {
      const size_t n = std::min(kChunk, count - base);
      for (size_t v = 0; v < n; ++v) {
        shader::Vec4* regs = &inputs_[v * shader::kMaxVertexInputs];
        for (int r = 0; r < shader::kMaxVertexInputs; ++r) {
          if (!feed[r]) {
            regs[r] = {0, 0, 0, 1};
            continue;
          }
          float f[4];
          fetch_element(feed[r]->type, element_ptr(*feed[r], number(base + v)), f);
          regs[r] = {f[0], f[1], f[2], f[3]};
        }
      }
      shader::run_vertices(*job.program, job.constants, job.sampler, inputs_.data(), outputs_.data(), n);
      for (size_t v = 0; v < n; ++v) {
        const shader::VertexOutput& o = outputs_[v];
        ClipVertex& cv = out[base + v];
        std::memcpy(cv.pos, &o.position, sizeof cv.pos);
        for (int s = 0; s < kSlots; ++s) {
          const int src = job.route[s];
          if (src >= 0 && src < shader::kMaxVaryings) {
            std::memcpy(cv.attr[s], &o.varyings[src], sizeof cv.attr[s]);
            if (job.clamp_mask >> s & 1)
              for (int c = 0; c < 4; ++c) cv.attr[s][c] = sat(cv.attr[s][c]);
          } else {
            cv.attr[s][0] = cv.attr[s][1] = cv.attr[s][2] = cv.attr[s][3] = 0.0f;
          }
        }
      }
    }
    return;
  }

  // Fixed function: the elements it understands, found once per draw.
  const VertexElement *position = nullptr, *position_t = nullptr, *diffuse = nullptr, *specular = nullptr;
  const VertexElement* texcoord[8] = {};
  for (size_t i = 0; i < job.element_count; ++i) {
    const VertexElement& e = job.elements[i];
    if (e.usage == kPosition && e.usage_index == 0) position = &e;
    else if (e.usage == kPositionT && e.usage_index == 0) position_t = &e;
    else if (e.usage == kColor && e.usage_index == 0) diffuse = &e;
    else if (e.usage == kColor && e.usage_index == 1) specular = &e;
    else if (e.usage == kTexcoord && e.usage_index < 8) texcoord[e.usage_index] = &e;
  }
  const FixedVertexState& fx = job.fixed;
  const float* m = fx.world_view_proj;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t n = number(i);
    ClipVertex& cv = out[i];
    float p[4] = {0, 0, 0, 1};
    if (position_t) {
      fetch_element(position_t->type, element_ptr(*position_t, n), p);
      from_screen(p, cv.pos);
    } else {
      if (position) fetch_element(position->type, element_ptr(*position, n), p);
      for (int c = 0; c < 4; ++c) cv.pos[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    }
    float d[4] = {1, 1, 1, 1}, sp[4] = {0, 0, 0, 0};
    if (diffuse) fetch_element(diffuse->type, element_ptr(*diffuse, n), d);
    if (specular) fetch_element(specular->type, element_ptr(*specular, n), sp);
    if (fx.lighting && !position_t) {
      // No lights are implemented: emissive plus ambient times the global
      // ambient light; alpha from the diffuse source, no specular.
      auto source = [&](uint32_t src, const float* material) -> const float* {
        if (fx.color_vertex && src == 1 && diffuse) return d;
        if (fx.color_vertex && src == 2 && specular) return sp;
        return material;
      };
      const float* amb = source(fx.ambient_source, fx.material_ambient);
      const float* emi = source(fx.emissive_source, fx.material_emissive);
      const float* dif = source(fx.diffuse_source, fx.material_diffuse);
      float lit[4];
      for (int c = 0; c < 3; ++c) lit[c] = sat(emi[c] + amb[c] * fx.global_ambient[c]);
      lit[3] = sat(dif[3]);
      std::memcpy(d, lit, sizeof d);
      sp[0] = sp[1] = sp[2] = sp[3] = 0.0f;
    }
    float fixed_out[kSlots][4];
    std::memcpy(fixed_out[kFixedColor0], d, sizeof d);
    std::memcpy(fixed_out[kFixedColor1], sp, sizeof sp);
    for (int t = 0; t < 8; ++t) {
      float* tc = fixed_out[kFixedTexcoord0 + t];
      tc[0] = tc[1] = tc[2] = 0.0f;
      tc[3] = 1.0f;
      if (texcoord[t]) fetch_element(texcoord[t]->type, element_ptr(*texcoord[t], n), tc);
    }
    for (int s = 0; s < kSlots; ++s) {
      const int src = job.fixed_route[s];
      if (src >= 0 && src < kSlots) std::memcpy(cv.attr[s], fixed_out[src], sizeof cv.attr[s]);
      else cv.attr[s][0] = cv.attr[s][1] = cv.attr[s][2] = cv.attr[s][3] = 0.0f;
    }
  }
}

}  // namespace amber::d3d9::core
