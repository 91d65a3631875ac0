/*
 * Fills a format text from typed arguments. Run copies the literal runs and hands each '%' to
 * Directive, which reads an optional index, left flag, width and precision, then lets Convert
 * write the argument and Pad widen it in place. pos_ and next_arg_ are cursors shared by every
 * step: an index "n:" moves next_arg_, and a "*" width or precision takes an argument of its own
 * before the value. Floating and currency values are written by AppendFloat and AppendCurrency
 * under the caller's settings. When formatting fails, AppendFormat cuts the output back to its old
 * length before rethrowing.
 */
#include "platform/rtl/format.h"

#include <charconv>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

// Digits after the point for %f and %n when the directive gives no precision; %m uses the
// settings' CurrencyDecimals instead.
constexpr int kDefaultFloatDecimals = 2;
// Significant digits for %e and %g when no precision is given.
constexpr int kDefaultPrecision = 15;
// Fixed, number and money layouts take every significant digit available.
constexpr int kFixedPrecision = kMaxFloatDigits;
// %e writes at least three exponent digits: 1,23450000000000E+003.
constexpr int kExponentDigits = 3;
// Two hex digits per pointer byte, so 16 on a 64-bit build.
constexpr int kPointerDigits = 2 * sizeof(void*);
// ReadNumber yields only non-negative numbers, so -1 can mean that no width or precision was
// written.
constexpr int kUnset = -1;

