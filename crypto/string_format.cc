/*
 * Converts bytes to and from text in several formats: an unchanged copy, hexadecimal in upper or
 * lower case, MIME base 64, and UU and XX line coding. Each format is a stateless constant object
 * returned by its Class(). A registry guarded by a shared mutex lists them, and FindStringFormat
 * maps an id to one, resolving -1 through an atomic default. BinaryToFormat and FormatToBinary
 * look the format up, run its IsValidText check for the direction, then call FromBinary or
 * ToBinary. The lower-case hexadecimal and XX formats reuse their base class's coding and differ
 * only in the table their Alphabet() returns.
 */
#include "crypto/string_format.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace crypto {

namespace {

using namespace std::string_view_literals;

// Hexadecimal: digits, prefix characters, then what the check lets through.
constexpr std::string_view kHexTable =
    "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
// Same layout as the upper-case table but with lower-case digits first, so hexadecimal output uses
// a to f; the upper-case letters move behind the prefixes and are still accepted on input.
constexpr std::string_view kHexLowerTable =
    "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
// The first 64 characters are the base-64 alphabet and "=" follows at 64; the rest are separators
// that the inherited hexadecimal check lets through and ToBinary skips.
constexpr std::string_view kMIME64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="
    " $()[]{},;:-_\\*\"'\t\n\r"sv;
// The first 64 characters are the UU alphabet, so a byte count or a 6-bit value is its index;
// space, tab and line breaks come after it and are skipped inside groups.
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r"sv;
// As in the UU table, the 64 alphabet characters come first and the separators after them.
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r"sv;

// The sizes pin each table, so adding or dropping a character fails to compile instead of shifting
// the positions the coders rely on.
static_assert(kHexTable.size() == 48 && kHexLowerTable.size() == 48);
static_assert(kMIME64Table.size() == 85);
static_assert(kUUTable.size() == 68 && kXXTable.size() == 74);

constexpr int kMIME64PadPosition = 64;  // "=" in the base-64 table
constexpr int kUUAlphabetSize = 64;
// 45 bytes make 15 groups, so a full line is 61 characters: one length character and 60 coded
// ones.
constexpr int kUUMaxLineBytes = 45;

// Position of each byte in a character table, -1 when absent.
class CharPositions {
 public:
  // Only the first occurrence of a character sets its slot, so a character repeated later in a
  // table keeps its earlier position.
  explicit CharPositions(std::string_view table) {
    pos_.fill(-1);
    for (size_t i = 0; i < table.size(); ++i) {
      // The cast keeps bytes 0x80 to 0xFF at indexes 128 to 255 instead of going negative where
      // char is signed.
      auto& slot = pos_[static_cast<unsigned char>(table[i])];
      if (slot < 0) slot = static_cast<int16_t>(i);
    }
  }
  int operator[](char c) const { return pos_[static_cast<unsigned char>(c)]; }

