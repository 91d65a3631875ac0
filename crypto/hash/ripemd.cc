/*
 * All four RIPEMD sizes share one template compression on top of the MD4-family frame. Two
 * parallel lines, left and right, take the same sixteen little-endian message words through one
 * round of sixteen steps per chaining word. The word-order, rotation and constant tables drive
 * each step. The narrow forms (128, 160) start both lines from the same N words and fold them back
 * into N words. The wide forms (256, 320) keep separate words per line, exchange one word after
 * each round, and add each line back onto its own half of state_.
 */
#include "crypto/hash/ripemd.h"

#include <bit>
#include <cstring>
#include <utility>

#include "crypto/util.h"

namespace crypto {

DEFINE_HASH_CLASS(THash_RipeMD128, 16)
DEFINE_HASH_CLASS(THash_RipeMD160, 20)
DEFINE_HASH_CLASS(THash_RipeMD256, 32)
DEFINE_HASH_CLASS(THash_RipeMD320, 40)

namespace {

// Message word order and rotations of the left (0) and right (1) lines.
constexpr uint8_t kR[2][80] = {
    {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
     10, 6, 15, 3,  12, 0,  9,  5,  2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
     2,  7, 0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
     14, 5, 6,  2,  4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13},
    {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
     0,  13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
     11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
     9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11}};
// Row 0 is the left line and row 1 the right. Column J is the step number; the four-word forms
// read only the first 64 columns.
constexpr uint8_t kS[2][80] = {
    {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
     11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
     14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
     8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6},
    {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
     12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
     12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
     12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11}};

// Round constants of the four-round (128/256) and five-round (160/320) forms.
constexpr uint32_t kK4[2][4] = {{0, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC},
                                {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0}};
// Left round 0 and each right line's last round add 0. Row 0 serves the left line and row 1 the
// right, indexed by round.
constexpr uint32_t kK5[2][5] = {{0, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E},
                                {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0}};

// Fn selects one of five functions. The left line applies them in round order, and the right line
// in reverse because Step uses N - 1 - round. For example, the four-word right line starts with Fn
// 3.
template <int Fn>
inline uint32_t Boolean(uint32_t x, uint32_t y, uint32_t z) {
  if constexpr (Fn == 0) return x ^ y ^ z;
  if constexpr (Fn == 1) return (x & y) | (~x & z);
  if constexpr (Fn == 2) return (x | ~y) ^ z;
  if constexpr (Fn == 3) return (x & z) | (y & ~z);
  if constexpr (Fn == 4) return x ^ (y | ~z);
}

// N chaining words (4 or 5) rotate their roles each step: at step J the word
// playing role k is v[(k - J) mod N], so every index below is a constant and
// the whole line unrolls into registers.
template <int N>
constexpr int Role(int k, int j) {
  // Example with N = 4: at J = 1, role 0 is v[3] and role 1 is v[0]. The second modulo brings
  // negative remainders back into 0..N-1.
  return ((k - j) % N + N) % N;
}

template <int N, int Line, int J>
inline void Step(uint32_t (&v)[N], const uint32_t* x) {
  constexpr int round = J / 16;
  constexpr int fn = Line == 0 ? round : N - 1 - round;
  constexpr uint32_t k = N == 4 ? kK4[Line][round] : kK5[Line][round];
  // a and c are references because this step writes them. The new a sits at the index that is read
  // as role 1 at step J + 1.
  uint32_t& a = v[Role<N>(0, J)];
  const uint32_t b = v[Role<N>(1, J)];
  uint32_t& c = v[Role<N>(2, J)];
  const uint32_t d = v[Role<N>(3, J)];
  a = std::rotl(a + Boolean<fn>(b, c, d) + x[kR[Line][J]] + k, kS[Line][J]);
  // Only the five-word forms add role 4 after the rotation and rotate role 2 left by 10.
  if constexpr (N == 5) {
    a += v[Role<N>(4, J)];
    c = std::rotl(c, 10);
  }
}

// Expands to steps Round*16 to Round*16+15 as one comma fold, which runs them in order.
template <int N, int Line, int Round, size_t... I>
inline void RunRound(uint32_t (&v)[N], const uint32_t* x, std::index_sequence<I...>) {
  (Step<N, Line, Round * 16 + static_cast<int>(I)>(v, x), ...);
}

template <int N, int Line, int Round>
inline void RunRound(uint32_t (&v)[N], const uint32_t* x) {
  RunRound<N, Line, Round>(v, x, std::make_index_sequence<16>());
}

// Both lines of every round, then an optional exchange of one role between
// them (the wide forms swap after each round).
// The role exchanged after each round in the wide forms.
constexpr int kSwap4[4] = {0, 1, 2, 3};     // A, B, C, D
// Roles have shifted by the end of a round, so each role is mapped through Role at step 16(R+1).
// Example: with N = 5 after round 0, role B maps to ((1 - 16) mod 5) = 0, so left[0] and right[0]
// are exchanged. With N = 4 the role equals the index.
constexpr int kSwap5[5] = {1, 3, 0, 2, 4};  // B, D, A, C, E

template <int N, bool Wide, size_t... R>
inline void RunLines(uint32_t (&left)[N], uint32_t (&right)[N], const uint32_t* x,
                     std::index_sequence<R...>) {
  (
      [&] {
        // Each round runs left then right, so a wide exchange sees both lines at the same round
        // boundary.
        RunRound<N, 0, R>(left, x);
        RunRound<N, 1, R>(right, x);
        if constexpr (Wide) {
          constexpr int role = N == 4 ? kSwap4[R] : kSwap5[R];
          constexpr int idx = Role<N>(role, 16 * (R + 1));
          std::swap(left[idx], right[idx]);
        }
      }(),
      ...);
}

template <int N, bool Wide>
void Compress(uint32_t* state, const uint8_t* block) {
  uint32_t x[16];
  for (int k = 0; k < 16; ++k) x[k] = LoadLE32(block + 4 * k);
  uint32_t left[N], right[N];
  for (int k = 0; k < N; ++k) {
    left[k] = state[k];
    // The narrow forms start both lines from the same N words. The wide forms give the right line
    // the second half, state_[N] to state_[2N-1].
    right[k] = Wide ? state[N + k] : state[k];
  }
  // There are N rounds: 64 steps for N = 4 and 80 for N = 5. Since 16N is a multiple of N, each
  // array index again holds its own role at the end.
  RunLines<N, Wide>(left, right, x, std::make_index_sequence<N>());
  if constexpr (Wide) {
    for (int k = 0; k < N; ++k) {
      state[k] += left[k];
      state[N + k] += right[k];
    }
  } else {
    // Each word takes the next word of both lines, the last one wrapping.
    const uint32_t t = state[1] + left[2] + right[3];
    for (int k = 1; k < N - 1; ++k)
      state[k] = state[k + 1] + left[(k + 2) % N] + right[(k + 3) % N];
    state[N - 1] = state[0] + left[1] + right[2];
    state[0] = t;
  }
}

}  // namespace

void THash_RipeMD128::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) Compress<4, false>(state_, blocks + n * kBlockSize);
}

void THash_RipeMD160::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) Compress<5, false>(state_, blocks + n * kBlockSize);
}

void THash_RipeMD256::InitState() {
  static constexpr uint32_t kInitial[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                            0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567,
                                            0x01234567, 0x3C2D1E0F};
  std::memcpy(state_, kInitial, sizeof state_);
}

void THash_RipeMD256::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) Compress<4, true>(state_, blocks + n * kBlockSize);
}

void THash_RipeMD320::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) Compress<5, true>(state_, blocks + n * kBlockSize);
}

}  // namespace crypto
