// Both engines side by side: random valid programs (as assembly, then with
// the pixel-only source modifiers patched into the tokens), random special
// inputs, and a bit-for-bit comparison of the interpreter with the machine
// code of every instruction set this processor runs.  Shared by the tests
// and the libFuzzer target, which feeds it its bytes.
#pragma once

#include <d3dx9shader.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sampler.h"
#include "engine.h"
#include "jit.h"
#include "shader_stage.h"

namespace amber::d3d9::shader::diff {

// Bytes in, one at a time; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  int pick(int n) { return n <= 1 ? 0 : next() % n; }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline float special(uint8_t k) {
  static const float values[] = {0.0f,     -0.0f,     1.0f,   -1.0f,      0.5f,   2.0f,   -2.5f,  3.75f,
                                 1e-3f,    -7.0f,     100.0f, 0.25f,      1e30f,  -1e30f, 1e-40f, -1e-40f,
                                 INFINITY, -INFINITY, NAN,    8388608.5f, 0.999f, -0.5f,  6.28f,  1.5f};
  if (k < sizeof values / sizeof values[0]) return values[k];
  return (static_cast<int>(k) - 128) * 0.37f;
}

inline std::vector<uint32_t> assemble(const std::string& text) {
  ID3DXBuffer* code = nullptr;
  std::vector<uint32_t> tokens;
  if (SUCCEEDED(
          D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr)) &&
      code) {
    tokens.resize(code->GetBufferSize() / 4);
    std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
  }
  if (code) code->Release();
  return tokens;
}

struct Generated {
  std::string text;
  bool pixel = true;
};

