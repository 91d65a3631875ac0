// The search shortcuts of a compiled program: the first-character set (a
// walk over the nodes that can be reached without consuming a character,
// each visited once, a loop node at most twice), the start character,
// anchoring and the required literal.
#include <vector>

#include "regex/compiler.h"

namespace regex {
namespace {

uint32_t NextOf(const std::vector<uint8_t>& code, uint32_t node) {
  const int32_t off = ReadI32(&code[node + 1]);
  return off == 0 ? 0 : static_cast<uint32_t>(static_cast<int64_t>(node) + off);
}

void AddAll(bool* first) {
  for (int c = 0; c < 256; ++c) first[c] = true;
}

// The characters a one-character (or literal, or back reference) node can
// start with.
void AddNodeChars(const Program& program, uint32_t node, const uint8_t* swap, bool* first) {
  const uint8_t* p = &program.code[node];
  const uint8_t* operand = p + kHeaderSize;
  switch (p[0]) {
    case kLiteral:
    case kLiteralCi:
      if (ReadI32(operand) > 0) {
        first[operand[4]] = true;
        if (p[0] == kLiteralCi) first[swap[operand[4]]] = true;
      }
      break;
    case kDigit:
      for (int c = '0'; c <= '9'; ++c) first[c] = true;
      break;
    case kNotDigit:
      for (int c = 0; c < 256; ++c)
        if (c < '0' || c > '9') first[c] = true;
      break;
    case kAnyOf3:
      for (int k = 0; k < operand[0]; ++k) first[operand[1 + k]] = true;
      break;
    case kNoneOf3: {
      bool member[256] = {};
      for (int k = 0; k < operand[0]; ++k) member[operand[1 + k]] = true;
      for (int c = 0; c < 256; ++c)
        if (!member[c]) first[c] = true;
      break;
    }
    case kAnyOfSet:
      for (int c = 0; c < 256; ++c)
        if (operand[c >> 3] & (1u << (c & 7))) first[c] = true;
      break;
    default:  // any character, back references
      AddAll(first);
      break;
  }
}

void FirstCharacters(Program& program, const uint8_t* swap) {
  const auto& code = program.code;
  std::vector<uint8_t> visited(code.size(), 0);
  std::vector<uint32_t> work{static_cast<uint32_t>(kFirstNode)};
  while (!work.empty()) {
    const uint32_t node = work.back();
    work.pop_back();
    if (node == 0 || node >= code.size()) continue;
    const uint8_t op = code[node];
    if (visited[node]) {
      // A loop reached again through its body: the body can match empty,
      // so what follows the loop can begin a match too.
      if ((op == kLoop || op == kLoopLazy) && visited[node] == 1) {
        visited[node] = 2;
        work.push_back(NextOf(code, node));
      }
      continue;
    }
    visited[node] = 1;
    const uint8_t* operand = code.data() + node + kHeaderSize;
    switch (op) {
      case kEnd:
        break;
      case kBranch: {
        work.push_back(node + kHeaderSize);
        const uint32_t next = NextOf(code, node);
        if (next != 0 && code[next] == kBranch) work.push_back(next);
        break;
      }
      case kStar:
      case kStarLazy:
        AddNodeChars(program, node + kHeaderSize, swap, program.first);
        work.push_back(NextOf(code, node));
        break;
      case kPlus:
      case kPlusLazy:
        AddNodeChars(program, node + kHeaderSize, swap, program.first);
        break;
      case kBraces:
      case kBracesLazy:
        AddNodeChars(program, node + kHeaderSize + 8, swap, program.first);
        if (ReadI32(operand) == 0) work.push_back(NextOf(code, node));
        break;
      case kLoop:
      case kLoopLazy:
        work.push_back(node - static_cast<uint32_t>(ReadI32(operand + 8)));
        if (ReadI32(operand) == 0) work.push_back(NextOf(code, node));
        break;
      case kLiteral: case kLiteralCi: case kAny: case kAnyButEol: case kDigit: case kNotDigit:
      case kAnyOf3: case kNoneOf3: case kAnyOfSet: case kBackref: case kBackrefCi:
        AddNodeChars(program, node, swap, program.first);
        break;
      default:  // zero-width nodes
        work.push_back(NextOf(code, node));
        break;
    }
  }
}

}  // namespace

void AnalyseProgram(Program& program, int top_flags, const uint8_t* swap) {
  FirstCharacters(program, swap);
  const auto& code = program.code;
  const uint32_t top = kFirstNode;
  if (code[NextOf(code, top)] == kBranch) return;  // several top-level branches
  const uint32_t scan = top + kHeaderSize;
  if (code[scan] == kLiteral && ReadI32(&code[scan + kHeaderSize]) > 0)
    program.start_char = code[scan + kHeaderSize + 4];
  else if (code[scan] == kBoi)
    program.anchored = true;
  if (!(top_flags & kStarStart)) return;
  // The longest case-sensitive literal on the branch's own chain, which
  // every match passes through; the later one on equal length.
  for (uint32_t node = scan; node != 0; node = NextOf(code, node)) {
    if (code[node] != kLiteral) continue;
    const int32_t len = ReadI32(&code[node + kHeaderSize]);
    if (len > 0 && static_cast<size_t>(len) >= program.required.size())
      program.required.assign(reinterpret_cast<const char*>(&code[node + kHeaderSize + 4]), len);
  }
}

}  // namespace regex
