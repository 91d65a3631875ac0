/*
 * Tests CheckHead, which classifies the first bytes of a connection against a head size limit and,
 * for chunked bodies, a body size limit. The result says whether the head is still incomplete or
 * complete, or refuses it for a bad length, a folded line, too many fields, or a size over a
 * limit.
 */
#include "platform/isapi/connection_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace isapi {
namespace {

// Bad lengths and folded lines are reported before the head is complete. Content-Length is read in
// any case and with surrounding blanks, up to 2^64-1, while X-Content-Length is not read as a
// length.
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
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\n 4\r\n\r\nabcd", HeadCheck::kFolded},
      {"GET / HTTP/1.1\r\nX-A: 1\r\n\t2\r\n", HeadCheck::kFolded},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckHead(c.bytes, 64), c.check) << c.bytes;
  // Over the size limit (64 bytes here): the request line alone, or the head.
  EXPECT_EQ(CheckHead("GET /" + std::string(70, 'a'), 64), HeadCheck::kUriTooLong);
  // The request line ends at 16 bytes, then 79 more bytes with no line end pass the 64-byte limit;
  // in the next case a complete 68-byte head is refused too.
  EXPECT_EQ(CheckHead("GET / HTTP/1.1\r\nX: " + std::string(60, 'b'), 64), HeadCheck::kHeadTooLarge);
  EXPECT_EQ(CheckHead("GET / HTTP/1.1\r\nX: " + std::string(45, 'b') + "\r\n\r\n", 64),
            HeadCheck::kHeadTooLarge);
}

TEST(CheckHeadTest, CountsFieldsAndCookies) {
  auto head = [](int fields, int cookies) {
    std::string text = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < fields; ++i) text += "X" + std::to_string(i) + ": 1\r\n";
    text += "Cookie: c";
    for (int i = 1; i < cookies; ++i) text += ";c";
    return text + "\r\n\r\n";
  };
  // The Cookie line is a field with its first cookie.
  EXPECT_EQ(CheckHead(head(kMaxHeadFields - 1, 1), 64 * 1024), HeadCheck::kComplete);
  // The X fields plus the cookies, with the Cookie line counting as its first cookie, may reach
  // kMaxHeadFields and no further.
  EXPECT_EQ(CheckHead(head(kMaxHeadFields, 1), 64 * 1024), HeadCheck::kTooManyFields);
  EXPECT_EQ(CheckHead(head(0, kMaxHeadFields), 64 * 1024), HeadCheck::kComplete);
  EXPECT_EQ(CheckHead(head(0, kMaxHeadFields + 1), 64 * 1024), HeadCheck::kTooManyFields);
}

TEST(CheckHeadTest, LooksAtTheFirstChunkSize) {
  const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* body;
    HeadCheck check;
  } cases[] = {
      {"", HeadCheck::kIncomplete},
      {"3ff", HeadCheck::kIncomplete},  // more digits may come
      {"3\r\nabc", HeadCheck::kComplete},
      {"400;name=value\r\n", HeadCheck::kComplete},
      {"401\r\n", HeadCheck::kBodyTooLarge},
      {"0000000000000000000003\r\n", HeadCheck::kComplete},
      {"7fffffffffffffff\r\n", HeadCheck::kBodyTooLarge},
      {"8000000000000000\r\n", HeadCheck::kBadLength},
      {"ffffffffffffffff\r\n", HeadCheck::kBadLength},
      {"10000000000000000\r\n", HeadCheck::kBadLength},
      {"ffffffffffffffffffffffff", HeadCheck::kBadLength},
  };
  // Head limit 256, body limit 1024 (0x400). A first chunk of exactly 0x400 passes, with its
  // extension after ';' ignored, while 0x401 is too large. Sizes from 0x8000000000000000 up, which
  // do not fit a signed 64-bit value, are bad lengths, and twenty-four f digits with no line end
  // are already bad.
  for (const auto& c : cases) EXPECT_EQ(CheckHead(head + c.body, 256, 1024), c.check) << c.body;
  // A length beside the coding, or a coding other than chunked alone, is
  // the server's to refuse: the body is not read as chunks, whatever it
  // looks like.
  for (const char* fields : {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n",
                             "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n",
                             "Transfer-Encoding: gzip\r\n",
                             "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"})
    EXPECT_EQ(CheckHead(std::string("POST / HTTP/1.1\r\n") + fields + "\r\nabc", 256, 1024), HeadCheck::kComplete)
        << fields;
  // A client waiting for "100 Continue" sends its body later.
  EXPECT_EQ(CheckHead("POST / HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", 256, 1024),
            HeadCheck::kComplete);
}

}  // namespace
}  // namespace isapi
