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

class TpgUtilsLib : public TpgLib {
 public:
  // Seeds the generator from the clock and the kernel's random bytes.
  TpgUtilsLib() = default;

  rtl::TRandom& Random() { return random_; }
  // The engine's string cap as the functions count it, and its check:
  // ERTE "String too long." when length is beyond it.
  int64_t MaxStringLength() const { return MaxLibraryString(*Script()); }
  void CheckLength(int64_t length) const { CheckLibraryString(*Script(), length); }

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
std::string FormatPieces(std::string_view format, const Value* const* values, int count,
                         int64_t max_length = static_cast<int64_t>(kDefaultMaxStringSize));

}  // namespace pgs
