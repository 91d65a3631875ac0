// Feeds arbitrary bytes to the header-block parser and checks that whatever
// it keeps is safe to send: token names, values without control bytes, no
// field the server owns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/isapi/header_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  isapi::HeaderBlock block = isapi::ParseHeaderBlock(input);
  if (block.fields.size() > isapi::kMaxHeaderFields) std::abort();
  for (const isapi::HeaderField& field : block.fields) {
    if (!isapi::IsToken(field.name) || !isapi::IsFieldValue(field.value) ||
        isapi::IsServerOwnedHeader(field.name))
      std::abort();
  }
  int code = 0;
  if (isapi::ParseStatus(input, code) && (code < 200 || code > 599)) std::abort();
  return 0;
}
