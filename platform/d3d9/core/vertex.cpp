#include "core/vertex.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"

namespace amber::d3d9::core {

namespace {
enum DeclType : uint8_t {
  kFloat1, kFloat2, kFloat3, kFloat4, kColor, kUbyte4, kShort2, kShort4, kUbyte4n, kShort2n, kShort4n,
  kUshort2n, kUshort4n, kUdec3, kDec3n, kFloat16x2, kFloat16x4, kUnused
};
enum Usage : uint8_t {
  kPosition = 0, kBlendWeight = 1, kBlendIndices = 2, kNormal = 3, kPSize = 4, kTexcoord = 5,
  kPositionT = 9, kColorUsage = 10
};

template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

int decl_type_size(uint8_t type) {
  static constexpr int sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
  return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

void fetch_element(uint8_t type, const uint8_t* p, float o[4]) {
  o[0] = o[1] = o[2] = 0.0f;
  o[3] = 1.0f;
  switch (type) {
    case kFloat4: o[3] = load<float>(p + 12); [[fallthrough]];
    case kFloat3: o[2] = load<float>(p + 8); [[fallthrough]];
    case kFloat2: o[1] = load<float>(p + 4); [[fallthrough]];
    case kFloat1: o[0] = load<float>(p); return;
    case kColor:  // stored B, G, R, A; reaches the pipeline as R, G, B, A
      o[0] = p[2] / 255.0f;
      o[1] = p[1] / 255.0f;
      o[2] = p[0] / 255.0f;
      o[3] = p[3] / 255.0f;
      return;
    case kUbyte4:
      for (int c = 0; c < 4; ++c) o[c] = p[c];
      return;
    case kUbyte4n:
      for (int c = 0; c < 4; ++c) o[c] = p[c] / 255.0f;
      return;
    case kShort4:
      o[2] = load<int16_t>(p + 4);
      o[3] = load<int16_t>(p + 6);
      [[fallthrough]];
    case kShort2:
      o[0] = load<int16_t>(p);
      o[1] = load<int16_t>(p + 2);
      return;
    case kShort4n:
      o[2] = std::max(-1.0f, load<int16_t>(p + 4) / 32767.0f);
      o[3] = std::max(-1.0f, load<int16_t>(p + 6) / 32767.0f);
      [[fallthrough]];
    case kShort2n:
      o[0] = std::max(-1.0f, load<int16_t>(p) / 32767.0f);
      o[1] = std::max(-1.0f, load<int16_t>(p + 2) / 32767.0f);
      return;
    case kUshort4n:
      o[2] = load<uint16_t>(p + 4) / 65535.0f;
      o[3] = load<uint16_t>(p + 6) / 65535.0f;
      [[fallthrough]];
    case kUshort2n:
      o[0] = load<uint16_t>(p) / 65535.0f;
      o[1] = load<uint16_t>(p + 2) / 65535.0f;
      return;
    case kUdec3: {
      const uint32_t v = load<uint32_t>(p);
      o[0] = static_cast<float>(v & 1023);
      o[1] = static_cast<float>((v >> 10) & 1023);
      o[2] = static_cast<float>((v >> 20) & 1023);
      return;
    }
    case kDec3n: {
      const uint32_t v = load<uint32_t>(p);
      for (int c = 0; c < 3; ++c) {
        int s = static_cast<int>((v >> (10 * c)) & 1023);
        if (s & 512) s -= 1024;
        o[c] = std::max(-1.0f, s / 511.0f);
      }
      return;
    }
    case kFloat16x4:
      o[2] = half_to_float(load<uint16_t>(p + 4));
      o[3] = half_to_float(load<uint16_t>(p + 6));
      [[fallthrough]];
    case kFloat16x2:
      o[0] = half_to_float(load<uint16_t>(p));
      o[1] = half_to_float(load<uint16_t>(p + 2));
      return;
    default: return;
  }
}

bool fvf_to_elements(uint32_t fvf, std::vector<VertexElement>& out, uint32_t* stride) {
  out.clear();
  uint16_t offset = 0;
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
    out.push_back({0, offset, type, 0, usage, index});
    offset = static_cast<uint16_t>(offset + decl_type_size(type));
  };
  const uint32_t position = fvf & 0x400E;
  int weights = 0;
  switch (position) {
    case 0: break;
    case 0x002: add(kFloat3, kPosition, 0); break;
    case 0x004: add(kFloat4, kPositionT, 0); break;
    case 0x4002: add(kFloat4, kPosition, 0); break;
    case 0x006: case 0x008: case 0x00a: case 0x00c: case 0x00e:
      add(kFloat3, kPosition, 0);
      weights = static_cast<int>((position - 0x004) / 2);
      break;
    default: return false;
  }
  if (weights > 0) {
    const bool last_beta = (fvf & 0x1000) || (fvf & 0x8000);
    const int floats = last_beta ? weights - 1 : weights;
    if (floats > 0) add(static_cast<uint8_t>(kFloat1 + floats - 1), kBlendWeight, 0);
    if (fvf & 0x1000) add(kUbyte4, kBlendIndices, 0);
    else if (fvf & 0x8000) add(kColor, kBlendIndices, 0);
  }
  if (fvf & 0x010) add(kFloat3, kNormal, 0);
  if (fvf & 0x020) add(kFloat1, kPSize, 0);
  if (fvf & 0x040) add(kColor, kColorUsage, 0);
  if (fvf & 0x080) add(kColor, kColorUsage, 1);
  const uint32_t tex_count = (fvf >> 8) & 0xF;
  if (tex_count > 8) return false;
  for (uint32_t t = 0; t < tex_count; ++t) {
    const uint32_t code = (fvf >> (16 + 2 * t)) & 3;
    static constexpr uint8_t types[] = {kFloat2, kFloat3, kFloat4, kFloat1};
    add(types[code], kTexcoord, static_cast<uint8_t>(t));
  }
  if (stride) *stride = offset;
  return true;
}

const char* validate_declaration(const VertexElement* e, size_t n) {
  if (n == 0) return "no elements";
  for (size_t i = 0; i < n; ++i) {
    if (e[i].stream >= kMaxStreams) return "stream out of range";
    if (e[i].type >= kUnused) return "unknown type";
    if (e[i].method > 6) return "unknown method";
    if (e[i].usage > 13) return "unknown usage";
    if (e[i].usage_index > 15) return "usage index out of range";
    if (e[i].offset & 3) return "offset not a multiple of 4";
    for (size_t j = 0; j < i; ++j)
      if (e[j].usage == e[i].usage && e[j].usage_index == e[i].usage_index) return "usage given twice";
  }
  return nullptr;
}

}  // namespace amber::d3d9::core
