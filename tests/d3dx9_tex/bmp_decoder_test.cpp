#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "bmp_decoder.h"
#include "bmp_encoder.h"
#include "fixtures.h"

// The largest single allocation while `watching`: refusals must come before any big one.
namespace {
bool watching = false;
size_t largest = 0;
}  // namespace

// GCC takes the replacement's free() for a mismatch with its built-in new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
  if (watching && n > largest) largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace amber::d3dx;

std::string hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", v);
  return s;
}

class GoodFile : public testing::TestWithParam<fixture::Good> {};

TEST_P(GoodFile, DecodesPixelForPixel) {
  const fixture::Good& c = GetParam();
  ASSERT_TRUE(bmp::test(c.file));
  auto image = bmp::decode(c.file);
  ASSERT_TRUE(image) << image.reason();
  EXPECT_EQ(image->width, c.width);
  EXPECT_EQ(image->height, c.height);
  EXPECT_EQ(image->layout, c.layout);
  EXPECT_EQ(image->has_alpha, c.has_alpha);
  ASSERT_EQ(image->argb.size(), c.argb.size());
  for (size_t i = 0; i < c.argb.size(); ++i)
    EXPECT_EQ(hex(image->argb[i]), hex(c.argb[i])) << "pixel " << i % c.width << ", " << i / c.width;
}

INSTANTIATE_TEST_SUITE_P(Variants, GoodFile, testing::ValuesIn(fixture::good_files()),
                         [](const testing::TestParamInfo<fixture::Good>& info) {
                           std::string name;
                           for (char ch : info.param.name) name += std::isalnum(uint8_t(ch)) ? ch : '_';
                           return name;
                         });

TEST(BmpDecoder, RefusesEveryMalformedFile) {
  for (const fixture::Bad& c : fixture::bad_files()) {
    auto image = bmp::decode(c.file);
    EXPECT_FALSE(image) << c.name;
    if (!image) {
      EXPECT_NE(image.reason(), nullptr) << c.name;
    }
  }
}

TEST(BmpDecoder, EveryTruncationOfAGoodFileIsSafe) {
  // Each prefix must either decode or fail with a reason; ASan catches any overread.
  for (const fixture::Good& c : fixture::good_files()) {
    for (size_t n = 0; n < c.file.size(); ++n) {
      std::vector<uint8_t> prefix(c.file.begin(), c.file.begin() + n);
      auto image = bmp::decode(prefix);
      if (!image) {
        EXPECT_NE(image.reason(), nullptr);
      }
    }
  }
}

TEST(BmpDecoder, HugeClaimsAreRefusedBeforeAllocating) {
  fixture::Bmp b;
  b.width = 100000, b.height = 100000, b.bits = 24, b.pixels = {1, 2, 3, 4};
  const auto huge = b.build();
  fixture::Bmp rle;
  rle.width = 30000, rle.height = 30000, rle.bits = 8, rle.compression = 1, rle.pixels = {0, 1};
  const auto huge_rle = rle.build();
  largest = 0;
  watching = true;
  auto header = bmp::parse_header(huge);
  auto image = bmp::decode(huge);
  auto rle_image = bmp::decode(huge_rle);
  watching = false;
  EXPECT_LT(largest, size_t{4096});
  ASSERT_FALSE(header);
  EXPECT_STREQ(header.reason(), "picture too large");
  EXPECT_FALSE(image);
  EXPECT_FALSE(rle_image);
  // The limit is the caller's to tighten; an accepted picture is allocated (which shows the watch works).
  fixture::Bmp small;
  small.width = 64, small.height = 64, small.bits = 24, small.pixels = {0};
  largest = 0;
  watching = true;
  EXPECT_TRUE(bmp::decode(small.build()));
  watching = false;
  EXPECT_GE(largest, size_t{64 * 64 * 4});
  EXPECT_FALSE(bmp::decode(small.build(), bmp::Limits{32, 1 << 20}));
}

TEST(BmpEncoder, RoundTripsOpaqueAndAlphaPictures) {
  const std::vector<uint32_t> pixels = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000};
  auto opaque = bmp::decode(bmp::encode(3, 2, pixels, false));
  ASSERT_TRUE(opaque) << opaque.reason();
  EXPECT_EQ(opaque->layout, bmp::Layout::R8G8B8);
  EXPECT_EQ(opaque->argb, pixels);

  const std::vector<uint32_t> translucent = {0x80102030, 0x00FFFFFF, 0xFF708090};
  auto alpha = bmp::decode(bmp::encode(1, 3, translucent, true));
  ASSERT_TRUE(alpha) << alpha.reason();
  EXPECT_EQ(alpha->layout, bmp::Layout::A8R8G8B8);
  EXPECT_EQ(alpha->argb, translucent);
}

}  // namespace
