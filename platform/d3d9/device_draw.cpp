// Draws and clears: the device's stored state resolved into the pipeline
// core's structures, then vertex fetch and processing, then the renderer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "amber/host.h"
#include "device9.h"
#include "state_values.h"
#include "vertex_formats.h"

namespace amber::d3d9 {

namespace {

// The limit is 1,048,576 vertices. draw checks it before it sizes the index, vertex and primitive
// arrays from the count.
constexpr size_t kMaxDrawVertices = size_t{1} << 20;  // bounds the scratch one draw may claim
// These follow the D3DDECLUSAGE numbering, so they compare directly with the usage field of a
// shader::Semantic.
constexpr uint8_t kUsageTexcoord = 5, kUsageColor = 10, kUsageFog = 11;
constexpr float kMaxPointSize = 256.0f;

// Replaces NaN and both infinities. std::clamp lets NaN through, so callers that clamp filter with
// this first.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Render, stage and sampler states keep floats as raw bits in a DWORD. The copy reinterprets those
// bits without breaking aliasing rules: 0x3F800000 becomes 1.0f, not a large integer converted to
// float.
float as_float(DWORD v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Vertices a draw of `primitives` primitives reads; 0 for an unknown type.
size_t vertex_count(D3DPRIMITIVETYPE type, UINT primitives) {
  // Strips and fans share vertices between primitives, so 4 triangles need 12 vertices as a list
  // but 6 as a strip. Zero primitives still gives 1 or 2 for the strip and fan types, so callers
  // have to test for an empty draw separately.
  const size_t n = primitives;
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
  }
}

// Primitive assembly: positions (into the draw's vertex list) per primitive.
void assemble(D3DPRIMITIVETYPE type, UINT primitives, std::vector<uint32_t>& out) {
  // The output vector is reused from draw to draw, so the last draw's entries must go first. What
  // is pushed are positions 0, 1, 2 and so on in the order the draw names its vertices, not vertex
  // numbers; draw maps them afterwards.
  out.clear();
  for (uint32_t i = 0; i < primitives; ++i) {
    switch (type) {
      case D3DPT_POINTLIST: out.push_back(i); break;
      case D3DPT_LINELIST: out.insert(out.end(), {2 * i, 2 * i + 1}); break;
      case D3DPT_LINESTRIP: out.insert(out.end(), {i, i + 1}); break;
      case D3DPT_TRIANGLELIST: out.insert(out.end(), {3 * i, 3 * i + 1, 3 * i + 2}); break;
      // With four vertices this gives {0, 1, 2} and then {1, 3, 2}. The swap touches the last two
      // entries, so each triangle still starts with vertex i, the one flat shading takes its
      // colour from.
      case D3DPT_TRIANGLESTRIP:
        // Odd triangles swap two vertices so that every triangle winds alike.
        if (i & 1) out.insert(out.end(), {i, i + 2, i + 1});
        else out.insert(out.end(), {i, i + 1, i + 2});
        break;
      case D3DPT_TRIANGLEFAN: out.insert(out.end(), {i + 1, i + 2, 0}); break;  // flat shading takes v[i + 1]
      default: break;
    }
  }
}

// assemble has already expanded strips and fans into separate primitives, so the renderer needs to
// know just the primitive's shape. This must agree with the number of indices assemble writes per
// primitive.
core::Topology topology(D3DPRIMITIVETYPE type) {
  if (type == D3DPT_POINTLIST) return core::Topology::points;
  if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) return core::Topology::lines;
  return core::Topology::triangles;
}

// r = a · b. Vectors are rows multiplied from the left, so the transform in a is applied first. r
// is written while a and b are still being read, so it must not be the same matrix as either.
void multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
}

