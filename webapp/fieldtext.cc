#include "webapp/fieldtext.h"

#include <array>
#include <cstdint>

namespace webapp {
namespace {

constexpr std::string_view kHtmlStart = "<HTML";

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The bytes where the escaping pass has work; all others are copied in runs.
constexpr std::array<bool, 256> kMarkupBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'<', '>', '"', ' ', '\r'}) table[c] = true;
  return table;
}();

bool IsMarkupByte(char c) { return kMarkupBytes[static_cast<uint8_t>(c)]; }

// The whole text without the marker; used for texts that are HTML already.
void AppendWithoutMarker(std::string_view text, std::string& out) {
  size_t from = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (!SameAscii(text.substr(at, kUserUiMarker.size()), kUserUiMarker)) continue;
    out.append(text.substr(from, at - from));
    from = at + kUserUiMarker.size();
    at = from - 1;
  }
  out.append(text.substr(from));
}

// A tag as it is kept. The marker holds one "<" and ends in the only ">",
// so inside a tag it can only end it.
void AppendTag(std::string_view tag, std::string& out) {
  if (tag.size() >= kUserUiMarker.size() &&
      SameAscii(tag.substr(tag.size() - kUserUiMarker.size()), kUserUiMarker)) {
    tag.remove_suffix(kUserUiMarker.size());
  }
  out.append(tag);
}

void AppendEscaped(std::string_view text, std::string& out) {
  // A "<" before this position has a ">" after it and opens a tag.
  const size_t last_gt = text.rfind('>');
  const size_t n = text.size();
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (!IsMarkupByte(c)) {
      ++i;
      continue;
    }
    const bool pair = i + 1 < n && text[i + 1] == (c == '\r' ? '\n' : ' ');
    if ((c == ' ' || c == '\r') && !pair) {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '<':
        if (last_gt != std::string_view::npos && i < last_gt) {
          const size_t end = text.find('>', i) + 1;
          AppendTag(text.substr(i, end - i), out);
          i = end;
        } else {
          out.append("&lt;");
          ++i;
        }
        break;
      case '>':
        out.append("&gt;");
        ++i;
        break;
      case '"':
        out.append("&quot;");
        ++i;
        break;
      case ' ':
        out.append("&nbsp;&nbsp;");
        i += 2;
        break;
      default:  // CR LF
        out.append("<BR>");
        i += 2;
        break;
    }
    run = i;
  }
  out.append(text.substr(run));
}

}  // namespace

void AppendFieldHtmlText(std::string_view value, std::string& out) {
  size_t start = 0;
  while (start < value.size() && static_cast<uint8_t>(value[start]) <= ' ') ++start;
  const std::string_view text = value.substr(start);
  if (SameAscii(text.substr(0, kHtmlStart.size()), kHtmlStart)) {
    AppendWithoutMarker(text, out);
  } else {
    AppendEscaped(text, out);
  }
}

std::string FieldHtmlText(std::string_view value) {
  std::string out;
  out.reserve(value.size() + value.size() / 8);
  AppendFieldHtmlText(value, out);
  return out;
}

}  // namespace webapp
