/*
 * Tests CopyServerVariable and HttpVariableName. For CopyServerVariable, the tests check three
 * things: the reported size always includes the terminating NUL; a short buffer fails with errno
 * ERROR_INSUFFICIENT_BUFFER; and no byte past the caller's size is written. Null buffer, null size
 * and an empty value are checked separately. HttpVariableName must upper-case a header name, turn
 * dashes into underscores and prefix "HTTP_".
 */
#include "platform/isapi/server_variables.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace isapi {
namespace {

// The copy never writes past the size the caller gives, whatever it is.
TEST(ServerVariablesTest, CopyKeepsToTheCallersSize) {
  const std::string value = "/site/page.htm";  // 14 bytes, 15 with the NUL
  struct Case {
    DWORD size;
    BOOL ok;
    DWORD size_after;
  } cases[] = {
      {0, 0, 15}, {1, 0, 15}, {14, 0, 15}, {15, 1, 15}, {16, 1, 15}, {100, 1, 15},
  };
  for (const Case& c : cases) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    DWORD size = c.size;
    errno = 0;
    EXPECT_EQ(CopyServerVariable(value, buffer, &size), c.ok) << c.size;
    EXPECT_EQ(size, c.size_after) << c.size;
    if (c.ok) {
      EXPECT_STREQ(buffer, value.c_str());
    } else {
      EXPECT_EQ(errno, ERROR_INSUFFICIENT_BUFFER);
    }
    // The check starts after the NUL on success (byte 15) and at the caller's size on failure.
    // With size 14, for example, bytes 14 onward must still be '#'.
    for (size_t i = c.ok ? 15 : c.size; i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], '#') << "byte " << i << " written for size " << c.size;
  }
}

TEST(ServerVariablesTest, NullArguments) {
  // With a null buffer, the call still fails as too small and reports 4 for "abc". A null size
  // pointer fails with ERROR_INVALID_PARAMETER instead.
  DWORD size = 10;
  EXPECT_FALSE(CopyServerVariable("abc", nullptr, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(errno, ERROR_INSUFFICIENT_BUFFER);
  char buffer[8];
  EXPECT_FALSE(CopyServerVariable("abc", buffer, nullptr));
  EXPECT_EQ(errno, ERROR_INVALID_PARAMETER);
  size = 1;
  EXPECT_TRUE(CopyServerVariable("", buffer, &size));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(buffer[0], '\0');
}

TEST(ServerVariablesTest, HeaderNamesBecomeHttpVariables) {
  EXPECT_EQ(HttpVariableName("Accept-Language"), "HTTP_ACCEPT_LANGUAGE");
  EXPECT_EQ(HttpVariableName("x-forwarded-for"), "HTTP_X_FORWARDED_FOR");
  EXPECT_EQ(HttpVariableName("Host"), "HTTP_HOST");
}

}  // namespace
}  // namespace isapi
