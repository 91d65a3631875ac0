// Feeds arbitrary bytes to the URL path decoder and checks its promises: no
// NUL survives, and the two forms of a decoded path agree in length class
// (both empty or both not).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/isapi/url_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (!isapi::DecodeUrlPath(raw, decoded)) return 0;
  if (decoded.find('\0') != std::string::npos) std::abort();
  if (decoded.size() > raw.size()) std::abort();
  isapi::UrlPathForms forms = isapi::PathForms(decoded);
  if (forms.system.empty() != forms.host.empty()) std::abort();
  if (!isapi::IsUtf8(forms.host)) std::abort();
  return 0;
}