 private:
  std::array<int16_t, 256> pos_;
};

// Builds the position table afresh on each call; an empty value passes.
bool AllInTable(std::string_view value, std::string_view table) {
  const CharPositions positions(table);
  for (char c : value)
    if (positions[c] < 0) return false;
  return true;
}

// n * factor, refusing sizes no string can hold.
size_t CheckedSize(size_t n, size_t factor) {
  // Compares against max_size divided by factor, so the product is never formed when it would
  // overflow; a value longer than half of max_size throws before hexadecimal doubles it.
  if (n > std::string().max_size() / factor) throw rtl::EOutOfMemory(rtl::kOutOfMemoryText);
  return n * factor;
}

// Accepts letters in either case whatever the table, so both hexadecimal formats decode the same
// input.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Three bytes (zero-padded) as four 6-bit table characters.
void EncodeGroup(const unsigned char* bytes, size_t count, std::string_view alphabet, char* out) {
  // The bytes are packed high first into 24 bits, and missing bytes stay zero, which supplies the
  // zero bits of a short group. For "Man" the bits are 0x4D616E and the indexes 19, 22, 5 and 46.
  // Callers pass a count of 1 to 3, since bytes[0] is always read.
  uint32_t bits = uint32_t{bytes[0]} << 16;
  if (count > 1) bits |= uint32_t{bytes[1]} << 8;
  if (count > 2) bits |= bytes[2];
  out[0] = alphabet[(bits >> 18) & 63];
  out[1] = alphabet[(bits >> 12) & 63];
  out[2] = alphabet[(bits >> 6) & 63];
  out[3] = alphabet[bits & 63];
}

// Always writes three bytes from the low 24 bits; callers advance by fewer when the group was
// short, so the surplus is overwritten later or cut off by the final resize.
void StoreGroup(uint32_t bits, char* out) {
  out[0] = static_cast<char>(bits >> 16);
  out[1] = static_cast<char>(bits >> 8);
  out[2] = static_cast<char>(bits);
}

// Read by FindStringFormat for id -1 without taking the registry lock.
std::atomic<int> default_string_format{kMIME64FormatId};

// Holds pointers it does not own; lookups walk the vector in order and take the first matching id.
struct FormatRegistry {
  std::shared_mutex lock;
  std::vector<const TStringFormat*> classes;

  FormatRegistry() {
    classes = {&TStringFormat::Class(),        &TStringFormat_HEX::Class(),
               &TStringFormat_HEXL::Class(),   &TStringFormat_MIME64::Class(),
               &TStringFormat_UU::Class(),     &TStringFormat_XX::Class()};
  }
};

// A function-local static, so the built-in list is made on first use, initialised once even with
// concurrent callers.
FormatRegistry& Registry() {
  static FormatRegistry registry;
  return registry;
}

// Unlike FindStringFormat, an unknown id raises EStringFormat naming the number.
const TStringFormat& LookUp(int format) {
  const TStringFormat* f = FindStringFormat(format);
  if (f == nullptr)
    throw EStringFormat("String Format \"" + std::to_string(format) + "\" not exists.");
  return *f;
}

// A null pointer gives an empty view, and a negative length reads up to the first zero byte.
std::string_view LeadingText(const char* value, int64_t length) {
  if (value == nullptr) return {};
  if (length < 0) return std::string_view(value, std::strlen(value));
  return std::string_view(value, static_cast<size_t>(length));
}

}  // namespace

// ---- copy -----------------------------------------------------------------

std::string TStringFormat::ToBinary(std::string_view value) const { return std::string(value); }
std::string TStringFormat::FromBinary(std::string_view value) const { return std::string(value); }
std::string TStringFormat::Name() const { return "copy Input to Output"; }
int TStringFormat::FormatId() const { return kCopyFormatId; }
// The copy format accepts any text in both directions.
bool TStringFormat::IsValidText(std::string_view, bool) const { return true; }
const TStringFormat& TStringFormat::Class() {
  static const TStringFormat instance;
  return instance;
}

// ---- hexadecimal ----------------------------------------------------------