void color_value(const D3DCOLORVALUE& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// A D3DCOLOR is packed as ARGB from the high byte down, while the output order is RGBA: 0x80FF0000
// becomes {1, 0, 0, 0.502}.
void unpack(DWORD c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// The fixed-function slot that carries a semantic, or -1.
int fixed_slot(shader::Semantic s) {
  // There are two colour slots and eight texture coordinate slots. A semantic outside those, such
  // as colour 2, drops through to -1, which a route reads as having no source.
  if (s.usage == kUsageColor && s.index < 2) return core::kFixedColor0 + s.index;
  if (s.usage == kUsageTexcoord && s.index < 8) return core::kFixedTexcoord0 + s.index;
  return -1;
}

// The counterpart of fixed_slot. The slot number itself serves as the colour index, so the two
// agree only while kFixedColor0 is 0 and the colours come before the texture coordinates.
shader::Semantic fixed_semantic(int slot) {
  if (slot < core::kFixedTexcoord0) return {kUsageColor, static_cast<uint8_t>(slot)};
  return {kUsageTexcoord, static_cast<uint8_t>(slot - core::kFixedTexcoord0)};
}

// The inverse transpose of m's upper 3 × 3, for normals (row vectors: n' = n · N).
void normal_matrix(const D3DMATRIX& m, float out[9]) {
  const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  // The first row of cofactors is worked out on its own because it also yields the determinant.
  const float c0 = e * i - f * h, c1 = f * g - d * i, c2 = d * h - e * g;
  const float det = a * c0 + b * c1 + c * c2;
  // A matrix with no inverse, such as one that scales an axis to zero, gives an all-zero result
  // here instead of infinities or NaN that would spread into lighting.
  const float inv = det != 0.0f ? 1.0f / det : 0.0f;
  // (M^-1)^T is the cofactor matrix over the determinant.
  const float cof[9] = {c0,           c1, c2, c * h - b * i, a * i - c * g, b * g - a * h, b * f - c * e, c * d - a * f,
                        a * e - b * d};
  for (int k = 0; k < 9; ++k) out[k] = cof[k] * inv;
}

// The general 4 × 4 inverse by cofactors; false when singular.
bool invert(const D3DMATRIX& src, D3DMATRIX& dst) {
  // The matrix is read as 16 consecutive floats, row by row, so m[5] is row 1, column 1.
  const float* m = &src.m[0][0];
  float inv[16];
  // inv receives the transposed cofactors (the adjugate), not yet divided by the determinant. All
  // sixteen are finished before dst is touched, so src and dst may be the same matrix.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first row: its four elements times the first column of the adjugate, which
  // sits at inv[0], inv[4], inv[8] and inv[12].
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The self-comparison is true only for NaN, which the test against zero would miss. On a false
  // return dst has not been written, so the caller must supply its own value.
  if (det == 0.0f || det != det) return false;
  const float r = 1.0f / det;
  for (int k = 0; k < 16; ++k) (&dst.m[0][0])[k] = inv[k] * r;
  return true;
}

// Table fog and vertex fog have separate mode states but share start, end and density, so the mode
// comes in as an argument and the rest is read from the render states.
core::FogParams fog_params(DWORD mode, const DWORD* r) {
  core::FogParams f;
  f.mode = fog_mode(mode);
  f.start = as_float(r[D3DRS_FOGSTART]);
  f.end = as_float(r[D3DRS_FOGEND]);
  f.density = as_float(r[D3DRS_FOGDENSITY]);
  return f;
}

}  // namespace

// A state the device stores but does not carry out: said once per process.
void note_unimplemented(const char* what) {
  host::say_once(std::string("Direct3D 9 device: ") + what + " is not implemented; it is ignored");
}

bool Device::resolve_elements(std::vector<core::VertexElement>& out) {
  // A non-zero FVF wins while use_fvf_ is set. Otherwise the declaration is used, and with no
  // declaration a stored FVF still serves as a fallback. The stride computed from the FVF is
  // dropped, since the stride used for fetching comes from the stream binding or the user-pointer
  // call.
  if (use_fvf_ && state_.fvf) {
    uint32_t stride = 0;
    return fvf_to_elements(state_.fvf, out, &stride);
  }
  if (!state_.declaration) {
    if (!state_.fvf) return false;
    uint32_t stride = 0;
    return fvf_to_elements(state_.fvf, out, &stride);
  }
  out = state_.declaration->elements();
  return true;
}

// Builds the renderer's setup and the vertex job together, because each half depends on the other.
// The order matters: the pixel side first settles which slots it reads (needed), fog then looks
// for a slot left over, and the vertex side finally routes a source to each of those slots. Both
// structures are expected to arrive freshly constructed, as masks and counters are added to, not
// reset.
void Device::build_setup(core::DrawSetup& s, core::VertexJob& job, bool& ok) {
  const DWORD* r = state_.render;
  ok = true;
  note_unimplemented_states();
  // Raster state.
  s.raster.cull_mode = cull_mode(r[D3DRS_CULLMODE]);
  s.raster.fill_mode = fill_mode(r[D3DRS_FILLMODE]);
  s.raster.flat = r[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  const D3DVIEWPORT9& vp = state_.viewport;
  s.raster.viewport = {static_cast<int>(vp.X),
                       static_cast<int>(vp.Y),
                       static_cast<int>(vp.Width),
                       static_cast<int>(vp.Height),
                       vp.MinZ,
                       vp.MaxZ};
  s.raster.scissor = r[D3DRS_SCISSORTESTENABLE] != FALSE;
  // The limits keep each LONG within 0 to 16384 before it is narrowed to int, so a negative or
  // huge edge cannot upset later coordinate arithmetic.
  s.raster.scissor_rect[0] = static_cast<int>(std::clamp<LONG>(state_.scissor.left, 0, 16384));
  s.raster.scissor_rect[1] = static_cast<int>(std::clamp<LONG>(state_.scissor.top, 0, 16384));
  s.raster.scissor_rect[2] = static_cast<int>(std::clamp<LONG>(state_.scissor.right, 0, 16384));
  s.raster.scissor_rect[3] = static_cast<int>(std::clamp<LONG>(state_.scissor.bottom, 0, 16384));
  const float point_size = as_float(r[D3DRS_POINTSIZE]);
  // A NaN differs from itself, so this turns a NaN size into 1.0.
  s.raster.point_size = point_size == point_size ? point_size : 1.0f;
  job.fixed.point_size = s.raster.point_size;
  const float bias = as_float(r[D3DRS_DEPTHBIAS]), slope = as_float(r[D3DRS_SLOPESCALEDEPTHBIAS]);
  s.raster.depth_bias = std::isfinite(bias) ? bias : 0.0f;
  s.raster.slope_depth_bias = std::isfinite(slope) ? slope : 0.0f;
  s.raster.point_sprite = r[D3DRS_POINTSPRITEENABLE] != FALSE;
  // The minimum is settled first because it is the lower bound for the maximum. With a minimum of
  // 80 and a maximum of 64, point_max becomes 80. That keeps the range ordered and meets
  // std::clamp's requirement that its low bound not exceed its high one.
  job.fixed.point_min = std::clamp(finite_or(as_float(r[D3DRS_POINTSIZE_MIN]), 1.0f), 0.0f, kMaxPointSize);
  job.fixed.point_max =
      std::clamp(finite_or(as_float(r[D3DRS_POINTSIZE_MAX]), 64.0f), job.fixed.point_min, kMaxPointSize);

  // Output merger.
  s.target = &render_target_->image();
  core::Image* depth = depth_stencil_ ? &depth_stencil_->image() : nullptr;
  // A depth surface narrower or shorter than the target does not cover every pixel the draw can
  // reach, so the draw goes on without one. Depth testing and stencil below are both tied to this
  // pointer and switch off with it.
  if (depth && (depth->width < s.target->width || depth->height < s.target->height)) depth = nullptr;
  s.depth = depth;
  core::OutputState& o = s.output;
  o.z_enable = r[D3DRS_ZENABLE] != D3DZB_FALSE && depth;
  o.z_write = r[D3DRS_ZWRITEENABLE] != FALSE;
  o.z_func = compare_func(r[D3DRS_ZFUNC]);
  o.alpha_test = r[D3DRS_ALPHATESTENABLE] != FALSE;
  o.alpha_ref = r[D3DRS_ALPHAREF];
  o.alpha_func = compare_func(r[D3DRS_ALPHAFUNC]);
  o.blend = r[D3DRS_ALPHABLENDENABLE] != FALSE;
  const BlendFactors color = blend_factors(r[D3DRS_SRCBLEND], r[D3DRS_DESTBLEND]);
  o.src_blend = color.src;
  o.dest_blend = color.dest;
  o.blend_op = blend_op(r[D3DRS_BLENDOP]);
  o.separate_alpha = r[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
  const BlendFactors alpha = blend_factors(r[D3DRS_SRCBLENDALPHA], r[D3DRS_DESTBLENDALPHA]);
  o.src_blend_alpha = alpha.src;
  o.dest_blend_alpha = alpha.dest;
  o.blend_op_alpha = blend_op(r[D3DRS_BLENDOPALPHA]);
  o.blend_factor = r[D3DRS_BLENDFACTOR];
  o.color_write_mask = r[D3DRS_COLORWRITEENABLE];
  o.srgb_write = r[D3DRS_SRGBWRITEENABLE] != FALSE;
  // Stencil works where the depth surface has stencil bits.
  o.stencil = r[D3DRS_STENCILENABLE] != FALSE && depth && core::format_info(depth->format).stencil_bits;
  o.two_sided_stencil = r[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
  o.stencil_cw = {compare_func(r[D3DRS_STENCILFUNC]), stencil_op(r[D3DRS_STENCILFAIL]),
                  stencil_op(r[D3DRS_STENCILZFAIL]), stencil_op(r[D3DRS_STENCILPASS])};
  o.stencil_ccw = {compare_func(r[D3DRS_CCW_STENCILFUNC]), stencil_op(r[D3DRS_CCW_STENCILFAIL]),
                   stencil_op(r[D3DRS_CCW_STENCILZFAIL]), stencil_op(r[D3DRS_CCW_STENCILPASS])};
  // The reference and both masks are cut to 8 bits, the width of the stencil field that Clear also
  // writes.
  o.stencil_ref = r[D3DRS_STENCILREF] & 0xFF;
  o.stencil_mask = r[D3DRS_STENCILMASK] & 0xFF;
  o.stencil_write_mask = r[D3DRS_STENCILWRITEMASK] & 0xFF;

  // Samplers: the pixel set and the four vertex samplers.
  for (int i = 0; i < core::Sampler::kUnits; ++i) {
    // One slot number picks both the sampler states and the texture. The unit being filled belongs
    // to the device and keeps its contents between draws, so every field has to be written again
    // or, like the border colour, checked for a change.
    auto fill = [&](core::SamplerSetup& u, int slot) {
      const DWORD* ss = state_.sampler[slot];
      const Texture* t = state_.textures[slot];
      // The pointer refers to the texture's own view, so the texture has to stay alive until the
      // draw is finished. An empty slot gives a null pointer.
      u.texture = t ? &t->view() : nullptr;
      u.address[0] = texture_address(ss[D3DSAMP_ADDRESSU]);
      u.address[1] = texture_address(ss[D3DSAMP_ADDRESSV]);
      u.address[2] = texture_address(ss[D3DSAMP_ADDRESSW]);
      // The floats follow the colour (both start at zero): unpacked again only when it changes.
      if (u.border_color != ss[D3DSAMP_BORDERCOLOR]) {
        unpack(ss[D3DSAMP_BORDERCOLOR], u.border);
        u.border_color = ss[D3DSAMP_BORDERCOLOR];
      }
      u.mag_filter = texture_filter(ss[D3DSAMP_MAGFILTER]);
      u.min_filter = texture_filter(ss[D3DSAMP_MINFILTER]);
      u.mip_filter = mip_filter(ss[D3DSAMP_MIPFILTER]);
      const float bias = as_float(ss[D3DSAMP_MIPMAPLODBIAS]);
      // Clamping alone would pass a NaN on, so the self-comparison sends it to 0 first.
      u.lod_bias = bias == bias ? std::clamp(bias, -16.0f, 16.0f) : 0.0f;
      // The minimum is taken while the value is still unsigned. Converted to int first, a very
      // large DWORD could turn negative and slip under the limit.
      u.max_mip_level = static_cast<int>(std::min<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], 15));
      u.srgb = ss[D3DSAMP_SRGBTEXTURE] != FALSE;
    };
    fill(pixel_sampler_.units[i], i);
    // Vertex samplers 0 to 3 are stored in slots 17 to 20. The remaining units of the vertex set
    // have no state behind them and get a null texture.
    if (i < 4) fill(vertex_sampler_.units[i], 17 + i);
    else vertex_sampler_.units[i].texture = nullptr;
  }
  s.sampler = &pixel_sampler_;

  // The pixel side: which slots it reads and what they mean.
  shader::Semantic slot_semantic[core::kSlots];
  bool slot_is_color[core::kSlots] = {};
  // One bit per interpolated slot the pixel side reads. The fog slot search, the wrap flags, the
  // flat mask and the vertex routing all work from this mask.
  uint32_t needed = 0;
  if (state_.pixel_shader) {
    const shader::Program& program = state_.pixel_shader->program();
    const shader::ShaderInfo& info = shader::info(program);
    s.pixel_program = &program;
    s.pixel_constants = {state_.ps_float, kPsFloat, state_.ps_int, state_.ps_bool};
    s.pixel_writes_depth = info.writes_depth;
    for (const auto& in : info.pixel_inputs) {
      // A slot outside the range would index past the arrays and shift past the mask, so such an
      // input is skipped.
      if (in.slot < 0 || in.slot >= core::kSlots) continue;
      needed |= 1u << in.slot;
      slot_semantic[in.slot] = in.semantic;
      // Colour for flat shading is decided more broadly than colour for clamping: an input that
      // merely has the colour usage is held flat, but just those marked is_color are also clamped.
      slot_is_color[in.slot] = in.is_color || in.semantic.usage == kUsageColor;
      if (in.is_color) job.clamp_mask |= 1u << in.slot;
    }
  } else {
    core::FixedPixelState& f = s.fixed;
    f.texture_factor = r[D3DRS_TEXTUREFACTOR];
    f.specular = r[D3DRS_SPECULARENABLE] != FALSE;
    // The diffuse colour is requested whatever the stages name as arguments. Specular is added
    // when the specular state is on or when an active stage names it as an argument.
    needed |= 1u << core::kFixedColor0;
    if (f.specular) needed |= 1u << core::kFixedColor1;
    for (int i = 0; i < 8; ++i) {
      const DWORD* t = state_.stage[i];
      core::FixedStage& fs = f.stages[i];
      fs.color_op = texture_op(t[D3DTSS_COLOROP]);
      fs.color_arg0 = texture_arg(t[D3DTSS_COLORARG0]);
      fs.color_arg1 = texture_arg(t[D3DTSS_COLORARG1]);
      fs.color_arg2 = texture_arg(t[D3DTSS_COLORARG2]);
      fs.alpha_op = texture_op(t[D3DTSS_ALPHAOP]);
      fs.alpha_arg0 = texture_arg(t[D3DTSS_ALPHAARG0]);
      fs.alpha_arg1 = texture_arg(t[D3DTSS_ALPHAARG1]);
      fs.alpha_arg2 = texture_arg(t[D3DTSS_ALPHAARG2]);
      // Only the selector bits are compared, so modifier bits in the same DWORD do not affect the
      // choice of destination.
      fs.result_temp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
      // Fixed-function vertex processing makes one set per stage (index,
      // generation and transform applied); a vertex shader's sets are read as indexed.
      fs.tex_coord_index = state_.vertex_shader ? t[D3DTSS_TEXCOORDINDEX] & 7 : static_cast<uint32_t>(i);
      fs.constant = t[D3DTSS_CONSTANT];
      // Bump values come from the application as raw bits, so NaN or infinity becomes 0 before it
      // can reach a texture coordinate.
      fs.bump_matrix[0] = finite_or(as_float(t[D3DTSS_BUMPENVMAT00]), 0.0f);
      fs.bump_matrix[1] = finite_or(as_float(t[D3DTSS_BUMPENVMAT01]), 0.0f);
      fs.bump_matrix[2] = finite_or(as_float(t[D3DTSS_BUMPENVMAT10]), 0.0f);
      fs.bump_matrix[3] = finite_or(as_float(t[D3DTSS_BUMPENVMAT11]), 0.0f);
      fs.bump_lscale = finite_or(as_float(t[D3DTSS_BUMPENVLSCALE]), 0.0f);
      fs.bump_loffset = finite_or(as_float(t[D3DTSS_BUMPENVLOFFSET]), 0.0f);
      const DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
      if (flags & D3DTTFF_PROJECTED) {
        // The low byte holds the component count; D3DTTFF_PROJECTED lies above it and is masked
        // off.
        const DWORD n = flags & 0xFF;
        // A count of 2, 3 or 4 selects the last component in use, as a zero-based index:
        // D3DTTFF_COUNT3 gives 2. Any other count gives the fourth component (3) with a vertex
        // shader, and -1 with fixed-function vertices.
        fs.projected = n >= D3DTTFF_COUNT2 && n <= D3DTTFF_COUNT4 ? static_cast<int>(n) - 1
                       : state_.vertex_shader                     ? 3
                                                                  : -1;
      }
      // The first disabled stage ends the cascade. The later stages have not been read from the
      // state, so they are marked disabled too, and leaving the loop here keeps their coordinate
      // sets out of needed.
      if (fs.color_op == core::TextureOp::disable) {
        for (int k = i + 1; k < 8; ++k) f.stages[k].color_op = core::TextureOp::disable;
        break;
      }
      // An active stage claims its coordinate slot whether or not a texture is bound to it.
      needed |= 1u << (core::kFixedTexcoord0 + fs.tex_coord_index);
      for (const core::TextureArg& a :
           {fs.color_arg0, fs.color_arg1, fs.color_arg2, fs.alpha_arg0, fs.alpha_arg1, fs.alpha_arg2})
        if (a.source == core::ArgSource::specular) needed |= 1u << core::kFixedColor1;
    }
    for (int k = 0; k < core::kSlots; ++k) {
      slot_semantic[k] = fixed_semantic(k);
      slot_is_color[k] = k < core::kFixedTexcoord0;
    }
  }
  // Point sprites replace every texture coordinate the pixel side reads.
  if (s.raster.point_sprite)
    for (int k = 0; k < core::kSlots; ++k)
      if ((needed >> k & 1) && slot_semantic[k].usage == kUsageTexcoord) s.raster.sprite_mask |= 1u << k;

  // Fog: after the fixed stages or a pixel program older than 3_0, which does its own.
  const bool ps3 = state_.pixel_shader && shader::info(state_.pixel_shader->program()).major >= 3;
  core::FogSetup& fog = s.fog;
  // An enabled table mode takes precedence over vertex fog. Table fog works from depth or w and so
  // needs no interpolated slot; vertex fog has to find one.
  if (r[D3DRS_FOGENABLE] && !ps3) {
    fog.enabled = true;
    unpack(r[D3DRS_FOGCOLOR], fog.color);
    if (r[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      fog.table = true;
      fog.params = fog_params(r[D3DRS_FOGTABLEMODE], r);
      // Eye distance (w) under a perspective projection, depth otherwise.
      fog.table_w = state_.transforms[D3DTS_PROJECTION]._34 != 0.0f;
    } else {
      // The vertex's fog factor rides in a slot the pixel side leaves free.
      for (int k = core::kSlots - 1; k >= 0 && fog.slot < 0; --k)
        if (!(needed >> k & 1)) fog.slot = k;
      // The search runs from the highest slot down and stops at the first one free. If every bit
      // of needed is set, there is nowhere to carry the factor and the draw continues without fog.
      if (fog.slot < 0) {
        note_unimplemented("vertex fog with all ten interpolated slots in use");
        fog.enabled = false;
      }
    }
  }
  // WRAPn: by the texture coordinate set a slot carries.
  for (int k = 0; k < core::kSlots; ++k) {
    // Slots that are not read, or do not hold texture coordinates, have nothing to wrap. Indices
    // above 15 have no D3DRS_WRAP state, which would make the lookup below read an unrelated one.
    if (!(needed >> k & 1) || slot_semantic[k].usage != kUsageTexcoord || slot_semantic[k].index > 15) continue;
    int set = slot_semantic[k].index;
    if (!state_.vertex_shader) {
      if (set > 7) continue;
      // With fixed-function vertices a slot is numbered by stage, while the wrap states are
      // numbered by input set. If stage 1 has D3DTSS_TEXCOORDINDEX 0, its slot follows
      // D3DRS_WRAP0, not D3DRS_WRAP1.
      set = static_cast<int>(state_.stage[set][D3DTSS_TEXCOORDINDEX] & 7);  // the stage's input set
    }
    // The sixteen wrap states lie in two separate runs of eight, so set 9 is found at D3DRS_WRAP8
    // + 1. The low four bits are one flag per coordinate component.
    s.wrap[k] = static_cast<uint8_t>(r[set < 8 ? D3DRS_WRAP0 + set : D3DRS_WRAP8 + (set - 8)] & 0xF);
    s.any_wrap |= s.wrap[k] != 0;
  }
  // The fog slot is added to a copy. It has to be interpolated, but needed must keep meaning what
  // the pixel side reads, or the flat mask and the routing loops would treat fog as one of its
  // inputs.
  uint32_t interpolated = needed;
  if (fog.enabled && fog.slot >= 0) interpolated |= 1u << fog.slot;
  s.slot_mask = interpolated;
  for (int k = 0; k < core::kSlots; ++k)
    if ((needed >> k & 1) && slot_is_color[k]) s.flat_mask |= 1u << k;

  // The vertex side: where each slot's value comes from.
  for (int k = 0; k < core::kSlots; ++k) {
    // -1 marks a slot without a source. The searches below overwrite it where they find one, and
    // the fog code tests for it.
    job.route[k] = -1;
    job.fixed_route[k] = -1;
  }
  job.viewport = s.raster.viewport;
  if (state_.vertex_shader) {
    const shader::Program& program = state_.vertex_shader->program();
    const shader::ShaderInfo& info = shader::info(program);
    job.program = &program;
    job.info = &info;
    // The program reads the device's constant arrays in place, so they must not change until
    // vertex processing for this draw is over.
    job.constants = {state_.vs_float, kVsFloat, state_.vs_int, state_.vs_bool};
    job.sampler = &vertex_sampler_;
    for (int k = 0; k < core::kSlots; ++k) {
      if (!(needed >> k & 1)) continue;
      // Vertex outputs and pixel inputs are matched by semantic, not by position. An input for
      // which the vertex program has no matching output keeps its route of -1.
      for (size_t j = 0; j < info.varyings.size() && j < static_cast<size_t>(shader::kMaxVaryings); ++j)
        if (info.varyings[j].semantic == slot_semantic[k]) job.route[k] = static_cast<int>(j);
      // When the fixed pixel stages follow a vertex program, both colour slots are clamped here,
      // since there is no pixel shader input list to ask for it.
      if (!state_.pixel_shader && k < core::kFixedTexcoord0) job.clamp_mask |= 1u << k;
    }
    job.vs_point_size = info.writes_point_size;
    if (fog.enabled && fog.slot >= 0) {
      // The program's fog output, or no fog when it writes none.
      for (size_t j = 0; j < info.varyings.size() && j < static_cast<size_t>(shader::kMaxVaryings); ++j)
        if (info.varyings[j].semantic == shader::Semantic{kUsageFog, 0}) job.route[fog.slot] = static_cast<int>(j);
      if (job.route[fog.slot] < 0) fog.enabled = false;
      // The factor comes from a program and can hold any value, so its slot is added to the
      // clamped ones.
      job.clamp_mask |= 1u << fog.slot;
    }
    // User clip planes are given in clip space to programs.
    for (int k = 0; k < 6; ++k)
      if (r[D3DRS_CLIPPLANEENABLE] >> k & 1)
        std::memcpy(s.raster.clip_planes[s.raster.clip_plane_count++], state_.clip_planes[k], sizeof(float) * 4);
  } else {
    for (int k = 0; k < core::kSlots; ++k)
      if (needed >> k & 1) job.fixed_route[k] = fixed_slot(slot_semantic[k]);
    // The fog slot was chosen because the pixel side does not use it, so this cannot overwrite a
    // route set by the loop above.
    if (fog.enabled && fog.slot >= 0) job.fixed_route[fog.slot] = core::kFixedFog;
    build_fixed_vertex(job.fixed);
    // User clip planes are in world space here: p · VP in clip space meets
    // the plane (VP)^-1 · plane.
    D3DMATRIX vp, inv;
    multiply(state_.transforms[D3DTS_VIEW], state_.transforms[D3DTS_PROJECTION], vp);
    // The inverse costs far more than the test, so it is computed only when at least one of the
    // six planes is enabled.
    if (r[D3DRS_CLIPPLANEENABLE] & 0x3F) {
      if (!invert(vp, inv)) inv = vp;
      for (int k = 0; k < 6; ++k) {
        if (!(r[D3DRS_CLIPPLANEENABLE] >> k & 1)) continue;
        const float* pl = state_.clip_planes[k];
        // Enabled planes are packed without gaps: with planes 0 and 3 on, they land in entries 0
        // and 1 and clip_plane_count ends at 2.
        float* out = s.raster.clip_planes[s.raster.clip_plane_count++];
        for (int row = 0; row < 4; ++row)
          out[row] = inv.m[row][0] * pl[0] + inv.m[row][1] * pl[1] + inv.m[row][2] * pl[2] + inv.m[row][3] * pl[3];
      }
    }
  }
}

// States that would change the picture and that the device does not carry
// out are named the first time a draw meets them.
void Device::note_unimplemented_states() {
  const DWORD* r = state_.render;
  if (r[D3DRS_ANTIALIASEDLINEENABLE]) note_unimplemented("D3DRS_ANTIALIASEDLINEENABLE");
  for (const StreamBinding& b : state_.streams)
    if (b.buffer && b.frequency != 1) note_unimplemented("SetStreamSourceFreq (instancing)");
  // Both stage scans stop at the first disabled colour operation. Stages after it do not run, so
  // settings left in them cannot change the picture and are not reported.
  if (!state_.pixel_shader)
    for (int i = 0; i < 8 && state_.stage[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i)
      for (DWORD op : {state_.stage[i][D3DTSS_COLOROP], state_.stage[i][D3DTSS_ALPHAOP]})
        if (op == D3DTOP_PREMODULATE) note_unimplemented("D3DTOP_PREMODULATE (drawn as D3DTOP_MODULATE)");
  if (!state_.pixel_shader)
    for (int i = 0; i < 8 && state_.stage[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i) {
      const DWORD result = state_.stage[i][D3DTSS_RESULTARG] & D3DTA_SELECTMASK;
      if (result != D3DTA_CURRENT && result != D3DTA_TEMP)
        note_unimplemented("D3DTSS_RESULTARG other than D3DTA_CURRENT or D3DTA_TEMP (written to current)");
    }
}

// Resolves the fixed-function vertex state for one draw. The matrix tables stay in device members
// and fx just points at them, so the result is good until the next call resizes or rewrites those
// vectors.
void Device::build_fixed_vertex(core::FixedVertexState& fx) {
  const DWORD* r = state_.render;
  const D3DMATRIX& view = state_.transforms[D3DTS_VIEW];
  const D3DMATRIX& projection = state_.transforms[D3DTS_PROJECTION];
  D3DMATRIX wv, wvp;
  // Transform 256 is the first world matrix, D3DTS_WORLD; the following ones serve vertex
  // blending. Rows multiply from the left, so the order is world, view, projection.
  multiply(state_.transforms[256], view, wv);
  multiply(wv, projection, wvp);
  std::memcpy(fx.world_view_proj, &wvp, sizeof fx.world_view_proj);
  std::memcpy(fx.projection, &projection, sizeof fx.projection);
  fx.lighting = r[D3DRS_LIGHTING] != FALSE;
  color_value(state_.material.Diffuse, fx.material_diffuse);
  color_value(state_.material.Ambient, fx.material_ambient);
  color_value(state_.material.Specular, fx.material_specular);
  color_value(state_.material.Emissive, fx.material_emissive);
  fx.material_power = state_.material.Power;
  unpack(r[D3DRS_AMBIENT], fx.global_ambient);
  fx.color_vertex = r[D3DRS_COLORVERTEX] != FALSE;
  fx.diffuse_source = color_source(r[D3DRS_DIFFUSEMATERIALSOURCE]);
  fx.specular_source = color_source(r[D3DRS_SPECULARMATERIALSOURCE]);
  fx.ambient_source = color_source(r[D3DRS_AMBIENTMATERIALSOURCE]);
  fx.emissive_source = color_source(r[D3DRS_EMISSIVEMATERIALSOURCE]);
  fx.specular = r[D3DRS_SPECULARENABLE] != FALSE;
  fx.local_viewer = r[D3DRS_LOCALVIEWER] != FALSE;
  fx.normalize_normals = r[D3DRS_NORMALIZENORMALS] != FALSE;

  // Enabled lights in camera space, lowest index first, at most eight.
  fx.light_count = 0;
  if (fx.lighting) {
    // The enabled indices are collected and sorted first, so which lights survive the limit does
    // not depend on the container's order. With nine lights on, the one with the highest index is
    // dropped.
    std::vector<DWORD> enabled;
    for (const auto& [index, on] : light_enabled_)
      if (on) enabled.push_back(index);
    std::sort(enabled.begin(), enabled.end());
    for (DWORD index : enabled) {
      if (fx.light_count == core::kMaxLights) break;
      const D3DLIGHT9& l = lights_[index];
      core::Light& out = fx.lights[fx.light_count++];
      out.type = light_type(l.Type);
      color_value(l.Diffuse, out.diffuse);
      color_value(l.Specular, out.specular);
      color_value(l.Ambient, out.ambient);
      const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
      const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
      float len = 0.0f;
      for (int c = 0; c < 3; ++c) {
        // A position is a point and takes the view matrix's translation row. The direction in the
        // next statement is a vector and leaves it out, so moving the camera does not turn the
        // light.
        out.position[c] = p[0] * view.m[0][c] + p[1] * view.m[1][c] + p[2] * view.m[2][c] + view.m[3][c];
        out.direction[c] = d[0] * view.m[0][c] + d[1] * view.m[1][c] + d[2] * view.m[2][c];
        len += out.direction[c] * out.direction[c];
      }
      // Normalised after the transform, because the view matrix may contain scaling. A zero
      // direction stays zero instead of dividing by zero.
      len = std::sqrt(len);
      for (float& c : out.direction) c = len > 0.0f ? c / len : 0.0f;
      out.range = l.Range;
      out.falloff = l.Falloff;
      out.attenuation[0] = l.Attenuation0;
      out.attenuation[1] = l.Attenuation1;
      out.attenuation[2] = l.Attenuation2;
      // Theta and Phi are full cone angles limited to 0 to π, and spot tests compare against the
      // cosine of half the angle. A Phi of π/2 gives cos(π/4), about 0.707.
      out.cos_half_theta = std::cos(std::clamp(l.Theta, 0.0f, 3.14159265f) * 0.5f);
      out.cos_half_phi = std::cos(std::clamp(l.Phi, 0.0f, 3.14159265f) * 0.5f);
      // A wider cone has the smaller cosine, so the outer cone's value must not exceed the inner
      // one's. With Theta 1.0 and Phi 0.5 the cosines are about 0.878 and 0.969, and the outer is
      // lowered to 0.878, making the two cones equal.
      if (out.cos_half_phi > out.cos_half_theta) out.cos_half_phi = out.cos_half_theta;
    }
  }

  // Vertex blending: world · view per matrix the vertices may use.
  const DWORD blend = r[D3DRS_VERTEXBLEND];
  fx.tweening = blend == D3DVBF_TWEENING;
  fx.tween = as_float(r[D3DRS_TWEENFACTOR]);
  // Indexed blending is accepted with zero to three weights. D3DVBF_0WEIGHTS needs its own test
  // because its value is not in sequence with the others, and tweening is left out.
  fx.indexed_blend =
      r[D3DRS_INDEXEDVERTEXBLENDENABLE] != FALSE && (blend <= D3DVBF_3WEIGHTS || blend == D3DVBF_0WEIGHTS);
  // The enum values up to D3DVBF_3WEIGHTS equal the number of weights, so the cast is the count.
  // D3DVBF_0WEIGHTS and tweening lie above them and give 0.
  fx.blend_weights = blend <= D3DVBF_3WEIGHTS ? static_cast<int>(blend) : 0;
  // n weights blend n + 1 matrices, the last weight being implied by the others: D3DVBF_2WEIGHTS
  // uses three. With no blending one matrix is left. Indexed vertices may name any of the 256, so
  // all are prepared.
  fx.matrix_count = fx.indexed_blend ? 256 : fx.blend_weights + 1;
  world_view_.resize(fx.matrix_count);
  normal_matrices_.resize(fx.matrix_count);
  for (int k = 0; k < fx.matrix_count; ++k) {
    D3DMATRIX m;
    multiply(state_.transforms[256 + k], view, m);
    std::memcpy(world_view_[k].data(), &m, sizeof m);
    // Each blend matrix gets its own normal matrix, at the same index, so normals can be blended
    // alongside positions.
    normal_matrix(m, normal_matrices_[k].data());
  }
  // These pointers are taken after the resize, which may move the storage. The casts rely on the
  // elements being plain, tightly packed float arrays.
  fx.world_view = reinterpret_cast<const float(*)[16]>(world_view_.data());
  fx.normal_matrix = reinterpret_cast<const float(*)[9]>(normal_matrices_.data());

  // Texture coordinates per stage: the set or a generated vector, then the stage's transform.
  bool generated = false;
  for (int i = 0; i < 8; ++i) {
    const DWORD* t = state_.stage[i];
    core::TexCoordStage& ts = fx.texcoords[i];
    const DWORD index = t[D3DTSS_TEXCOORDINDEX];
    // D3DTSS_TEXCOORDINDEX combines the input set in its low bits with the generation mode above
    // them, so one DWORD is split in two here.
    ts.index = static_cast<uint8_t>(index & 7);
    ts.gen = tex_gen(index);
    generated |= ts.gen != core::TexGen::passthru;
    const DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
    // The mask removes D3DTTFF_PROJECTED, so a projected COUNT3 still counts as a transform. With
    // D3DTTFF_DISABLE the matrix is not copied, and ts.matrix must not be relied on.
    ts.transform = flags >= D3DTTFF_COUNT1 && flags <= D3DTTFF_COUNT4;
    if (ts.transform) std::memcpy(ts.matrix, &state_.transforms[D3DTS_TEXTURE0 + i], sizeof ts.matrix);
  }

  // Vertex fog, when the table does not take over.
  const bool fog = r[D3DRS_FOGENABLE] != FALSE && r[D3DRS_FOGTABLEMODE] == D3DFOG_NONE;
  fx.fog = fog_params(r[D3DRS_FOGVERTEXMODE], r);
  // A factor is computed only with fog on, no table mode and a vertex fog mode set.
  fx.fog_computed = fog && fx.fog.mode != core::FogMode::none;
  fx.range_fog = r[D3DRS_RANGEFOGENABLE] != FALSE;

  // Points.
  fx.point_size = as_float(r[D3DRS_POINTSIZE]);
  fx.point_scale = r[D3DRS_POINTSCALEENABLE] != FALSE;
  fx.point_scale_abc[0] = as_float(r[D3DRS_POINTSCALE_A]);
  fx.point_scale_abc[1] = as_float(r[D3DRS_POINTSCALE_B]);
  fx.point_scale_abc[2] = as_float(r[D3DRS_POINTSCALE_C]);
  fx.scale_height = static_cast<float>(state_.viewport.Height);

  // Raised when lighting, computed fog, coordinate generation or point scaling needs camera-space
  // data. A new feature that depends on such data has to be added to this condition.
  fx.camera_space = (fx.lighting && fx.light_count > 0) || fx.fog_computed || generated || fx.point_scale;
}

// The common path of the four draw calls. A null indices means a sequential draw from
// start_vertex; otherwise index_bytes bounds what may be read and base_vertex is added to every
// index. A non-null up_data takes the place of stream 0. The argument, index and vertex range
// checks come before the pending clear is consumed, so a call they reject leaves it in place.
HRESULT Device::draw(D3DPRIMITIVETYPE type, UINT primitives, const uint8_t* indices, size_t index_size,
                     size_t index_bytes, INT base_vertex, UINT start_vertex, const uint8_t* up_data, size_t up_size,
                     UINT up_stride) {
  if (!in_scene_) return D3DERR_INVALIDCALL;
  const size_t count = vertex_count(type, primitives);
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  // An empty draw succeeds without doing anything. It has to leave before the range code below,
  // which counts on at least one vertex when it computes count - 1.
  if (primitives == 0) return D3D_OK;
  if (count > kMaxDrawVertices) return D3DERR_INVALIDCALL;
  if (!resolve_elements(elements_) || elements_.empty()) return D3DERR_INVALIDCALL;
  // Compared before any index is read, so the loop below stays inside the buffer.
  if (indices && static_cast<size_t>(count) * index_size > index_bytes) return D3DERR_INVALIDCALL;

  core::VertexJob job;
  // The job borrows elements_, a member reused between draws to save allocations; it must not be
  // resolved again until the vertices have been processed.
  job.elements = elements_.data();
  job.element_count = elements_.size();
  for (int i = 0; i < core::kMaxStreams; ++i) {
    const StreamBinding& b = state_.streams[i];
    if (b.buffer) job.streams[i] = {b.buffer->data(), b.buffer->size(), b.offset, b.stride};
  }
  // Placed after the loop so that it replaces whatever buffer is bound to stream 0. Other bound
  // streams still take part.
  if (up_data) job.streams[0] = {up_data, up_size, 0, up_stride};

  // Which vertex numbers the draw reads, and where each primitive finds them.
  assemble(type, primitives, primitive_indices_);
  const uint32_t* numbers = nullptr;
  uint32_t first = 0;
  size_t process = count;
  uint64_t max_vertex = 0;
  if (!indices) {
    first = start_vertex;
    // Widened to 64 bits so that a large start_vertex cannot wrap round to a small number and pass
    // the bounds check.
    max_vertex = static_cast<uint64_t>(start_vertex) + count - 1;
  } else {
    vertex_numbers_.resize(count);
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (size_t p = 0; p < count; ++p) {
      uint32_t idx;
      if (index_size == 2) {
        uint16_t v;
        // Copied byte by byte because a caller's index pointer need not be aligned.
        std::memcpy(&v, indices + 2 * p, 2);
        idx = v;
      } else {
        std::memcpy(&idx, indices + 4 * p, 4);
      }
      // The base can be negative, so the sum is made in signed 64 bits: index 2 with base -3 gives
      // -1, which is refused, where 32-bit unsigned arithmetic would give a huge vertex number.
      const int64_t n = static_cast<int64_t>(idx) + base_vertex;
      if (n < 0 || n > 0xFFFFFFFFll) return D3DERR_INVALIDCALL;
      vertex_numbers_[p] = static_cast<uint32_t>(n);
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
    max_vertex = static_cast<uint64_t>(hi);
    // Decides whether to process the whole span of numbers or one vertex per index. Six indices
    // allow a span below 76. Indices 100, 101, 102, 102, 101, 103 therefore process four vertices
    // instead of six, while indices 0 and 1,000,000 in one triangle do not cause a million to be
    // processed.
    if (static_cast<uint64_t>(hi - lo) < 2 * count + 64) {
      // A compact range: each vertex is processed once, shared by its primitives.
      first = static_cast<uint32_t>(lo);
      process = static_cast<size_t>(hi - lo + 1);
      // Positions become offsets into the processed range. In the example above, position 5 holds
      // vertex 103 and turns into 3.
      for (uint32_t& pi : primitive_indices_) pi = vertex_numbers_[pi] - first;
    } else {
      // For a scattered range the vertex stage follows this list, one output per index.
      // primitive_indices_ already holds positions in that list and stays as it is.
      numbers = vertex_numbers_.data();
    }
  }
  // Testing the highest number covers all the smaller ones. This must come before
  // vertex_stage_.run, which fetches from the streams.
  if (!core::VertexStage::in_bounds(job, max_vertex)) return D3DERR_INVALIDCALL;

  core::DrawSetup setup;
  bool ok = true;
  build_setup(setup, job, ok);
  if (!ok) return D3DERR_INVALIDCALL;
  // A texture read by the draw may be one of the surfaces the clear is for.
  if (pending_clear_count_) {
    // The deferred clear must reach the memory before the draw samples it, or the texture would
    // show its old contents. settle_clear sets the count to 0, which also ends both inner loops.
    for (const Texture* t : state_.textures) {
      if (!t) continue;
      const core::TextureView& v = t->view();
      for (int i = 0; i < v.level_count && pending_clear_count_; ++i)
        for (int k = 0; k < pending_clear_count_; ++k)
          if (v.levels[i] == pending_clear_[k].image) settle_clear();
    }
  }
  // setup borrows the pending_clear_ array, so nothing may queue another clear until
  // renderer_->draw has returned.
  setup.fills = pending_clear_;
  setup.fill_count = pending_clear_count_;
  pending_clear_count_ = 0;  // the renderer has done it when draw returns
  clip_vertices_.resize(process);
  vertex_stage_.run(job, numbers, first, process, clip_vertices_.data());
  // Must match what assemble pushes per primitive, as the division below recovers the primitive
  // count from the index count.
  const size_t per = type == D3DPT_POINTLIST ? 1 : (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) ? 2 : 3;
  renderer_->draw(setup, clip_vertices_.data(), clip_vertices_.size(), primitive_indices_.data(),
                  primitive_indices_.size() / per, topology(type));
  return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT primitives) {
  return draw(type, primitives, nullptr, 0, 0, 0, start, nullptr, 0, 0);
}

// The two unnamed parameters are the caller's hint of the vertex range. They are ignored, because
// draw finds the real range from the indices themselves.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT, UINT, UINT start_index, UINT primitives) {
  IndexBuffer* ib = state_.indices;
  if (!ib) return D3DERR_INVALIDCALL;
  const size_t size = ib->desc().Format == D3DFMT_INDEX16 ? 2 : 4;
  const size_t offset = static_cast<size_t>(start_index) * size;
  // Without this test the subtraction below could wrap and report an enormous number of readable
  // bytes.
  if (offset > ib->size()) return D3DERR_INVALIDCALL;
  return draw(type, primitives, ib->data() + offset, size, ib->size() - offset, base, 0, nullptr, 0, 0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride) {
  if (!data || stride == 0) return D3DERR_INVALIDCALL;
  const size_t count = vertex_count(type, primitives);
  // The size passed is exactly what the primitive count implies, since the API gives no length for
  // the caller's memory. The caller has to supply that many vertices.
  const HRESULT hr =
      draw(type, primitives, nullptr, 0, 0, 0, 0, static_cast<const uint8_t*>(data), count * stride, stride);
  // The user-pointer draws leave stream 0 unset, as documented.
  SetStreamSource(0, nullptr, 0, 0);
  return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT vertices, UINT primitives,
                                       const void* index_data, D3DFORMAT format, const void* data, UINT stride) {
  if (!index_data || !data || stride == 0) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  const size_t size = format == D3DFMT_INDEX16 ? 2 : 4;
  const size_t count = vertex_count(type, primitives);
  // Vertex numbers count from the start of data, not from min_index, so the readable length
  // includes the vertices before it: min_index 10 with 20 vertices and a stride of 32 gives 960
  // bytes. An index beyond that range fails draw's bounds check.
  const uint64_t bytes = (static_cast<uint64_t>(min_index) + vertices) * stride;
  if (bytes > (uint64_t{1} << 32)) return D3DERR_INVALIDCALL;
  // The index length is set to just what the draw needs, because the API does not tell how large
  // the caller's index array is.
  const HRESULT hr = draw(type, primitives, static_cast<const uint8_t*>(index_data), size, count * size, 0, 0,
                          static_cast<const uint8_t*>(data), static_cast<size_t>(bytes), stride);
  // The stream and the index buffer are both unset whether the draw succeeded or not, so a caller
  // must bind them again before its next buffered draw.
  SetStreamSource(0, nullptr, 0, 0);
  SetIndices(nullptr);
  return hr;
}

// Clears the viewport area, cut by the scissor and by any rectangles. A full clear is stored for
// the next draw to carry out with its own work; rectangles and clears that touch only part of a
// depth-stencil texel are done at once.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (flags == 0 || (flags & ~7u) || (count && !rects)) return D3DERR_INVALIDCALL;
  core::Image* depth = depth_stencil_ ? &depth_stencil_->image() : nullptr;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && core::format_info(depth->format).stencil_bits == 0) return D3DERR_INVALIDCALL;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
  core::Image& rt = render_target_->image();
  const D3DVIEWPORT9& vp = state_.viewport;
  LONG area[4] = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                  static_cast<LONG>(vp.Y + vp.Height)};
  // The edges can cross when scissor and viewport do not overlap. The area then has its right or
  // bottom edge before its left or top one and stands for nothing to clear.
  if (state_.render[D3DRS_SCISSORTESTENABLE]) {
    area[0] = std::max(area[0], state_.scissor.left);
    area[1] = std::max(area[1], state_.scissor.top);
    area[2] = std::min(area[2], state_.scissor.right);
    area[3] = std::min(area[3], state_.scissor.bottom);
  }
  const float rgba[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                         (color >> 24) / 255.0f};
  uint8_t texel[16];
  core::encode_texel(rt.format, rgba, texel);
  const uint32_t stored_z = depth ? core::encode_depth(depth->format, z) : 0;
  const bool depth_fill = depth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
  const bool stencil_format = depth && core::format_info(depth->format).stencil_bits != 0;
  // Depth or stencil alone of a surface with both keeps the other's bits.
  const bool partial = depth_fill && stencil_format &&
                       (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
  // Writes at most two fills, one for the target and one for depth, and returns how many. out
  // needs room for both. Each is clipped to its own image, as the two surfaces can differ in size.
  auto make_fills = [&](LONG x0, LONG y0, LONG x1, LONG y1, core::Fill* out) {
    int n = 0;
    auto add = [&](core::Image& img, const void* value) {
      core::Fill& f = out[n++];
      f.image = &img;
      std::memcpy(f.texel, value, static_cast<size_t>(img.bytes_per_texel));
      f.x0 = static_cast<int>(std::max<LONG>(x0, 0));
      f.y0 = static_cast<int>(std::max<LONG>(y0, 0));
      f.x1 = static_cast<int>(std::min<LONG>(x1, img.width));
      f.y1 = static_cast<int>(std::min<LONG>(y1, img.height));
    };
    if (flags & D3DCLEAR_TARGET) add(rt, texel);
    if (depth_fill && !partial) {
      const uint16_t z16 = static_cast<uint16_t>(stored_z);
      // In a format with stencil, depth occupies the bits above the low 8 and stencil the low 8,
      // so the two can be joined into one whole-texel value.
      const uint32_t z32 = stencil_format ? (stored_z | (stencil & 0xFF)) : stored_z;
      if (depth->bytes_per_texel == 2) add(*depth, &z16);
      else add(*depth, &z32);
    }
    return n;
  };
  // An earlier stored clear is carried out first. This one may cover a smaller area or another
  // surface, and the array is about to be reused.
  settle_clear();
  if (count == 0 && !partial) {
    // The whole area, left for the next draw to fill band by band.
    pending_clear_count_ = make_fills(area[0], area[1], area[2], area[3], pending_clear_);
    return D3D_OK;
  }
  auto clear_now = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    core::Fill fills[2];
    // In a partial clear make_fills leaves depth out, so this fills the target if it was asked
    // for, and the code below handles depth.
    renderer_->fill(fills, make_fills(x0, y0, x1, y1, fills));
    if (!partial) return;
    const LONG l = std::max<LONG>(x0, 0), t = std::max<LONG>(y0, 0);
    const LONG r = std::min<LONG>(x1, depth->width), b = std::min<LONG>(y1, depth->height);
    if (l >= r || t >= b) return;
    auto rows = [&](LONG from, LONG to) {
      for (LONG y = from; y < to; ++y) {
        // Rows are treated as 32-bit texels; a partial clear arises only for formats with stencil
        // bits.
        uint32_t* q = reinterpret_cast<uint32_t*>(depth->row(static_cast<int>(y))) + l;
        // A depth clear keeps the low 8 bits and a stencil clear keeps the upper 24. Clearing
        // stencil to 5 turns 0xABCDEF12 into 0xABCDEF05.
        for (LONG i = 0; i < r - l; ++i)
          q[i] = (flags & D3DCLEAR_ZBUFFER) ? (q[i] & 0xFFu) | stored_z : (q[i] & ~0xFFu) | (stencil & 0xFF);
      }
    };
    // Below 65536 texels splitting is not worth the overhead. Above that, bands average at least 8
    // rows and number at most four per thread: 1920 × 1080 on 8 threads gives min(135, 32) = 32
    // bands.
    const int bands = int64_t{r - l} * (b - t) < 65536 ? 1 : std::min<int>((b - t) / 8, 4 * renderer_->threads());
    // A very wide, low area can give 0 bands, as 16384 × 4 does (4 / 8), so that case is done here
    // on the calling thread.
    if (bands <= 1) return rows(t, b);
    // A band's end uses the same formula as the next one's start, so no row is skipped or written
    // twice even when the division is uneven: 10 rows in 4 bands split at 0, 2, 5, 7 and 10.
    renderer_->run(bands, [&](int, int i) { rows(t + (b - t) * i / bands, t + (b - t) * (i + 1) / bands); });
  };
  if (count == 0) {
    clear_now(area[0], area[1], area[2], area[3]);
  } else {
    // Each rectangle is cut to the viewport and scissor area first. Overlapping rectangles are
    // harmless, because they all write the same value.
    for (DWORD i = 0; i < count; ++i)
      clear_now(std::max<LONG>(rects[i].x1, area[0]), std::max<LONG>(rects[i].y1, area[1]),
                std::min<LONG>(rects[i].x2, area[2]), std::min<LONG>(rects[i].y2, area[3]));
  }
  return D3D_OK;
}

// Carries out a stored clear now, for when its surface is about to be read or another clear
// follows. With nothing pending it returns at once, so it can be called freely.
void Device::settle_clear() {
  if (!pending_clear_count_) return;
  const int n = pending_clear_count_;
  pending_clear_count_ = 0;
  renderer_->fill(pending_clear_, n);
}

}  // namespace amber::d3d9
