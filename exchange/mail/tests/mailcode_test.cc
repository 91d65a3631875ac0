/*
 * Checks the transfer codecs (base 64, quoted-printable, uuencode and xxencode) and MD5 with
 * HMAC-MD5, against fixed vectors and against Python run through RunOracle. DecodedPart pushes
 * body lines through a TMimePart, so the joining of lines, soft breaks and the CR LF after each
 * line are tested along with the bare codec functions. The Python tests go both ways: Python's
 * encodings must decode here, and a file of our encodings is handed to Python, which reports how
 * many it could not read back. The last test builds the CRAM-MD5 and APOP answers from the digest
 * functions.
 */
#include "exchange/mail/mailcode.h"

#include <gtest/gtest.h>

#include "exchange/mail/mailutil.h"
#include "exchange/mail/mimepart.h"
#include "exchange/mail/tests/oracle_support.h"

namespace mail {
namespace {

using testing::Fields;
using testing::Hex;
using testing::RunOracle;
using testing::Unhex;

// Separator only between lines, none after the last; an empty list gives "".
std::string Joined(const rtl::TStringList& lines, std::string_view separator) {
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i > 0) out += separator;
    out += lines.Strings(i);
  }
  return out;
}

// The bytes a binary part with these body lines decodes to; the lines are
// separated by `separator` and, with `hex`, each is hexadecimal.
std::string DecodedPart(std::string_view encoding, std::string_view lines, char separator,
                        bool hex = false) {
  TMimePart part;
  part.SetPrimary("application");
  part.SetEncoding(encoding);
  // An empty `lines` still adds one empty body line, and a trailing separator adds an empty last
  // line.
  for (size_t at = 0;;) {
    const size_t end = lines.find(separator, at);
    // When no separator is left, npos as the length takes the rest of the text.
    const std::string_view line = lines.substr(at, end == std::string_view::npos ? end : end - at);
    part.PartBody.Add(hex ? Unhex(line) : std::string(line));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // Decoding ends each body line with CR LF for quoted-printable, so those results carry a final
  // "\r\n".
  part.DecodeBody();
  return std::string(part.DecodedContent.Memory(), static_cast<size_t>(part.DecodedContent.Size()));
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="}};
  // Every pair is checked both ways: encode the plain text, decode the encoded one.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
}

TEST(Base64, ShortAndPaddedGroups) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9vYg", "foob"},  // missing padding counts as padding
      {"Zm9vYmE", "fooba"},
      {"Zm9vY", "foo"},  // one character of a group gives nothing
      {"Zg==Zg==", "ff"},
      {"=Zg=", ""},
      {"Z=g=", ""},
      {"Zm 9v", "f"},  // a blank pads the group it falls in
  };
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
}

TEST(Base64, StreamAcrossLines) {
  std::string out;
  Base64Stream stream;
  // The stream keeps the open group between calls: "Zm9v", "Y", "mE", "=" decode together as
  // "Zm9vYmE=", giving "fooba".
  for (const char* line : {"Zm9v", "Y", "mE", "=", " Zm9v YmFy\r\n", "Zg"}) stream.Decode(line, out);
  // Finish flushes the open group: it gives the final "f" of the trailing "Zg".
  stream.Finish(out);
  EXPECT_EQ(out, "foobafoobarf");
}

TEST(QuotedPrintable, EscapesAndSoftBreaks) {
  EXPECT_EQ(QpEncode("a=b c"), "a=3Db c");
  // CR and LF in the data are escaped like any other byte, so line breaks in a body come from the
  // part's lines, not from QpEncode.
  EXPECT_EQ(QpEncode("a\r\nb"), "a=0D=0Ab");
  // An escape cut short at the end of the text is dropped.
  EXPECT_EQ(QpDecode("a=3"), "a");
  // "=zz" is not hex and becomes a single blank, while "=3D" gives "=".
  EXPECT_EQ(QpDecode("a=3Db=zz!"), "a=b !");
  // Lower-case hex digits are accepted.
  EXPECT_EQ(QpDecode("=e9=E9"), "\xE9\xE9");
  // The "=" at the line end is a soft break joining "abc" to "def"; the body still ends with CR
  // LF.
  EXPECT_EQ(DecodedPart("quoted-printable", "abc=|def", '|'), "abcdef\r\n");
  // Blanks after a soft-break "=" are ignored, and trailing blanks and tabs on a line are dropped.
  EXPECT_EQ(DecodedPart("quoted-printable", "abc=  |def \t|", '|'), "abcdef\r\n\r\n");
}

