// Unpacks arbitrary bytes with and without a password: an error is fine,
// a crash, a leak or unbounded memory is not.
#include <cstdint>
#include <string>

#include "exchange/packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    exchange::SetMaxUnpackedBytes(int64_t{4} * 1024 * 1024);
    return true;
  }();
  (void)limited;
  for (const char* password : {"", "secret"}) {
    rtl::TStringStream input(std::string(reinterpret_cast<const char*>(data), size));
    try {
      exchange::UnpackStream(input, password);
    } catch (const rtl::Exception&) {
    }
  }
  return 0;
}
