// Until the cipher stream joins the build, enciphered attachments are
// refused rather than sent in the clear.
#include "exchange/packing_cipher.h"

#include "platform/rtl/exceptions.h"

namespace exchange {

namespace {
constexpr char kNoCipherText[] = "Enciphered attachments are not available in this build";
}

void EncipherStream(rtl::TStream&, rtl::TStream&, std::string_view) { throw rtl::Exception(kNoCipherText); }
bool IsEncipheredStream(rtl::TStream&) { return false; }
void DecipherStream(rtl::TStream&, rtl::TStream&, std::string_view) { throw rtl::Exception(kNoCipherText); }

}  // namespace exchange
