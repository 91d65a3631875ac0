/*
 * Decides whether a redirect target may be sent. Oversize or control-byte targets are refused; an
 * explicit scheme must be http or https with an authority matching the request's host; a relative
 * target must not start with two slashes. What passes is copied with blanks and 8-bit bytes
 * percent-encoded.
 */
#include "platform/web/redirect.h"

#include "platform/rtl/text.h"

namespace web {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::optional<std::string> SafeRedirectTarget(std::string_view target, std::string_view own_host) {
  if (target.empty() || target.size() > kMaxRedirectTarget) return std::nullopt;
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f) return std::nullopt;

  // A scheme is letters before a ":" that comes before any "/", "?" or "#".
  size_t colon = target.find(':');
  size_t first_delimiter = target.find_first_of("/\\?#");
  // A colon after a delimiter, as in "page?x=a:b", belongs to a relative path or query, and a
  // colon at position 0 starts no scheme.
  bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                    (first_delimiter == std::string_view::npos || colon < first_delimiter);
  if (has_scheme) {
    for (size_t i = 0; i < colon; ++i)
      if (!IsSchemeChar(target[i])) return std::nullopt;
    std::string_view scheme = target.substr(0, colon);
    if (!rtl::SameText(scheme, "http") && !rtl::SameText(scheme, "https")) return std::nullopt;
    std::string_view rest = target.substr(colon + 1);
    if (rest.size() < 2 || rest[0] != '/' || rest[1] != '/') return std::nullopt;
    rest.remove_prefix(2);
    // The authority runs up to the first delimiter, so any port or user info is part of what must
    // match own_host; an empty own_host refuses every absolute URL.
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (own_host.empty() || !rtl::SameText(authority, own_host)) return std::nullopt;
  } else if (target.size() >= 2 && IsSlash(target[0]) && IsSlash(target[1])) {
    return std::nullopt;  // "//host/..." names another host
  }

  std::string out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    if (c == ' ' || c >= 0x80) {
      out += '%';
      // A blank becomes "%20": 0x20 >> 4 is 2 and 0x20 & 15 is 0.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace web