std::string TStringFormat_HEX::ToBinary(std::string_view value) const {
  // Two characters give at most one byte, so half the input length is an upper bound; the string
  // is cut to what was written at the end.
  std::string out(value.size() / 2, '\0');
  size_t written = 0;
  int high = -1;  // the pending first digit of a pair
  bool restarted = false;
  for (char c : value) {
    // Example: "AB$1a 2F" discards AB at the "$", then gives 0x1A and 0x2F; a later prefix is just
    // skipped, and a final unpaired digit is dropped.
    if (c == 'X' || c == 'x' || c == '$') {
      if (!restarted) {  // only the first prefix discards what came before
        restarted = true;
        written = 0;
        high = -1;
      }
      continue;
    }
    const int digit = HexDigitValue(c);
    // Blanks, punctuation and the letters h and H are not digits, so they are passed over without
    // breaking a pending pair.
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out[written++] = static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  out.resize(written);
  return out;
}

std::string TStringFormat_HEX::FromBinary(std::string_view value) const {
  // The first 16 table characters are the digits, so the lower-case format's Alphabet override
  // changes the output case without a FromBinary of its own.
  const std::string_view digits = Alphabet().substr(0, 16);
  std::string out(CheckedSize(value.size(), 2), '\0');
  for (size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<unsigned char>(value[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 15];
  }
  return out;
}

std::string TStringFormat_HEX::Name() const { return "Hexadecimal"; }
int TStringFormat_HEX::FormatId() const { return kHexFormatId; }
// Only text headed for bytes is checked, against the whole table; the base-64 format inherits this
// check with its own table.
bool TStringFormat_HEX::IsValidText(std::string_view value, bool to_binary) const {
  return !to_binary || AllInTable(value, Alphabet());
}
std::string_view TStringFormat_HEX::Alphabet() const { return kHexTable; }
const TStringFormat& TStringFormat_HEX::Class() {
  static const TStringFormat_HEX instance;
  return instance;
}

std::string TStringFormat_HEXL::Name() const { return "Hexadecimal lowercase"; }
int TStringFormat_HEXL::FormatId() const { return kHexLowerFormatId; }
std::string_view TStringFormat_HEXL::Alphabet() const { return kHexLowerTable; }
const TStringFormat& TStringFormat_HEXL::Class() {
  static const TStringFormat_HEXL instance;
  return instance;
}

// ---- base 64 --------------------------------------------------------------

std::string TStringFormat_MIME64::FromBinary(std::string_view value) const {
  const std::string_view alphabet = Alphabet();
  // The group count rounds up, so 4 bytes make 2 groups and 8 characters, the last group ending in
  // "==".
  const size_t groups = value.size() / 3 + (value.size() % 3 != 0);
  std::string out(CheckedSize(groups, 4), '\0');
  auto bytes = reinterpret_cast<const unsigned char*>(value.data());
  for (size_t g = 0; g < groups; ++g) {
    // Only the last group can hold fewer than three bytes.
    const size_t count = std::min<size_t>(3, value.size() - 3 * g);
    EncodeGroup(bytes + 3 * g, count, alphabet, &out[4 * g]);
    if (count < 3) out[4 * g + 3] = '=';
    if (count < 2) out[4 * g + 2] = '=';
  }
  return out;
}

// Only alphabet characters and "=" count towards the padding and the output
// size; blanks and line breaks are skipped, so nothing is read past the input.
std::string TStringFormat_MIME64::ToBinary(std::string_view value) const {
  // Two passes: the first counts characters at positions 0 to 64, the second decodes four of them
  // per group. For "TWE=" the count is 4 and expected starts at 3; the "=" lowers it to 2, so two
  // bytes are kept.
  const CharPositions positions(Alphabet());
  size_t significant = 0;
  for (char c : value)
    if (const int p = positions[c]; p >= 0 && p <= kMIME64PadPosition) ++significant;
  // Rounding up lets unpadded text decode as if "=" had been appended: "TWFuTQ" has 6 significant
  // characters, is treated as 8, and yields 3 + 1 bytes.
  const size_t padded = (significant + 3) / 4 * 4;
  std::string out(padded / 4 * 3, '\0');

  size_t in = 0, written = 0;
  // The bytes still owed, less one for each "=" read; a group keeps at most three of them.
  int64_t expected = static_cast<int64_t>(padded / 4 * 3);
  while (expected > 0) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      int p = kMIME64PadPosition;  // past the input: the appended padding
      while (in < value.size()) {
        // Separators and characters outside the table are skipped here, so they never end a group.
        const int q = positions[value[in++]];
        if (q >= 0 && q <= kMIME64PadPosition) {
          p = q;
          break;
        }
      }
      // Each "=" adds six zero bits and lowers the count of bytes to keep.
      bits <<= 6;
      if (p == kMIME64PadPosition)
        --expected;
      else
        bits |= static_cast<uint32_t>(p);
    }
    // The output holds three bytes for each padded group, so this write stays inside it even for
    // the last group.
    StoreGroup(bits, &out[written]);
    // The output never moves backwards, however many "=" the group had.
    written += static_cast<size_t>(std::clamp<int64_t>(expected, 0, 3));
    expected -= 3;
  }
  out.resize(written);
  return out;
}