// A program of up to ~40 instructions over r0..r5, v0..v3, c0..c3 (device),
// c20..c21 (def), i0/i1, b0/b1, p0 and s0, with nested flow.
inline Generated generate(Bytes& in) {
  Generated g;
  g.pixel = in.next() % 4 != 0;
  std::string& t = g.text;
  char buf[256];
  t = g.pixel ? "ps_3_0\n" : "vs_3_0\n";
  for (int c = 20; c < 22; ++c) {
    auto finite = [&] {  // assembly spells no infinity or NaN
      const float f = special(in.next());
      return std::isfinite(f) ? f : 0.75f;
    };
    const float x = finite(), y = finite(), z = finite(), w = finite();
    std::snprintf(buf, sizeof buf, "def c%d, %.9g, %.9g, %.9g, %.9g\n", c, x, y, z, w);
    t += buf;
  }
  std::snprintf(buf, sizeof buf, "defi i1, %d, %d, %d, 0\n", in.pick(5), in.pick(4) - 1, in.pick(3));
  t += buf;
  for (int v = 0; v < 4; ++v) {
    std::snprintf(buf, sizeof buf, "dcl_texcoord%d v%d\n", v, v);
    t += buf;
  }
  if (g.pixel) {
    t += "dcl_2d s0\n";
  } else {
    t += "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n";
  }
  static const char* const kMasks[] = {"", ".x", ".y", ".z", ".w", ".xy", ".xz", ".yw", ".xyz", ".xzw", ".zw"};
  static const char* const kSwz[] = {"", ".x", ".y", ".z", ".w", ".yzxw", ".wzyx", ".xxyy", ".zwxy", ".yyww", ".wxzy"};
  static const char* const kCmp[] = {"gt", "eq", "ge", "lt", "ne", "le"};
  auto reg = [&](bool writable) -> std::string {
    const int k = in.pick(writable ? 6 : 14);
    if (k < 6) return "r" + std::to_string(k);
    if (k < 10) return "v" + std::to_string(k - 6);
    if (k < 13) return "c" + std::to_string(k - 10);
    return "c" + std::to_string(20 + in.pick(2));
  };
  auto source = [&]() {
    std::string s = reg(false);
    const int m = in.pick(8);
    std::string r = s;
    if (m == 1) r = "-" + s;
    else if (m == 2) r = s + "_abs";
    else if (m == 3) r = "-" + s + "_abs";
    return r + kSwz[in.pick(11)];
  };
  auto scalar_source = [&]() {
    std::string s = source();
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.erase(dot);
    return s + kSwz[1 + in.pick(4)];
  };
  auto dest = [&](bool sat_ok) {
    const std::string sat = sat_ok && in.pick(4) == 0 ? "_sat" : "";
    return sat + " r" + std::to_string(in.pick(6)) + kMasks[in.pick(11)];
  };
  int depth = 0, loops = 0;
  std::vector<char> open;  // 'i' if, 'l' loop, 'r' rep
  bool calls = false;      // subroutines l0 and l1 follow the main program
  // `count` instructions, flow closed at the end.
  auto block = [&](int count) {
    for (int n = 0; n < count && !in.done(); ++n) {
      const int kind = in.pick(40);
      std::string pred;
      if (in.pick(10) == 0) pred = in.pick(2) ? "(p0.x) " : "(!p0.y) ";
      if (kind < 14) {
        static const char* const kOps[] = {
            "add", "sub", "mul",    "min",  "max",  "slt",  "sge",  "dp3", "dp4",  "mov",  "abs", "frc", "mad",
            "lrp", "cmp", "dp2add", "rcp",  "rsq",  "nrm",  "crs",  "dst", "exp",  "log",  "pow", "lit", "sincos",
            "dsx", "dsy", "m4x4",   "m3x3", "m3x2", "m4x3", "m3x4", "sgn", "mova", "expp", "logp"};
        const int o = in.pick(37);
        const std::string name = kOps[o];
        const std::string d = dest(true);
        const bool vertex_only =
            name == "slt" || name == "sge" || name == "dst" || name == "lit" || name == "expp" || name == "logp";
        const bool pixel_only = name == "cmp" || name == "dp2add";
        if ((vertex_only && g.pixel) || (pixel_only && !g.pixel)) continue;
        if (name == "mova") {
          if (g.pixel) continue;
          t += pred + "mova a0" + std::string(kMasks[in.pick(11)]) + ", " + source() + "\n";
          continue;
        }
        if (name == "sgn") {
          if (g.pixel) continue;
          t += pred + "sgn" + d + ", " + source() + ", r6, r7\n";
          continue;
        }
        if ((name == "dsx" || name == "dsy") && !g.pixel) continue;
        if (name == "expp" || name == "logp") {
          t += pred + name + d + ", " + scalar_source() + "\n";
          continue;
        }
        std::string line = pred + name;
        if (name == "sincos") {
          line += (in.pick(4) == 0 ? "_sat r" : " r") + std::to_string(in.pick(6)) + (in.pick(2) ? ".xy" : ".y") +
                  ", " + scalar_source();
        } else if (name == "crs") {
          line += " r" + std::to_string(in.pick(6)) + (in.pick(2) ? ".xyz" : ".xz") + ", " + source() + ", " + source();
        } else if (name == "rcp" || name == "rsq" || name == "exp" || name == "log") {
          line += d + ", " + scalar_source();
        } else if (name == "pow") {
          line += d + ", " + scalar_source() + ", " + scalar_source();
        } else if (name[0] == 'm' && name[1] >= '3' && name[1] <= '4') {
          const char* mask = name == "m3x2" ? ".xy" : (name == "m3x3" || name == "m4x3") ? ".xyz" : "";
          line +=
              " r" + std::to_string(in.pick(6)) + mask + ", " + source() + ", c" + std::to_string(in.pick(2) ? 0 : 20);
        } else if (name == "dp2add") {
          line += d + ", " + source() + ", " + source() + ", " + scalar_source();
        } else {
          const int srcs = (o < 9) ? 2
                           : (o < 12 || name == "nrm" || name == "lit" || name == "dsx" || name == "dsy")
                               ? 1
                               : (o < 15 ? 3 : 2);
          line += d;
          for (int s = 0; s < srcs; ++s) line += ", " + source();
        }
        t += line + "\n";
      } else if (kind < 16) {
        t += pred + "setp_" + kCmp[in.pick(6)] + " p0" + kMasks[in.pick(11)] + ", " + source() + ", " + source() + "\n";
      } else if (kind < 18 && g.pixel) {
        static const char* const kTex[] = {"texld", "texldp", "texldb", "texldl", "texldd"};
        const int k = in.pick(5);
        t += pred + std::string(kTex[k]) + " r" + std::to_string(in.pick(6)) + kMasks[in.pick(11)] + ", " + reg(false) +
             ", s0" + (k == 4 ? ", " + reg(false) + ", " + reg(false) : "") + "\n";
      } else if (kind < 19 && g.pixel) {
        t += "texkill r" + std::to_string(in.pick(6)) + kMasks[1 + in.pick(10)] + "\n";
      } else if (kind < 23 && depth < 3) {
        const int f = in.pick(3);
        if (f == 0) t += std::string("if_") + kCmp[in.pick(6)] + " " + scalar_source() + ", " + scalar_source() + "\n";
        else if (f == 1) t += in.pick(2) ? "if p0.x\n" : "if !p0.z\n";
        else t += in.pick(2) ? "if b0\n" : "if !b1\n";
        open.push_back('i');
        ++depth;
      } else if (kind < 25 && depth < 3 && loops < 2) {
        if (in.pick(2)) {
          t += "rep i" + std::to_string(in.pick(2)) + "\n";
          open.push_back('r');
        } else {
          t += "loop aL, i" + std::to_string(in.pick(2)) + "\n";
          open.push_back('l');
        }
        ++depth, ++loops;
      } else if (kind < 27 && !open.empty()) {
        const char c = open.back();
        open.pop_back();
        --depth;
        if (c == 'i') {
          if (in.pick(2)) {
            t += "else\n";
            open.push_back('e');
            ++depth;
          } else {
            t += "endif\n";
          }
        } else if (c == 'e') {
          t += "endif\n";
        } else {
          t += c == 'r' ? "endrep\n" : "endloop\n";
          --loops;
        }
      } else if (kind < 29 && loops > 0) {
        const int f = in.pick(3);
        if (f == 0)
          t += std::string("break_") + kCmp[in.pick(6)] + " " + scalar_source() + ", " + scalar_source() + "\n";
        else if (f == 1) t += "breakp p0.y\n";
        else t += "break\n";
      } else if (kind < 30 && loops > 0) {
        // Indexed by the loop counter: c[aL], v[aL] (pixel) or o[aL] writes.
        t += "add r" + std::to_string(in.pick(6)) + ", c" + std::string("[aL + ") + std::to_string(in.pick(4)) + "], " +
             (g.pixel ? "v[aL]" : source()) + "\n";
      } else if (kind < 31 && !g.pixel) {
        t +=
            "add r" + std::to_string(in.pick(6)) + ", c[a0.x + " + std::to_string(in.pick(4)) + "], " + source() + "\n";
      } else if (kind < 33) {
        // Calls, also from subroutines (and so recursive, past the engine's depth).
        static const char* const kCond[] = {", b0", ", !b1", ", p0.x", ", !p0.w"};
        const bool conditional = in.pick(2);
        t += std::string(conditional ? "callnz l" : "call l") + std::to_string(in.pick(2));
        if (conditional) t += kCond[in.pick(4)];
        t += "\n";
        calls = true;
      } else if (kind < 36 && g.pixel) {
        // Plain texld, which machine code may do itself, also through a swizzle of the sampler.
        static const char* const kSampler[] = {"s0", "s0", "s0.yzxw", "s0.wzyx", "s0.x"};
        t += pred + "texld r" + std::to_string(in.pick(6)) + kMasks[in.pick(11)] + ", " + reg(false) +
             kSwz[in.pick(11)] + ", " + kSampler[in.pick(5)] + "\n";
      } else if (kind < 38 && g.pixel) {
        // texkill of an input or one component, which kills some lanes and
        // spares others, where the lanes flow leaves out tell.
        const int r = in.pick(10);
        t += "texkill " + (r < 4 ? "v" + std::to_string(r) : "r" + std::to_string(r - 4)) + kMasks[1 + in.pick(5)] +
             "\n";
      }
    }
    while (!open.empty()) {
      const char c = open.back();
      open.pop_back();
      t += c == 'i' || c == 'e' ? "endif\n" : c == 'r' ? "endrep\n" : "endloop\n";
    }
    depth = loops = 0;
  };
  block(4 + in.pick(36));
  if (g.pixel) {
    t += "mov oC0, r" + std::to_string(in.pick(6)) + "\n";
    if (in.pick(2)) t += "mov oC1, r" + std::to_string(in.pick(6)) + "\n";
    if (in.pick(3) == 0) t += "mov oDepth, r" + std::to_string(in.pick(6)) + ".x\n";
  } else {
    t += "mov o0, r" + std::to_string(in.pick(6)) + "\nmov o1, r" + std::to_string(in.pick(6)) + "\nmov o2, r" +
         std::to_string(in.pick(6)) + "\n";
  }
  if (calls) {
    for (int l = 0; l < 2; ++l) {
      t += "ret\nlabel l" + std::to_string(l) + "\n";
      block(1 + in.pick(8));
    }
    t += "ret\n";
  }
  return g;
}

