/*
 * Converts between REGEDIT4 text and a Hive. Parser walks the text one physical line at a time,
 * skipping blank lines and ';' comments. It applies each section and value line to its hive in
 * order, so later lines override or delete what earlier ones set. FormatRegFile writes the
 * canonical form the parser reads back: the header, then per key a blank line, its section and one
 * line per value in quoted, dword or hex notation, all with CR LF line ends. Malformed input
 * raises ERegistryException naming the file and line.
 */
#include "platform/registry/reg_file.h"

#include "platform/rtl/text.h"

namespace registry {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr size_t kHexBytesPerLine = 25;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeftBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && rtl::SameText(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to max_digits hex digits and nothing else.
bool ParseHexNumber(std::string_view s, size_t max_digits, uint32_t& number) {
  if (s.empty() || s.size() > max_digits) return false;
  number = 0;
  for (char c : s) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    number = number << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view text, std::string_view root_name, std::string_view file_name)
      : text_(text), root_name_(root_name), file_name_(file_name) {}

  Hive Run() {
    if (text_.size() > kMaxHiveFileSize)
      throw ERegistryException("Registry file \"" + std::string(file_name_) + "\" is larger than 16 MiB");
    std::string_view line;
    // Empty text is an empty hive; any other text must begin with the header, compared exactly
    // apart from surrounding blanks.
    if (!NextLine(line)) return std::move(hive_);
    if (TrimBlanks(line) != kHeader) Fail("the first line is not REGEDIT4");
    while (NextLine(line)) {
      // Only leading blanks go here; sections are trimmed on both sides, and value lines keep
      // trailing blanks for their own checks.
      const std::string_view content = TrimLeftBlanks(line);
      if (content.empty() || content.front() == ';') continue;
      if (content.front() == '[') {
        Section(TrimBlanks(content));
      } else if (content.front() == '"' || content.front() == '@') {
        ValueLine(content);
      } else {
        Fail("a line is neither a section, a value nor a comment");
      }
    }
    return std::move(hive_);
  }

 private:
  // The next physical line without its CR LF or LF.
  bool NextLine(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    // Steps one past the end when the last line has no LF; the check at the top then ends reading.
    position_ = end + 1;
    ++line_number_;
    if (line.size() > kMaxHiveLineSize) Fail("the line is longer than 1 MiB");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) Fail("a carriage return inside a line");
    return true;
  }

  [[noreturn]] void Fail(std::string_view what) const {
    throw ERegistryException("Registry file \"" + std::string(file_name_) + "\", line " +
                             std::to_string(continued_from_ ? continued_from_ : line_number_) + ": " + std::string(what));
  }

  void Section(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') Fail("a section does not end with ]");
    std::string_view inner = line.substr(1, line.size() - 2);
    const bool deletion = !inner.empty() && inner.front() == '-';
    if (deletion) inner.remove_prefix(1);
    if (!StartsWithNoCase(inner, root_name_) || (inner.size() > root_name_.size() && inner[root_name_.size()] != '\\'))
      Fail("the section is not below " + std::string(root_name_));
    // With root "HKEY_CURRENT_USER", "[HKEY_CURRENT_USER]" gives the root path "" and
    // "[HKEY_CURRENT_USER\\Software\\Acme]" gives "Software\\Acme". "[HKEY_CURRENT_USERX]" has
    // already failed above, and the root name matches ignoring case.
    std::string_view path = inner.substr(std::min(inner.size(), root_name_.size() + 1));
    if (inner.size() > root_name_.size() && (path.empty() || path.find("\\\\") != std::string_view::npos ||
                                               path.front() == '\\' || path.back() == '\\'))
      Fail("the key path has an empty component");
    if (deletion) {
      hive_.DeleteKey(path);
      // After a deletion section no key is current, so value lines need a following ordinary
      // section.
      in_key_ = false;
    } else {
      hive_.CreateKey(path);
      key_path_ = path;
      in_key_ = true;
    }
  }

  void ValueLine(std::string_view line) {
    if (!in_key_) Fail("a value line outside a key");
    std::string name;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      name = Quoted(line);
    }
    line = TrimLeftBlanks(line);
    if (line.empty() || line.front() != '=') Fail("the value name is not followed by =");
    line = TrimLeftBlanks(line.substr(1));
    // The key is found again by path for each value line instead of being kept as a reference,
    // which lasts only until the next CreateKey or DeleteKey.
    Key& key = hive_.CreateKey(key_path_);

