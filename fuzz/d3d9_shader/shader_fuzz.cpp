// Random token streams into translate(): the first byte picks the version
// token (or takes the stream's own), the rest are the tokens.  Programs that
// validate run over a pixel batch and a few vertices with hostile constants.
#include <cstdint>
#include <cstring>
#include <vector>

#include "shader_stage.h"

using namespace amber::d3d9::shader;

namespace {

class Sampler final : public TextureSampler {
 public:
  void sample(int, const float (*coord)[kLanes], const float (*)[kLanes], const float (*)[kLanes], const float* lod,
              LodMode, uint32_t, float (*out)[kLanes]) const override {
    for (int l = 0; l < kLanes; ++l) {
      out[0][l] = coord[0][l];
      out[1][l] = coord[1][l];
      out[2][l] = lod[l];
      out[3][l] = 1.0f;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t versions[] = {0xFFFE0200, 0xFFFE0201, 0xFFFE0300, 0xFFFF0200, 0xFFFF0201, 0xFFFF0300};
  const uint8_t pick = data[0];
  ++data, --size;
  std::vector<uint32_t> tokens;
  if (pick < 6 * 40) tokens.push_back(versions[pick % 6]);
  const size_t words = size / 4;
  for (size_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, data + 4 * i, 4);
    tokens.push_back(w);
  }
  if (tokens.empty()) return 0;
  const Stage stage = (tokens[0] >> 16) == 0xFFFF ? Stage::pixel : Stage::vertex;
  // An exact allocation: a read past the end shows under AddressSanitizer.
  std::unique_ptr<uint32_t[]> exact(new uint32_t[tokens.size()]);
  std::memcpy(exact.get(), tokens.data(), tokens.size() * 4);
  TranslateResult r = translate(exact.get(), tokens.size(), stage);
  if (!r.program) return 0;
  if (r.token_count > tokens.size()) __builtin_trap();

  static std::vector<Vec4> f = [] {
    std::vector<Vec4> v(256);
    for (int i = 0; i < 256; ++i) v[i] = {float(i) - 3.5f, 1e30f * (i & 1), -0.0f, float(i % 7)};
    return v;
  }();
  static int ints[16][4] = {{3, 0, 1, 0}, {255, -5, 2, 0}, {-1, 0, 0, 0}, {7, 100, -3, 0}};
  static int32_t bools[16] = {1, 0, 1};
  const Constants k{f.data(), stage == Stage::pixel ? 224 : 256, ints, bools};
  Sampler sampler;
  if (stage == Stage::pixel) {
    static PixelBatch batch;
    for (int s = 0; s < kMaxPixelInputs; ++s)
      for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kLanes; ++l) batch.inputs[s][c][l] = float(l * (s + 1) - c);
    batch.quad_count = 1 + (pick & 3);
    batch.live = 0xFFFF;
    run_pixels(*r.program, k, sampler, batch);
  } else {
    std::vector<Vec4> in(5 * kMaxVertexInputs);
    for (size_t i = 0; i < in.size(); ++i) in[i] = {float(i), -float(i), 0.5f, 1.0f};
    VertexOutput out[5];
    run_vertices(*r.program, k, &sampler, in.data(), out, 5);
  }
  return 0;
}