// ps: sets pixel-only modifiers (bias, sign, complement, x2, with negation)
// on some sources of arithmetic instructions, which assembly cannot spell.
inline void patch_modifiers(std::vector<uint32_t>& tokens, Bytes& in) {
  if (tokens.empty() || (tokens[0] >> 16) != 0xFFFF) return;
  size_t p = 1;
  while (p < tokens.size()) {
    const uint32_t tok = tokens[p];
    const uint32_t opcode = tok & 0xFFFF;
    if (opcode == 0xFFFF) break;
    if (opcode == 0xFFFE) {
      p += 1 + ((tok >> 16) & 0x7FFF);
      continue;
    }
    const size_t len = (tok >> 24) & 0xF;
    const bool arithmetic = opcode >= 1 && opcode <= 24 && opcode != 14 && opcode != 15;
    if (arithmetic && !(tok & (1u << 28)))
      for (size_t k = p + 2; k < p + 1 + len && k < tokens.size(); ++k) {
        if ((tokens[k] & 0x0F000000u) != 0 || (tokens[k] & (1u << 13))) continue;
        if (in.pick(6) == 0) tokens[k] |= static_cast<uint32_t>(2 + in.pick(7)) << 24;
      }
    p += 1 + len;
  }
}

// Inputs: every lane and component its own special value.
struct Inputs {
  std::vector<Vec4> f = std::vector<Vec4>(256, Vec4{0, 0, 0, 0});
  int i[16][4] = {};
  int32_t b[16] = {};
  PixelBatch batch{};
  std::vector<Vec4> vertices = std::vector<Vec4>(kMaxVertexInputs * kLanes, Vec4{0, 0, 0, 1});
  int vertex_count = kLanes;
};

