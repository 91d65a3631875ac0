// The compiled form of a regular expression: a byte program of linked nodes
// and what the search loop learns from it before matching.
//
// Layout: the signature byte, then nodes. A node is one opcode byte, a
// 4-byte little-endian signed offset from the node to the next node of its
// chain (0 = none), and the opcode's operand. Operands carry their lengths,
// so a NUL byte in a pattern is an ordinary member of a literal or a set.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace regex {

inline constexpr uint8_t kSignature = 216;
inline constexpr size_t kHeaderSize = 5;  // opcode + next offset
inline constexpr size_t kFirstNode = 1;   // right after the signature
inline constexpr int kMaxGroups = 14;     // capture groups 1..14; 0 is the match
inline constexpr int kMaxLoopDepth = 10;  // loops nested at once
inline constexpr int32_t kBraceInfinity = 2147483646;
inline constexpr size_t kMaxProgramSize = size_t{16} * 1024 * 1024;

enum Op : uint8_t {
  kEnd = 0,
  kBoi = 1,           // start of input
  kEoi = 2,           // end of input
  kAny = 3,
  kBranch = 6,        // alternative; its chain follows the header
  kBack = 7,          // jump back closing a greedy loop
  kLiteral = 8,       // operand: uint32 length, bytes
  kNothing = 9,
  kStar = 10,         // operand: a one-character node
  kPlus = 11,
  kDigit = 12,
  kNotDigit = 13,
  kBraces = 18,       // operand: int32 min, int32 max, a one-character node
  kComment = 19,      // comment or modifier group
  kLiteralCi = 20,
  kLoopEntry = 23,
  kLoop = 24,         // operand: int32 min, int32 max, int32 distance back to the loop body
  kAnyOf3 = 25,       // operand: count byte, 3 bytes
  kNoneOf3 = 26,
  kAnyOfSet = 27,     // operand: 32-byte bit set
  kBackref = 28,      // operand: group number byte
  kBackrefCi = 29,
  kStarLazy = 30,
  kPlusLazy = 31,
  kBracesLazy = 32,
  kLoopLazy = 33,
  kBol = 34,          // start of a line (multi-line mode)
  kEol = 35,
  kAnyButEol = 36,
  kBound = 37,
  kNotBound = 38,
  kOpen = 40,         // 40..53: start of group 1..14
  kClose = 55,        // 55..68: end of group 1..14
};

inline int32_t ReadI32(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}

inline void WriteI32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline bool IsOpen(uint8_t op) { return op >= kOpen && op < kOpen + kMaxGroups; }
inline bool IsClose(uint8_t op) { return op >= kClose && op < kClose + kMaxGroups; }

// 256 bits, one per byte value.
struct CharSet {
  std::array<uint8_t, 32> bits{};
  bool Has(uint8_t c) const { return bits[c >> 3] & (1u << (c & 7)); }
  void Add(uint8_t c) { bits[c >> 3] = static_cast<uint8_t>(bits[c >> 3] | (1u << (c & 7))); }
  void Invert() {
    for (auto& b : bits) b = static_cast<uint8_t>(~b);
  }
  int Count() const {
    int n = 0;
    for (auto b : bits) n += __builtin_popcount(b);
    return n;
  }
};

struct Program {
  std::vector<uint8_t> code;  // signature, then nodes
  int groups = 0;             // capture groups in the pattern
  int modifiers = 0;          // the modifiers it was compiled with
  bool backrefs = false;      // the pattern reads a group's text back
  bool first[256] = {};       // characters at which a match can begin
  int start_char = -1;        // a match begins with this character, or -1
  bool anchored = false;      // a match can begin only at the search start
  std::string required;       // a literal every match contains
};

}  // namespace regex
