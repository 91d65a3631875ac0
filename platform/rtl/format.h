// Format: text with directives %[index:][-][width][.precision]type filled
// from a list of typed arguments. Types: d (decimal), u (unsigned), x (hex),
// e f g n m (floating point: exponent, fixed, general, number, money),
// p (pointer), s (text); "%%" writes "%". A directive that does not fit its
// argument, a missing argument or a malformed directive raises
// EConvertError "Format '%s' invalid or incompatible with argument".
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"

namespace rtl {

// Widths and precisions in a format text are clipped to this.
inline constexpr int kMaxFormatWidth = 65536;

// One argument of Format: a tagged value that refers to (does not copy) text.
class FormatArg {
 public:
  enum class Kind : uint8_t { kInteger, kInt64, kFloat, kCurrency, kString, kPointer };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T value) noexcept {  // NOLINT: implicit by design
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::signed_integral<T>)) {
      kind_ = Kind::kInteger;
    } else {
      kind_ = Kind::kInt64;
    }
    int_ = static_cast<int64_t>(value);
  }
  FormatArg(double value) noexcept : kind_(Kind::kFloat), float_(value) {}  // NOLINT
  FormatArg(Currency value) noexcept : kind_(Kind::kCurrency), int_(value.Value) {}  // NOLINT
  FormatArg(std::string_view value) noexcept : kind_(Kind::kString), text_(value) {}  // NOLINT
  FormatArg(const char* value) noexcept : kind_(Kind::kString), text_(value) {}  // NOLINT
  FormatArg(const std::string& value) noexcept : kind_(Kind::kString), text_(value) {}  // NOLINT
  FormatArg(const void* value) noexcept  // NOLINT
      : kind_(Kind::kPointer), int_(static_cast<int64_t>(reinterpret_cast<uintptr_t>(value))) {}
  // A character or a Boolean is no Format argument; say which you mean.
  FormatArg(bool) = delete;
  FormatArg(char) = delete;

  Kind kind() const noexcept { return kind_; }
  int64_t integer() const noexcept { return int_; }
  double floating() const noexcept { return float_; }
  std::string_view text() const noexcept { return text_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  double float_ = 0;
  std::string_view text_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& settings = FormatSettings);
std::string Format(std::string_view format, std::span<const FormatArg> args,
                   const TFormatSettings& settings = FormatSettings);
// What the directive "%.<decimals>f" writes for value.
void AppendFixed(std::string& out, double value, int decimals, const TFormatSettings& settings = FormatSettings);
// Appends to out; on an error out keeps what was appended so far.
void AppendFormat(std::string& out, std::string_view format, std::span<const FormatArg> args,
                  const TFormatSettings& settings = FormatSettings);

}  // namespace rtl
