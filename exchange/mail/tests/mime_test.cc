/*
 * Checks MIME composing and parsing in CP1251, the charset the plain Cyrillic literals here are
 * compared in. The first half works from fixed texts: encoded header words, header injection
 * checks, binary and text parts, header folding, quoted-printable line limits, random boundaries,
 * folded headers, multipart delimiters, decoding across lines, and the nesting, part-count and
 * size limits. The second half uses Python's email package through RunOracle as the other side: it
 * reads a message composed here and prints summary lines, which ReadView collects into a
 * PythonView, and it writes messages that are parsed here and compared part by part. Text goes
 * through Utf8 or ConvertCharset wherever it is compared with Python's UTF-8.
 */
#include "exchange/mail/mimemess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mimeinln.h"
#include "exchange/mail/tests/oracle_support.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace mail {
namespace {

using testing::Fields;
using testing::Hex;
using testing::RunOracle;
using testing::Unhex;

// A fixed +180-minute zone, so composed and parsed dates do not depend on the host's TZ.
const FixedTimeZone kMoscow(180);

// Copies the decoded bytes, so it shows the content only after SetContent or DecodeBody has filled
// it.
std::string Content(TMimePart& part) {
  return std::string(part.DecodedContent.Memory(), static_cast<size_t>(part.DecodedContent.Size()));
}

// Every line, the last included, ends with CR LF, giving the message as it would go on the wire.
std::string Joined(const rtl::TStringList& lines) {
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) out += lines.Strings(i) + "\r\n";
  return out;
}

void SetContent(TMimePart& part, std::string_view content) {
  // Cleared first so the content replaces rather than appends.
  part.DecodedContent.Clear();
  part.DecodedContent.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
}

TMimePart* ParsedMessage(TMimeMess& message, std::string_view text) {
  // The zone is set before parsing so parsed dates land in +0300.
  message.Header.Zone = &kMoscow;
  message.Lines.SetText(text);
  message.ParseMessage();
  // The root part belongs to `message` and lives only as long as it.
  return &message.MessagePart;
}

TEST(HeaderWords, EncodeAndDecode) {
  EXPECT_EQ(InlineEncodeIfNeeded("Plain subject"), "Plain subject");
  // A ":" is enough to encode the whole text in Q form, with "=3A" for the colon and "=20" for the
  // blank.
  EXPECT_EQ(InlineEncodeIfNeeded("Re: x"), "=?ISO-8859-1?Q?Re=3A=20x?=");
  EXPECT_EQ(InlineEncodeIfNeeded("Привет"), "=?ISO-8859-5?Q?=BF=E0=D8=D2=D5=E2?=");
  // KOI8-R "Привет" in base 64, and two words joined without their blank.
  EXPECT_EQ(InlineDecodeWords("=?koi8-r?B?8NLJ18XU?=", CP1251), "Привет");
  // The blank between two encoded words is dropped; blanks next to plain text are kept, and "_" in
  // Q form is a blank.
  EXPECT_EQ(InlineDecodeWords("=?utf-8?Q?a?= =?utf-8?Q?b?=", CP1251), "ab");
  EXPECT_EQ(InlineDecodeWords("x =?utf-8?Q?a_b?= y", CP1251), "x a b y");
  // An unknown encoding letter and an unclosed word stay as written.
  EXPECT_EQ(InlineDecodeWords("=?utf-8?X?a?= =?utf-8?Q?b", CP1251), "=?utf-8?X?a?= =?utf-8?Q?b");
  // One character split between two words of one set.
  EXPECT_EQ(InlineDecodeWords("=?UTF-8?Q?=D0?= =?UTF-8?Q?=90?=", CP1251), "А");
  // A language after "*" in the charset name is ignored.
  EXPECT_EQ(InlineDecodeWords("=?utf-8*ru?Q?=D0=90?=", CP1251), "А");
}

TEST(HeaderWords, Rfc2047Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"(=?ISO-8859-1?Q?a?=)", "(a)"},
      {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
      {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
      {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
       "Keld J\xF8rn Simonsen <keld@dkuug.dk>"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
       "Andr\xE9 Pirard <PIRARD@vm1.ulg.ac.be>"},
      {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n"
       " =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
       "If you can read this you understand the example."},
  };
  // Decoding into ISO_8859_1 passes the Latin-1 bytes through, and words in different sets (-1 and
  // -2) still join.
  for (const auto& [encoded, decoded] : cases)
    EXPECT_EQ(InlineDecodeWords(encoded, ISO_8859_1), decoded) << encoded;
  // Letters the system's code page lacks become "_".
  EXPECT_EQ(InlineDecodeWords("=?ISO-8859-1?Q?Andr=E9?=", CP1251), "Andr_");
}

