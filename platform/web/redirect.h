// The check every redirect target passes before it becomes a Location
// header: a relative reference, or an http(s) URL to the request's own
// host. Control bytes refuse the target; blanks and 8-bit bytes are
// percent-encoded. Anything else (another host, "//host", "/\host",
// "javascript:") is refused, so a request cannot send the user elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The longest redirect target accepted.
inline constexpr size_t kMaxRedirectTarget = 2048;

// The target as it may be sent, or nothing when refused. own_host is the
// request's Host header ("example.org:8080").
std::optional<std::string> SafeRedirectTarget(std::string_view target, std::string_view own_host);

}  // namespace web
