// Reads what an extension sends as its response head: the status text
// ("302 Found") and the header block ("Name: value\r\n"... "\r\n", maybe
// followed by the start of the body). A line whose name is not an HTTP token
// or whose value holds CR, LF, NUL or another control byte is refused, so no
// extension can split the response or forge headers. Content-Length,
// Transfer-Encoding and Connection belong to the server and are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/isapi/header_rules.h"

namespace isapi {

// The largest header block taken from an extension, and the most fields.
inline constexpr size_t kMaxHeaderBlockBytes = 64 * 1024;
inline constexpr size_t kMaxHeaderFields = 100;

struct HeaderField {
  std::string name;
  std::string value;
};

struct HeaderBlock {
  std::vector<HeaderField> fields;
  std::string body_start;  // bytes after the blank line that ends the block
  size_t refused = 0;      // lines refused or dropped
};

HeaderBlock ParseHeaderBlock(std::string_view block);

// "200 OK" -> 200. False unless it starts with a code of 200..599 followed
// by the end or a blank.
bool ParseStatus(std::string_view status, int& code);

// Content-Length, Transfer-Encoding, Connection: set by the server only.
bool IsServerOwnedHeader(std::string_view name);

}  // namespace isapi