TEST(HeaderWords, LongTextBecomesSeveralShortWords) {
  std::string subject;
  for (int i = 0; i < 300; ++i) subject += "Ж";
  // 300 letters go from CP1251 to UTF-8 Q words; each word must fit kMaxEncodedWordLength with the
  // full prefix and "?=", more than 10 words are needed, and decoding gives the subject back.
  const std::string encoded = InlineEncodeWord(subject, CP1251, UTF_8);
  size_t words = 0;
  for (size_t at = 0; at < encoded.size(); ++words) {
    const size_t end = encoded.find(' ', at);
    // When no blank is left, npos as the length takes the rest of the text.
    const std::string_view word =
        std::string_view(encoded).substr(at, end == std::string::npos ? end : end - at);
    EXPECT_LE(word.size(), kMaxEncodedWordLength);
    EXPECT_TRUE(word.starts_with("=?UTF-8?Q?") && word.ends_with("?="));
    at = end == std::string::npos ? encoded.size() : end + 1;
  }
  EXPECT_GT(words, 10u);
  EXPECT_EQ(InlineDecodeWords(encoded, CP1251), subject);
}

TEST(HeaderWords, Addresses) {
  // A plain display name gets quotes, a bare address stays as is, and a non-ASCII name becomes an
  // encoded word.
  EXPECT_EQ(InlineMailAddress("Ivan Ivanov <ivan@example.org>"), "\"Ivan Ivanov\" <ivan@example.org>");
  EXPECT_EQ(InlineMailAddress("ivan@example.org"), "ivan@example.org");
  EXPECT_EQ(InlineMailAddress("Иван <ivan@example.org>"),
            "=?ISO-8859-5?Q?=B8=D2=D0=DD?= <ivan@example.org>");
  // A line break inside the address raises EMimeError instead of starting a new header.
  EXPECT_THROW(InlineMailAddress("Ivan <ivan@example.org\r\nBcc: x@example.org>"), EMimeError);
}

TEST(MimeTypes, ByExtension) {
  // The extension matches in any case, a name without a dot counts as an extension itself, only
  // the last extension counts, and an unknown one gives application/octet-stream.
  EXPECT_EQ(MimeTypeOfFile("a.pdf"), "application/PDF");
  EXPECT_EQ(MimeTypeOfFile("A.JpG"), "image/JPEG");
  EXPECT_EQ(MimeTypeOfFile("pdf"), "application/PDF");
  EXPECT_EQ(MimeTypeOfFile("README"), "application/octet-stream");
  EXPECT_EQ(MimeTypeOfFile("x.tar.zip"), "application/ZIP");
}

TEST(Compose, BinaryPartFromStream) {
  TMimeMess message;
  rtl::TStringStream data(std::string(200, '\x07'));
  TMimePart* part = message.AddBinaryPart(data, "a.pdf", nullptr);
  EXPECT_EQ(Joined(part->Headers),
            "Content-type: application/PDF; name=\"a.pdf\"\r\n"
            "Content-Transfer-Encoding: Base64\r\n"
            "Content-Disposition: attachment; FileName=\"a.pdf\"\r\n"
            "Content-Description: Attached file: a.pdf\r\n");
  // 54 bytes make a 72-character base-64 line: 200 bytes give three full lines (162 bytes) and a
  // last line for the remaining 38.
  ASSERT_EQ(part->PartBody.Count(), 4);
  EXPECT_EQ(part->PartBody.Strings(0).size(), 72u);
  EXPECT_EQ(part->PartBody.Strings(3), Base64Encode(std::string(200 - 3 * 54, '\x07')));
}

