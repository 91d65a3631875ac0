/*
 * Tests ParseRegFile and FormatRegFile on in-memory text. The cases cover each value kind's
 * decoded type and bytes, LF and missing final line ends, case-insensitive merging of keys and
 * values, and deletions applied in file order. They also check the error message for each kind of
 * malformed line, the size limits, and that formatted text parses back and formats again to
 * identical text.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

namespace registry {
namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Every parse uses the HKEY_CURRENT_USER root and the file name HKCU.reg, which the error messages
// quote.
Hive Parse(std::string_view text) { return ParseRegFile(text, kRoot, "HKCU.reg"); }

// The value's type and data, or "missing".
std::string Describe(const Hive& hive, std::string_view key_path, std::string_view name) {
  const Key* key = hive.FindKey(key_path);
  if (!key) return "no key";
  const Value* value = key->FindValue(name);
  if (!value) return "missing";
  // Type number, a colon, then the raw data: a REG_SZ "1" gives "1:1\0", since string data keeps
  // its terminating NUL.
  return std::to_string(value->type) + ":" + value->data;
}

TEST(RegFileTest, ValueKinds) {
  // Strings decode with a trailing NUL, and dword digits become four little-endian bytes padded
  // with zeros ("ff" gives ff 00 00 00). Hex lines ending in a backslash join their continuation
  // lines into one list.
  const Hive hive = Parse(
      "REGEDIT4\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
      "\"Text\"=\"Привет, мир\"\r\n"
      "@=\"default\"\r\n"
      "\"Escapes\"=\"c:\\\\db\\\\\\\"x\\\".gdb\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "\"Short\"=dword:ff\r\n"
      "\"Bytes\"=hex:01,02,ff\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Expand\"=hex(2):25,54,45,4d,50,25,00\r\n"
      "\"Multi\"=hex(7):61,00,62,00,00\r\n"
      "\"Long\"=hex:01,02,\\\r\n"
      "  03,04,\\\r\n"
      "  05\r\n"
      "\t\"Indented\" = \"blanks around =\"\r\n");
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"Text", "1:Привет, мир\0"s},
      {"", "1:default\0"s},
      {"Escapes", "1:c:\\db\\\"x\".gdb\0"s},
      {"Count", "4:\x2a\0\0\0"s},
      {"Short", "4:\xff\0\0\0"s},
      {"Bytes", "3:\x01\x02\xff"s},
      {"Empty", "3:"s},
      {"Expand", "2:%TEMP%\0"s},
      {"Multi", "7:a\0b\0\0"s},
      {"Long", "3:\x01\x02\x03\x04\x05"s},
      {"Indented", "1:blanks around =\0"s},
      {"Absent", "missing"},
  };
  // The case name labels any failing comparison.
  for (const Case& c : cases) EXPECT_EQ(Describe(hive, "Software\\Test", c.name), c.expected) << c.name;
}

TEST(RegFileTest, LineEndsCommentsAndEmptyFile) {
  EXPECT_TRUE(Parse("").keys().empty());
  // A section line behind ";" is a comment and must not create key B.
  const Hive lf = Parse("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n;[HKEY_CURRENT_USER\\B]\n");
  const Hive no_final_end = Parse("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"");
  for (const Hive* hive : {&lf, &no_final_end}) {
    ASSERT_EQ(hive->keys().size(), 1u);
    EXPECT_EQ(Describe(*hive, "A", "x"), std::string("1:1\0", 4));
  }
  EXPECT_FALSE(lf.HasKey("B"));
}

TEST(RegFileTest, NamesIgnoreCaseAndKeepTheFirstSpelling) {
  // Both sections name one key in different case. Values merge by case-insensitive name, keeping
  // the first spelling and the last data, and the Cyrillic names differing only in case are one
  // value too.
  const Hive hive = Parse(
      "REGEDIT4\n"
      "[HKEY_CURRENT_USER\\Software\\KELVRATH\\Orvanta\\Constructor\\General]\n"
      "\"Office\"=\"Главный\"\n"
      "[hkey_current_user\\SOFTWARE\\Kelvrath\\Orvanta\\Constructor\\GENERAL]\n"
      "\"OFFICE\"=\"Второй\"\n"
      "\"Ключ\"=\"1\"\n"
      "\"КЛЮЧ\"=\"2\"\n");
  ASSERT_EQ(hive.keys().size(), 1u);
  const Key& key = hive.keys()[0];
  // The key keeps the spelling of the first section that named it.
  EXPECT_EQ(key.path, "Software\\KELVRATH\\Orvanta\\Constructor\\General");
  ASSERT_EQ(key.values.size(), 2u);
  EXPECT_EQ(key.values[0].name, "Office");
  EXPECT_EQ(StringOfData(key.values[0].data), "Второй");
  EXPECT_EQ(key.values[1].name, "Ключ");
  EXPECT_EQ(StringOfData(key.values[1].data), "2");
  // HasKey is true for an ancestor of a stored key and for the empty root path, though only one
  // key is stored.
  EXPECT_TRUE(hive.HasKey("software\\kelvrath"));
  EXPECT_TRUE(hive.HasKey(""));
  EXPECT_FALSE(hive.HasKey("Software\\KELVRATH\\Orvanta\\Transport"));
}

TEST(RegFileTest, DeletionsApplyInFileOrder) {
  // "DROP"=- removes "drop", and [-...\a\b] removes A\B but not A\BC, since only whole components
  // match. C is deleted and then recreated, so it holds only w.
  const Hive hive = Parse(
      "REGEDIT4\n"
      "[HKEY_CURRENT_USER\\A]\n\"keep\"=\"1\"\n\"drop\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\A\\B]\n\"x\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\A\\BC]\n\"y\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\A]\n\"DROP\"=-\n"
      "[-HKEY_CURRENT_USER\\a\\b]\n"
      "[HKEY_CURRENT_USER\\C]\n\"z\"=\"1\"\n"
      "[-HKEY_CURRENT_USER\\C]\n"
      "[HKEY_CURRENT_USER\\C]\n\"w\"=\"2\"\n");
  EXPECT_EQ(Describe(hive, "A", "keep"), std::string("1:1\0", 4));
  EXPECT_EQ(Describe(hive, "A", "drop"), "missing");
  EXPECT_FALSE(hive.HasKey("A\\B"));
  EXPECT_TRUE(hive.HasKey("A\\BC"));
  EXPECT_EQ(Describe(hive, "C", "z"), "missing");
  EXPECT_EQ(Describe(hive, "C", "w"), std::string("1:2\0", 4));
}

TEST(RegFileTest, MalformedFilesAreRefusedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"REGEDIT5\n", "line 1: the first line is not REGEDIT4"},
      {"REGEDIT4\n\"x\"=\"1\"\n", "line 2: a value line outside a key"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", "line 2: the section is not below HKEY_CURRENT_USER"},
      {"REGEDIT4\n[HKEY_CURRENT_USERX\\A]\n", "line 2: the section is not below"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A\n", "line 2: a section does not end with ]"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A\\\\B]\n", "line 2: the key path has an empty component"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\]\n", "line 2: the key path has an empty component"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"c:\\db\"\n", "line 3: a backslash is not"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"open\n", "line 3: a quoted text has no closing quote"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\" trailing\n", "line 3: text after the closing quote"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n", "line 3: a dword value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:\n", "line 3: a dword value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1g\n", "line 3: a hex list"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,,02\n", "line 3: a hex list"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:100\n", "line 3: a hex list"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex(2:00\n", "line 3: a hex(type) prefix"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\\n  zz\n", "line 3: a hex list"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\\n", "line 3: a continued hex list ends"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=42\n", "line 3: the value data is of no known kind"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"\n", "line 3: the value name is not followed by ="},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=-1\n", "line 3: text after a value deletion"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\nstray\n", "line 3: a line is neither"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"a\rb\"\n", "line 3: a carriage return inside a line"},
      {"REGEDIT4\n[-HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n", "line 3: a value line outside a key"},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ERegistryException& e) {
      // A search rather than an equality test, since the message may continue past the expected
      // prefix.
      EXPECT_NE(e.Message().find("Registry file \"HKCU.reg\", " + std::string(c.message)), std::string::npos)
          << e.Message();
    }
  }
}

TEST(RegFileTest, SizeLimits) {
  // The line holds the limit's worth of text plus the name, "=" and quotes, so it is just over
  // kMaxHiveLineSize.
  std::string long_line = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"" + std::string(kMaxHiveLineSize, 'a') + "\"\n";
  EXPECT_THROW(Parse(long_line), ERegistryException);
  // Nine header bytes plus 16 MiB of newlines exceed kMaxHiveFileSize while every line stays
  // empty, so only the file limit can refuse it.
  std::string big = "REGEDIT4\n" + std::string(kMaxHiveFileSize, '\n');
  EXPECT_THROW(Parse(big), ERegistryException);
}

TEST(RegFileTest, FormatParsesBackToTheSameHive) {
  Hive hive;
  Key& key = hive.CreateKey("Software\\Test");
  using namespace std::string_literals;
  key.SetValue("Text", REG_SZ, DataOfString("a \"quoted\" c:\\path"));
  key.SetValue("", REG_SZ, DataOfString("default"));
  key.SetValue("Lines", REG_SZ, DataOfString("one\r\ntwo"));
  key.SetValue("Inner NUL", REG_SZ, "a\0b\0"s);
  key.SetValue("Count", REG_DWORD, "\x01\x02\x03\x04"s);
  // The one-byte dword and the 0xb type are checked only by the round trip below, not by their
  // formatted text.
  key.SetValue("Odd dword", REG_DWORD, "\x01"s);
  key.SetValue("Bytes", REG_BINARY, std::string(100, '\xab'));
  key.SetValue("Qword", 0xb, "12345678"s);
  hive.CreateKey("");
  hive.CreateKey("Software\\Empty");

  const std::string text = FormatRegFile(hive, kRoot);
  EXPECT_NE(text.find("\"Text\"=\"a \\\"quoted\\\" c:\\\\path\"\r\n"), std::string::npos) << text;
  // The bytes 01 02 03 04 are written as the little-endian number 0x04030201.
  EXPECT_NE(text.find("\"Count\"=dword:04030201\r\n"), std::string::npos) << text;
  // An unnamed type is written as hex(b) with its bytes: "12" becomes 31,32.
  EXPECT_NE(text.find("\"Qword\"=hex(b):31,32"), std::string::npos) << text;
  // The empty key path formats as the bare root section.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER]\r\n"), std::string::npos) << text;

  const Hive back = Parse(text);
  // Formatting the parsed hive must reproduce the text byte for byte.
  EXPECT_EQ(FormatRegFile(back, kRoot), text);
  // The three keys are "", Software\Test and Software\Empty; the ancestor Software is not stored
  // as a key of its own.
  ASSERT_EQ(back.keys().size(), 3u);
  for (const Value& value : hive.FindKey("Software\\Test")->values)
    EXPECT_EQ(Describe(back, "Software\\Test", value.name), std::to_string(value.type) + ":" + value.data)
        << value.name;
}

TEST(RegFileTest, NewKeysTakeTheSpellingOfTheirAncestor) {
  Hive hive;
  hive.CreateKey("Software\\KELVRATH\\Orvanta\\Constructor");
  // The matching ancestors keep their stored spelling and only the new last component keeps the
  // spelling given here.
  Key& placement = hive.CreateKey("SOFTWARE\\Kelvrath\\Orvanta\\Constructor\\TfrmSecurity");
  EXPECT_EQ(placement.path, "Software\\KELVRATH\\Orvanta\\Constructor\\TfrmSecurity");
}

}  // namespace
}  // namespace registry
