/*
 * Copies server variable values into the extension's buffers and derives the HTTP_* variable names
 * of request headers.
 */
#include "platform/isapi/server_variables.h"

#include <cerrno>
#include <cstring>

namespace isapi {

BOOL CopyServerVariable(std::string_view value, LPVOID buffer, LPDWORD size) {
  if (size == nullptr) {
    errno = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const size_t needed = value.size() + 1;
  // A null buffer is a size query: for "80" the caller gets *size = 3, NUL included.
  if (buffer == nullptr || *size < needed) {
    *size = static_cast<DWORD>(needed);
    errno = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::memcpy(buffer, value.data(), value.size());
  static_cast<char*>(buffer)[value.size()] = '\0';
  *size = static_cast<DWORD>(needed);
  return 1;
}

std::string HttpVariableName(std::string_view header_name) {
  std::string name = "HTTP_";
  name.reserve(5 + header_name.size());
  for (char c : header_name) {
    // Only ASCII letters are raised; other bytes pass through unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '-') c = '_';
    name += c;
  }
  return name;
}

}  // namespace isapi
