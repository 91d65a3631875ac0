// Feeds arbitrary bytes to the text form of Fld and compares the result
// with a slow model that follows the rules one step at a time: tags cut
// out one by one behind a placeholder byte the input does not hold, the
// replacements made over the whole remaining text, the tags put back in
// order, the user marker removed last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "webapp/fieldtext.h"

namespace {

// The model is quadratic: longer inputs only run the real routine.
constexpr size_t kMaxModelInput = 4096;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameAsciiAt(const std::string& text, size_t at, std::string_view what) {
  if (at + what.size() > text.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (Upper(text[at + i]) != Upper(what[i])) return false;
  }
  return true;
}

std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string RemoveMarker(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (SameAsciiAt(text, i, webapp::kUserUiMarker)) {
      i += webapp::kUserUiMarker.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A byte the text does not hold and no replacement writes, or -1.
int FreeByte(std::string_view text) {
  bool used[256] = {};
  for (char c : text) used[static_cast<uint8_t>(c)] = true;
  for (int b = 1; b < 256; ++b) {
    const bool control = b < 0x20 && b != '\r' && b != '\n';
    if (!used[b] && (control || b >= 0x80)) return b;
  }
  return -1;
}

std::string Model(std::string_view value, char placeholder) {
  size_t start = 0;
  while (start < value.size() && static_cast<uint8_t>(value[start]) <= ' ') ++start;
  std::string text(value.substr(start));
  if (SameAsciiAt(text, 0, "<HTML")) return RemoveMarker(text);
  std::vector<std::string> tags;
  for (;;) {
    const size_t b = text.find('<');
    const size_t p = text.find('>');
    if (b == std::string::npos || p == std::string::npos) break;
    if (p < b) {
      text.replace(p, 1, "&gt;");
      continue;
    }
    tags.push_back(text.substr(b, p - b + 1));
    text.replace(b, p - b + 1, 1, placeholder);
  }
  text = ReplaceAll(text, "<", "&lt;");
  text = ReplaceAll(text, ">", "&gt;");
  text = ReplaceAll(text, "\r\n", "<BR>");
  text = ReplaceAll(text, "\"", "&quot;");
  text = ReplaceAll(text, "  ", "&nbsp;&nbsp;");
  std::string out;
  size_t next = 0;
  for (char c : text) {
    if (c == placeholder) {
      out += tags.at(next++);
    } else {
      out += c;
    }
  }
  if (next != tags.size()) std::abort();
  return RemoveMarker(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string result = webapp::FieldHtmlText(input);
  if (size > kMaxModelInput) return 0;
  const int placeholder = FreeByte(input);
  if (placeholder < 0) return 0;
  if (result != Model(input, static_cast<char>(placeholder))) std::abort();
  return 0;
}
