// The utility library of page scripts: mathematics, dates and times, string
// handling, number formatting, random numbers, a one-way digest and string
// replacement, as 48 functions and three constants of a TpgLib. Each engine's
// library has its own random generator, so a page's RandSeed replays the
// same numbers whatever other pages draw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pagescript/pglib.h"
#include "platform/rtl/random.h"

namespace pgs {

// Longest string a utility function builds unless the engine's owner sets
// another limit: longer results raise ERTE "String too long.".
inline constexpr int64_t kDefaultMaxStringLength = int64_t{64} * 1024 * 1024;

class TpgUtilsLib : public TpgLib {
 public:
  // Seeds the generator from the clock and the kernel's random bytes.
  TpgUtilsLib() = default;

  rtl::TRandom& Random() { return random_; }
  int64_t MaxStringLength = kDefaultMaxStringLength;
  // Raises ERTE "String too long." when length is beyond MaxStringLength.
  void CheckLength(int64_t length) const;

 protected:
  void RegisterFunctions() override;

 private:
  rtl::TRandom random_;
};

// The library's own routines, also for other hosts.
// 16 hexadecimal digits over the first 255 bytes of text.
std::string OneWay(std::string_view text);
// Each value formatted with its own piece of format (see the .cc); with no
// values the result is empty.
std::string FormatPieces(std::string_view format, const Value* values, int count,
                         int64_t max_length = kDefaultMaxStringLength);

}  // namespace pgs
