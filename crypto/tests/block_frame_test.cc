// The buffering shared by Tiger, HAVAL, Snefru and the Square hash: where
// the closing padding needs a block of its own, and the bit count widened
// from a signed 32-bit number once the byte counter passes 2^28.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/hash/block_frame.h"

namespace crypto {
namespace {

TEST(BlockFrameTest, PaddingTakesAnExtraBlockOnlyWhenTheTrailerHasNoRoom) {
  // trailer at 24 of 32 (Snefru, no pad byte) and at 8 of 16 (Square, 0x80).
  const struct {
    size_t pending;
    int pad;
    size_t trailer;
    int extra_blocks;
  } kCases[] = {{0, -1, 24, 0},  {22, -1, 24, 0}, {23, -1, 24, 0}, {24, -1, 24, 1},
                {31, -1, 24, 1}, {0, 0x80, 8, 0}, {7, 0x80, 8, 0},  {8, 0x80, 8, 1},
                {15, 0x80, 8, 1}};
  for (const auto& c : kCases) {
    BlockFrame<32> frame;
    std::vector<uint8_t> data(c.pending, 0xAB);
    int blocks = 0;
    auto count = [&](const uint8_t*, size_t n) { blocks += static_cast<int>(n); };
    frame.Calc(data.data(), data.size(), count);
    uint8_t* block = frame.Pad(c.pad, c.trailer, count);
    EXPECT_EQ(blocks, c.extra_blocks) << c.pending;
    // What stays before the trailer: the pending bytes (unless flushed), the
    // pad byte, then zeros.
    const size_t kept = c.extra_blocks ? 0 : c.pending;
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(block[i], 0xAB);
    size_t i = kept;
    if (c.pad >= 0 && !c.extra_blocks) {
      EXPECT_EQ(block[i++], c.pad);
    }
    for (; i < c.trailer; ++i) EXPECT_EQ(block[i], 0) << c.pending << " at " << i;
  }
}

TEST(BlockFrameTest, BitCountIsWidenedFromASigned32BitNumber) {
  // 2^28 bytes make 2^31 bits: negative as a 32-bit number, so the high
  // half of the stored 64-bit count is all ones. Full blocks go to a
  // compression that does nothing, so no gigabytes are touched.
  const std::vector<uint8_t> chunk(1 << 20, 0);
  auto ignore = [](const uint8_t*, size_t) {};
  const struct {
    int chunks;
    uint8_t expected[8];
  } kCases[] = {
      {1, {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},    // 2^23 bits
      {255, {0x00, 0x00, 0x80, 0x7F, 0x00, 0x00, 0x00, 0x00}},  // just below 2^31
      {256, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},  // 2^31 bits
      {512, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // 2^32 bits wrap to 0
  };
  for (const auto& c : kCases) {
    BlockFrame<16> frame;
    for (int i = 0; i < c.chunks; ++i) frame.Calc(chunk.data(), chunk.size(), ignore);
    uint8_t out[8];
    frame.StoreSignedBitCount(out);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.chunks << " byte " << i;
  }
}

}  // namespace
}  // namespace crypto
