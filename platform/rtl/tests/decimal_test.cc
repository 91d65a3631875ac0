#include "platform/rtl/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace rtl {
namespace {

// The standard library's correctly rounded 18 significant digits, as
// "digits@point", trailing zeros dropped.
std::string Expected(double value) {
  if (value == 0) return "@0";
  char buf[40];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  std::string text(buf, res.ptr);
  const size_t e = text.find('e');
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits + "@" + std::to_string(std::stoi(text.substr(e + 1)) + 1);
}

std::string Actual(double value) {
  const DecimalDigits d = DecimalDigits::FromDouble(value);
  return std::string(d.digits, static_cast<size_t>(d.count)) + "@" + std::to_string(d.point);
}

// Doubles at the edges of the digit counts and of the rounding: powers of
// ten and their neighbours, exact halves at the 19th digit (an odd
// mantissa over 8), integers up to 10^18, and random bit patterns over the
// whole range of magnitudes business numbers take and beyond it.
TEST(DecimalDigits, FromDoubleMatchesTheStandardConversion) {
  std::vector<double> values;
  for (int k = -5; k <= 19; ++k) {
    const double p = std::pow(10.0, k);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p * 1.5, p / 3});
  }
  for (uint64_t n = (uint64_t{1} << 53) - 4000; n < (uint64_t{1} << 53); n += 3)
    for (double scale : {0.5, 0.25, 0.125, 0.0625, 1.0 / 1024, 1.0 / (1 << 20)}) values.push_back(n * scale);
  for (double x : {0.5, 2.5, 0.125, 1125899906842623.875, 999999999999999999.0, 123456789012345678.0,
                   9007199254740993.0, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 33333.333333333336})
    values.push_back(x);
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    // Exponents from 2^-16 to 2^66.
    const uint64_t bits = (random() & ((uint64_t{1} << 52) - 1)) | ((1007 + random() % 82) << 52);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    values.push_back(x);
    values.push_back(static_cast<double>(random() % 100000000) / 100);
  }
  for (double x : values)
    for (double v : {x, -x}) {
      ASSERT_EQ(Actual(v), Expected(v)) << v;
      ASSERT_EQ(DecimalDigits::FromDouble(v).negative, v < 0) << v;
    }
}

}  // namespace
}  // namespace rtl
