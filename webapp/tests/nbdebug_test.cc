#include "webapp/nbdebug.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "webapp/tests/log_entries_support.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;

class NbDebugTest : public ::testing::Test {
 protected:
  NbDebugTest() {
    std::string pattern = (fs::temp_directory_path() / "nbdebug-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    file_ = dir_ + "/log.txt";
  }
  ~NbDebugTest() override { fs::remove_all(dir_); }

  void Put(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  std::string file_;
};

TEST_F(NbDebugTest, FirstLogEmptiesTheFileAndLaterLogsAppend) {
  Put("line of an earlier run\r\n");
  TNbLogger logger(3);
  logger.SetFileName(file_);
  logger.Log("first");
  EXPECT_EQ(logger.Flags(), 2);
  logger.Log("Привет");
  logger.LogLines({"one", "two"});
  EXPECT_EQ(TimedEntries(Get()), (std::vector<std::string>{"first", "Привет", "one", "two"})) << Get();
}

// Emptying keeps the file before as ".old", replacing the one kept before
// it; an empty file is not kept.
TEST_F(NbDebugTest, TheFileBeforeEmptyingIsKeptAsOld) {
  std::string old_file = dir_ + "/log.old";
  const auto old_text = [&] {
    std::ifstream in(old_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Put("run 1\r\n");
  for (const char* run : {"run 2", "run 3"}) {
    TNbLogger logger(TNbLogger::kEmptyAtNextWrite);
    logger.SetFileName(file_);
    logger.Log(run);
  }
  EXPECT_EQ(Get(), "run 3\r\n");
  EXPECT_EQ(old_text(), "run 2\r\n");

  Put("");
  TNbLogger logger(TNbLogger::kEmptyAtNextWrite);
  logger.SetFileName(file_);
  logger.Log("run 4");
  EXPECT_EQ(old_text(), "run 2\r\n");

  // A name without an extension gets one.
  file_ = dir_ + "/plain";
  Put("before\r\n");
  logger.SetFileName(file_);
  logger.SetFlags(TNbLogger::kEmptyAtNextWrite);
  logger.Log("after");
  EXPECT_EQ(Get(), "after\r\n");
  old_file = dir_ + "/plain.old";
  EXPECT_EQ(old_text(), "before\r\n");
}

TEST_F(NbDebugTest, FlagsZeroAppendWithoutPrefix) {
  Put("kept\r\n");
  TNbLogger logger(0);
  logger.SetFileName(file_);
  logger.Log("a");
  logger.Write("no line break");
  logger.Write("|");
  logger.LogLines({"b", "", "c"});
  logger.LogLines({});
  EXPECT_EQ(Get(), "kept\r\na\r\nno line break|b\r\n\r\nc\r\n");
}

TEST_F(NbDebugTest, MissingDirectoryLosesTheLineQuietlyAndReportsOnce) {
  TNbLogger logger(3);
  logger.SetFileName(dir_ + "/missing/log.txt");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(logger.Log("lost"));
  EXPECT_NO_THROW(logger.Log("lost too"));
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logger.Flags(), 2);  // bit 0 cleared although nothing was opened
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
  EXPECT_NE(reported.find(dir_ + "/missing/log.txt"), std::string::npos) << reported;
}

TEST_F(NbDebugTest, WriteErrorRaises) {
  for (uint8_t flags : {0, 3}) {
    TNbLogger logger(flags);
    logger.SetFileName("/dev/full");
    EXPECT_THROW(logger.Log("no room"), rtl::EWriteError);
  }
}

// The file stays open between lines, yet, checking at every line, each line
// goes where a writer that opens the file every time would put it.
TEST_F(NbDebugTest, LinesFollowTheFileAtTheName) {
  const std::string old_file = dir_ + "/old.txt";
  struct Case {
    const char* name;
    std::function<void()> between;
    std::string at_name;   // the file at the name afterwards
    std::string old_file;  // the moved-away file afterwards ("" when none)
  };
  const Case cases[] = {
      {"deleted", [&] { fs::remove(file_); }, "after\r\n", ""},
      {"moved away", [&] { fs::rename(file_, old_file); }, "after\r\n", "before\r\n"},
      {"replaced", [&] { Put("replacement\r\n"); }, "replacement\r\nafter\r\n", ""},
      {"emptied by another program", [&] { fs::resize_file(file_, 0); }, "after\r\n", ""},
  };
  for (const Case& c : cases) {
    fs::remove(old_file);
    Put("");
    TNbLogger logger(0);
    logger.SetFileName(file_);
    logger.SetCheckInterval(std::chrono::nanoseconds::zero());
    logger.Log("before");
    c.between();
    logger.Log("after");
    EXPECT_EQ(Get(), c.at_name) << c.name;
    if (!c.old_file.empty()) {
      std::ifstream in(old_file, std::ios::binary);
      std::stringstream old;
      old << in.rdbuf();
      EXPECT_EQ(old.str(), c.old_file) << c.name;
    }
  }
}

// With the default interval a moved file is noticed once the interval has
// passed.
TEST_F(NbDebugTest, MovedFileIsNoticedAfterTheCheckInterval) {
  const std::string old_file = dir_ + "/old.txt";
  TNbLogger logger(0);
  logger.SetFileName(file_);
  logger.Log("before");
  fs::rename(file_, old_file);
  std::this_thread::sleep_for(kLogFileCheckInterval + std::chrono::milliseconds(20));
  logger.Log("after");
  EXPECT_EQ(Get(), "after\r\n");
  std::ifstream in(old_file, std::ios::binary);
  std::stringstream old;
  old << in.rdbuf();
  EXPECT_EQ(old.str(), "before\r\n");
}

TEST_F(NbDebugTest, NewNameAndCloseTakeEffectAtTheNextLine) {
  TNbLogger logger(0);
  logger.SetFileName(file_);
  logger.Log("one");
  logger.SetFileName(dir_ + "/second.txt");
  logger.Log("two");
  logger.Close();
  logger.SetFileName(file_);
  logger.Log("three");
  EXPECT_EQ(Get(), "one\r\nthree\r\n");
  file_ = dir_ + "/second.txt";
  EXPECT_EQ(Get(), "two\r\n");
}

// Held lines wait for the release and go out in order, in one piece; lines
// for another file send them first; other threads' lines are not held.
TEST_F(NbDebugTest, HeldLinesGoOutAtTheRelease) {
  TNbLogger logger(0);
  logger.SetFileName(file_);
  logger.Release();  // holding nothing
  logger.Hold();
  logger.Log("one");
  logger.LogLines({"two", "three"});
  std::thread([&] { logger.Log("other thread"); }).join();
  EXPECT_EQ(Get(), "other thread\r\n");
  logger.SetFileName(dir_ + "/second.txt");
  logger.Log("four");  // for another file: the held lines go first
  EXPECT_EQ(Get(), "other thread\r\none\r\ntwo\r\nthree\r\n");
  logger.SetFileName(file_);
  logger.Log("five");
  logger.Release();
  logger.Log("six");
  EXPECT_EQ(Get(), "other thread\r\none\r\ntwo\r\nthree\r\nfive\r\nsix\r\n");
  file_ = dir_ + "/second.txt";
  EXPECT_EQ(Get(), "four\r\n");

  TNbLogger full(0);
  full.SetFileName("/dev/full");
  full.Hold();
  EXPECT_NO_THROW(full.Log("held"));
  EXPECT_THROW(full.Release(), rtl::EWriteError);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Past the size limit the file moves to name.1 (the line that crossed the
// limit with it), name.1 to name.2, and the oldest kept file is dropped.
TEST_F(NbDebugTest, AFullFileIsRotatedWhileRunning) {
  Put("0123456789\r\n");  // 12 bytes from before
  TNbLogger logger(0);
  logger.SetFileName(file_);
  logger.SetRotation(30, 2);
  logger.Log("line 1 ------");  // 27 bytes in the file
  EXPECT_FALSE(fs::exists(file_ + ".1"));
  logger.Log("line 2");  // 35: over the limit
  EXPECT_EQ(ReadAll(file_ + ".1"), "0123456789\r\nline 1 ------\r\nline 2\r\n");
  EXPECT_EQ(Get(), "");
  logger.LogLines({"line 3 ---------------", "line 4"});
  logger.Log("line 5");
  EXPECT_EQ(ReadAll(file_ + ".2"), "0123456789\r\nline 1 ------\r\nline 2\r\n");
  EXPECT_EQ(ReadAll(file_ + ".1"), "line 3 ---------------\r\nline 4\r\n");
  EXPECT_EQ(Get(), "line 5\r\n");
  for (int i = 6; i <= 9; ++i) logger.Log("line " + std::to_string(i) + " ----------------");
  EXPECT_FALSE(fs::exists(file_ + ".3"));
  EXPECT_EQ(ReadAll(file_ + ".2").substr(0, 8), "line 5\r\n");
}

rtl::TDateTime fake_now = 0;
rtl::TDateTime FakeClock() { return fake_now; }

// A date line opens the file and marks each change of the date; the entries
// keep their form.
TEST_F(NbDebugTest, DateLinesOpenTheFileAndMarkEachNewDay) {
  fake_now = rtl::EncodeDate(2026, 12, 15) + rtl::EncodeTime(23, 59, 58, 0);
  TNbLogger logger(TNbLogger::kTimePrefix);
  logger.SetClock(&FakeClock);
  logger.SetDateLines(true);
  logger.SetFileName(file_);
  logger.Log("one");
  logger.Log("two");
  fake_now = rtl::EncodeDate(2026, 12, 16) + rtl::EncodeTime(0, 0, 1, 0);
  logger.LogLines({"three", "four"});
  EXPECT_EQ(Get(),
            "23:59:58-Date: 15.12.2026\r\n23:59:58-one\r\n23:59:58-two\r\n"
            "0:00:01-Date: 16.12.2026\r\n0:00:01-three\r\n0:00:01-four\r\n");
  logger.Close();  // opened again: dated again
  logger.Log("five");
  EXPECT_EQ(TimedEntries(Get())->back(), "five");
  EXPECT_EQ(TimedEntries(Get())->at(6), "Date: 16.12.2026");

  TNbLogger plain(0);
  plain.SetClock(&FakeClock);
  plain.SetFileName(dir_ + "/plain.txt");
  plain.Log("no date");
  file_ = dir_ + "/plain.txt";
  EXPECT_EQ(Get(), "no date\r\n");
}

TEST_F(NbDebugTest, DefaultPathGoesThroughDriveC) {
  EXPECT_STREQ(kDefaultLogPath, "c:\\nblogger.txt");
  EXPECT_EQ(NbLogger.Flags(), 3);
  EXPECT_EQ(NbLogger.FileName(), "");
  setenv("ORVANTA_DRIVE_C", dir_.c_str(), 1);
  TNbLogger logger(1);
  logger.Log("default");
  unsetenv("ORVANTA_DRIVE_C");
  file_ = dir_ + "/nblogger.txt";
  EXPECT_EQ(Get(), "default\r\n");
}

}  // namespace
}  // namespace webapp
