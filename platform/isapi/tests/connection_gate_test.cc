#include "platform/isapi/connection_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace isapi {
namespace {

TEST(CheckHeadTest, TellsWhatTheFirstBytesHold) {
  const struct {
    const char* bytes;
    HeadCheck check;
  } cases[] = {
      {"", HeadCheck::kIncomplete},
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadCheck::kIncomplete},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", HeadCheck::kComplete},
      {"GET / HTTP/1.1\nHost: x\n\n", HeadCheck::kComplete},
      {"\r\nGET / HTTP/1.1\r\n\r\n", HeadCheck::kComplete},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", HeadCheck::kComplete},
      {"POST / HTTP/1.1\r\ncontent-length:  18446744073709551615 \r\n\r\n", HeadCheck::kComplete},
      {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", HeadCheck::kBadLength},
      {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", HeadCheck::kBadLength},
      {"POST / HTTP/1.1\r\nCONTENT-LENGTH: abc\r\n", HeadCheck::kBadLength},
      {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", HeadCheck::kBadLength},
      {"POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n", HeadCheck::kBadLength},
      {"POST / HTTP/1.1\r\nX-Content-Length: abc\r\n\r\n", HeadCheck::kComplete},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckHead(c.bytes, 64), c.check) << c.bytes;
  // Over the size limit (64 bytes here): the request line alone, or the head.
  EXPECT_EQ(CheckHead("GET /" + std::string(70, 'a'), 64), HeadCheck::kUriTooLong);
  EXPECT_EQ(CheckHead("GET / HTTP/1.1\r\nX: " + std::string(60, 'b'), 64), HeadCheck::kHeadTooLarge);
  EXPECT_EQ(CheckHead("GET / HTTP/1.1\r\nX: " + std::string(45, 'b') + "\r\n\r\n", 64),
            HeadCheck::kHeadTooLarge);
}

}  // namespace
}  // namespace isapi