[[noreturn]] void ThrowFormatError(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// Walks one format text; every failure names the whole text.
class Formatter {
 public:
  Formatter(std::string& out, std::string_view format, std::span<const FormatArg> args,
            const TFormatSettings& settings)
      : out_(out), format_(format), args_(args), settings_(settings) {}

  void Run() {
    size_t i = 0;
    while (i < format_.size()) {
      size_t percent = format_.find('%', i);
      if (percent == std::string_view::npos) {
        out_.append(format_.substr(i));
        return;
      }
      out_.append(format_.substr(i, percent - i));
      // Directive moves pos_ past the directive, so the scan resumes right after it.
      pos_ = percent + 1;
      Directive();
      i = pos_;
    }
  }

 private:
  void Directive() {
    if (pos_ < format_.size() && format_[pos_] == '%') {
      out_ += '%';
      ++pos_;
      return;
    }
    // The first number is an argument index when ':' follows ("%1:d" takes args_[1], and later
    // directives continue from args_[2]); otherwise it is the width. After a number no '-' is
    // read, so "%5-d" fails on type '-'.
    int number = ReadNumber();
    if (number != kUnset && Peek() == ':') {
      ++pos_;
      next_arg_ = static_cast<size_t>(number);
      number = kUnset;
    }
    bool left = false;
    if (number == kUnset && Peek() == '-') {
      left = true;
      ++pos_;
    }
    int width = number != kUnset ? number : ReadNumber();
    int precision = kUnset;
    if (Peek() == '.') {
      ++pos_;
      precision = ReadNumber();
      // "%.d" has no digits and means precision 0.
      if (precision == kUnset) precision = 0;
    }
    // A text that ends after '%' or after the flags has no type.
    if (pos_ >= format_.size()) ThrowFormatError(format_);
    char type = format_[pos_++];
    // Pad needs the start of the converted text so that it can put spaces in front of it.
    size_t start = out_.size();
    Convert(type, precision);
    Pad(start, width, left);
  }

  char Peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }

  // Digits or "*" (taken from the next argument); kUnset when neither is there.
  int ReadNumber() {
    if (Peek() == '*') {
      ++pos_;
      const FormatArg& arg = NextArg();
      if (arg.kind() != FormatArg::Kind::kInteger && arg.kind() != FormatArg::Kind::kInt64) {
        ThrowFormatError(format_);
      }
      int64_t v = arg.integer();
      // A negative "*" value gives 0, and a larger one is clipped to kMaxFormatWidth.
      return v < 0 ? 0 : static_cast<int>(std::min<int64_t>(v, kMaxFormatWidth));
    }
    if (Peek() < '0' || Peek() > '9') return kUnset;
    int64_t v = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      // Clipping after each digit keeps a long run from overflowing: "%99999999999d" gives width
      // 65536.
      v = std::min<int64_t>(v * 10 + (format_[pos_++] - '0'), kMaxFormatWidth);
    }
    return static_cast<int>(v);
  }

  const FormatArg& NextArg() {
    // An index past the end, or more directives than arguments, raises the format error.
    if (next_arg_ >= args_.size()) ThrowFormatError(format_);
    return args_[next_arg_++];
  }

  void Convert(char type, int precision) {
    const FormatArg& arg = NextArg();
    using Kind = FormatArg::Kind;
    bool integer = arg.kind() == Kind::kInteger || arg.kind() == Kind::kInt64;
    bool floating = arg.kind() == Kind::kFloat || arg.kind() == Kind::kCurrency;
    // Folds upper case onto lower case, so "%D" works like "%d".
    switch (type | 0x20) {  // ASCII lower case
      case 'd':
        if (!integer) break;
        // The sign is written apart from the digits, so the precision counts digits only: "%.4d"
        // with -12 gives "-0012". Magnitude negates in unsigned arithmetic, so the smallest
        // int64_t gives 9223372036854775808 without overflow.
        AppendDecimal(arg.integer() < 0, Magnitude(arg.integer()), precision);
        return;
      case 'u':
        if (!integer) break;
        AppendDecimal(false, Unsigned(arg), precision);
        return;
      case 'x':
        if (!integer) break;
        AppendHex(Unsigned(arg), precision);
        return;
      case 'p':
        if (arg.kind() != Kind::kPointer) break;
        // Precision is ignored here; the width is always the full pointer size.
        AppendHex(static_cast<uint64_t>(arg.integer()), kPointerDigits);
        return;
      case 's':
        if (arg.kind() != Kind::kString) break;
        // "%.3s" with "text" gives "tex"; a precision longer than the text keeps the whole text.
        out_.append(precision == kUnset ? arg.text() : arg.text().substr(0, precision));
        return;
      case 'e':
        if (!floating) break;
        AppendNumber(arg, ffExponent, precision == kUnset ? kDefaultPrecision : precision,
                     kExponentDigits);
        return;
      case 'g':
        if (!floating) break;
        AppendNumber(arg, ffGeneral, precision == kUnset ? kDefaultPrecision : precision, 0);
        return;
      case 'f':
      case 'n':
      case 'm': {
        if (!floating) break;
        // Here precision is the number of digits after the point, not the number of significant
        // digits.
        TFloatFormat kind = (type | 0x20) == 'f' ? ffFixed : (type | 0x20) == 'n' ? ffNumber : ffCurrency;
        int fallback = kind == ffCurrency ? settings_.CurrencyDecimals : kDefaultFloatDecimals;
        AppendNumber(arg, kind, kFixedPrecision, precision == kUnset ? fallback : precision);
        return;
      }
      default:
        break;
    }
    ThrowFormatError(format_);
  }

  static uint64_t Magnitude(int64_t v) {
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  }

  // A 32-bit integer reads as its 32-bit two's complement, a 64-bit one as 64.
  static uint64_t Unsigned(const FormatArg& arg) {
    if (arg.kind() == FormatArg::Kind::kInteger) {
      // A 32-bit -1 reads as 4294967295, so "%x" gives FFFFFFFF, not sixteen F's.
      return static_cast<uint32_t>(static_cast<int32_t>(arg.integer()));
    }
    return static_cast<uint64_t>(arg.integer());
  }

  void AppendDecimal(bool negative, uint64_t magnitude, int min_digits) {
    // 24 bytes hold the 20 decimal digits of 2^64-1, and also its 16 hex digits.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    if (negative) out_ += '-';
    int len = static_cast<int>(res.ptr - buf);
    if (min_digits > len) out_.append(static_cast<size_t>(min_digits - len), '0');
    out_.append(buf, res.ptr);
  }

  void AppendHex(uint64_t value, int min_digits) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    int len = static_cast<int>(res.ptr - buf);
    if (min_digits > len) out_.append(static_cast<size_t>(min_digits - len), '0');
    // to_chars writes lower-case letters; subtracting 32 makes them upper case, so 255 gives "FF".
    for (char* p = buf; p != res.ptr; ++p) out_ += (*p >= 'a' ? static_cast<char>(*p - 32) : *p);
  }

  void AppendNumber(const FormatArg& arg, TFloatFormat kind, int precision, int digits) {
    if (arg.kind() == FormatArg::Kind::kCurrency) {
      AppendCurrency(out_, Currency{arg.integer()}, kind, precision, digits, settings_);
    } else {
      AppendFloat(out_, arg.floating(), kind, precision, digits, settings_);
    }
  }

  void Pad(size_t start, int width, bool left) {
    size_t written = out_.size() - start;
    // Width counts bytes of output; text already that long or longer stays as it is.
    if (width == kUnset || static_cast<size_t>(width) <= written) return;
    size_t fill = static_cast<size_t>(width) - written;
    if (left) {
      out_.append(fill, ' ');
    } else {
      // Right alignment puts the spaces in front of any sign: "%5d" with -3 gives "   -3".
      out_.insert(start, fill, ' ');
    }
  }

  std::string& out_;
  std::string_view format_;
  std::span<const FormatArg> args_;
  const TFormatSettings& settings_;
  size_t pos_ = 0;
  size_t next_arg_ = 0;
};

}  // namespace

void AppendFixed(std::string& out, double value, int decimals, const TFormatSettings& settings) {
  AppendFloat(out, value, ffFixed, kFixedPrecision, decimals, settings);
}

void AppendFormat(std::string& out, std::string_view format, std::span<const FormatArg> args,
                  const TFormatSettings& settings) {
  size_t original = out.size();
  try {
    Formatter(out, format, args, settings).Run();
  } catch (...) {
    // Removes any partial output of the failed directive and of the ones before it.
    out.resize(original);
    throw;
  }
}

std::string Format(std::string_view format, std::span<const FormatArg> args,
                   const TFormatSettings& settings) {
  std::string out;
  // A guess of 16 bytes per argument, to save most of the regrowing.
  out.reserve(format.size() + 16 * args.size());
  Formatter(out, format, args, settings).Run();
  return out;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& settings) {
  // The span views the initializer list, which lives until the call returns.
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()), settings);
}

}  // namespace rtl