inline void fill(Inputs& x, Bytes& in) {
  for (int c = 0; c < 24; ++c)
    x.f[c] = {special(in.next()), special(in.next()), special(in.next() % 24), special(in.next())};
  x.i[0][0] = in.pick(4), x.i[0][1] = in.pick(3), x.i[0][2] = 1;
  x.i[1][0] = 1 + in.pick(3), x.i[1][1] = in.pick(3), x.i[1][2] = in.pick(3) - 1;
  x.b[0] = in.pick(2), x.b[1] = in.pick(2);
  const uint8_t salt = in.next();
  for (int s = 0; s < kMaxPixelInputs; ++s)
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < kLanes; ++l)
        x.batch.inputs[s][c][l] = special(static_cast<uint8_t>((s * 61 + c * 17 + l * 7 + salt) % 40));
  for (int l = 0; l < kLanes; ++l) {
    x.batch.position[0][l] = static_cast<float>(2 * (l / 4) + (l & 1));
    x.batch.position[1][l] = static_cast<float>((l >> 1) & 1);
  }
  x.batch.quad_count = 1 + in.pick(kQuads);
  x.batch.live = (1u << (4 * x.batch.quad_count)) - 1;
  for (int v = 0; v < kLanes; ++v)
    for (int r = 0; r < 4; ++r)
      x.vertices[v * kMaxVertexInputs + r] = {special(static_cast<uint8_t>((v * 5 + r * 11 + salt) % 40)),
                                              special(static_cast<uint8_t>((v * 3 + r + salt) % 24)), 0.5f * v, 1.0f};
  x.vertex_count = 1 + in.pick(kLanes);
}

