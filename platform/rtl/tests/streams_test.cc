/*
 * Exercises the streams: TStringStream and TMemoryStream in memory and TFileStream on real files
 * in a fresh temporary directory. Read returns the byte count it managed, which can be fewer than
 * asked, while ReadBuffer and WriteBuffer raise EReadError or EWriteError unless the whole count
 * moves. Sizes and positions the script can choose are capped at kMaxScriptSize with EOutOfMemory,
 * and file failures raise EFOpenError or EFCreateError with the name and the system's reason.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace rtl {
namespace {

// Gives each file test its own directory and removes it with all its files afterwards.
class FileStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rtl-streams-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A cp1251 file name inside the directory.
  std::string Name(const std::string& leaf) { return dir_ + "/" + leaf; }
  std::string dir_;
};

TEST(Streams, ShortReadBufferRaises) {
  TStringStream stream("abc");
  char buf[8];
  // Read asks for 8, finds 3 and returns 3 without raising.
  EXPECT_EQ(stream.Read(buf, 8), 3);
  stream.SetPosition(1);
  try {
    // From position 1 only 2 bytes remain, so asking for 3 raises.
    stream.ReadBuffer(buf, 3);
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
    EXPECT_STREQ(e.ClassName(), "EReadError");
  }
  stream.SetPosition(0);
  stream.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // A zero count never raises.
  EXPECT_NO_THROW(stream.ReadBuffer(buf, 0));
}

TEST(Streams, MemoryStreamPositionsAndSizes) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Position(), 5);
  EXPECT_EQ(m.Size(), 5);
  // Writing past the end fills the gap with zero bytes.
  m.Seek(2, soEnd);
  m.WriteBuffer("!", 1);
  EXPECT_EQ(std::string(m.Memory(), 8), std::string("hello\0\0!", 8));
  // From position 8, going back 3 gives 5.
  EXPECT_EQ(m.Seek(-3, soCurrent), 5);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  // INT64_MAX past the end overflows and raises rather than wrapping.
  EXPECT_THROW(m.Seek(INT64_MAX, soEnd), EStreamError);
  m.SetSize(2);
  // Shrinking below the position pulls the position back to the new size.
  EXPECT_EQ(m.Position(), 2);
  EXPECT_THROW(m.SetSize(static_cast<int64_t>(kMaxScriptSize) + 1), EOutOfMemory);
  m.SetPosition(static_cast<int64_t>(kMaxScriptSize));
  // Writing one byte at the cap would pass kMaxScriptSize.
  EXPECT_THROW(m.Write("x", 1), EOutOfMemory);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  // 64-bit positions: a far seek is a position, not an overflow.
  EXPECT_EQ(m.Seek(int64_t{1} << 40, soBeginning), int64_t{1} << 40);
  char c;
  // Reading past the end gives 0 bytes, not an error.
  EXPECT_EQ(m.Read(&c, 1), 0);
}

TEST(Streams, StringStreamReadsAndWritesText) {
  TStringStream s("Привет");
  // Counts are bytes; these files hold Cyrillic as one byte per letter, so 3 gives three letters.
  EXPECT_EQ(s.ReadString(3), "При");
  EXPECT_EQ(s.ReadString(100), "вет");
  EXPECT_EQ(s.ReadString(1), "");
  s.SetPosition(0);
  s.WriteString("Ку");
  // WriteString overwrites in place: two bytes replace "Пр" and the rest stays.
  EXPECT_EQ(s.DataString(), "Куивет");
  s.Seek(0, soEnd);
  s.WriteString("!");
  EXPECT_EQ(s.DataString(), "Куивет!");
}

TEST(Streams, CopyFromCopiesCountOrWholeSource) {
  TStringStream source(std::string(200000, 'x') + "end");
  TMemoryStream target;
  // A count of 0 copies the whole source, all 200003 bytes.
  EXPECT_EQ(target.CopyFrom(source, 0), 200003);
  EXPECT_EQ(std::string(target.Memory() + 199998, 5), "xxend");
  source.SetPosition(199999);
  TStringStream part;
  // From position 199999 the four bytes are "x" and "end".
  EXPECT_EQ(part.CopyFrom(source, 4), 4);
  EXPECT_EQ(part.DataString(), "xend");
  source.SetPosition(200001);
  // Only 2 bytes remain after position 200001, so asking for 5 raises.
  EXPECT_THROW(part.CopyFrom(source, 5), EReadError);
}

TEST_F(FileStreams, CreateOpenAndReportFailures) {
  const std::string name = Name("отчёт.txt");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(4);
    // Truncating from 10 to 4 bytes moves the position back to 4.
    EXPECT_EQ(f.Position(), 4);
  }
  // The cp1251 name reaches the file system as UTF-8.
  EXPECT_TRUE(std::filesystem::exists(Cp1251ToUtf8(name)));
  {
    TFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
    f.Seek(0, soEnd);
    // Reopening keeps the 4 bytes, and "ab" goes after them, giving "0123ab".
    f.WriteBuffer("ab", 2);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(std::string(m.Memory(), static_cast<size_t>(m.Size())), "0123ab");
  // LoadFromFile leaves the position at the start.
  EXPECT_EQ(m.Position(), 0);
  {
    TFileStream f(name, fmOpenRead | fmShareExclusive);
    char buf[4];
    // On a read-only stream Write reports 0 bytes while WriteBuffer raises.
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    f.Seek(-2, soEnd);
    // Two bytes remain after seeking to 4 of 6, so a 4-byte ReadBuffer raises.
    EXPECT_THROW(f.ReadBuffer(buf, 4), EReadError);
  }
  m.SaveToFile(Name("copy.bin"));
  EXPECT_EQ(std::filesystem::file_size(Name("copy.bin")), 6u);

  const std::string missing = Name("нет.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError& e) {
    // The message quotes the name as given, then the system's reason.
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream f(Name("no/dir/x"), fmCreate);
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + Name("no/dir/x") + "\". No such file or directory");
  }
  // A directory cannot be opened as a file stream.
  EXPECT_THROW(TFileStream(dir_, fmOpenRead), EFOpenError);
  EXPECT_THROW(m.LoadFromFile(missing), EFOpenError);
}

}  // namespace
}  // namespace rtl
