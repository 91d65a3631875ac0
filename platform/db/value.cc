/*
 * Converts column values between the engine's binary forms and the application's types. A cell or
 * view keeps a value as raw bytes tagged with a TColumnType. The View* readers decode those bytes
 * into integers, doubles, currency, booleans, dates or text. The CellSet* writers encode a value
 * into the column's own type and hand off to one another when a conversion is needed. Scaled
 * integers (NUMERIC/DECIMAL) are carried as exact counts of 10^-scale units and rounded half away
 * from zero, so decimals do not pass through binary floating point unless the source is a float.
 * Engine dates and times are turned into TDateTime days and back by a fixed day offset and a count
 * of ten-thousandths of a second.
 */
#include "platform/db/value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/error.h"
#include "platform/rtl/exceptions.h"

namespace db {
namespace {

// The engine counts days from 1858-11-17; TDateTime from 1899-12-30.
constexpr int kDateOffset = 15018;
// There are 86400 seconds in a day times 10000 units per second. A time of 12:00 is 432000000
// units.
constexpr double kTimeUnitsPerDay = 864000000.0;  // 1/10000 s
// Indexed by a scale from 0 to 18; 10^18 is the largest power of ten that fits in int64_t.
constexpr int64_t kPow10[] = {1,           10,           100,           1000,
                              10000,       100000,       1000000,       10000000,
                              100000000,   1000000000,   10000000000,   100000000000,
                              1000000000000, 10000000000000, 100000000000000,
                              1000000000000000, 10000000000000000, 100000000000000000,
                              1000000000000000000};
constexpr int kMaxScale = 18;

// memcpy reads values from byte buffers that may not be aligned for T.
template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Replaces the cell's bytes with exactly sizeof(T) bytes and marks it non-null and not a loaded
// blob.
template <typename T>
void Store(TCell& cell, T v) {
  cell.bytes.resize(sizeof v);
  std::memcpy(cell.bytes.data(), &v, sizeof v);
  cell.null = false;
  cell.blob_loaded = false;
}

[[noreturn]] void NotNumber(std::string_view s) {
  throw rtl::EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

// Any byte up to and including the space character counts as a blank, so control characters are
// trimmed too.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

int64_t RoundToInt64(double v) {
  double r = std::nearbyint(v);
  // Rejects NaN, because every comparison with it fails, and anything beyond about ±9.2e18, which
  // keeps the cast within int64_t.
  if (!(r >= -9.2e18 && r <= 9.2e18)) throw rtl::EConvertError("Integer overflow");
  return static_cast<int64_t>(r);
}

// The engine's negative scale becomes a count of decimal places; a positive scale is treated as 0.
int Scale(const TColumnType& t) { return t.scale < 0 ? -t.scale : 0; }

// Scaled integer of a view (value * 10^scale of the column).
int64_t ScaledInt(const TValueView& v) {
  // Any type other than the three integer types reads as 0, so callers check IsIntegerType first.
  switch (v.type->sql_type) {
    case SQL_SHORT: return Load<int16_t>(v.data);
    case SQL_LONG: return Load<int32_t>(v.data);
    case SQL_INT64: return Load<int64_t>(v.data);
    default: return 0;
  }
}

// Reads "[-+]digits[.|,digits]" exactly as a count of 10^-scale units,
// rounding half away from zero; false for any other form or overflow.
bool ParseScaled(std::string_view s, int scale, int64_t& out) {
  // For example, "1.235" at scale 2 collects 123, sees 5 as the first dropped digit and sets
  // round_up, giving 124, which is 1.24. "-1.235" gives -124.
  size_t i = 0;
  bool negative = false;
  // Only one leading sign is taken; a second sign fails the digit test below.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  __int128 v = 0;
  int decimals = 0;
  bool digits = false, point = false, round_up = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Only the first "." or "," is a separator; a second one is rejected as a non-digit.
    if ((c == '.' || c == ',') && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    // Once scale decimals are held, later digits are skipped. Setting decimals past scale means
    // only the first dropped digit is looked at.
    if (point && decimals >= scale) {
      // The first dropped digit decides the rounding.
      if (decimals == scale) round_up = c >= '5';
      decimals = scale + 1;
      continue;
    }
    v = v * 10 + (c - '0');
    // The 128-bit accumulator is capped at ten times the int64_t range; the exact range is checked
    // at the end.
    if (v > static_cast<__int128>(INT64_MAX) * 10) return false;
    if (point) ++decimals;
  }
  if (!digits) return false;
  // Pads missing decimals, so "2.5" at scale 3 becomes 2500.
  for (int d = std::min(decimals, scale); d < scale; ++d) v *= 10;
  if (round_up) v += 1;
  if (negative) v = -v;
  // Both INT64_MIN and INT64_MAX are reachable, because the sign is applied before the range
  // check.
  if (v > INT64_MAX || v < INT64_MIN) return false;
  out = static_cast<int64_t>(v);
  return true;
}

bool IsIntegerType(short t) { return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64; }

// Rescales a count of 10^-from units to 10^-to units, rounding half away
// from zero when digits are dropped.
int64_t Rescale(int64_t v, int from, int to) {
  // Up: 12 from 0 to 2 becomes 1200, and overflow raises. Down: 125 from 2 to 0 gives 1 with
  // remainder 25 and stays 1. -150 gives remainder -50, which reaches half of 100, so the result
  // is -2.
  if (from == to) return v;
  if (to > from) {
    int64_t f = kPow10[to - from];
    if (v > std::numeric_limits<int64_t>::max() / f || v < std::numeric_limits<int64_t>::min() / f)
      throw rtl::EConvertError("Numeric value out of range");
    return v * f;
  }
  int64_t f = kPow10[from - to];
  int64_t q = v / f, r = v % f;
  if (2 * (r < 0 ? -r : r) >= f) q += v < 0 ? -1 : 1;
  return q;
}

}  // namespace

TFieldType TColumnType::FieldType() const {
  switch (sql_type) {
    case SQL_TEXT:
    case SQL_VARYING: return ftString;
    case SQL_SHORT: return scale < 0 ? ftBCD : ftSmallint;
    case SQL_LONG: return scale < 0 ? ftBCD : ftInteger;
    case SQL_INT64: return scale < 0 ? ftBCD : ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ftFloat;
    case SQL_TIMESTAMP: return ftDateTime;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_BOOLEAN: return ftBoolean;
    case SQL_BLOB: return sub_type == 1 ? ftMemo : ftBlob;
    default: return ftUnknown;
  }
}

void CellFromVar(const XSQLVAR& var, TCell& cell) {
  cell.blob_loaded = false;
  // The low bit of sqltype marks a nullable column, and a negative indicator means NULL.
  if ((var.sqltype & 1) && *var.sqlind < 0) {
    cell.null = true;
    cell.bytes.clear();
    return;
  }
  cell.null = false;
  short type = var.sqltype & ~1;
  // A VARYING buffer starts with a 2-byte length, and only that many bytes after it are kept.
  // Other types copy all sqllen bytes.
  if (type == SQL_VARYING) {
    uint16_t len = Load<uint16_t>(var.sqldata);
    cell.bytes.assign(var.sqldata + 2, len);
  } else {
    cell.bytes.assign(var.sqldata, static_cast<size_t>(var.sqllen));
  }
}

int64_t ViewToInt64(const TValueView& v) {
  const TColumnType& t = *v.type;
  // Scaled integers round to a whole number; 2.50 stored as 250 at scale 2 becomes 3.
  if (IsIntegerType(t.sql_type)) return Rescale(ScaledInt(v), Scale(t), 0);
  switch (t.sql_type) {
    case SQL_FLOAT: return RoundToInt64(Load<float>(v.data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return RoundToInt64(Load<double>(v.data));
    case SQL_BOOLEAN: return *v.data ? 1 : 0;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    // Dates and times give their whole day number, with the time of day dropped toward zero.
    case SQL_TYPE_TIME: return RoundToInt64(std::trunc(ViewToDateTime(v)));
    default: return ParseInt64(std::string_view(v.data, v.size));
  }
}

double ViewToDouble(const TValueView& v) {
  const TColumnType& t = *v.type;
  if (IsIntegerType(t.sql_type)) {
    // Divides by 10^scale, so 1234 at scale 2 gives 12.34.
    return static_cast<double>(ScaledInt(v)) / static_cast<double>(kPow10[Scale(t)]);
  }
  switch (t.sql_type) {
    case SQL_FLOAT: return Load<float>(v.data);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Load<double>(v.data);
    case SQL_BOOLEAN: return *v.data ? 1 : 0;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return ViewToDateTime(v);
    default: return ParseFloat(std::string_view(v.data, v.size));
  }
}

Currency ViewToCurrency(const TValueView& v) {
  const TColumnType& t = *v.type;
  // Currency counts ten-thousandths, so the scaled integer is rescaled exactly to 4 places; other
  // types go through a double.
  if (IsIntegerType(t.sql_type)) return Currency{Rescale(ScaledInt(v), Scale(t), 4)};
  return Currency::FromDouble(ViewToDouble(v));
}

bool ViewToBoolean(const TValueView& v) {
  const TColumnType& t = *v.type;
  if (t.sql_type == SQL_BOOLEAN) return *v.data != 0;
  if (t.IsText() || t.IsBlob()) {
    // "true" and "false" match in any case after trimming, using the ASCII lower-case bit. Any
    // other text must be a number, and that number is true when nonzero.
    std::string_view s = TrimBlanks(std::string_view(v.data, v.size));
    if (s.size() == 4 && (s[0] | 0x20) == 't' && (s[1] | 0x20) == 'r' && (s[2] | 0x20) == 'u' &&
        (s[3] | 0x20) == 'e')
      return true;
    if (s.size() == 5 && (s[0] | 0x20) == 'f' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'l' &&
        (s[3] | 0x20) == 's' && (s[4] | 0x20) == 'e')
      return false;
    return ParseFloat(s) != 0;
  }
  return ViewToDouble(v) != 0;
}

TDateTime ViewToDateTime(const TValueView& v) {
  switch (v.type->sql_type) {
    case SQL_TIMESTAMP: return TimestampToDateTime(Load<ISC_TIMESTAMP>(v.data));
    // A DATE has no time part; subtracting the offset turns the engine's day count into whole
    // TDateTime days.
    case SQL_TYPE_DATE: return Load<ISC_DATE>(v.data) - kDateOffset;
    case SQL_TYPE_TIME: return Load<ISC_TIME>(v.data) / kTimeUnitsPerDay;
    default: {
      if (v.type->IsText()) {
        throw rtl::EConvertError("'" + std::string(v.data, v.size) + "' is not a valid date and time");
      }
      // Numbers and booleans are taken as a day count. Date and time types are handled above, so
      // this never loops back here.
      return ViewToDouble(v);
    }
  }
}

std::string ViewToString(const TValueView& v, const rtl::TFormatSettings& fs) {
  const TColumnType& t = *v.type;
  switch (t.sql_type) {
    case SQL_VARYING:
    case SQL_BLOB: return std::string(v.data, v.size);
    case SQL_TEXT: {
      // Fixed-width text comes padded with blanks.
      std::string_view s(v.data, v.size);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return std::string(s);
    }
    case SQL_SHORT:
    case SQL_LONG:
    // The text uses the caller's decimal separator, and trailing zeros are dropped.
    case SQL_INT64: return ScaledText(ScaledInt(v), Scale(t), fs.DecimalSeparator);
    case SQL_FLOAT: return rtl::FloatToStr(Load<float>(v.data), fs);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return rtl::FloatToStr(Load<double>(v.data), fs);
    case SQL_BOOLEAN: return *v.data ? "True" : "False";
    case SQL_TYPE_DATE: return rtl::DateToStr(ViewToDateTime(v), fs);
    case SQL_TYPE_TIME: return rtl::TimeToStr(ViewToDateTime(v), fs);
    case SQL_TIMESTAMP: return rtl::DateTimeToStr(ViewToDateTime(v), fs);
    default: return std::string();
  }
}

void CellSetString(const TColumnType& t, TCell& cell, std::string_view s) {
  switch (t.sql_type) {
    case SQL_TEXT:
    case SQL_VARYING:
      // A length of 0 disables the byte-length check.
      if (t.length > 0 && s.size() > static_cast<size_t>(t.length)) {
        throw EIBError("String truncation: " + std::to_string(s.size()) + " bytes for a column of " +
                       std::to_string(t.length));
      }
      cell.bytes.assign(s);
      cell.null = false;
      cell.blob_loaded = false;
      return;
    case SQL_BLOB:
      cell.bytes.assign(s);
      cell.null = false;
      // Blob text counts as loaded content, not as a blob id.
      cell.blob_loaded = true;
      return;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      int64_t scaled;
      // Exact decimal parsing is tried first. Text it rejects, such as an exponent form, goes
      // through a double instead.
      if (ParseScaled(TrimBlanks(s), Scale(t), scaled)) {
        // The parsed value is already in 10^-scale units, so it is stored with scale 0 to skip a
        // second rescale while keeping the range checks.
        TColumnType unscaled = t;
        unscaled.scale = 0;
        CellSetInt64(unscaled, cell, scaled);
        return;
      }
      CellSetDouble(t, cell, ParseFloat(s));
      return;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: CellSetDouble(t, cell, ParseFloat(s)); return;
    case SQL_BOOLEAN: {
      TColumnType text_type;
      // A default TColumnType is VARYING, so the view is read by the text rules of ViewToBoolean.
      TValueView view{&text_type, false, s.data(), s.size()};
      CellSetBoolean(t, cell, ViewToBoolean(view));
      return;
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
      // Text in the process's date and time formats, as the system writes them.
      rtl::TDateTime moment;
      const std::string_view text = TrimBlanks(s);
      // A full date and time is tried before a time alone.
      if (rtl::TryStrToDateTime(text, moment) || rtl::TryStrToTime(text, moment)) {
        CellSetDateTime(t, cell, moment);
        return;
      }
      throw rtl::EConvertError("'" + std::string(s) + "' is not a valid date and time");
    }
    default:
      throw rtl::EConvertError("'" + std::string(s) + "' is not a valid date and time");
  }
}

void CellSetInt64(const TColumnType& t, TCell& cell, int64_t v) {
  switch (t.sql_type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      // For example, 7 into NUMERIC(4,2) becomes 700, which must then fit the column's storage
      // width.
      int64_t scaled = Rescale(v, 0, Scale(t));
      if (t.sql_type == SQL_SHORT) {
        if (scaled < INT16_MIN || scaled > INT16_MAX) throw rtl::EConvertError("Numeric value out of range");
        Store<int16_t>(cell, static_cast<int16_t>(scaled));
      } else if (t.sql_type == SQL_LONG) {
        if (scaled < INT32_MIN || scaled > INT32_MAX) throw rtl::EConvertError("Numeric value out of range");
        Store<int32_t>(cell, static_cast<int32_t>(scaled));
      } else {
        Store<int64_t>(cell, scaled);
      }
      return;
    }
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: CellSetString(t, cell, std::to_string(v)); return;
    case SQL_BOOLEAN: CellSetBoolean(t, cell, v != 0); return;
    default: CellSetDouble(t, cell, static_cast<double>(v)); return;
  }
}

void CellSetDouble(const TColumnType& t, TCell& cell, double v) {
  switch (t.sql_type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      if (!std::isfinite(v)) throw rtl::EConvertError("Numeric value out of range");
      // The value is scaled before rounding, so 1.005 at scale 2 rounds the product, and that
      // product already carries binary error.
      int64_t scaled = RoundToInt64(v * static_cast<double>(kPow10[Scale(t)]));
      TColumnType unscaled = t;
      unscaled.scale = 0;
      CellSetInt64(unscaled, cell, scaled);
      return;
    }
    case SQL_FLOAT: Store<float>(cell, static_cast<float>(v)); return;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: Store<double>(cell, v); return;
    case SQL_TEXT:
    case SQL_VARYING:
    // Text is written with "." as the separator whatever the process settings are.
    case SQL_BLOB: CellSetString(t, cell, rtl::FloatToStr(v, rtl::DotSettings)); return;
    case SQL_BOOLEAN: CellSetBoolean(t, cell, v != 0); return;
    default: CellSetDateTime(t, cell, v); return;
  }
}

void CellSetCurrency(const TColumnType& t, TCell& cell, Currency v) {
  if (IsIntegerType(t.sql_type)) {
    // Rounds ten-thousandths to the column's scale, so 12345 (1.2345) at scale 2 becomes 123.
    int64_t scaled = Rescale(v.Value, 4, Scale(t));
    TColumnType unscaled = t;
    unscaled.scale = 0;
    CellSetInt64(unscaled, cell, scaled);
    return;
  }
  if (t.IsText() || t.IsBlob()) {
    CellSetString(t, cell, ScaledText(v.Value, 4, '.'));
    return;
  }
  CellSetDouble(t, cell, v.ToDouble());
}

void CellSetBoolean(const TColumnType& t, TCell& cell, bool v) {
  if (t.sql_type == SQL_BOOLEAN) {
    Store<FB_BOOLEAN>(cell, v ? FB_TRUE : FB_FALSE);
    return;
  }
  if (t.IsText() || t.IsBlob()) {
    CellSetString(t, cell, v ? "True" : "False");
    return;
  }
  // Everything else gets 1 or 0.
  CellSetInt64(t, cell, v ? 1 : 0);
}

void CellSetDateTime(const TColumnType& t, TCell& cell, TDateTime v) {
  switch (t.sql_type) {
    case SQL_TIMESTAMP: Store<ISC_TIMESTAMP>(cell, DateTimeToTimestamp(v)); return;
    case SQL_TYPE_DATE: Store<ISC_DATE>(cell, DateTimeToTimestamp(v).timestamp_date); return;
    case SQL_TYPE_TIME: Store<ISC_TIME>(cell, DateTimeToTimestamp(v).timestamp_time); return;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
      // Text columns get a fixed, locale-free form.
      CellSetString(t, cell, rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", v, rtl::DotSettings));
      return;
    }
    default: CellSetDouble(t, cell, v); return;
  }
}

ISC_TIMESTAMP DateTimeToTimestamp(TDateTime v) {
  double day = std::floor(v);
  // The time is rounded to units. A fraction that rounds up to a whole day carries into the next
  // day. For example, 1.5 gives date 15019 and time 432000000.
  int64_t units = std::llround((v - day) * kTimeUnitsPerDay);
  if (units >= static_cast<int64_t>(kTimeUnitsPerDay)) {
    units -= static_cast<int64_t>(kTimeUnitsPerDay);
    day += 1;
  }
  ISC_TIMESTAMP ts;
  ts.timestamp_date = static_cast<ISC_DATE>(day) + kDateOffset;
  ts.timestamp_time = static_cast<ISC_TIME>(units);
  return ts;
}

TDateTime TimestampToDateTime(ISC_TIMESTAMP ts) {
  return static_cast<double>(ts.timestamp_date - kDateOffset) + ts.timestamp_time / kTimeUnitsPerDay;
}

std::string ScaledText(int64_t v, int scale, char decimal_separator) {
  if (scale <= 0) return std::to_string(v);
  if (scale > kMaxScale) scale = kMaxScale;
  bool negative = v < 0;
  // Negating as unsigned gives the magnitude of INT64_MIN without overflow.
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t f = static_cast<uint64_t>(kPow10[scale]);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / f);
  uint64_t frac = mag % f;
  if (frac != 0) {
    std::string digits = std::to_string(frac);
    // Left-pads the fraction to scale digits, then strips trailing zeros. For example, 5 at scale
    // 3 becomes "005", giving "0.005", and -12340 at scale 4 gives "-1.234".
    digits.insert(0, static_cast<size_t>(scale) - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    out += decimal_separator;
    out += digits;
  }
  return out;
}

double ParseFloat(std::string_view s) {
  std::string_view t = TrimBlanks(s);
  if (t.empty()) NotNumber(s);
  std::string copy(t);
  size_t comma = copy.find(',');
  if (comma != std::string::npos) {
    // A comma is accepted as the separator only when no "." is present.
    if (copy.find('.') != std::string::npos) NotNumber(s);
    copy[comma] = '.';
  }
  const char* begin = copy.data();
  // from_chars does not accept a leading "+", so it is skipped here; a "-" goes through.
  if (*begin == '+') ++begin;
  double v;
  auto [end, ec] = std::from_chars(begin, copy.data() + copy.size(), v);
  if (ec != std::errc() || end != copy.data() + copy.size()) NotNumber(s);
  return v;
}

int64_t ParseInt64(std::string_view s) {
  std::string_view t = TrimBlanks(s);
  const char* begin = t.data();
  const char* last = t.data() + t.size();
  if (begin != last && *begin == '+') ++begin;
  int64_t v;
  auto [end, ec] = std::from_chars(begin, last, v);
  // Empty text and trailing characters both raise, with the untrimmed text in the message.
  if (t.empty() || ec != std::errc() || end != last) {
    throw rtl::EConvertError("'" + std::string(s) + "' is not a valid integer value");
  }
  return v;
}

}  // namespace db