std::string TStringFormat_MIME64::Name() const { return "MIME Base 64"; }
int TStringFormat_MIME64::FormatId() const { return kMIME64FormatId; }
std::string_view TStringFormat_MIME64::Alphabet() const { return kMIME64Table; }
const TStringFormat& TStringFormat_MIME64::Class() {
  static const TStringFormat_MIME64 instance;
  return instance;
}

// ---- UU and XX ------------------------------------------------------------

std::string TStringFormat_UU::FromBinary(std::string_view value) const {
  const std::string_view alphabet = Alphabet();
  // Full lines and the remainder are sized separately: 50 bytes give one 61-character line plus 1
  // + 4 * 2 characters for the last 5, 70 in all, with no line breaks between lines.
  const size_t full_lines = value.size() / kUUMaxLineBytes;
  const size_t rest = value.size() % kUUMaxLineBytes;
  const size_t line_chars = 1 + 4 * (kUUMaxLineBytes / 3);
  size_t size = CheckedSize(full_lines, line_chars);
  if (rest > 0) size += 1 + 4 * ((rest + 2) / 3);
  std::string out(size, '\0');
  auto bytes = reinterpret_cast<const unsigned char*>(value.data());
  size_t in = 0, o = 0;
  while (in < value.size()) {
    const size_t count = std::min<size_t>(kUUMaxLineBytes, value.size() - in);
    // The length character is the table character at the byte count, 1 to 45, so it never reaches
    // the separators.
    out[o++] = alphabet[count];
    // A short final group is zero-padded by EncodeGroup but still takes four characters.
    for (size_t g = 0; g < count; g += 3, o += 4)
      EncodeGroup(bytes + in + g, std::min<size_t>(3, count - g), alphabet, &out[o]);
    in += count;
  }
  return out;
}

std::string TStringFormat_UU::ToBinary(std::string_view value) const {
  const CharPositions positions(Alphabet());
  // The exception is built only when thrown, so Name() is called only on failure.
  auto invalid = [this] { return EStringFormat("Input is not an valid " + Name() + " Format."); };
  // Every four characters give at most three bytes; one group may overhang.
  std::string out(value.size() / 4 * 3 + 3, '\0');
  size_t in = 0, written = 0;
  while (in < value.size()) {
    // The first character of each line must be a byte count; a separator or any position above 45
    // there raises EStringFormat.
    const int length = positions[value[in++]];
    if (length < 0 || length > kUUMaxLineBytes) throw invalid();
    // n counts the bytes still owed on the line; a length of 0 reads no groups.
    for (int n = length; n > 0; n -= 3) {
      uint32_t bits = 0;
      for (int k = 0; k < 4; ++k) {
        int p = -1;
        // Characters at position 64 and above, the separators, are skipped inside a group.
        while (in < value.size() && p < 0) {
          const int q = positions[value[in++]];
          if (q >= 0 && q < kUUAlphabetSize) p = q;
        }
        if (p < 0) throw invalid();  // a group cut short by the end of the text
        bits = bits << 6 | static_cast<uint32_t>(p);
      }
      StoreGroup(bits, &out[written]);
      // Only the owed bytes are kept: a length of 5 keeps 3 and then 2.
      written += static_cast<size_t>(std::min(n, 3));
    }
  }
  out.resize(written);
  return out;
}

std::string TStringFormat_UU::Name() const { return "UU Coding"; }
int TStringFormat_UU::FormatId() const { return kUUFormatId; }

