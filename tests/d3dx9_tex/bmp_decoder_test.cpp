#include <gtest/gtest.h>

#include "bmp_decoder.h"
#include "bmp_encoder.h"
#include "fixtures.h"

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

TEST(BmpDecoder, HugeClaimsAreRefusedByTheHeader) {
  fixture::Bmp b;
  b.width = 100000, b.height = 100000, b.bits = 24, b.pixels = {1, 2, 3, 4};
  auto header = bmp::parse_header(b.build());
  ASSERT_FALSE(header);
  EXPECT_STREQ(header.reason(), "picture too large");
  // The limit is the caller's to tighten.
  fixture::Bmp small;
  small.width = 64, small.height = 64, small.bits = 24, small.pixels = {0};
  EXPECT_TRUE(bmp::decode(small.build()));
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
