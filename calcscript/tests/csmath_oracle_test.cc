// The math built-ins against Python's math module on random arguments.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calcscript/csmathlib.h"

namespace cs {
namespace {

using Core = std::function<double(const std::vector<double>&)>;

// Each entry unpacks the argument vector by position: one-argument cores read only a[0] and
// two-argument ones read a[0] and a[1], so an oracle line must carry at least as many arguments as
// its core reads.
const std::map<std::string, Core>& Cores() {
  using namespace math;
  // Built once on first use and shared; the test later compares the number of distinct names it
  // met with this map's size, so every entry added here must also appear in the oracle output.
  static const std::map<std::string, Core> cores = {
      {"Sin", [](auto& a) { return Sin(a[0]); }},         {"Sinh", [](auto& a) { return Sinh(a[0]); }},
      {"Cos", [](auto& a) { return Cos(a[0]); }},         {"Cosh", [](auto& a) { return Cosh(a[0]); }},
      {"Tan", [](auto& a) { return Tan(a[0]); }},         {"Tanh", [](auto& a) { return Tanh(a[0]); }},
      {"ArcSin", [](auto& a) { return ArcSin(a[0]); }},   {"ArcSinh", [](auto& a) { return ArcSinh(a[0]); }},
      {"ArcCos", [](auto& a) { return ArcCos(a[0]); }},   {"ArcCosh", [](auto& a) { return ArcCosh(a[0]); }},
      {"ArcTan", [](auto& a) { return ArcTan(a[0]); }},   {"ArcTanh", [](auto& a) { return ArcTanh(a[0]); }},
      {"Cotan", [](auto& a) { return Cotan(a[0]); }},     {"Hypot", [](auto& a) { return Hypot(a[0], a[1]); }},
      {"Abs", [](auto& a) { return Abs(a[0]); }},         {"Exp", [](auto& a) { return Exp(a[0]); }},
      {"Ln", [](auto& a) { return Ln(a[0]); }},           {"Log2", [](auto& a) { return Log2(a[0]); }},
      {"Log10", [](auto& a) { return Log10(a[0]); }},     {"LogN", [](auto& a) { return LogN(a[0], a[1]); }},
      {"Sqrt", [](auto& a) { return Sqrt(a[0]); }},       {"Sqr", [](auto& a) { return Sqr(a[0]); }},
      {"Int", [](auto& a) { return Int(a[0]); }},         {"Frac", [](auto& a) { return Frac(a[0]); }},
      {"Trunc", [](auto& a) { return Trunc(a[0]); }},     {"Round", [](auto& a) { return Round(a[0]); }},
      {"Power", [](auto& a) { return Power(a[0], a[1]); }}, {"DegToRad", [](auto& a) { return DegToRad(a[0]); }},
      {"RadToDeg", [](auto& a) { return RadToDeg(a[0]); }}, {"Max", [](auto& a) { return Max(a[0], a[1]); }},
      {"Min", [](auto& a) { return Min(a[0], a[1]); }},
  };
  return cores;
}

// Parses the text as a 64-bit pattern and reinterprets the bits, so the sign of zero, infinities
// and NaNs pass through exactly; std::stoull throws on text that is not hexadecimal.
double FromHex(const std::string& hex) { return std::bit_cast<double>(std::stoull(hex, nullptr, 16)); }

// Distance in units in the last place, on the ordered integer line of doubles.
int64_t UlpDistance(double a, double b) {
  // Maps each double to an integer whose order follows numeric order: -0.0 has the pattern
  // INT64_MIN and maps to 0, the same as +0.0, and the smallest negative subnormal maps to -1, one
  // step below zero.
  const auto ordered = [](double x) {
    const int64_t i = std::bit_cast<int64_t>(x);
    return i < 0 ? INT64_MIN - i : i;
  };
  // Neighbouring doubles end up exactly 1 apart, across zero as well.
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

TEST(CsMathOracle, WithinOneUlpOfPython) {
  constexpr int kCount = 10000;
  // Tests run in the subsystem's source folder.
  const auto script = std::filesystem::path("tests") / "math_oracle.py";
  const std::string command = "python3 " + script.string() + " 20261213 " + std::to_string(kCount);
  // The deleter runs pclose however the test leaves, including through an ASSERT return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe) << command;
  std::string data;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) data.append(buf, n);
  std::istringstream lines(data);
  std::map<std::string, int> checked;
  std::string line;
  int failures = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, hex;
    fields >> name;
    std::vector<double> values;
    while (fields >> hex) values.push_back(FromHex(hex));
    // The last field on each line is the expected result, and all the fields before it are the
    // arguments.
    const double expected = values.back();
    values.pop_back();
    const auto core = Cores().find(name);
    ASSERT_NE(core, Cores().end()) << name;
    ++checked[name];
    std::string got;
    try {
      const double result = core->second(values);
      // Results within one ulp are accepted and skip the failure count.
      if (UlpDistance(result, expected) <= 1) continue;
      got = std::to_string(UlpDistance(result, expected)) + " ulp off";
    } catch (const std::exception& e) {
      // A core that throws counts as a failure, and its message is reported in place of a
      // distance.
      got = e.what();
    }
    // Every failure is counted, but only the first 20 are printed, so a broken core cannot flood
    // the log.
    if (++failures <= 20) ADD_FAILURE() << line << ": " << got;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(checked.size(), Cores().size());
  // Each name must have more than 10000 * 9 / 10 = 9000 checked lines, so a core that the oracle
  // rarely emits is reported.
  for (const auto& [name, count] : checked) EXPECT_GT(count, kCount * 9 / 10) << name;
}

}  // namespace
}  // namespace cs
