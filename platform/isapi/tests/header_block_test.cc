/*
 * Checks ParseHeaderBlock and ParseStatus against tables of inputs. For each header block the test
 * compares the fields kept in order, the count of refused lines and the text after the blank line
 * that ends the head. For each status text it compares success and the parsed code.
 */
#include "platform/isapi/header_block.h"

#include <gtest/gtest.h>

namespace isapi {
namespace {

TEST(HeaderBlockTest, KeepsValidFieldsAndRefusesTheRest) {
  // The expected outcome for one header block: the name and value pairs kept in input order, how
  // many lines were dropped, and the text after the head's empty line.
  struct Case {
    std::string block;
    std::vector<std::pair<std::string, std::string>> fields;
    size_t refused;
    std::string body;
  } cases[] = {
      {"Content-Type: text/html\r\nSet-Cookie: a=1\r\n\r\n",
       {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1"}}, 0, ""},
      {"X-A:1\nX-B:   two words  \n\nbody\r\nmore", {{"X-A", "1"}, {"X-B", "two words"}}, 0,
       "body\r\nmore"},
      {std::string("X-A: 1\r\n\r\n\0", 11), {{"X-A", "1"}}, 0, ""},  // a C string end is no body
      {"Bad Name: 1\r\n(x): 2\r\n: 3\r\nnocolon\r\n", {}, 4, ""},
      {"X-Split: a\rb\r\nX-Nul: a" + std::string(1, '\0') + "b\r\nX-Del: \x7f\r\n", {}, 3, ""},
      {"X-A: 1\r\n folded\r\n\tfolded\r\n", {{"X-A", "1"}}, 2, ""},
      {"Content-Length: 5\r\ncontent-length: 6\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n",
       {}, 4, ""},
      {"X-Cyr: \xCF\xF0\xE8\xE2\xE5\xF2\r\nX-Tab: a\tb\r\n",
       {{"X-Cyr", "\xCF\xF0\xE8\xE2\xE5\xF2"}, {"X-Tab", "a\tb"}}, 0, ""},
      {"X-Empty:\r\nX-A: 1", {{"X-Empty", ""}, {"X-A", "1"}}, 0, ""},
  };
  for (const Case& c : cases) {
    // From the table, each of these counts as one refused line: a blank or parentheses in a name,
    // an empty name, a line without a colon, a bare CR or NUL or DEL in a value, and a folded
    // continuation line. The framing names Content-Length, Connection and Transfer-Encoding are
    // refused in any letter case. A value keeps an inner tab and non-ASCII bytes.
    HeaderBlock head = ParseHeaderBlock(c.block);
    // ASSERT rather than EXPECT, so a count mismatch stops before head.fields[i] is read past its
    // end.
    ASSERT_EQ(head.fields.size(), c.fields.size()) << c.block;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(head.fields[i].name, c.fields[i].first) << c.block;
      EXPECT_EQ(head.fields[i].value, c.fields[i].second) << c.block;
    }
    EXPECT_EQ(head.refused, c.refused) << c.block;
    EXPECT_EQ(head.body_start, c.body) << c.block;
  }
}

TEST(HeaderBlockTest, BoundsFieldsAndSize) {
  std::string many;
  // Builds kMaxHeaderFields + 5 distinct lines. Only the first kMaxHeaderFields are kept, and each
  // of the 5 extra lines adds one to refused.
  for (size_t i = 0; i < kMaxHeaderFields + 5; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  HeaderBlock head = ParseHeaderBlock(many);
  EXPECT_EQ(head.fields.size(), kMaxHeaderFields);
  EXPECT_EQ(head.refused, 5u);
  // The value alone is kMaxHeaderBlockBytes long, so the prefix pushes the block past the byte
  // bound. The single line is refused and no field is kept.
  HeaderBlock huge = ParseHeaderBlock("X-Big: " + std::string(kMaxHeaderBlockBytes, 'b'));
  EXPECT_TRUE(huge.fields.empty());
  EXPECT_EQ(huge.refused, 1u);
}

TEST(HeaderBlockTest, ParsesStatusTexts) {
  struct Case {
    const char* status;
    bool ok;
    int code;
  } cases[] = {
      {"200 OK", true, 200}, {"302 Found", true, 302}, {"404", true, 404},
      {"599 Whatever", true, 599}, {"100 Continue", false, 0}, {"600 Nope", false, 0},
      {"20 OK", false, 0}, {"2000 OK", false, 0}, {"abc", false, 0}, {"", false, 0},
      {"200OK", false, 0},
  };
  // Accepted codes are exactly three digits from 200 to 599, followed by the end or a space. For
  // example, "100" and "600" fail on range, "20" and "2000" on length, and "200OK" on the missing
  // space. The code is checked only when parsing succeeds.
  for (const Case& c : cases) {
    int code = 0;
    EXPECT_EQ(ParseStatus(c.status, code), c.ok) << c.status;
    if (c.ok) {
      EXPECT_EQ(code, c.code) << c.status;
    }
  }
}

}  // namespace
}  // namespace isapi