// A sampler whose result depends on everything it is given.
class Sampler final : public TextureSampler {
 public:
  void sample(int unit, const float (*coord)[kLanes], const float (*ddx)[kLanes], const float (*ddy)[kLanes],
              const float* lod, LodMode mode, uint32_t mask, float (*out)[kLanes]) const override {
    for (int l = 0; l < kLanes; ++l) {
      if (!(mask >> l & 1)) {
        out[0][l] = out[1][l] = out[2][l] = out[3][l] = 0.0f;
        continue;
      }
      out[0][l] = coord[0][l] + ddx[0][l] * 3.0f;
      out[1][l] = coord[1][l] - ddy[1][l];
      out[2][l] = (mode == LodMode::derivatives ? 0.0f : lod[l]) + static_cast<float>(mode) + static_cast<float>(unit);
      out[3][l] = coord[2][l] * 0.5f + ddx[1][l];
    }
  }
};

// The device's own sampler over a random texture: 8-bit BGRA mostly, of
// awkward sizes (1 × 1, odd, powers of two), its states mostly ones the
// machine code reads itself, some that it hands to the sampler.
struct Texture {
  core::Image levels[2];
  core::TextureView view;
  core::Sampler sampler;
};

inline uint32_t mix(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

inline void make_texture(Texture& t, Bytes& in) {
  static const int kSides[] = {1, 2, 3, 4, 5, 8, 16, 17, 31, 64};
  const int w = kSides[in.pick(10)], h = kSides[in.pick(10)];
  const int f = in.pick(8);
  const core::Format format = f < 4 ? core::Format::a8r8g8b8 : f < 7 ? core::Format::x8r8g8b8 : core::Format::r5g6b5;
  uint32_t state = in.next() * 2654435761u + 1;
  const int levels = 1 + in.pick(2);
  for (int l = 0; l < levels; ++l) {
    core::Image& img = t.levels[l];
    img.allocate(format, std::max(1, w >> l), std::max(1, h >> l));
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.pitch; ++x) img.row(y)[x] = static_cast<uint8_t>(mix(state));
    t.view.levels[l] = &img;
  }
  t.view.format = format;
  t.view.level_count = levels;
  static const core::TextureAddress kModes[] = {core::TextureAddress::wrap,   core::TextureAddress::clamp,
                                                core::TextureAddress::wrap,   core::TextureAddress::clamp,
                                                core::TextureAddress::mirror, core::TextureAddress::border};
  core::SamplerSetup& u = t.sampler.units[0];
  u.texture = &t.view;
  u.address[0] = kModes[in.pick(6)];
  u.address[1] = kModes[in.pick(6)];
  const int filter = in.pick(8);
  u.mag_filter = filter & 1 ? core::TextureFilter::linear : core::TextureFilter::point;
  u.min_filter = filter == 6 ? core::TextureFilter::linear : filter == 7 ? core::TextureFilter::point : u.mag_filter;
  const int mip = in.pick(6);
  u.mip_filter = mip < 4    ? core::TextureFilter::none
                 : mip == 4 ? core::TextureFilter::point
                            : core::TextureFilter::linear;
  u.max_mip_level = in.pick(3) == 0 ? 1 : 0;
  u.border[0] = 0.25f, u.border[3] = 1.0f;
  u.border_color = 0xFF400000u;
}

