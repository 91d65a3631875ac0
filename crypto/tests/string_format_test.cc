/*
 * Tests BinaryToFormat and FormatToBinary over the registered string formats. The formats are
 * copy, upper- and lowercase hex, MIME Base 64, UU and XX coding, with ids listed in
 * RegistryAndNames. The tests cover fixed cases, the lenient parsing rules, exact error messages,
 * the global default format and the registry. They also run random data round trips through each
 * format and use Python's base64 and binascii, through RunPython, as an independent oracle.
 */
#include "crypto/string_format.h"

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::RunPython;
using testing::Unhex;

// One table row: the input text, the format id and the expected output.
struct Case {
  std::string input;
  int format;
  std::string expected;
};

TEST(StringFormat, BinaryToFormat) {
  // Id 16 writes uppercase hex and 1016 lowercase. Base 64 pads "a" with two "=" and "ab" with
  // one. Id 1 copies the input, and id 0 yields an empty string. In UU, "!" stands for a 1-byte
  // line and "#" for a 3-byte one.
  const Case cases[] = {
      {"abc", 16, "616263"},
      {"abc", 1016, "616263"},
      {"abc", 4196, "YWJj"},
      {"\xFF", 16, "FF"},
      {"\xFF", 1016, "ff"},
      {"a", 4196, "YQ=="},
      {"ab", 4196, "YWI="},
      {"abc", 1, "abc"},
      {"abc", 0, ""},
      {"", 16, ""},
      {"a", 21845, "!80``"},
      {"abc", 21845, "#86)C"},
      {"abc", 22616, "1MK7X"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BinaryToFormat(c.input, c.format), c.expected) << c.input << " " << c.format;
}

TEST(StringFormat, FormatToBinary) {
  // Hex parsing ignores spaces and accepts either letter case under both 16 and 1016. Tracing
  // "1x2x34": the pending "1" is dropped at the first prefix, the second prefix is skipped, "23"
  // forms a byte, and the unpaired "4" is dropped.
  const Case cases[] = {
      {"616263", 16, "abc"},
      {"61 62 63", 16, "abc"},
      {"0x1F", 16, "\x1F"},
      {"$1F", 16, "\x1F"},
      {"ff", 1016, "\xFF"},
      {"FF", 1016, "\xFF"},
      {"ff", 16, "\xFF"},
      {"123", 16, "\x12"},           // a last unpaired digit is dropped
      {"12x34", 16, "\x34"},         // the first prefix restarts the result
      {"$12$34", 16, "\x12\x34"},    // later prefixes are skipped
      {"1x2x34", 16, "\x23"},        // a pending digit is discarded too
      {"h12H", 16, "\x12"},
      {"YWJj", 4196, "abc"},
      {"YQ==", 4196, "a"},
      {"YQ", 4196, "a"},             // missing padding is supplied
      {"Y W J j", 4196, "abc"},
      {"QUJD\r\n", 4196, "ABC"},     // line breaks count for nothing
      {"QU\r\nJD", 4196, "ABC"},
      {"====", 4196, ""},            // the output never moves backwards
      {"A===", 4196, ""},
      {"=", 4196, ""},
      {"YWJjYQ==", 4196, "abca"},
      {"abc", 1, "abc"},
      {"xyz", 0, ""},
      {"!80``", 21845, "a"},
      {"#86)C", 21845, "abc"},
      {"1MK7X", 22616, "abc"},
      {"`", 21845, ""},              // an empty line
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatToBinary(c.input, c.format), c.expected) << c.input << " " << c.format;
  }
}

TEST(StringFormat, Errors) {
  struct ErrorCase {
    std::string input;
    int format;
    std::string message;
  };
  // Each format raises EStringFormat with its own message. Unknown ids, positive or negative,
  // raise a message that quotes the id.
  const ErrorCase cases[] = {
      {"6g", 16, "Input is not an valid Hexadecimal Format."},
      {"6g", 1016, "Input is not an valid Hexadecimal lowercase Format."},
      {"YW.j", 4196, "Input is not an valid MIME Base 64 Format."},
      {"!AB", 21845, "Input is not an valid UU Coding Format."},   // group cut short
      {"!+-", 22616, "Input is not an valid XX Coding Format."},
      {"#86)C\r\n", 21845, "Input is not an valid UU Coding Format."},
      {"N", 21845, "Input is not an valid UU Coding Format."},     // length 46
      {"abc", 12345, "String Format \"12345\" not exists."},
      {"abc", -7, "String Format \"-7\" not exists."},
  };
  for (const auto& c : cases) {
    try {
      FormatToBinary(c.input, c.format);
      ADD_FAILURE() << "no error for " << c.input;
    } catch (const EStringFormat& e) {
      EXPECT_EQ(e.Message(), c.message) << c.input;
      EXPECT_STREQ(e.ClassName(), "EStringFormat");
    }
  }
  // Encoding with an unregistered id throws too, not only decoding.
  EXPECT_THROW(BinaryToFormat("abc", 2), EStringFormat);
}

