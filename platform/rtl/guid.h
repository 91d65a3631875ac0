// GUIDs: random (version 4) identifiers and their registry text form,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// 122 random bits from getrandom; raises Exception if the kernel has none to give.
TGUID CreateGUID();
// 38 characters with the braces, 36 without.
std::string GUIDToString(const TGUID& guid, bool braces = true);

}  // namespace rtl
