// How a value looks in a log line.
#include "platform/web/log.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

TEST(SafeForLog, ControlBytesBecomeBlanksAndLongValuesAreCut) {
  const std::string at_limit(kMaxLoggedValue, 'x');
  const struct {
    std::string value, shown;
  } cases[] = {
      {"", ""},
      {"a\r\nb\tc\x7f" "d", "a  b c d"},
      {"Привет", "Привет"},
      {at_limit, at_limit},
      {at_limit + "y", at_limit + "… (1025 bytes)"},
      {std::string(8 * 1024 * 1024, '\n'), std::string(kMaxLoggedValue, ' ') + "… (8388608 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeForLog(c.value), c.shown) << c.value.size();
}

}  // namespace
}  // namespace web
