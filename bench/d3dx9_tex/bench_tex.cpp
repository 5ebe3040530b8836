// Decoding a 1024 x 768 24-bit bitmap, and building its default texture
// (1024 x 1024, triangle filter with dithering, 11 box-filtered levels).
#include <benchmark/benchmark.h>
#include <d3dx9.h>

#include "bmp_decoder.h"
#include "bmp_encoder.h"
#include "fake_device.h"

namespace {

using namespace amber::d3dx;

constexpr uint32_t kWidth = 1024, kHeight = 768;

const std::vector<uint8_t>& picture() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint32_t> px(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        px[size_t(y) * kWidth + x] = 0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    return bmp::encode(kWidth, kHeight, px, false);
  }();
  return file;
}

void DecodeBitmap24(benchmark::State& state) {
  const auto& file = picture();
  for (auto _ : state) {
    auto image = bmp::decode(file);
    benchmark::DoNotOptimize(image->argb.data());
  }
  // Decoded bytes: four a pixel.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(DecodeBitmap24)->Unit(benchmark::kMillisecond);

void DefaultTextureWithMips(benchmark::State& state) {
  const auto& file = picture();
  fake::Device* device = new fake::Device;
  for (auto _ : state) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemory(device, file.data(), UINT(file.size()), &texture))) {
      state.SkipWithError("texture creation failed");
      break;
    }
    texture->Release();
    device->created.clear();
  }
  device->Release();
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(DefaultTextureWithMips)->Unit(benchmark::kMillisecond);

}  // namespace
