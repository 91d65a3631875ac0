/*
 * Tests the shared coder behaviour through XorCoder from coder_support. They cover linking one
 * coder to another as its protection and refusing cycles, and keeping a linked coder alive while
 * it is carried. They also check the order of start, piece and finish calls along a chain. Then
 * come whole-buffer, stream, file and string coding, and finally a table of byte, bit and CRC
 * helpers from util.
 */
#include "crypto/protection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "crypto/tests/coder_support.h"
#include "crypto/tests/oracle_support.h"
#include "crypto/string_format.h"
#include "crypto/util.h"
#include "platform/rtl/streams.h"

namespace crypto {
namespace {

using testing::XorCoder;

// Builds the expected content for a coder keyed with 0x20. XOR is its own inverse, so each
// in-place encode of a file simply flips the expected text again.
std::string XorAll(std::string s, uint8_t key) {
  for (auto& c : s) c = static_cast<char>(c ^ key);
  return s;
}

// Linking a to b is allowed. Linking b back to a would close a loop, so it must throw and leave
// both links as they were. A self-link is the one-element cycle.
TEST(Protection, ChainRefusesCycles) {
  auto a = MakeRef<XorCoder>('A', 1);
  auto b = MakeRef<XorCoder>('B', 2);
  a->SetProtection(b);
  try {
    b->SetProtection(a);
    FAIL() << "cycle accepted";
  } catch (const EProtection& e) {
    EXPECT_EQ(e.Message(), "Circular Protection detected, Protection Object is invalid.");
  }
  EXPECT_EQ(a->Protection(), b.get());
  EXPECT_EQ(b->Protection(), nullptr);
  EXPECT_THROW(a->SetProtection(a), EProtection);
  EXPECT_EQ(a->Protection(), b.get());
  a->SetProtection(b);  // the same again: nothing happens
  EXPECT_EQ(a->Protection(), b.get());
}

TEST(Protection, ChainedCoderLivesWhileCarried) {
  // Counted relative to the value before the test, so the check holds whatever number of XorCoder
  // objects already exist.
  const int before = XorCoder::live;
  {
    auto a = MakeRef<XorCoder>('A', 1, nullptr, MakeRef<XorCoder>('B', 2));
    EXPECT_EQ(XorCoder::live, before + 2);
    // Dropping a's link releases the only reference to B, so the count falls by one while A itself
    // still stands.
    a->SetProtection(nullptr);
    EXPECT_EQ(XorCoder::live, before + 1);
  }
  EXPECT_EQ(XorCoder::live, before);
}

// Decoding undoes a chain in the reverse order of encoding.
TEST(Protection, ForwardingOrder) {
  std::vector<std::string> log;
  auto a = MakeRef<XorCoder>('A', 1, &log, MakeRef<XorCoder>('B', 2, &log));
  uint8_t byte = 0;
  a->CodeWholeBuffer({&byte, 1}, actEncode);
  // Start is called outer-first and finish inner-first in both directions. Only the piece order
  // flips: on encode B codes before A, on decode A before B. Keys 1 and 2 each applied twice bring
  // the byte back to 0.
  EXPECT_EQ(log, (std::vector<std::string>{"A:start", "B:start", "B:piece", "A:piece", "B:finish", "A:finish"}));
  log.clear();
  a->CodeWholeBuffer({&byte, 1}, actDecode);
  EXPECT_EQ(log, (std::vector<std::string>{"A:start", "B:start", "A:piece", "B:piece", "B:finish", "A:finish"}));
  EXPECT_EQ(byte, 0);
}

TEST(Protection, WholeBufferFinishesAfterAFailure) {
  std::vector<std::string> log;
  auto a = MakeRef<XorCoder>('A', 1, &log);
  // fail_pieces makes the piece step throw. The log must still end with A's finish, so finishing
  // runs even after a failure.
  a->fail_pieces = true;
  uint8_t bytes[3] = {};
  EXPECT_THROW(a->CodeWholeBuffer(bytes, actEncode), std::runtime_error);
  EXPECT_EQ(log.back(), "A:finish");
}

TEST(Protection, StreamWholeFromAMiddlePositionInPlace) {
  auto coder = MakeRef<XorCoder>('A', 0x20);
  rtl::TMemoryStream stream;
  // Every 'a' is 0x61, and 0x61 ^ 0x20 is 'A'.
  const std::string text(10000, 'a');
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(1234);
  // A null destination with size -1 codes the whole stream in place from its start, not from 1234.
  // The 10000 bytes go in pieces of 4096, 4096 and 1808, which is three pieces.
  coder->CodeStreamData(&stream, nullptr, -1, actEncode);
  EXPECT_EQ(stream.Size(), 10000);
  EXPECT_EQ(std::string(stream.Memory(), 10000), std::string(10000, 'A'));
  EXPECT_EQ(coder->pieces, 3);  // 4096-byte pieces
}

TEST(Protection, StreamIntoAnotherFromCurrentPositions) {
  auto coder = MakeRef<XorCoder>('A', 0x20);
  rtl::TStringStream source("xxabcdef");
  rtl::TStringStream dest("0123456789");
  source.SetPosition(2);
  dest.SetPosition(5);
  // Three bytes are read from source position 2 ("abc") and written at destination position 5,
  // replacing "567". The source itself is left untouched.
  coder->CodeStreamData(&source, &dest, 3, actEncode);
  EXPECT_EQ(dest.DataString(), "01234ABC89");
  EXPECT_EQ(source.DataString(), "xxabcdef");
  // actCalc reads and never writes.
  source.SetPosition(0);
  coder->CodeStreamData(&source, &dest, -1, actCalc);
  EXPECT_EQ(dest.DataString(), "01234ABC89");
  // A short source ends quietly.
  source.SetPosition(6);
  dest.SetPosition(0);
  // Only "ef" remains after position 6, so asking for 100 bytes writes just two at position 0 and
  // raises no error.
  coder->CodeStreamData(&source, &dest, 100, actEncode);
  EXPECT_EQ(dest.DataString(), "EF234ABC89");
}

// Each test gets a fresh mkdtemp directory, and TearDown removes it. Put and Get write and read
// whole files in binary mode.
class ProtectionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crypto-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(ProtectionFiles, SameFileByAnySpellingCodesInPlace) {
  auto coder = MakeRef<XorCoder>('A', 0x20);
  const std::string text = "hello, file";
  Put("x", text);
  std::filesystem::create_hard_link(Path("x"), Path("link"));
  // Five destinations that all mean file x: the same path, a path through ".", a hard link to the
  // same file, an empty string and a blank string. Each must code x in place, so the content flips
  // on every round.
  const struct {
    std::string source, dest;
  } spellings[] = {{Path("x"), Path("x")},
                   {Path("x"), dir_ + "/./x"},
                   {Path("x"), Path("link")},
                   {Path("x"), ""},
                   {Path("x"), "  "}};
  std::string expected = text;
  for (const auto& s : spellings) {
    coder->CodeFileData(s.source, s.dest, actEncode);
    expected = XorAll(expected, 0x20);
    EXPECT_EQ(Get("x"), expected) << s.dest;
  }
}

TEST_F(ProtectionFiles, SeparateFilesAndCalc) {
  auto coder = MakeRef<XorCoder>('A', 0x20);
  Put("a", "abc");
  // The destination starts longer than the 3 bytes coded, so it must come out truncated to exactly
  // "ABC".
  Put("A", "longer old content");  // differs only in case: another file
  coder->CodeFileData(Path("a"), Path("A"), actEncode);
  EXPECT_EQ(Get("a"), "abc");
  EXPECT_EQ(Get("A"), "ABC");  // cut after the last byte written
  coder->CodeFileData(Path("a"), Path("A"), actCalc);
  EXPECT_EQ(Get("A"), "ABC");
  EXPECT_EQ(Get("a"), "abc");
  // A source that does not exist raises EFOpenError instead of producing an empty output.
  EXPECT_THROW(coder->CodeFileData(Path("missing"), Path("out"), actEncode), rtl::EFOpenError);
}

TEST(Protection, StringData) {
  std::vector<std::string> log;
  auto coder = MakeRef<XorCoder>('A', 0x20, &log);
  // Empty input returns at once, so the log stays empty and the coder is never started.
  EXPECT_EQ(coder->CodeStringData("", actEncode, 16), "");
  EXPECT_TRUE(log.empty());
  // Encode codes first and formats after: 'a' ^ 0x20 is 0x41, so "abc" becomes "414243". Decode
  // parses the hex first and then codes it back.
  EXPECT_EQ(coder->CodeStringData("abc", actEncode, 16), "414243");
  EXPECT_EQ(coder->CodeStringData("414243", actDecode, 16), "abc");
  EXPECT_EQ(coder->CodeStringData("abc", actCalc, 4196), "YWJj");
  // "6g" is not hex, so parsing throws EStringFormat before any coding happens.
  EXPECT_THROW(coder->CodeStringData("6g", actDecode, 16), EStringFormat);
}

TEST(ByteHelpers, Table) {
  uint8_t b = 0;
  // The exact return values and byte changes of RandomXor are pinned here. A null buffer returns
  // the seed 77 unchanged.
  EXPECT_EQ(RandomXor(0, &b, 1), 1u);
  EXPECT_EQ(b, 0x00);
  b = 1;
  EXPECT_EQ(RandomXor(0, &b, 1), 134775814u);
  EXPECT_EQ(b, 0x08);
  EXPECT_EQ(RandomXor(77, nullptr, 5), 77u);

  const uint8_t x[5] = {1, 2, 3, 4, 5}, y[5] = {1, 0, 3, 0, 0xFF};
  uint8_t z[5];
  XorBuffers(x, y, 5, z);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[4], 0xFA);
  EXPECT_EQ(MemCompare(x, x, 5), 0);
  // MemCompare returns the difference at the first unequal byte: index 1 gives 0 - 2 = -2, and
  // reversing the arguments gives 2.
  EXPECT_EQ(MemCompare(y, x, 5), -2);
  EXPECT_EQ(MemCompare(x, y, 5), 2);

  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
  SwapBytes32Array(words, words, 2);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 3u);
  EXPECT_EQ(RotateRight32(3u, 1), 0x80000001u);
  EXPECT_EQ(ReverseBits32(1u), 0x80000000u);
  EXPECT_EQ(ReverseBits32(0x12345678u), 0x1E6A2C48u);
  // No initial value or final xor inside the updates.
  EXPECT_EQ(~CRC32Update(0xFFFFFFFFu, "abc", 3), 0x352441C2u);
  EXPECT_EQ(CRC16Update(0, "123456789", 9), 0xBB3D);
  // A null buffer leaves the running CRC, 7, as it was.
  EXPECT_EQ(CRC16Update(7, nullptr, 9), 7);
  EXPECT_GE(ProcessorClass(), 3);
  EXPECT_EQ(TestInput()[31], 31);
}

}  // namespace
}  // namespace crypto
