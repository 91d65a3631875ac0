/*
 * Checks an extension's status text and splits its header block line by line, keeping only fields
 * that may be sent and counting each other line in refused.
 */
#include "platform/isapi/header_block.h"

#include "platform/rtl/text.h"

namespace isapi {

bool IsServerOwnedHeader(std::string_view name) {
  return rtl::SameText(name, "Content-Length") ||
         rtl::SameText(name, "Transfer-Encoding") ||
         rtl::SameText(name, "Connection");
}

bool ParseStatus(std::string_view status, int& code) {
  // "302 Found" gives 302; "302Found" fails at the blank check and "99 x" at the digits; code
  // keeps its old value on failure.
  if (status.size() < 3) return false;
  int value = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (status[i] < '0' || status[i] > '9') return false;
    value = value * 10 + (status[i] - '0');
  }
  if (status.size() > 3 && status[3] != ' ') return false;
  if (value < 200 || value > 599) return false;
  code = value;
  return true;
}

HeaderBlock ParseHeaderBlock(std::string_view block) {
  HeaderBlock result;
  if (block.size() > kMaxHeaderBlockBytes) {
    // Nothing is kept from an oversized block: one refusal, no fields, no body.
    result.refused = 1;
    return result;
  }
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find('\n', pos);
    std::string_view line =
        block.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    // A last line without LF is still read, and next then ends the loop.
    size_t next = eol == std::string_view::npos ? block.size() : eol + 1;
    // CRLF and a bare LF both end a line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // Blank line: the block ends, whatever follows is body. A lone NUL
      // terminator of a C string is not body.
      std::string_view rest = block.substr(next);
      if (!(rest.size() == 1 && rest[0] == '\0')) result.body_start.assign(rest);
      return result;
    }
    pos = next;
    size_t colon = line.find(':');
    // line[0] exists because an empty line returned above.
    if (colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') {
      ++result.refused;  // no name, or an obsolete folded continuation
      continue;
    }
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (!IsToken(name) || !IsFieldValue(value) || IsServerOwnedHeader(name) ||
        result.fields.size() >= kMaxHeaderFields) {
      ++result.refused;
      continue;
    }
    result.fields.push_back({std::string(name), std::string(value)});
  }
  // No blank line was found, so body_start stays empty.
  return result;
}

}  // namespace isapi