TEST(UuXx, Lines) {
  // The first character gives the byte count: "#" is 35, minus 32 gives 3 bytes.
  EXPECT_EQ(UuDecodeLine("#86)C"), "abc");
  EXPECT_EQ(UuDecodeLine("begin 644 x"), "");
  EXPECT_EQ(UuDecodeLine("  end"), "");
  // "begin", "end" and "table" lines decode to nothing.
  EXPECT_EQ(UuDecodeLine("table"), "");
  // A count beyond the line: the missing characters are 0.
  EXPECT_EQ(UuDecodeLine("&86)C"), std::string("abc\0\0\0", 6));
  // A blank is a count of 0, so nothing follows.
  EXPECT_EQ(UuDecodeLine(" 86)C"), "");
  // "M" is 77, a count of 45, the largest a line holds; with no data the result is 45 zero bytes.
  EXPECT_EQ(UuDecodeLine("M"), std::string(45, '\0'));
  EXPECT_EQ(XxDecodeLine("1MK7X"), "abc");
  EXPECT_EQ(XxDecodeLine("begin 644 x"), "");
  // XX has no table line to skip: "T" is a count.
  EXPECT_EQ(XxDecodeLine("TABLE").size(), kXxAlphabet.find('T'));
}

TEST(Codecs, RandomDataAgainstPython) {
  // Each line has five hex fields: the data, Python's base 64 of it, Python's base-64 body lines
  // and quoted-printable body lines (each with commas between lines), and one uuencoded line.
  for (const std::string& line : RunOracle("codecs 1")) {
    const auto f = Fields(line);
    ASSERT_EQ(f.size(), 5u) << line;
    const std::string data = Unhex(f[0]);
    EXPECT_EQ(Base64Encode(data), Unhex(f[1]));
    EXPECT_EQ(Base64Decode(Unhex(f[1])), data);
    EXPECT_EQ(DecodedPart("base64", f[2], ',', true), data);
    EXPECT_EQ(DecodedPart("quoted-printable", f[3], ',', true), data + "\r\n") << f[0];
    // A uuencoded line carries at most 45 bytes, so only that much of the data is compared.
    EXPECT_EQ(UuDecodeLine(Unhex(f[4])), data.substr(0, 45));
  }
}

TEST(Codecs, OurEncodingsReadByPython) {
  std::string input;
  std::string data;
  // A fixed seed and a local generator give the same data on every run.
  uint32_t seed = 12345;
  // The alphabet holds what quoted-printable must escape or watch at line ends: "=", blank, tab,
  // "?", "_" and bytes above 127.
  const std::string_view alphabet = "ab =.\t\xE0\xFF?_";
  for (int n = 0; n < 300; ++n) {
    data.clear();
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      data += alphabet[(seed >> 16) % alphabet.size()];
      // Line breaks are inserted at random points, never as the last bytes of the data.
      if ((seed >> 8) % 37 == 0 && i + 1 < n) data += "\r\n";
    }
    TMimePart part;
    part.SetPrimary("application");
    part.SetEncoding("quoted-printable");
    // The line limit ranges from 3 to 92 over the 300 rounds, yet no encoded line may exceed 76
    // characters.
    part.MaxLineLength = 3 + n % 90;
    part.DecodedContent.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    part.EncodeBody();
    for (int i = 0; i < part.PartBody.Count(); ++i)
      EXPECT_LE(part.PartBody.Strings(i).size(), 76u) << part.PartBody.Strings(i);
    input += Hex(data) + " " + Hex(Base64Encode(data)) + " " +
             Hex(Joined(part.PartBody, "|")) + "\n";
  }
  // One input line per round: the data, our base 64 of it and our quoted-printable lines joined by
  // "|", all in hex.
  const auto answer = RunOracle("check-codecs {file}", input);
  ASSERT_FALSE(answer.empty());
  // The oracle's last line counts the entries Python could not read back; the first line is shown
  // when that count is not zero.
  EXPECT_EQ(answer.back(), "bad 0") << answer.front();
}

TEST(Md5, Rfc1321Suite) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {[] {
         std::string s;
         for (int i = 0; i < 8; ++i) s += "1234567890";
         return s;
       }(),
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  // The digest is compared as lower-case hex.
  for (const auto& [text, digest] : cases) EXPECT_EQ(BytesToHexLower(Md5Digest(text)), digest);
}

TEST(Md5, HmacRfc2202) {
  const struct {
    std::string key, data;
    const char* digest;
  } cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const auto& c : cases) EXPECT_EQ(BytesToHexLower(HmacMd5(c.data, c.key)), c.digest);
}

TEST(Md5, MailLogins) {
  // CRAM-MD5: the user, a blank and the keyed digest of the challenge.
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  // HmacMd5 takes the data first and the key second: here the challenge is the data and the secret
  // the key.
  EXPECT_EQ(Base64Encode("tim " + BytesToHexLower(HmacMd5(challenge, "tanstaaftanstaaf"))),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // APOP: the digest of the greeting's stamp and the secret.
  EXPECT_EQ(BytesToHexLower(Md5Digest("<1896.697170952@dbc.mtview.ca.us>tanstaaf")),
            "c4c9334bac560ecc979e58001b3e22fb");
}

}  // namespace
}  // namespace mail
