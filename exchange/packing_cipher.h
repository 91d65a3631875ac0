// The encipherment step of packing: the cipher stream with the exchange's
// fixed choice of cipher, mode and hash (0, 0, 0).
#pragma once

#include <string_view>

#include "platform/rtl/streams.h"

namespace exchange {

// Enciphers all of source into target at its position; an empty source
// stays empty.
void EncipherStream(rtl::TStream& source, rtl::TStream& target, std::string_view password);
// Whether stream starts with a cipher stream header; the position is restored.
bool IsEncipheredStream(rtl::TStream& stream);
// Deciphers stream (from its start) into target; a wrong password raises
// the cipher stream's digest error.
void DecipherStream(rtl::TStream& stream, rtl::TStream& target, std::string_view password);

}  // namespace exchange