// Counts characters line by line against each length character; text headed for text always
// passes.
bool TStringFormat_UU::IsValidText(std::string_view value, bool to_binary) const {
  if (!to_binary) return true;
  const CharPositions positions(Alphabet());
  int expected = 0;
  for (char c : value) {
    const int p = positions[c];
    if (p < 0) return false;
    if (expected == 0) {
      if (p > kUUMaxLineBytes) return false;
      // For a length p the check requires (p * 4 + 2) / 3 following characters below position 64,
      // e.g. 60 after 45 and 4 after 3.
      expected = (p * 4 + 2) / 3;
    } else if (p < kUUAlphabetSize) {
      // Separators inside a line are allowed but not counted.
      --expected;
    }
  }
  // Text that stops mid-line fails; empty text passes.
  return expected == 0;
}

std::string_view TStringFormat_UU::Alphabet() const { return kUUTable; }
const TStringFormat& TStringFormat_UU::Class() {
  static const TStringFormat_UU instance;
  return instance;
}

std::string TStringFormat_XX::Name() const { return "XX Coding"; }
int TStringFormat_XX::FormatId() const { return kXXFormatId; }
std::string_view TStringFormat_XX::Alphabet() const { return kXXTable; }
const TStringFormat& TStringFormat_XX::Class() {
  static const TStringFormat_XX instance;
  return instance;
}

// ---- conversions and registry ---------------------------------------------

std::string BinaryToFormat(std::string_view value, int format) {
  // Format 0 and empty input return the empty text before any lookup, so even an unknown id raises
  // nothing for them.
  if (format == kNoFormatId || value.empty()) return {};
  const TStringFormat& f = LookUp(format);
  // Each built-in format's check passes in this direction; only a registered format could refuse
  // here.
  if (!f.IsValidText(value, false))
    throw EStringFormat("Input can not be convert to " + f.Name() + " Format.");
  return f.FromBinary(value);
}

// The same conversion for a C string or a byte range.
std::string BinaryToFormat(const char* value, int64_t length, int format) {
  return BinaryToFormat(LeadingText(value, length), format);
}

std::string FormatToBinary(std::string_view value, int format) {
  if (format == kNoFormatId || value.empty()) return {};
  const TStringFormat& f = LookUp(format);
  if (!f.IsValidText(value, true))
    throw EStringFormat("Input is not an valid " + f.Name() + " Format.");
  // The check runs before decoding, so UU or XX text it rejects never reaches ToBinary.
  return f.ToBinary(value);
}

std::string FormatToBinary(const char* value, int64_t length, int format) {
  return FormatToBinary(LeadingText(value, length), format);
}

const TStringFormat* FindStringFormat(int id) {
  // -1 is resolved once, before locking, so each call sees a single default even if
  // SetDefaultStringFormat runs at the same time.
  if (id == kDefaultFormatId) id = default_string_format.load();
  FormatRegistry& registry = Registry();
  // A shared lock: lookups run together while a registration waits.
  std::shared_lock guard(registry.lock);
  for (const TStringFormat* f : registry.classes)
    if (f->FormatId() == id) return f;
  return nullptr;
}

// One exclusive lock covers the whole batch, so a lookup sees either none of it or all of it; the
// caller keeps the objects alive.
void RegisterStringFormatClasses(std::span<const TStringFormat* const> classes) {
  FormatRegistry& registry = Registry();
  std::unique_lock guard(registry.lock);
  for (const TStringFormat* f : classes) {
    // Null entries and id -1 are skipped, since -1 always stands for the default.
    if (f == nullptr || f->FormatId() == kDefaultFormatId) continue;
    bool replaced = false;
    for (auto& slot : registry.classes) {
      if (slot->FormatId() == f->FormatId()) {
        // Replacing in place keeps the old position in lookup order; a new id is appended last.
        slot = f;
        replaced = true;
        break;
      }
    }
    if (!replaced) registry.classes.push_back(f);
  }
}

int GetDefaultStringFormat() noexcept { return default_string_format.load(); }

void SetDefaultStringFormat(int id) {
  // -1 is tested first, so FindStringFormat never resolves it through the current default; an
  // unknown id falls back to base 64.
  if (id == kDefaultFormatId || FindStringFormat(id) == nullptr) id = kMIME64FormatId;
  default_string_format.store(id);
}

}  // namespace crypto
