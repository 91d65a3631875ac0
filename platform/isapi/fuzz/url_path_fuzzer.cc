// Feeds arbitrary bytes to the URL path decoder and checks its promises: no
// NUL survives, nothing grows, and the system form of a path is no longer
// than the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/isapi/url_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (!isapi::DecodeUrlPath(raw, decoded)) return 0;
  if (decoded.find('\0') != std::string::npos) std::abort();
  if (decoded.size() > raw.size()) std::abort();
  std::optional<std::string> system = isapi::SystemPath(decoded);
  if (system && system->size() > decoded.size()) std::abort();
  return 0;
}
