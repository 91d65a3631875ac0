// Arbitrary bytes as a cipher stream: the check and the decipherer end in
// success, ENotCiphered or the digest message, with memory bounded by the
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/cipher_stream.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  rtl::TStringStream probe(input);
  const bool ciphered = exchange::IsCipheredStream(probe);
  rtl::TStringStream source(input), dest;
  try {
    exchange::DeCipherStream(&source, &dest, "fuzz password");
    if (!ciphered) std::abort();
  } catch (const exchange::ENotCiphered&) {
    if (ciphered) std::abort();
  } catch (const rtl::Exception& e) {
    if (!ciphered || std::string(e.ClassName()) != "Exception") std::abort();
  }
  if (dest.Size() > static_cast<int64_t>(size)) std::abort();
  return 0;
}
