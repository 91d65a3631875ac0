// A readable listing of a compiled program, one node a line in program
// order: "offset: NAME -> next" and the operand; then the search shortcuts.
#include <string>

#include "regex/regex.h"

namespace regex {
namespace {

// Maps each fixed opcode to its listing name. Group open and close opcodes, and any code not
// listed, give nullptr, so Dump tests those first and treats nullptr as a corrupt opcode.
const char* OpName(uint8_t op) {
  switch (op) {
    case kEnd: return "END";
    case kBoi: return "BOI";
    case kEoi: return "EOI";
    case kAny: return "ANY";
    case kBranch: return "BRANCH";
    case kBack: return "BACK";
    case kLiteral: return "LITERAL";
    case kNothing: return "NOTHING";
    case kStar: return "STAR";
    case kPlus: return "PLUS";
    case kDigit: return "DIGIT";
    case kNotDigit: return "NOTDIGIT";
    case kBraces: return "BRACES";
    case kComment: return "COMMENT";
    case kLiteralCi: return "LITERAL_CI";
    case kLoopEntry: return "LOOPENTRY";
    case kLoop: return "LOOP";
    case kAnyOf3: return "ANYOF";
    case kNoneOf3: return "NONEOF";
    case kAnyOfSet: return "SET";
    case kBackref: return "BACKREF";
    case kBackrefCi: return "BACKREF_CI";
    case kStarLazy: return "STAR_LAZY";
    case kPlusLazy: return "PLUS_LAZY";
    case kBracesLazy: return "BRACES_LAZY";
    case kLoopLazy: return "LOOP_LAZY";
    case kBol: return "BOL";
    case kEol: return "EOL";
    case kAnyButEol: return "ANYBUTEOL";
    case kBound: return "BOUND";
    case kNotBound: return "NOTBOUND";
    default: return nullptr;
  }
}

// Control characters, DEL and the backslash itself are written as \xHH with two uppercase hex
// digits, so each node stays on one line and a real backslash cannot be read as an escape: a
// newline becomes \x0A.
void AppendChar(std::string& out, uint8_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  if (c < 0x20 || c == 0x7F || c == '\\') {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

// Members as ranges: "[0-9A-Z_a-z]".
std::string SetText(const bool* member) {
  std::string out = "[";
  for (int c = 0; c < 256;) {
    if (!member[c]) {
      ++c;
      continue;
    }
    int last = c;
    while (last + 1 < 256 && member[last + 1]) ++last;
    AppendChar(out, static_cast<uint8_t>(c));
    if (last > c) {
      // A run of two members gets no dash, so members a and b give [ab] while a, b and c give
      // [a-c].
      if (last > c + 1) out += '-';
      AppendChar(out, static_cast<uint8_t>(last));
    }
    c = last + 1;
  }
  return out + "]";
}

}  // namespace

std::string TRegex::Dump() {
  PrepareProgram();
  const auto& code = program_.code;
  std::string out;
  size_t at = kFirstNode;
  // Each node is a header of kHeaderSize bytes, the opcode then a 32-bit offset to the next node,
  // followed by an operand whose size depends on the opcode; the walk stops once a whole header no
  // longer fits.
  while (at + kHeaderSize <= code.size()) {
    const uint8_t op = code[at];
    std::string name;
    // Group numbers are printed from 1: the opcode kOpen itself is OPEN1.
    if (IsOpen(op)) name = "OPEN" + std::to_string(op - kOpen + 1);
    else if (IsClose(op)) name = "CLOSE" + std::to_string(op - kClose + 1);
    else if (const char* n = OpName(op)) name = n;
    else Fail(kErrDumpOpcode);
    const int32_t off = ReadI32(&code[at + 1]);
    out += std::to_string(at) + ": " + name;
    // The offset is relative and 0 marks no next node; otherwise the target is printed absolute,
    // so a node at 10 with offset 6 shows -> 16.
    if (off != 0) out += " -> " + std::to_string(static_cast<int64_t>(at) + off);
    const uint8_t* operand = code.data() + at + kHeaderSize;
    size_t operand_size = 0;
    switch (op) {
      case kLiteral:
      case kLiteralCi: {
        const auto n = static_cast<size_t>(ReadI32(operand));
        out += " \"";
        for (size_t k = 0; k < n; ++k) AppendChar(out, operand[4 + k]);
        out += '"';
        operand_size = 4 + n;
        break;
      }
      case kAnyOf3:
      case kNoneOf3: {
        bool member[256] = {};
        // These sets store a count byte and up to three characters in a fixed 4 bytes; NONEOF
        // lists the characters it excludes.
        for (int k = 0; k < operand[0]; ++k) member[operand[1 + k]] = true;
        out += " " + SetText(member);
        operand_size = 4;
        break;
      }
      case kAnyOfSet: {
        bool member[256] = {};
        // Character c sits in bit c & 7 of byte c >> 3 of the 32-byte bitmap; '0' (48) is bit 0 of
        // byte 6.
        for (int c = 0; c < 256; ++c) member[c] = operand[c >> 3] & (1u << (c & 7));
        out += " " + SetText(member);
        operand_size = 32;
        break;
      }
      case kBackref:
      case kBackrefCi:
        out += " \\" + std::to_string(operand[0]);
        operand_size = 1;
        break;
      case kBraces:
      case kBracesLazy:
        out += " {" + std::to_string(ReadI32(operand)) + "," + std::to_string(ReadI32(operand + 4)) + "}";
        operand_size = 8;
        break;
      case kLoop:
      case kLoopLazy:
        // The third value is the distance back to the loop body, shown as the body's absolute
        // offset.
        out += " {" + std::to_string(ReadI32(operand)) + "," + std::to_string(ReadI32(operand + 4)) +
               "} body " + std::to_string(static_cast<int64_t>(at) - ReadI32(operand + 8));
        operand_size = 12;
        break;
      default:
        break;
    }
    out += '\n';
    // Opcodes outside the switch carry no operand, so the next node starts right after the header.
    at += kHeaderSize + operand_size;
  }
  if (program_.anchored) out += "anchored\n";
  // A negative start_char means no single start character; the first-character set is listed in
  // every case.
  if (program_.start_char >= 0) {
    out += "start ";
    AppendChar(out, static_cast<uint8_t>(program_.start_char));
    out += '\n';
  }
  if (!program_.required.empty()) {
    out += "required \"";
    for (char c : program_.required) AppendChar(out, static_cast<uint8_t>(c));
    out += "\"\n";
  }
  out += "first " + SetText(program_.first) + "\n";
  return out;
}

}  // namespace regex