    if (line.substr(0, 1) == "-") {
      if (!TrimBlanks(line.substr(1)).empty()) Fail("text after a value deletion");
      key.DeleteValue(name);
    } else if (line.substr(0, 1) == "\"") {
      std::string text = Quoted(line);
      if (!TrimBlanks(line).empty()) Fail("text after the closing quote");
      key.SetValue(name, REG_SZ, DataOfString(text));
    } else if (StartsWithNoCase(line, "dword:")) {
      uint32_t number;
      // Little-endian: "dword:1234" gives 0x1234 and the bytes 34 12 00 00; no digits, or more
      // than 8, fails.
      if (!ParseHexNumber(TrimBlanks(line.substr(6)), 8, number)) Fail("a dword value is not 1 to 8 hex digits");
      std::string data(4, '\0');
      for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(number >> (8 * i) & 0xFF);
      key.SetValue(name, REG_DWORD, std::move(data));
    } else if (StartsWithNoCase(line, "hex")) {
      uint32_t type = REG_BINARY;
      line.remove_prefix(3);
      // "hex(7):" sets type 7 (REG_MULTI_SZ), "hex():" fails because ParseHexNumber rejects an
      // empty string, and plain "hex:" keeps REG_BINARY. The "hex" prefix matches ignoring case.
      if (line.substr(0, 1) == "(") {
        const size_t close = line.find(')');
        if (close == std::string_view::npos || !ParseHexNumber(line.substr(1, close - 1), 8, type))
          Fail("a hex(type) prefix is malformed");
        line.remove_prefix(close + 1);
      }
      if (line.substr(0, 1) != ":") Fail("a hex value has no colon");
      continued_from_ = line_number_;
      std::string bytes = HexList(line.substr(1));
      continued_from_ = 0;
      key.SetValue(name, type, std::move(bytes));
    } else {
      Fail("the value data is of no known kind");
    }
  }

  // A double-quoted text with the escapes \\ and \" at the start of s; s is
  // left after the closing quote.
  std::string Quoted(std::string_view& s) {
    std::string text;
    size_t i = 1;
    // s[0] is the opening quote, which callers have checked. Inside the quotes, "a\"b" yields a"b,
    // and an unescaped quote ends the text.
    for (; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\') {
        if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) Fail("a backslash is not \\\\ or \\\"");
        ++i;
      }
      text += s[i];
    }
    if (i >= s.size()) Fail("a quoted text has no closing quote");
    s.remove_prefix(i + 1);
    return text;
  }

  // Comma-separated bytes of two hex digits; a trailing "\" continues the
  // list on the next line.
  std::string HexList(std::string_view first) {
    std::string list(TrimBlanks(first));
    // Each continuation line is trimmed and joined without the backslash, so "01,02,\" followed by
    // "  03" becomes "01,02,03".
    while (!list.empty() && list.back() == '\\') {
      list.pop_back();
      std::string_view next;
      if (!NextLine(next)) Fail("a continued hex list ends with the file");
      list += TrimBlanks(next);
    }
    std::string bytes;
    std::string_view rest = list;
    if (TrimBlanks(rest).empty()) return bytes;
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view token = TrimBlanks(rest.substr(0, comma));
      uint32_t byte;
      // One comma after the last byte is allowed: "01,02," gives two bytes, but "," alone or
      // "01,,02" fails on the empty token.
      const bool trailing_comma = token.empty() && comma == std::string_view::npos && !bytes.empty();
      if (trailing_comma) break;
      if (!ParseHexNumber(token, 2, byte)) Fail("a hex list holds something other than bytes");
      bytes += static_cast<char>(byte);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return bytes;
  }

  std::string_view text_;
  std::string_view root_name_;
  std::string_view file_name_;
  size_t position_ = 0;
  size_t line_number_ = 0;
  size_t continued_from_ = 0;  // first line of a continued hex list, while reading it
  bool in_key_ = false;
  std::string key_path_;
  Hive hive_;
};

std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A string value that the quoted form can carry: one terminating NUL, no
// other NUL and no line break.
bool FitsQuotes(const Value& value) {
  // Anything else, such as REG_EXPAND_SZ, a string without its NUL, or one holding CR or LF, goes
  // out as hex, so its bytes are kept exactly.
  return value.type == REG_SZ && !value.data.empty() && value.data.back() == '\0' &&
         value.data.find('\0') == value.data.size() - 1 && !HasLineBreak(value.data);
}

void AppendHex(std::string& out, uint32_t number, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[number >> shift & 0xF];
}

void FormatValue(std::string& out, const Value& value) {
  // A line break in a name would split the value line, so formatting refuses it rather than
  // writing text the parser would reject.
  if (HasLineBreak(value.name)) throw ERegistryException("A registry value name holds a line break");
  out += value.name.empty() ? std::string("@") : QuotedText(value.name);
  out += '=';
  if (FitsQuotes(value)) {
    out += QuotedText(StringOfData(value.data));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
    out += "dword:";
    AppendHex(out, number, 8);
  } else {
    if (value.type == REG_BINARY) {
      out += "hex:";
    } else {
      out += "hex(";
      int digits = 1;
      while (digits < 8 && (value.type >> (4 * digits)) != 0) ++digits;
      AppendHex(out, value.type, digits);
      out += "):";
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
      // After every 25 bytes the list ends its line with ",\" and goes on, indented, on the next
      // line, which HexList joins back; 26 bytes give one continuation line holding the last byte.
      // Empty data gives a bare "hex:", read back as no bytes.
      if (i > 0) out += (i % kHexBytesPerLine == 0) ? ",\\\r\n  " : ",";
      AppendHex(out, static_cast<unsigned char>(value.data[i]), 2);
    }
  }
  out += "\r\n";
}

}  // namespace

Hive ParseRegFile(std::string_view text, std::string_view root_name, std::string_view file_name) {
  return Parser(text, root_name, file_name).Run();
}

std::string FormatRegFile(const Hive& hive, std::string_view root_name) {
  std::string out(kHeader);
  out += "\r\n";
  for (const Key& key : hive.keys()) {
    if (HasLineBreak(key.path)) throw ERegistryException("A registry key path holds a line break");
    out += "\r\n[";
    out += root_name;
    // The root key, path "", is written as the bare root name section. Keys without values are
    // still written, so empty keys are kept.
    if (!key.path.empty()) out += '\\' + key.path;
    out += "]\r\n";
    for (const Value& value : key.values) FormatValue(out, value);
  }
  return out;
}

}  // namespace registry
