// Feeds arbitrary text to every string format's decoder, and arbitrary bytes
// through each format and back: decoding may refuse the text, never crash,
// and the round trip must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/string_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int id : {1, 16, 1016, 4196, 21845, 22616}) {
    try {
      const std::string bytes = crypto::FormatToBinary(input, id);
      if (bytes.size() > size) std::abort();
    } catch (const crypto::EStringFormat&) {
    }
    if (crypto::FormatToBinary(crypto::BinaryToFormat(input, id), id) != input) std::abort();
  }
  return 0;
}
