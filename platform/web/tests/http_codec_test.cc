#include "platform/web/http_codec.h"

#include <gtest/gtest.h>

#include "platform/rtl/stringlist.h"
#include "platform/web/redirect.h"

namespace web {
namespace {

std::vector<std::string> Entries(const rtl::TStringList& fields) {
  std::vector<std::string> entries;
  for (int i = 0; i < fields.Count(); ++i) entries.push_back(fields.Strings(i));
  return entries;
}

TEST(HttpCodecTest, DecodeAndEncode) {
  struct Case {
    const char* encoded;
    const char* decoded;
  } decode[] = {
      {"a+b", "a b"},     {"%41%42", "AB"},  {"%3c%3E", "<>"}, {"100%", "100%"},
      {"%zz", "%zz"},     {"%4", "%4"},      {"%CF%F0", "\xCF\xF0"},
  };
  for (const Case& c : decode) EXPECT_EQ(HTTPDecode(c.encoded), c.decoded) << c.encoded;
  EXPECT_EQ(HTTPEncode("a b;c=d\r\n\xCF~-_."), "a%20b%3Bc%3Dd%0D%0A%CF~-_.");
  EXPECT_EQ(HTTPDecode(HTTPEncode("\x01 all\xFF")), "\x01 all\xFF");
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
}

TEST(HttpCodecTest, ExtractsFormAndCookieFields) {
  rtl::TStringList form;
  ExtractFormFields("a=1&b=%41+c&&x%3Cy=a%3Cb%3Ec& d=2 &flag&e=", form);
  EXPECT_EQ(Entries(form),
            (std::vector<std::string>{"a=1", "b=A c", "x<y=a<b>c", "d=2", "flag", "e="}));
  rtl::TStringList cookies;
  ExtractCookieFields("id=7; a%20b=x%3By;  empty=", cookies);
  EXPECT_EQ(Entries(cookies), (std::vector<std::string>{"id=7", "a b=x;y", "empty="}));
}

TEST(HttpCodecTest, HttpDates) {
  // 1994-11-06 08:49:37 as a day number counted from 1899-12-30.
  const double date = 34644 + (8 * 3600 + 49 * 60 + 37) / 86400.0;
  EXPECT_EQ(FormatHttpDate(date), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_NEAR(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), date, 1e-9);
  EXPECT_EQ(FormatHttpDate(2), "Mon, 01 Jan 1900 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(60000.5), FormatHttpDate(ParseHttpDate(FormatHttpDate(60000.5))));
  for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 32 Nov 1994 08:49:37 GMT",
                          "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:00:00 GMT"})
    EXPECT_EQ(ParseHttpDate(bad), -1) << bad;
  EXPECT_EQ(FormatHttpDate(-1e9), "");
}

TEST(RedirectTest, OnlyThisSiteAndNoControlBytes) {
  const std::string host = "shop.example:8080";
  struct Case {
    std::string target;
    const char* result;  // nullptr: refused
  } cases[] = {
      {"PAGE.HTM", "PAGE.HTM"},
      {"/a/b.htm?x=1#top", "/a/b.htm?x=1#top"},
      {"../up.htm", "../up.htm"},
      {"a b\xCF.htm", "a%20b%CF.htm"},
      {"http://shop.example:8080/x", "http://shop.example:8080/x"},
      {"HTTPS://SHOP.EXAMPLE:8080", "HTTPS://SHOP.EXAMPLE:8080"},
      {"http://shop.example/x", nullptr},  // another port is another site
      {"http://evil.example/", nullptr},
      {"http://shop.example:8080@evil.example/", nullptr},
      {"//evil.example/", nullptr},
      {"/\\evil.example/", nullptr},
      {"\\\\evil.example/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"JAVASCRIPT:alert(1)", nullptr},
      {"ftp://shop.example:8080/", nullptr},
      {"http:/x", nullptr},
      {"a\r\nSet-Cookie: x=1", nullptr},
      {"a\tb", nullptr},
      {std::string("a\0b", 3), nullptr},
      {"", nullptr},
      {std::string(kMaxRedirectTarget + 1, 'a'), nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> result = SafeRedirectTarget(c.target, host);
    if (c.result == nullptr) {
      EXPECT_FALSE(result.has_value()) << c.target;
    } else {
      ASSERT_TRUE(result.has_value()) << c.target;
      EXPECT_EQ(*result, c.result);
    }
  }
  EXPECT_FALSE(SafeRedirectTarget("http://x/", "").has_value());
}

}  // namespace
}  // namespace web