TEST(Compose, BinaryPartFromFile) {
  testing::TempDir dir;
  const std::string path = dir.Path() + "/report.zip";
  // The length argument keeps the embedded zero bytes, so the round trip below covers them.
  const std::string bytes("PK\x03\x04\0\0zip", 9);
  std::ofstream(path, std::ios::binary) << bytes;
  TMimeMess message;
  TMimePart* part = message.AddBinaryPartFromFile(path, nullptr);
  // FileName holds the name without its directory.
  EXPECT_EQ(part->FileName, "report.zip");
  EXPECT_EQ(part->Headers.Strings(0), "Content-type: application/ZIP; name=\"report.zip\"");
  part->DecodeBody();
  EXPECT_EQ(Content(*part), bytes);
  // A missing file raises EFOpenError.
  EXPECT_THROW(message.AddBinaryPartFromFile(dir.Path() + "/missing.pdf", nullptr), rtl::EFOpenError);
}

TEST(Compose, HeaderFieldsAndInjection) {
  TMimeMess message;
  message.Header.Zone = &kMoscow;
  message.Header.From = "Иван <ivan@example.org>";
  message.Header.ToList.Add("\"Petrov, Petr\" <petr@example.org>");
  message.Header.ToList.Add("anna@example.org");
  message.Header.Subject = "Plain subject";
  message.Header.Date = rtl::EncodeDate(2026, 12, 10) + rtl::EncodeTime(3, 5, 9, 0);
  message.Header.CustomHeaders.Add("X-Priority: 1");
  message.Header.CustomHeaders.Add("\tcontinued");
  TMimePart* part = message.AddPart(nullptr);
  part->SetPrimary("text");
  part->SetCharset("windows-1251");
  part->BuildContentHeaders();
  message.ComposeMessage();
  // From becomes an encoded word, To entries are joined with " , ", the date is written in the
  // +0300 zone, custom headers follow as given (the tab line as a continuation), then the part's
  // headers, the blank separator and an empty body line.
  EXPECT_EQ(Joined(message.Lines),
            "From: =?ISO-8859-5?Q?=B8=D2=D0=DD?= <ivan@example.org>\r\n"
            "To: \"Petrov, Petr\" <petr@example.org> , anna@example.org\r\n"
            "Subject: Plain subject\r\n"
            "Date: Thu, 10 Dec 2026 03:05:09 +0300\r\n"
            "MIME-Version: 1.0 (produced by velsana mail)\r\n"
            "X-mailer: velsana mail\r\n"
            "X-Priority: 1\r\n"
            "\tcontinued\r\n"
            "Content-type: text/plain; charset=WINDOWS-1251\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "\r\n");

  // Composes a message holding only From plus one change; any exception reaches the surrounding
  // EXPECT.
  const auto composes = [](auto change) {
    TMimeMess m;
    m.Header.From = "a@example.org";
    change(m);
    m.ComposeMessage();
  };
  // CR LF in X-mailer, a custom header without a colon, a bare LF, and CR LF in a CC entry each
  // raise EMimeError.
  EXPECT_THROW(composes([](TMimeMess& m) { m.Header.XMailer = "x\r\nBcc: y"; }), EMimeError);
  EXPECT_THROW(composes([](TMimeMess& m) { m.Header.CustomHeaders.Add("no colon here"); }),
               EMimeError);
  EXPECT_THROW(composes([](TMimeMess& m) { m.Header.CustomHeaders.Add("X-A: b\nBcc: c"); }),
               EMimeError);
  EXPECT_THROW(composes([](TMimeMess& m) { m.Header.CCList.Add("c@example.org\r\nBcc: x"); }),
               EMimeError);
  try {
    composes([](TMimeMess& m) { m.Header.XMailer = std::string("a\0b", 3); });
    FAIL();
  } catch (const EMimeError& e) {
    // The error message names the header holding the zero byte.
    EXPECT_EQ(e.Message(), "Invalid character in mail header X-mailer");
  }
  EXPECT_THROW(composes([](TMimeMess& m) { m.Header.Subject = std::string("a\0b", 3); }),
               EMimeError);
  // A line break in Subject composes without error, while a zero byte in Subject does not.
  EXPECT_NO_THROW(composes([](TMimeMess& m) { m.Header.Subject = "two\r\nlines"; }));
  TMimePart part_fields;
  part_fields.ContentId = "<id>\r\nX: y";
  // ContentId is checked when the part's headers are built, before any message is composed.
  EXPECT_THROW(part_fields.BuildContentHeaders(), EMimeError);
}

TEST(Compose, FoldingEndsAndKeepsLinesShort) {
  TMimePart part;
  part.MaxLineLength = 20;
  // With no blank to break at, a header longer than the limit stays on one line.
  part.Headers.Add("X-Long: " + std::string(100, 'a'));  // no blank: stays whole
  part.Headers.Add("X-List: one, two; three four five six seven eight");
  part.Headers.Add(" " + std::string(30, 'b') + " c");  // a leading blank is no break
  part.ComposeParts();
  const rtl::TStringList& lines = part.Lines();
  EXPECT_EQ(lines.Strings(0), "X-Long: " + std::string(100, 'a'));
  // Every header line up to the blank separator must keep the 20-character limit, except those
  // carrying the unbreakable run of "b".
  for (int i = 1; lines.Strings(i) != ""; ++i) {
    if (lines.Strings(i).find("bbbb") == std::string::npos) {
      EXPECT_LE(lines.Strings(i).size(), 20u) << lines.Strings(i);
    }
  }
  // "X-List: one, two;" is 17 characters and adding " three" would make 23, so the fold comes at
  // that blank.
  EXPECT_EQ(lines.Strings(1), "X-List: one, two;");
}

TEST(Compose, QuotedPrintableBody) {
  TMimePart part;
  part.SetPrimary("text");
  part.SetCharset("windows-1251");
  part.SetEncoding("quoted-printable");
  // EncodeBody raises a limit this small to kMinLineLength and writes the raised value back into
  // the field.
  part.MaxLineLength = 3;  // clamped
  SetContent(part, "ends with a blank \r\n" + std::string(200, 'x') + "\r\n" +
                       std::string(100, '\xE0'));
  part.EncodeBody();
  EXPECT_EQ(part.MaxLineLength, kMinLineLength);
  EXPECT_EQ(part.PartBody.Strings(0), "ends wit=");
  for (int i = 0; i < part.PartBody.Count(); ++i) {
    const std::string& line = part.PartBody.Strings(i);
    // At most 9 characters, counting the "=" of a soft break, and no line may end in a blank.
    EXPECT_LE(line.size(), 9u) << line;
    EXPECT_NE(line.back(), ' ');
  }
  part.DecodeBody();
  // Decoding gives the content back with a final CR LF added.
  EXPECT_EQ(Content(part), "ends with a blank \r\n" + std::string(200, 'x') + "\r\n" +
                               std::string(100, '\xE0') + "\r\n");
  part.MaxLineLength = 5000;
  part.EncodeBody();
  // A limit this large is lowered to kMaxLineLength, and no line exceeds 76 characters.
  EXPECT_EQ(part.MaxLineLength, kMaxLineLength);
  for (int i = 0; i < part.PartBody.Count(); ++i) EXPECT_LE(part.PartBody.Strings(i).size(), 76u);
}

TEST(Compose, MultipartGetsARandomBoundary) {
  TMimePart part;
  part.SetPrimary("multipart");
  part.AddSubPart()->SetPrimary("text");
  part.BuildContentHeaders();
  // "=_" followed by 32 upper-case hex digits, 34 characters in all.
  ASSERT_EQ(part.Boundary.size(), 34u);
  EXPECT_TRUE(part.Boundary.starts_with("=_"));
  EXPECT_EQ(part.Boundary.find_first_not_of("0123456789ABCDEF", 2), std::string::npos);
  // With no Secondary set the multipart is written as mixed, and the boundary is quoted.
  EXPECT_EQ(part.Headers.Strings(0), "Content-type: multipart/mixed; boundary=\"" + part.Boundary + "\"");
}

TEST(Parse, FoldedHeadersAndWords) {
  TMimeMess message;
  // The fold joins the two Subject lines; the two encoded words meet without a blank, while " end"
  // keeps its blank.
  ParsedMessage(message,
                "Subject: =?koi8-r?B?8NLJ18XU?=\r\n =?koi8-r?B?8NLJ18XU?= end\r\n"
                "From: \"Иван\" <ivan@example.org>\r\n"
                "To: \"Petrov, Petr\" <petr@example.org>, <a,b@example.org>, ,c@example.org\r\n"
                "Date: 31 Feb 2026 10:00:00 +0300\r\n"
                "X-mailer: test\r\n"
                "X-Other: kept\r\n"
                "\r\n"
                "body\r\n");
  EXPECT_EQ(message.Header.Subject, "ПриветПривет end");
  EXPECT_EQ(message.Header.From, "\"Иван\" <ivan@example.org>");
  // Splitting respects quotes and angle brackets (the comma inside "<a,b@...>" does not split) and
  // drops the empty entry between two commas, leaving three.
  ASSERT_EQ(message.Header.ToList.Count(), 3);
  EXPECT_EQ(message.Header.ToList.Strings(0), "\"Petrov, Petr\" <petr@example.org>");
  EXPECT_EQ(message.Header.ToList.Strings(1), "<a,b@example.org>");
  // An impossible date leaves Date at 0 here instead of raising, as ParseMailDate does on its own.
  EXPECT_EQ(message.Header.Date, 0);
  EXPECT_EQ(message.Header.XMailer, "test");
  // Headers with no field of their own are kept in CustomHeaders.
  EXPECT_EQ(message.Header.CustomHeaders.Text(), "X-Other: kept\r\n");
  EXPECT_EQ(message.MessagePart.PartBody.Text(), "body\r\n");
}

TEST(Parse, MultipartDelimiters) {
  TMimeMess message;
  TMimePart* root = ParsedMessage(message,
                                  "Content-Type: multipart/mixed; boundary=abc;\r\n"
                                  "\r\n"
                                  "preamble\r\n"
                                  "--abc\r\n"
                                  "\r\n"
                                  "one\r\n"
                                  "--abcdef\r\n"
                                  "--abc \t\r\n"
                                  "Content-Type: text/plain; charset=koi8-r\r\n"
                                  "Content-Transfer-Encoding: quoted-printable\r\n"
                                  "\r\n"
                                  "abc=\r\n"
                                  "def=F0\r\n"
                                  "--abc--  \r\n"
                                  "epilogue\r\n");
  // The ";" after "abc" is not part of the boundary.
  EXPECT_EQ(root->Boundary, "abc");
  EXPECT_EQ(root->PrePart.Text(), "preamble\r\n");
  EXPECT_EQ(root->PostPart.Text(), "epilogue\r\n");
  ASSERT_EQ(root->SubPartCount(), 2);
  // "--abcdef" is not a delimiter and stays in the first part's body; "--abc" with trailing blanks
  // and a tab is one, and "--abc--" with trailing blanks closes the list.
  EXPECT_EQ(root->SubPart(0)->PartBody.Text(), "one\r\n--abcdef\r\n");
  // An index past the last sub-part gives nullptr.
  EXPECT_EQ(root->SubPart(2), nullptr);
  TMimePart* text = root->SubPart(1);
  EXPECT_EQ(text->CharsetCode, KOI8_R);
  text->DecodeBody();
  // The soft break joins "abc" and "def", and the KOI8-R byte comes out converted to CP1251.
  EXPECT_EQ(Content(*text), "abcdefП\r\n");

  // No boundary: the multipart stays a body.
  TMimeMess plain;
  TMimePart* body = ParsedMessage(plain, "Content-Type: multipart/mixed\r\n\r\n--\r\nx\r\n--\r\n");
  // Without boundary= nothing is split: all three body lines stay in the part.
  EXPECT_EQ(body->SubPartCount(), 0);
  EXPECT_EQ(body->PartBody.Count(), 3);
}

TEST(Parse, DecodeSpansLines) {
  // UTF-8 Russian in base 64 lines that split characters, lines of 5
  // characters (not a multiple of 4), and a soft break between escapes.
  std::string utf8;
  // 40 two-byte UTF-8 characters, 80 bytes, whose base 64 is 108 characters; lines of 5 cut both
  // the groups and the characters.
  for (int i = 0; i < 40; ++i) utf8 += "\xD0\x96";
  const std::string encoded = Base64Encode(utf8);
  std::string body;
  for (size_t at = 0; at < encoded.size(); at += 5) body += encoded.substr(at, 5) + "\r\n";
  TMimeMess message;
  TMimePart* part = ParsedMessage(
      message, "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body);
  part->DecodeBody();
  // The decoded text is converted to CP1251, one byte per character.
  EXPECT_EQ(Content(*part), std::string(40, '\xC6'));

  TMimeMess qp;
  part = ParsedMessage(qp,
                       "Content-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n=D0=\r\n=96=E2=82\r\n");
  part->DecodeBody();
  // "=D0=" ends in a soft break, so "=96" completes its character; "=E2=82" is left incomplete at
  // the end and becomes "_" before the CR LF.
  EXPECT_EQ(Content(*part), "\xC6_\r\n");
}

TEST(Parse, Limits) {
  // Nesting: parts deeper than the limit stay as bodies.
  std::string nested;
  // 40 nested message/rfc822 levels, more than the parser descends into.
  for (int depth = 0; depth < 40; ++depth) nested += "Content-Type: message/rfc822\r\n\r\n";
  nested += "Subject: deepest\r\n\r\nbody\r\n";
  TMimeMess deep;
  TMimePart* part = ParsedMessage(deep, nested);
  int depth = 0;
  while (part->SubPartCount() > 0) {
    part = part->SubPart(0);
    ++depth;
  }
  EXPECT_EQ(depth, kMaxPartNesting);
  // The text below the deepest level parsed stays as that part's body.
  EXPECT_FALSE(part->PartBody.Text().empty());

  std::string many = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  // kMaxMessageParts + 1 sub-parts, one more than allowed.
  for (size_t i = 0; i <= kMaxMessageParts; ++i) many += "--b\r\n\r\nx\r\n";
  TMimeMess crowded;
  try {
    ParsedMessage(crowded, many);
    FAIL();
  } catch (const EMimeError& e) {
    EXPECT_EQ(e.Message(), "Mail message has too many parts");
  }

  TMimeMess large;
  // One line of kMaxMessageSize bytes is already refused.
  large.Lines.Add(std::string(kMaxMessageSize, 'a'));
  try {
    large.ParseMessage();
    FAIL();
  } catch (const EMimeError& e) {
    EXPECT_EQ(e.Message(), "Mail message too large");
  }
}

// --- Python's email package as the reader and writer ---

struct PythonPart {
  // All four fields come from hex in the oracle output, so payloads may hold any bytes.
  std::string type, charset, file_name, payload;
};

struct PythonView {
  std::map<std::string, std::string> headers;  // UTF-8
  std::vector<PythonPart> parts;
  std::vector<std::string> defects;
  // The length of the longest line Python saw in the message.
  size_t longest = 0;
};

// Reads the lines of one message's summary from `at` to the next "message"
// line or the end.
PythonView ReadView(const std::vector<std::string>& lines, size_t& at) {
  PythonView view;
  // Stops at the next "message " line and leaves `at` there for the caller.
  for (; at < lines.size() && !lines[at].starts_with("message "); ++at) {
    const auto f = Fields(lines[at]);
    if (f[0] == "header") view.headers[f[1]] = Unhex(f[2]);
    if (f[0] == "part") view.parts.push_back({Unhex(f[1]), Unhex(f[2]), Unhex(f[3]), Unhex(f[4])});
    // Each line is a kind followed by hex fields; a defect may carry a detail, joined after ": ".
    if (f[0] == "defect") view.defects.push_back(Unhex(f[1]) + (f.size() > 2 ? ": " + Unhex(f[2]) : ""));
    if (f[0] == "longest") view.longest = std::stoul(f[1]);
  }
  return view;
}

// Converts the CP1251 text used here into UTF-8 for comparison with Python's output.
std::string Utf8(std::string_view cp1251) { return ConvertCharset(cp1251, CP1251, UTF_8); }

// Seeded generator, so the same seed gives the same bytes again for comparison.
std::string RandomBytes(size_t n, uint32_t seed) {
  rtl::TRandom random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random.Random(256));
  return out;
}

struct ComposedText {
  const char* charset;
  const char* encoding;
};

TEST(Python, ReadsWhatWeCompose) {
  TMimeMess message;
  message.Header.Zone = &kMoscow;
  std::string long_subject;
  // 300 bytes cycling through 0xE0 to 0xFF, long enough to need several encoded words.
  for (int i = 0; i < 300; ++i) long_subject += static_cast<char>('\xE0' + i % 32);
  message.Header.From = "Иванов Иван <ivan@example.org>";
  message.Header.ToList.Add("Petrov Petr <petr@example.org>");
  message.Header.ToList.Add("anna@example.org");
  message.Header.CCList.Add("Сидоров <sid@example.org>");
  message.Header.Subject = "Отчёт: " + long_subject;
  message.Header.Organization = "ООО \"Ромашка\"";
  TMimePart* root = message.AddPart(nullptr);
  root->SetPrimary("multipart");
  root->Secondary = "mixed";

  const std::string text = "Строка первая, с запятой.\r\nLine two: ASCII = ok \r\n"
                           "Третья строка, длинная " + std::string(120, '\xFE') + "\r\n";
  // Six charset and encoding pairs, each a text part under the multipart/alternative.
  const ComposedText texts[] = {{"windows-1251", "8bit"}, {"koi8-r", "quoted-printable"},
                                {"utf-8", "base64"},      {"utf-8", "quoted-printable"},
                                {"koi8-r", "8bit"},       {"windows-1251", "base64"}};
  TMimePart* alternative = message.AddPart(root);
  alternative->SetPrimary("multipart");
  alternative->Secondary = "alternative";
  for (const auto& t : texts) {
    TMimePart* part = message.AddPart(alternative);
    part->SetPrimary("text");
    part->SetCharset(t.charset);
    part->SetEncoding(t.encoding);
    SetContent(*part, text);
    part->EncodeBody();
    part->BuildContentHeaders();
  }
  TMimePart* ascii = message.AddPart(root);
  ascii->SetPrimary("text");
  ascii->SetCharset("us-ascii");
  SetContent(*ascii, "seven bit text\r\n");
  ascii->EncodeBody();
  ascii->BuildContentHeaders();
  // The container's headers are built after its text parts have been added.
  alternative->BuildContentHeaders();

  // 53, 54 and 55 bytes lie around the 54 bytes of one base-64 line; 0 gives an empty body and
  // 100000 many lines.
  const std::pair<size_t, const char*> attachments[] = {
      {0, "empty.bin"}, {53, "a.pdf"}, {54, "b.zip"}, {55, "Отчёт за год.doc"},
      {100000, "big data.bin"}};
  for (const auto& [size, name] : attachments) {
    // The size is the seed, so the bytes can be made again to check the payload.
    rtl::TStringStream data(RandomBytes(size, static_cast<uint32_t>(size)));
    message.AddBinaryPart(data, name, root);
  }
  root->BuildContentHeaders();
  message.ComposeMessage();

  testing::TempDir dir;
  const std::string path = dir.Path() + "/message.eml";
  std::ofstream(path, std::ios::binary) << Joined(message.Lines);
  const auto lines = RunOracle("read-message " + path);
  size_t at = 0;
  const PythonView view = ReadView(lines, at);

  EXPECT_EQ(view.headers.at("Subject"), Utf8(message.Header.Subject));
  EXPECT_EQ(view.headers.at("From"), Utf8("Иванов Иван <ivan@example.org>"));
  EXPECT_EQ(view.headers.at("To"), "Petrov Petr <petr@example.org>, anna@example.org");
  EXPECT_EQ(view.headers.at("Cc"), Utf8("Сидоров <sid@example.org>"));
  EXPECT_EQ(view.headers.at("Organization"), Utf8(message.Header.Organization));
  // Python saw no line longer than 998 characters.
  EXPECT_LE(view.longest, 998u);
  // Python's two complaints about the encoded word inside the quoted file
  // name (in name= and in FileName=), and nothing else.
  EXPECT_EQ(view.defects.size(), 4u);
  for (const auto& defect : view.defects)
    EXPECT_TRUE(defect == "InvalidHeaderDefect: encoded word inside quoted string" ||
                defect == "InvalidHeaderDefect: missing trailing whitespace after encoded-word")
        << defect;

  // Root, alternative, six texts, the ASCII part and five attachments: 14 parts in walk order.
  ASSERT_EQ(view.parts.size(), 2 + std::size(texts) + 1 + std::size(attachments));
  EXPECT_EQ(view.parts[0].type, "multipart/mixed");
  EXPECT_EQ(view.parts[1].type, "multipart/alternative");
  for (size_t i = 0; i < std::size(texts); ++i) {
    const PythonPart& p = view.parts[2 + i];
    EXPECT_EQ(p.type, "text/plain");
    EXPECT_EQ(CharsetFromName(p.charset), CharsetFromName(texts[i].charset));
    // Python's payload is converted from its charset into CP1251 and compared in hex for a
    // readable failure.
    EXPECT_EQ(Hex(ConvertCharset(p.payload, CharsetFromName(p.charset), CP1251)), Hex(text))
        << texts[i].charset << " " << texts[i].encoding;
  }
  EXPECT_EQ(view.parts[2 + std::size(texts)].payload, "seven bit text\r\n");
  for (size_t i = 0; i < std::size(attachments); ++i) {
    const PythonPart& p = view.parts[3 + std::size(texts) + i];
    const auto& [size, name] = attachments[i];
    EXPECT_EQ(p.file_name, Utf8(name));
    // Python gives types in lower case.
    EXPECT_EQ(p.type, rtl::LowerCase(MimeTypeOfFile(name)));
    EXPECT_EQ(p.payload, RandomBytes(size, static_cast<uint32_t>(size))) << name;
  }

  // And we read our own message back the same way.
  TMimeMess again;
  TMimePart* parsed = ParsedMessage(again, Joined(message.Lines));
  EXPECT_EQ(again.Header.Subject, message.Header.Subject);
  // The alternative, the ASCII part and five attachments: 7 sub-parts of the root.
  ASSERT_EQ(parsed->SubPartCount(), 2 + static_cast<int>(std::size(attachments)));
  // The second text part: KOI8-R in quoted-printable.
  TMimePart* qp = parsed->SubPart(0)->SubPart(1);
  qp->DecodeBody();
  EXPECT_EQ(Content(*qp), text);
  // Index 5 is the fourth attachment, after the alternative (0), the ASCII part (1) and three
  // attachments.
  TMimePart* named = parsed->SubPart(5);
  EXPECT_EQ(named->FileName, "Отчёт за год.doc");
}

TEST(Python, WeReadWhatPythonComposes) {
  testing::TempDir dir;
  // The oracle writes its messages into the directory and prints "message NAME" before each
  // summary.
  const auto lines = RunOracle("make-messages " + dir.Path());
  size_t at = 0;
  int count = 0;
  while (at < lines.size()) {
    ASSERT_TRUE(lines[at].starts_with("message ")) << lines[at];
    // The name follows the 8 characters of "message ".
    const std::string file = dir.Path() + "/" + lines[at].substr(8) + ".eml";
    ++at;
    const PythonView view = ReadView(lines, at);
    rtl::TMemoryStream raw;
    raw.LoadFromFile(file);
    TMimeMess message;
    ParsedMessage(message, std::string_view(raw.Memory(), static_cast<size_t>(raw.Size())));
    SCOPED_TRACE(file);

    EXPECT_EQ(Utf8(message.Header.Subject),
              Utf8(rtl::Trim(ConvertCharset(view.headers.at("Subject"), UTF_8, CP1251))));
    if (view.headers.count("To")) {
      std::string to;
      for (int i = 0; i < message.Header.ToList.Count(); ++i)
        to += (i ? ", " : "") + message.Header.ToList.Strings(i);
      EXPECT_EQ(Utf8(to), view.headers.at("To"));
    }
    // Python's parts in walk order against ours, depth first.
    std::vector<TMimePart*> ours;
    // A recursive lambda through its `self` argument; parents come before children, as in Python's
    // walk.
    const auto walk = [&](auto& self, TMimePart* part) -> void {
      ours.push_back(part);
      for (int i = 0; i < part->SubPartCount(); ++i) self(self, part->SubPart(i));
    };
    walk(walk, &message.MessagePart);
    ASSERT_EQ(ours.size(), view.parts.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      TMimePart& part = *ours[i];
      const PythonPart& p = view.parts[i];
      EXPECT_EQ(rtl::LowerCase(part.Primary + "/" + part.Secondary), p.type);
      if (!p.file_name.empty()) {
        EXPECT_EQ(Utf8(part.FileName), p.file_name);
      }
      // Containers have no payload of their own to compare.
      if (p.type.starts_with("multipart/") || p.type == "message/rfc822") continue;
      part.DecodeBody();
      std::string expected = p.payload;
      // Text payloads are converted to CP1251, as our decoding gives them; a charset of "-" is
      // read as us-ascii.
      if (part.PrimaryCode == kPrimaryText)
        expected = ConvertCharset(expected, CharsetFromName(p.charset == "-" ? "us-ascii" : p.charset), CP1251);
      // Python keeps a body's line ends as received; ours end every line with CR LF.
      std::string got = Content(part);
      // Our final CR LF is removed when Python's payload has no final line end, except for base
      // 64, which decodes to the exact bytes.
      if (!expected.ends_with("\n") && got.ends_with("\r\n") && part.EncodingCode != kEncodingBase64)
        got.resize(got.size() - 2);
      EXPECT_EQ(got, expected) << p.type;
    }
    ++count;
  }
  // The oracle writes exactly four messages.
  EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace mail