// Coordinates for a texture of that size in the first input slots: inside
// and around [0, 1], on texel centres and edges, and now and then huge,
// negative, infinite or NaN.
inline void texture_coordinates(Inputs& x, const Texture& t, uint32_t seed) {
  uint32_t state = seed * 40503u + 7;
  const float size[2] = {static_cast<float>(t.levels[0].width), static_cast<float>(t.levels[0].height)};
  static const float kWild[] = {1e7f, -1e7f, 3e9f,       -3e9f,       1e30f,  -1e30f,  INFINITY,  -INFINITY,
                                NAN,  -0.0f, 8388608.5f, -8388609.0f, 2.5e8f, -2.5e8f, 65536.25f, -1.0f};
  for (int s = 0; s < 4; ++s)
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < kLanes; ++l) {
        const uint32_t r = mix(state);
        float v;
        switch (r % 8) {
          case 0: v = kWild[(r >> 3) % 16]; break;
          case 1: v = (static_cast<float>((r >> 3) % 200) - 60.0f + 0.5f) / size[c & 1]; break;  // centres
          case 2: v = (static_cast<float>((r >> 3) % 200) - 60.0f) / size[c & 1]; break;         // edges
          default: v = static_cast<float>(static_cast<int>((r >> 3) % 40000) - 10000) / 8192.0f; break;
        }
        x.batch.inputs[s][c][l] = v;
      }
  // Slot 3, and slot 0 for odd seeds, as a magnified texture is read:
  // neighbouring lanes a fraction of a texel apart, from anywhere.
  for (int s : {0, 3}) {
    if (s == 0 && !(seed & 1)) continue;
    for (int c = 0; c < 2; ++c) {
      const float origin = static_cast<float>(static_cast<int>(mix(state) % 300) - 100) + 0.25f;
      const float step = 0.0625f * static_cast<float>(1 + mix(state) % 12);
      for (int l = 0; l < kLanes; ++l) {
        const int px = 2 * (l / 4) + (l & 1), py = (l >> 1) & 1;
        x.batch.inputs[s][c][l] = (origin + step * static_cast<float>(c == 0 ? px : py)) / size[c];
      }
    }
  }
}

// Fills the stack below us with a pattern, so that a register the machine
// code forgets to clear does not start as what the interpreter left there.
__attribute__((noinline)) inline void scribble_stack() {
  volatile uint8_t junk[96 * 1024];
  for (size_t i = 0; i < sizeof junk; i += 4) junk[i] = static_cast<uint8_t>(0x7F ^ i);
}

// Bit for bit, but any NaN is any NaN: the interpreter's own builds differ
// in the sign a NaN gets when two meet, as the compiler orders the operands.
inline bool same_bits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

