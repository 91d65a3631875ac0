// Server variables as the extension reads them through GetServerVariable:
// the copy into the caller's buffer that never writes past the size it
// gives, and the mapping of request header names to HTTP_* names.
#pragma once

#include <string>
#include <string_view>

#include "platform/isapi/httpext.h"

namespace isapi {

// Copies value plus a NUL into buffer when *size allows, setting *size to
// the bytes written; otherwise returns FALSE, sets *size to the bytes
// needed and errno to ERROR_INSUFFICIENT_BUFFER. A NULL size pointer is
// ERROR_INVALID_PARAMETER.
BOOL CopyServerVariable(std::string_view value, LPVOID buffer, LPDWORD size);

// "Accept-Language" -> "HTTP_ACCEPT_LANGUAGE".
std::string HttpVariableName(std::string_view header_name);

}  // namespace isapi
