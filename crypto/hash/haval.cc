/*
 * Implements HAVAL with one class holding the state, a pass count and a 128-byte block frame; the
 * four shorter variants differ only in the digest length their descriptor reports. Init picks the
 * pass count and loads the initial words. Calc hands whole blocks from the frame to Compress,
 * which dispatches to an unrolled 3-, 4- or 5-pass compression. Done writes the trailer,
 * compresses the last block and folds the eight words down to the digest length before the base
 * Done runs its hook.
 */
#include "crypto/hash/haval.h"

#include <bit>
#include <utility>

#include "crypto/util.h"

namespace crypto {

// The second argument is the digest length in bytes, which Init, Done and Tailor read back through
// DigestByteCount.
DEFINE_HASH_CLASS(THash_Haval256, 32)
DEFINE_HASH_CLASS(THash_Haval224, 28)
DEFINE_HASH_CLASS(THash_Haval192, 24)
DEFINE_HASH_CLASS(THash_Haval160, 20)
DEFINE_HASH_CLASS(THash_Haval128, 16)

namespace {

constexpr size_t kBlockSize = 128;
// The last 10 bytes of the final block hold 2 bytes of length and pass count and the 8-byte bit
// count: 118 + 2 + 8 = 128.
constexpr size_t kTrailerOffset = 118;

// The fractional hexadecimal digits of pi: the first eight words are the
// initial state, the next 128 the constants of passes 2 to 5
// (tests/models/haval_model.py prints them).
constexpr uint32_t kInitialState[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                       0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
// Pass p (1 to 4) at step s uses entry 32 * (p - 1) + s; pass 0 adds no constant.
constexpr uint32_t kRoundConstants[128] = {
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
    0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
    0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
    0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
    0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
    0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
    0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
    0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
};

// The order in which each pass reads the 32 message words.
constexpr uint8_t kWordOrder[5][32] = {
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1, 10, 4,  8,
     30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9,  4, 20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2},
    {24, 4,  0,  14, 2, 7,  28, 23, 26, 6,  30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8, 27, 12, 9,  1,  29, 5,  15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0,  12, 7,  13, 8, 31, 10,
     5,  9, 14, 30, 18, 6,  28, 24, 2,  23, 16, 22, 4,  1, 25, 15}};

// For 3, 4 and 5 passes: which registers x6..x0 of the step feed the
// arguments of each pass's boolean function.
constexpr uint8_t kPhi[3][5][7] = {
    {{1, 0, 3, 5, 6, 2, 4}, {4, 2, 1, 0, 5, 3, 6}, {6, 1, 2, 3, 4, 5, 0}},
    {{2, 6, 1, 4, 5, 3, 0}, {3, 5, 2, 0, 1, 6, 4}, {1, 4, 3, 6, 0, 2, 5}, {6, 4, 0, 5, 2, 1, 3}},
    {{3, 4, 1, 0, 5, 2, 6},
     {6, 2, 1, 0, 3, 4, 5},
     {2, 6, 0, 4, 3, 1, 5},
     {1, 5, 3, 2, 0, 4, 6},
     {2, 5, 0, 6, 4, 3, 1}}};

template <int kPass>
inline uint32_t F(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                  uint32_t x0) noexcept {
  // kPass selects the pass's boolean function at compile time, and Step passes the registers in
  // the order kPhi gives.
  if constexpr (kPass == 0)
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
  else if constexpr (kPass == 1)
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
  else if constexpr (kPass == 2)
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
  else if constexpr (kPass == 3)
    return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^
           (x2 & x6) ^ x0;
  else
    return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// Step kStep of pass kPass: register x_j is t[(j - kStep) mod 8] and the
// result replaces x7. Every index is a constant, so the registers stay in
// registers once the passes are unrolled.
template <int kPasses, int kPass, int kStep>
inline void Step(uint32_t (&t)[8], const uint32_t* w) noexcept {
  // The row for this pass count and pass: a[0] names the register fed to the x6 argument, down to
  // a[6] for x0.
  constexpr const uint8_t* a = kPhi[kPasses - 3][kPass];
  constexpr uint32_t k = kPass == 0 ? 0 : kRoundConstants[32 * (kPass - 1) + kStep];
  // Subtracting kStep renames the registers instead of moving values: at step 1, x7 is t[6] and x0
  // is t[7].
  const uint32_t f = F<kPass>(t[(a[0] - kStep) & 7], t[(a[1] - kStep) & 7], t[(a[2] - kStep) & 7],
                              t[(a[3] - kStep) & 7], t[(a[4] - kStep) & 7], t[(a[5] - kStep) & 7],
                              t[(a[6] - kStep) & 7]);
  uint32_t& x7 = t[(7 - kStep) & 7];
  // Each step overwrites one register. A pass of 32 steps shifts the naming by 32, which is 0 mod
  // 8, so every pass starts again with x_j = t[j].
  x7 = std::rotr(f, 7) + std::rotr(x7, 11) + w[kWordOrder[kPass][kStep]] + k;
}

// The comma fold runs the 32 steps in order, as each step reads the register the previous one
// wrote.
template <int kPasses, int kPass, size_t... kSteps>
inline void Pass(uint32_t (&t)[8], const uint32_t* w, std::index_sequence<kSteps...>) noexcept {
  (Step<kPasses, kPass, static_cast<int>(kSteps)>(t, w), ...);
}

// Passes 0 to kPasses - 1 run in sequence on the same registers.
template <int kPasses, size_t... kPassIndex>
inline void Passes(uint32_t (&t)[8], const uint32_t* w,
                   std::index_sequence<kPassIndex...>) noexcept {
  (Pass<kPasses, static_cast<int>(kPassIndex)>(t, w, std::make_index_sequence<32>{}), ...);
}

template <int kPasses>
void CompressBlocks(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
  for (; count > 0; --count, blocks += kBlockSize) {
    uint32_t w[32];
    // The 32 message words are read little-endian from the caller's block.
    for (int i = 0; i < 32; ++i) w[i] = LoadLE32(blocks + 4 * i);
    uint32_t t[8];
    for (int i = 0; i < 8; ++i) t[i] = state[i];
    Passes<kPasses>(t, w, std::make_index_sequence<kPasses>{});
    // The block's result is added into the chaining state word by word.
    for (int i = 0; i < 8; ++i) state[i] += t[i];
    // The copied message words are wiped after each block.
    Wipe(w, sizeof w);
  }
}

}  // namespace

std::span<const uint32_t, 8> HavalInitialState() noexcept {
  return std::span<const uint32_t, 8>(kInitialState);
}
std::span<const uint32_t, 128> HavalRoundConstants() noexcept {
  return std::span<const uint32_t, 128>(kRoundConstants);
}

// frame_ wipes its own buffer and count in its destructor.
THash_Haval256::~THash_Haval256() { Wipe(state_, sizeof state_); }

void THash_Haval256::Compress(const uint8_t* blocks, size_t count) noexcept {
  // Init keeps passes_ in 3..5, so the default case is the 5-pass path.
  switch (passes_) {
    case 3:
      CompressBlocks<3>(state_, blocks, count);
      break;
    case 4:
      CompressBlocks<4>(state_, blocks, count);
      break;
    default:
      CompressBlocks<5>(state_, blocks, count);
      break;
  }
}

// Folds the eight words down to the digest length.
void THash_Haval256::Tailor() noexcept {
  uint32_t* s = state_;
  // A 32-byte digest needs no folding. Each shorter digest adds bits of the high words it drops
  // into the words it keeps.
  switch (DigestByteCount()) {
    // Each of s[4] to s[7] gives one byte to each of s[0] to s[3], rotated into place.
    case 16:
      s[0] += std::rotr(
          (s[7] & 0x000000FF) | (s[6] & 0xFF000000) | (s[5] & 0x00FF0000) | (s[4] & 0x0000FF00), 8);
      s[1] += std::rotr(
          (s[7] & 0x0000FF00) | (s[6] & 0x000000FF) | (s[5] & 0xFF000000) | (s[4] & 0x00FF0000),
          16);
      s[2] += std::rotr(
          (s[7] & 0x00FF0000) | (s[6] & 0x0000FF00) | (s[5] & 0x000000FF) | (s[4] & 0xFF000000),
          24);
      s[3] += (s[7] & 0xFF000000) | (s[6] & 0x00FF0000) | (s[5] & 0x0000FF00) | (s[4] & 0x000000FF);
      break;
    // s[5] to s[7] are cut into fields of 6 or 7 bits (6 + 6 + 7 + 6 + 7 = 32 per word) spread
    // over s[0] to s[4].
    case 20:
      s[0] += std::rotr((s[7] & 0x3Fu) | (s[6] & (0x7Fu << 25)) | (s[5] & (0x3Fu << 19)), 19);
      s[1] += std::rotr((s[7] & (0x3Fu << 6)) | (s[6] & 0x3Fu) | (s[5] & (0x7Fu << 25)), 25);
      s[2] += (s[7] & (0x7Fu << 12)) | (s[6] & (0x3Fu << 6)) | (s[5] & 0x3Fu);
      s[3] += ((s[7] & (0x3Fu << 19)) | (s[6] & (0x7Fu << 12)) | (s[5] & (0x3Fu << 6))) >> 6;
      s[4] += ((s[7] & (0x7Fu << 25)) | (s[6] & (0x3Fu << 19)) | (s[5] & (0x7Fu << 12))) >> 12;
      break;
    // s[6] and s[7] are cut into fields of 5 or 6 bits spread over s[0] to s[5].
    case 24:
      s[0] += std::rotr((s[7] & 0x1Fu) | (s[6] & (0x3Fu << 26)), 26);
      s[1] += (s[7] & (0x1Fu << 5)) | (s[6] & 0x1Fu);
      s[2] += ((s[7] & (0x3Fu << 10)) | (s[6] & (0x1Fu << 5))) >> 5;
      s[3] += ((s[7] & (0x1Fu << 16)) | (s[6] & (0x3Fu << 10))) >> 10;
      s[4] += ((s[7] & (0x1Fu << 21)) | (s[6] & (0x1Fu << 16))) >> 16;
      s[5] += ((s[7] & (0x3Fu << 26)) | (s[6] & (0x1Fu << 21))) >> 21;
      break;
    // s[7] alone is cut into fields of 5, 5, 4, 5, 4, 5 and 4 bits, 32 in all, one field per kept
    // word.
    case 28:
      s[0] += (s[7] >> 27) & 0x1F;
      s[1] += (s[7] >> 22) & 0x1F;
      s[2] += (s[7] >> 18) & 0x0F;
      s[3] += (s[7] >> 13) & 0x1F;
      s[4] += (s[7] >> 9) & 0x0F;
      s[5] += (s[7] >> 4) & 0x1F;
      s[6] += s[7] & 0x0F;
      break;
    default:
      break;
  }
}

void THash_Haval256::Init() {
  // A pass count outside 3..5, which is 0 after construction, is chosen from the digest length: 20
  // bytes gives 3, 24 gives 4 and 32 gives 5. The chosen value is stored and kept for later Inits.
  if (passes_ < 3 || passes_ > 5) {
    const int digest = DigestByteCount();
    passes_ = digest <= 20 ? 3 : digest <= 28 ? 4 : 5;
  }
  // Clears the byte count and the pending block before the state is reloaded.
  frame_.Reset();
  for (int i = 0; i < 8; ++i) state_[i] = kInitialState[i];
  // The base Init runs last, so a TMAC key is xored into the freshly loaded words.
  THash::Init();
}

void THash_Haval256::Calc(const void* data, size_t size) {
  frame_.Calc(data, size, [this](const uint8_t* b, size_t n) { Compress(b, n); });
}

void THash_Haval256::Done() {
  auto compress = [this](const uint8_t* b, size_t n) { Compress(b, n); };
  // The 0x01 pad byte follows the pending bytes. When 118 or more bytes are pending, that block is
  // compressed first and the trailer goes into a fresh zero block.
  uint8_t* block = frame_.Pad(0x01, kTrailerOffset, compress);
  const unsigned bits = 8u * static_cast<unsigned>(DigestByteCount());
  // Byte 118 holds the low two bits of the digest's bit length, the pass count in bits 3 to 5 and
  // a 1 in bit 0; byte 119 holds the bit length shifted right by 2. For 256 bits and 5 passes
  // these are 0x29 and 0x40.
  block[118] = static_cast<uint8_t>(((bits & 3) << 6) | (static_cast<unsigned>(passes_) << 3) | 1);
  block[119] = static_cast<uint8_t>(bits >> 2);
  // The message length in bits fills the last eight bytes.
  frame_.StoreSignedBitCount(block + 120);
  frame_.Close(compress);
  // Folding comes after the final compression and before the base Done, so a chained coder codes
  // the folded digest.
  Tailor();
  THash::Done();
}

}  // namespace crypto