// Runs `program` both ways, the interpreter of the machine code's own
// instruction set; an empty string when every compared output agrees.
inline std::string compare(const Program& program, const Inputs& x, const jit::Machine& machine,
                           const TextureSampler* texture = nullptr) {
  Sampler own;
  const TextureSampler& sampler = texture ? *texture : own;
  const ShaderInfo& si = info(program);
  char buf[160];
  if (si.stage == Stage::pixel) {
    const Constants k{x.f.data(), 224, x.i, x.b};
    PixelBatch a = x.batch, b = x.batch;
    std::memset(a.color, 0x55, sizeof a.color), std::memset(b.color, 0x55, sizeof b.color);
    run_pixels_interpreted(program, k, sampler, a, machine.isa);
    scribble_stack();
    run_pixels_machine(machine, program, k, sampler, b);
    const int lanes = 4 * x.batch.quad_count;
    if (a.killed != b.killed) return "killed lanes differ";
    for (int t = 0; t < kMaxRenderTargets; ++t) {
      if (!(si.color_outputs >> t & 1)) continue;
      for (int c = 0; c < 4; ++c)
        for (int l = 0; l < lanes; ++l)
          if (!same_bits(a.color[t][c][l], b.color[t][c][l])) {
            std::snprintf(buf, sizeof buf, "oC%d component %d lane %d: interpreter %.9g, machine code %.9g", t, c, l,
                          a.color[t][c][l], b.color[t][c][l]);
            return buf;
          }
    }
    if (si.writes_depth)
      for (int l = 0; l < lanes; ++l)
        if (!same_bits(a.depth[l], b.depth[l])) return "oDepth differs";
    return "";
  }
  const Constants k{x.f.data(), 256, x.i, x.b};
  const size_t n = static_cast<size_t>(x.vertex_count);
  std::vector<VertexOutput> a(n), b(n);
  run_vertices_interpreted(program, k, &sampler, x.vertices.data(), a.data(), n, machine.isa);
  scribble_stack();
  run_vertices_machine(machine, program, k, &sampler, x.vertices.data(), b.data(), n);
  for (size_t v = 0; v < n; ++v) {
    const float* pa = &a[v].position.x;
    const float* pb = &b[v].position.x;
    for (size_t f = 0; f < sizeof(VertexOutput) / 4; ++f)
      if (!same_bits(pa[f], pb[f])) {
        std::snprintf(buf, sizeof buf, "vertex %zu float %zu: interpreter %.9g, machine code %.9g", v, f, pa[f], pb[f]);
        return buf;
      }
  }
  return "";
}

// Every instruction set this processor runs.
inline std::vector<jit::Isa> machine_isas() {
  std::vector<jit::Isa> isas;
  if (__builtin_cpu_supports("sse4.1")) isas.push_back(jit::Isa::sse41);
#if defined(AMBER_ENGINE_AVX2)
  if (__builtin_cpu_supports("avx2")) isas.push_back(jit::Isa::avx2);
#endif
  return isas;
}

struct Outcome {
  bool translated = false;
  bool compiled = false;  // for every instruction set
  std::string declined;   // why not, when not
  std::string mismatch;   // empty: the same bits
  std::string text;
};

// One case from bytes: generate, assemble, patch, translate, compare.
inline Outcome run_case(const uint8_t* data, size_t size) {
  Outcome o;
  Bytes in(data, size);
  const Generated g = generate(in);
  o.text = g.text;
  std::vector<uint32_t> tokens = assemble(g.text);
  if (tokens.empty()) return o;
  patch_modifiers(tokens, in);
  TranslateResult r = translate(tokens.data(), tokens.size(), g.pixel ? Stage::pixel : Stage::vertex);
  if (!r.program) return o;
  o.translated = true;
  Inputs x;
  fill(x, in);
  // Pixel programs now and then sample a real texture; bytes that have run
  // out (zeros) keep the recording sampler.
  std::unique_ptr<Texture> texture;
  if (g.pixel && in.next() % 3 != 0) {
    texture = std::make_unique<Texture>();
    make_texture(*texture, in);
    texture_coordinates(x, *texture, in.next());
  }
  o.compiled = true;
  for (jit::Isa isa : machine_isas()) {
    auto m = jit::compile(*r.program, isa, engine_hooks(isa), &o.declined);
    if (!m) {
      o.compiled = false;
      continue;
    }
    o.mismatch = compare(*r.program, x, *m, texture ? &texture->sampler : nullptr);
    if (!o.mismatch.empty()) {
      o.mismatch = std::string(isa == jit::Isa::avx2 ? "avx2: " : "sse4.1: ") + o.mismatch;
      return o;
    }
  }
  return o;
}

}  // namespace amber::d3d9::shader::diff