TEST(StringFormat, UULinesOf45Bytes) {
  const std::string data(46, 'z');
  // Data of 46 bytes makes a full 45-byte line plus a 1-byte line. That is 1 length char and 60
  // chars (15 groups of 3 bytes), then 1 length char and one 4-char group, with no line break
  // counted between them.
  const std::string text = BinaryToFormat(data, kUUFormatId);
  ASSERT_EQ(text.size(), 1 + 60 + 1 + 4u);
  EXPECT_EQ(text[0], 'M');   // table position 45
  EXPECT_EQ(text[61], '!');  // table position 1
  EXPECT_EQ(FormatToBinary(text, kUUFormatId), data);
}

TEST(StringFormat, DefaultFormat) {
  // Passing -1 as the format uses the default. An unknown id such as 12345 leaves the default
  // unchanged, and -1 resets it to MIME Base 64, so the test ends with the global state it found.
  EXPECT_EQ(GetDefaultStringFormat(), kMIME64FormatId);
  EXPECT_EQ(BinaryToFormat("abc", -1), "YWJj");
  SetDefaultStringFormat(12345);
  EXPECT_EQ(GetDefaultStringFormat(), kMIME64FormatId);
  SetDefaultStringFormat(16);
  EXPECT_EQ(BinaryToFormat("abc", -1), "616263");
  EXPECT_EQ(FindStringFormat(-1), &TStringFormat_HEX::Class());
  SetDefaultStringFormat(-1);
  EXPECT_EQ(GetDefaultStringFormat(), kMIME64FormatId);
}

TEST(StringFormat, RegistryAndNames) {
  const struct {
    int id;
    const char* name;
  } formats[] = {{1, "copy Input to Output"},  {16, "Hexadecimal"},
                 {1016, "Hexadecimal lowercase"}, {4196, "MIME Base 64"},
                 {21845, "UU Coding"},           {22616, "XX Coding"}};
  for (const auto& f : formats) {
    const TStringFormat* cls = FindStringFormat(f.id);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->Name(), f.name);
    EXPECT_EQ(cls->FormatId(), f.id);
  }
  EXPECT_EQ(FindStringFormat(2), nullptr);
  // Registering a format of a known id replaces it in place.
  const TStringFormat* same[] = {&TStringFormat_HEX::Class(), nullptr};
  RegisterStringFormatClasses(same);
  EXPECT_EQ(FindStringFormat(16), &TStringFormat_HEX::Class());
}

TEST(StringFormat, LeadingTextOverload) {
  // The text holds an embedded NUL. Length -1 stops at it, so only "61" is parsed, giving "a". An
  // explicit length of 5 with the copy format returns all five bytes, NUL included.
  const char text[] = "61\0" "62";
  EXPECT_EQ(FormatToBinary(text, -1, 16), "a");
  EXPECT_EQ(FormatToBinary(text, 5, 1), std::string(text, 5));
  // A null buffer gives an empty result, not an error.
  EXPECT_EQ(BinaryToFormat(nullptr, 3, 16), "");
  EXPECT_EQ(BinaryToFormat("abc", -1, 16), "616263");
}

TEST(StringFormat, RoundTripEveryFormat) {
  std::mt19937 rng(1234);
  // Lengths 0 to 200 cross the 45-byte UU line limit several times and take every Base 64 padding
  // case.
  for (int id : {1, 16, 1016, 4196, 21845, 22616}) {
    for (size_t len = 0; len <= 200; ++len) {
      const std::string data = RandomBytes(rng, len);
      ASSERT_EQ(FormatToBinary(BinaryToFormat(data, id), id), data) << id << " " << len;
    }
  }
}

// Python's base64 and binascii encode the same bytes the same way.
TEST(StringFormat, PythonOracle) {
  std::mt19937 rng(99);
  std::string lines;
  std::vector<std::string> inputs;
  for (size_t len = 0; len <= 200; ++len) {
    inputs.push_back(RandomBytes(rng, len));
    lines += Hex(inputs.back()) + "\n";
  }
  // For each hex input line, prints uppercase hex, Base 64, and UU text built from 45-byte lines.
  // Each UU line uses backticks for zero and has its newline cut before the lines are joined. The
  // UU text is hex-encoded so it stays one field; empty data yields empty fields.
  const std::string script = R"(
import sys, base64, binascii
for line in sys.stdin.read().split('\n')[:-1]:
    data = bytes.fromhex(line)
    uu = b''.join(binascii.b2a_uu(data[i:i+45], backtick=True)[:-1] for i in range(0, len(data), 45))
    print(binascii.hexlify(data).decode().upper(), base64.b64encode(data).decode(), uu.hex())
)";
  const std::string output = RunPython(script, lines);
  std::istringstream results(output);
  for (const auto& data : inputs) {
    std::string hex, b64, uu_hex;
    std::string line;
    // Python prints one line per input in order, so each line pairs with the next element of
    // inputs.
    std::getline(results, line);
    std::istringstream fields(line);
    fields >> hex >> b64 >> uu_hex;
    EXPECT_EQ(BinaryToFormat(data, 16), hex);
    EXPECT_EQ(BinaryToFormat(data, 4196), b64);
    EXPECT_EQ(BinaryToFormat(data, 21845), Unhex(uu_hex));
    EXPECT_EQ(FormatToBinary(b64, 4196), data);
  }
}

}  // namespace
}  // namespace crypto
