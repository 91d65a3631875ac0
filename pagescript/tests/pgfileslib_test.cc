/*
 * Runs pages through a script engine with the files library attached, and checks what they leave
 * on disk or report: the typed binary format, text files, handles, a per-run limit on open files,
 * file tests and name helpers, and the guard that keeps every name inside the page directory. The
 * fixture builds a fresh site directory with a marker file beside it and points the engine's
 * include path at the site. Each test runs pages with Run, then inspects files with Bytes or seeds
 * them with Put.
 */
#include "pagescript/pgfileslib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pagescript/pgscript.h"

namespace pgs {
namespace {

namespace fs = std::filesystem;

// A page directory site/ inside a fresh temporary directory, with a marker
// file beside it that no script may reach.
class FilesLibTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the pattern, so each test gets its own tree; the marker goes in
  // the root, one level above the directory the scripts see.
  FilesLibTest() {
    char pattern[] = "/tmp/pgfilesXXXXXX";
    root_ = mkdtemp(pattern);
    site_ = root_ / "site";
    fs::create_directories(site_ / "sub");
    std::ofstream(root_ / "marker") << "outside";
    engine.SetIncludePath(site_.string());
    lib.SetScript(&engine);
  }
  ~FilesLibTest() override {
    // The library is detached from the engine before the directory tree is removed.
    lib.SetScript(nullptr);
    fs::remove_all(root_);
  }

  // The page's output without the line end the page adds, or the messages
  // after a failure.
  std::string Run(const std::string& page) {
    engine.SetText(page);
    engine.SetOutput(0, "");
    if (engine.Execute()) {
      std::string out = engine.GetOutputText(0);
      // Only one trailing CR LF is removed, so a page that sends nothing yields an empty string.
      if (out.ends_with("\r\n")) out.resize(out.size() - 2);
      return out;
    }
    std::string out = "FAILED:";
    // On failure the bare text of each message follows the marker, so tests can search for one
    // message or just for FAILED.
    for (int i = 0; i < engine.Msgs.Count(); ++i) out += " " + engine.Msgs.Msgs(i).AsText();
    return out;
  }
  std::string Bytes(const std::string& name) {
    std::ifstream in(site_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(site_ / name, std::ios::binary) << bytes;
  }

  fs::path root_, site_;
  TPageScript engine;
  TpgFilesLib lib;
};

TEST_F(FilesLibTest, TypedValuesAreTheFormatsBytes) {
  ASSERT_EQ(Run("<%h := sCreate('v.bin'); sWriteInteger(h, 258); sWriteString(h, 'ab'); sWriteBoolean(h, true);"
                "sWriteFloat(h, 1.5); sClose(h)%>"),
            "");
  // The file is compared byte for byte against 23 expected bytes, the same count that sSize
  // reports below.
  EXPECT_EQ(Bytes("v.bin"), std::string("\x01\x02\x01\x00\x00"
                                        "\x00\x02\x00\x00\x00"
                                        "ab"
                                        "\x03\x01"
                                        "\x02\x00\x00\x00\x00\x00\x00\xF8\x3F",
                                        23));
  // Values read back in their written order come out unchanged, with the float printed using a
  // comma as its decimal separator; after the last value sEof is True, and sSeek to 0 rereads the
  // first integer.
  EXPECT_EQ(Run("<%h := sOpen('v.bin'); send(sReadInteger(h), '|', sReadString(h), '|', sReadBoolean(h), '|',"
                "sReadFloat(h), '|', sEof(h), '|', sSize(h)); sSeek(h, 0); send('|', sReadInteger(h))%>"),
            "258|ab|True|1,5|True|23|258");
  Put("b.bin", std::string("\x03\x02", 2));
  EXPECT_EQ(Run("<%h := sOpen('b.bin'); send(sReadBoolean(h))%>"), "True");
  // A new file starts at its end, and so does a handle from sAppend; seeking to offset 5 lands on
  // the second integer, because the first one took five bytes.
  EXPECT_EQ(Run("<%h := sCreate('e.bin'); send(sEof(h)); sWriteInteger(h, 1); sClose(h);"
                "h := sAppend('e.bin'); send(sEof(h)); sWriteInteger(h, 2); sSeek(h, 5); send(sReadInteger(h))%>"),
            "TrueTrue2");
}

// Two appending handles on one file: each value lands at the end the file
// has when it is written, none over another.
TEST_F(FilesLibTest, AppendersDoNotOverwriteEachOther) {
  ASSERT_EQ(Run("<%h := sCreate('log.bin'); sClose(h); a := sAppend('log.bin'); b := sAppend('log.bin');"
                "sWriteInteger(a, 1); sWriteInteger(b, 2); sWriteInteger(a, 3); sClose(a); sClose(b);"
                "h := sOpen('log.bin'); send(sReadInteger(h), sReadInteger(h), sReadInteger(h), sEof(h))%>"),
            "123True");
  // A seek ends appending: the handle writes where it stands.
  ASSERT_EQ(Run("<%a := sAppend('log.bin'); sSeek(a, 0); sWriteInteger(a, 9); sClose(a);"
                "h := sOpen('log.bin'); send(sReadInteger(h), sSize(h))%>"),
            "915");
}

TEST_F(FilesLibTest, ReaderErrors) {
  ASSERT_EQ(Run("<%h := sCreate('m.bin'); sWriteInteger(h, 1); sWriteString(h, 'x'); sClose(h)%>"), "");
  // 11 bytes: five for the integer and six for the one-character string.
  EXPECT_EQ(Bytes("m.bin").size(), 11u);
  // Reading the first value as a string, where an integer was written, fails with the shown
  // message.
  EXPECT_NE(Run("<%h := sOpen('m.bin'); x := sReadString(h)%>").find("Error reading file (1 instead of 0)!"),
            std::string::npos);
  const std::pair<std::string, const char*> cases[] = {
      {"", "Stream read error"},                                       // no tag
      {std::string("\x00\xFF\xFF\xFF\xFF", 5), "Stream read error"},   // negative length
      {std::string("\x00\x05\x00\x00\x00" "ab", 7), "Stream read error"},  // longer than the file
      {std::string("\x00\xFF\xFF\xFF\x7F", 5), "Stream read error"},   // huge length
      {std::string("\x00\x02\x00", 3), "Stream read error"},           // short length
  };
  // Each malformed string record, written raw with Put, must make sReadString fail rather than
  // return a value.
  for (const auto& [bytes, text] : cases) {
    Put("r.bin", bytes);
    EXPECT_NE(Run("<%h := sOpen('r.bin'); x := sReadString(h)%>").find(text), std::string::npos) << bytes.size();
  }
  Put("r.bin", std::string("\x01\x02\x00", 3));
  EXPECT_NE(Run("<%h := sOpen('r.bin'); x := sReadInteger(h)%>").find("Stream read error"), std::string::npos);
  Put("r.bin", std::string("\x02\x00\x00", 3));
  EXPECT_NE(Run("<%h := sOpen('r.bin'); x := sReadFloat(h)%>").find("Stream read error"), std::string::npos);
  EXPECT_NE(Run("<%h := sOpen('missing.bin')%>").find("Cannot open file \"missing.bin\""), std::string::npos);
}

// The engine's string cap bounds what the readers allocate: a line or a
// typed string longer than the cap fails before it is read.
TEST_F(FilesLibTest, ReadsBeyondTheEnginesStringCapFail) {
  engine.MaxStringSize = 100;
  Put("long.txt", std::string(101, 'x') + "\r\n");
  // Exactly 100 characters still reads, so a string at the cap is allowed and only 101 fails.
  Put("fits.txt", std::string(100, 'x') + "\r\n");
  Put("long.bin", std::string("\x00\x65\x00\x00\x00", 5) + std::string(101, 'x'));
  const std::pair<const char*, const char*> cases[] = {
      {"<%h := fOpen('long.txt'); x := fReadLn(h)%>", "String too long."},
      {"<%h := fOpen('long.txt'); x := fRead(h)%>", "String too long."},
      {"<%h := sOpen('long.bin'); x := sReadString(h)%>", "String too long."},
      {"<%h := fOpen('fits.txt'); send(length(fReadLn(h)))%>", "100"},
  };
  for (const auto& [page, expected] : cases) EXPECT_NE(Run(page).find(expected), std::string::npos) << page;
}

TEST_F(FilesLibTest, TextFiles) {
  ASSERT_EQ(Run("<%h := fCreate('t.txt'); fWriteLn(h, 'a', 1, 2.5); fWrite(h, 'x'); fWriteLn(h); fClose(h)%>"),
            "");
  // fWriteLn joins its arguments with no separator and ends them with CR LF; 2.5 prints as 2,5,
  // and fWriteLn with only a handle writes a bare line end.
  EXPECT_EQ(Bytes("t.txt"), "a12,5\r\nx\r\n");
  // Trace: the first fRead returns a12,5 and stops before the line end; the second fRead returns
  // empty because it is still there; fReadLn consumes that line end and returns empty; the next
  // fReadLn returns x, and fEof is then True.
  EXPECT_EQ(Run("<%h := fOpen('t.txt'); send(fRead(h), '|', fRead(h), '|', fReadLn(h), '|', fReadLn(h), '|',"
                "fEof(h))%>"),
            "a12,5|||x|True");
  ASSERT_EQ(Run("<%h := fAppend('t.txt'); fWriteLn(h, 'y'); fClose(h)%>"), "");
  EXPECT_EQ(Bytes("t.txt"), "a12,5\r\nx\r\ny\r\n");
  EXPECT_NE(Run("<%h := fOpen('none.txt')%>").find("File not found"), std::string::npos);
  EXPECT_NE(Run("<%h := fOpen('t.txt'); fWrite(h, 'z')%>").find("File not open for output"), std::string::npos);
  // Left open, written and flushed at the end of the run.
  ASSERT_EQ(Run("<%h := fCreate('open.txt'); fWrite(h, 'kept')%>"), "");
  // The content reached the disk although the page never called fClose.
  EXPECT_EQ(Bytes("open.txt"), "kept");
}

TEST_F(FilesLibTest, Handles) {
  // Closing a handle twice is accepted, but writing through it after the close fails.
  EXPECT_EQ(Run("<%h := sCreate('c.bin'); sClose(h); sClose(h); send('ok')%>"), "ok");
  EXPECT_NE(Run("<%h := sCreate('c.bin'); sClose(h); sWriteInteger(h, 1)%>").find("Handle Closed."),
            std::string::npos);
  EXPECT_NE(Run("<%sClose(99)%>").find("Invalid Handle."), std::string::npos);
  EXPECT_NE(Run("<%fClose(-1)%>").find("Invalid Handle."), std::string::npos);
  // Text handles and stream handles cannot stand in for each other in either direction, and that
  // includes closing.
  EXPECT_NE(Run("<%h := fCreate('c.txt'); sWriteInteger(h, 1)%>").find("Invalid Handle type."), std::string::npos);
  EXPECT_NE(Run("<%h := sCreate('c.bin'); fWrite(h, 1)%>").find("Invalid Handle type."), std::string::npos);
  EXPECT_NE(Run("<%h := sCreate('c.bin'); fClose(h)%>").find("Invalid Handle type."), std::string::npos);
  EXPECT_NE(Run("<%h := sCreate('c.bin'); sSeek(h, -1)%>").find("FAILED"), std::string::npos);
  EXPECT_NE(Run("<%x := directoryexists('sub')%>").find("FAILED"), std::string::npos);
}

// A page that opens files in a loop without closing them ends at a limit,
// long before the process runs out of the descriptors that the server's
// connections and database attachments need; a page that closes each file
// opens as many as it likes, and the end of a run closes what it left open.
TEST_F(FilesLibTest, OpenFilesAreLimitedPerRun) {
  const auto descriptors = [] {
    // Counts the process's open descriptors by listing /proc/self/fd.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  Put("a.txt", "a\r\n");
  const auto before = descriptors();
  for (const char* open : {"fOpen('a.txt')", "fCreate('b.txt')", "sOpen('a.txt')", "sCreate('c.bin')"}) {
    const std::string out = Run(std::string("<%for i := 1 to 5000 do h := ") + open + "%>");
    // Each kind of open stops at 256 handles, and once the failed run ends the descriptor count is
    // back where it was, so no descriptor is left behind.
    EXPECT_NE(out.find("Too many open files: a page may hold 256 at once."), std::string::npos) << open << ": " << out;
    EXPECT_EQ(descriptors(), before) << open;
  }
  // Closing a file frees its handle for reuse: after 5000 open and close pairs the last handle is
  // still 0.
  EXPECT_EQ(Run("<%for i := 1 to 5000 do begin h := fOpen('a.txt'); fClose(h) end; send(h)%>"), "0");
  // Handles count from 0, so 256 files held at once end on handle 255 without reaching the limit.
  EXPECT_EQ(Run("<%for i := 1 to 256 do h := sOpen('a.txt'); send(h)%>"), "255");
}

TEST_F(FilesLibTest, TestsAndNames) {
  Put("a.txt", "1");
  // filegetattr gives different values for a directory and a file, and -1 for a missing name, as
  // fileage does.
  EXPECT_EQ(Run("<%=fileexists('a.txt')%>|<%=fileexists('sub')%>|<%=direcotryexists('sub')%>|"
                "<%=fileexists('C:\\boot.ini')%>|<%=filegetattr('sub')%>|<%=filegetattr('a.txt')%>|"
                "<%=filegetattr('none')%>|<%=fileage('none')%>|<%=fileage('a.txt') > 0%>"),
            "True|False|True|False|16|32|-1|-1|True");
  // An empty name asks about the page directory, as the guard leaves it.
  EXPECT_EQ(Run("<%=fileexists('')%>|<%=direcotryexists('')%>|<%=direcotryexists('\\')%>|<%=fileage('')%>|"
                "<%=filegetattr('')%>"),
            "False|True|True|-1|16");
  EXPECT_EQ(Run("<%=fileage('sub')%>"), "-1");
  fs::permissions(site_ / "a.txt", fs::perms::owner_write, fs::perm_options::remove);
  // Removing the owner's write permission raises the file's attribute from 32 to 33.
  EXPECT_EQ(Run("<%=filegetattr('a.txt')%>"), "33");
  EXPECT_NE(Run("<%=filedatetodatetime(-1)%>").find("FAILED"), std::string::npos);

  // In these helpers only a backslash and a drive colon separate steps, so a forward slash stays
  // part of the file name; a UNC drive keeps its server and share.
  const std::pair<const char*, const char*> names[] = {
      {"extractfilename('..\\a\\b.txt')", "b.txt"}, {"extractfilename('C:b.txt')", "b.txt"},
      {"extractfilename('a/b.txt')", "a/b.txt"},    {"extractfilepath('C:\\a\\b.txt')", "C:\\a\\"},
      {"extractfiledir('C:\\b.txt')", "C:\\"},      {"extractfiledir('C:\\a\\b.txt')", "C:\\a"},
      {"extractfiledrive('C:\\a')", "C:"},          {"extractfiledrive('\\\\srv\\share\\a')", "\\\\srv\\share"},
      {"extractfiledrive('a\\b')", ""},             {"extractfileext('a.b\\c.txt')", ".txt"},
      {"extractfileext('a.b\\c')", ""},
  };
  for (const auto& [call, expected] : names) EXPECT_EQ(Run(std::string("<%=") + call + "%>"), expected) << call;
}

// No spelling of a name reaches the marker beside the page directory; the
// reduction keeps names with a ".." step inside it.
TEST_F(FilesLibTest, TraversalStaysInside) {
  // A directory link inside the site leads back to the root, and a file link points at the marker,
  // so each one reaches outside through a name that looks local.
  fs::create_directory_symlink(root_, site_ / "out");
  fs::create_symlink(root_ / "marker", site_ / "link");
  const std::pair<std::string, const char*> cases[] = {
      {"..\\s", "s"},        {"x\\..\\y\\s", "s"}, {"../s", "s"},          {"a/../../s", "s"},
      {"C:\\boot.ini", nullptr}, {"/etc/passwd", nullptr}, {"..", "refused"}, {"a\\..", "refused"},
      {"out/marker", "refused"}, {"link", "refused"}, {"sub/../../marker", "marker"},
  };
  // Names with a target must succeed and leave that file inside the site, and names marked refused
  // must fail; names without an outcome are checked only by the assertions after the loop.
  for (const auto& [name, outcome] : cases) {
    const std::string out = Run("<%h := sCreate('" + name + "'); sWriteInteger(h, 7); sClose(h)%>");
    if (outcome != nullptr && std::string(outcome) == "refused") {
      EXPECT_NE(out.find("FAILED"), std::string::npos) << name;
    } else if (outcome != nullptr) {
      EXPECT_EQ(out, "") << name;
      EXPECT_TRUE(fs::exists(site_ / outcome)) << name;
    }
  }
  EXPECT_NE(Run("<%h := sCreate('..')%>").find("You can't use \"..\\\" in a filename!"), std::string::npos);
  // A name that leaves through a link gets the same message as a ".." step.
  EXPECT_NE(Run("<%h := sCreate('out/marker')%>").find("You can't use \"..\\\" in a filename!"), std::string::npos);
  EXPECT_NE(Run(std::string("<%h := sCreate('a") + '\0' + "b')%>").find("FAILED"), std::string::npos);
  std::ifstream marker(root_ / "marker");
  // The marker still holds its text, so no case wrote to it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "outside");
  EXPECT_FALSE(fs::exists("/etc/passwd.bin"));
  EXPECT_TRUE(fs::exists(site_ / "etc") == false);
}

TEST_F(FilesLibTest, OtherLetterCaseFindsTheFile) {
  Put("Mixed.TXT", "line");
  // The lookup ignores letter case, so both the test and the open find Mixed.TXT.
  EXPECT_EQ(Run("<%=fileexists('mixed.txt')%> <%h := fOpen('MIXED.txt'); send(fReadLn(h))%>"), "True line");
  // Writing reaches the existing file rather than a second one.
  ASSERT_EQ(Run("<%h := fCreate('mixed.TXT'); fWrite(h, 'new'); fClose(h)%>"), "");
  EXPECT_EQ(Bytes("Mixed.TXT"), "new");
  EXPECT_FALSE(fs::exists(site_ / "mixed.TXT"));
  // Only the last step is looked up so.
  fs::create_directory(site_ / "Dir");
  Put("Dir/a.txt", "x");
  // The directory step dir does not match Dir, so the file is not found.
  EXPECT_EQ(Run("<%=fileexists('dir\\a.txt')%>"), "False");
}

TEST_F(FilesLibTest, EmptyOrRootDirectoryRefusesFiles) {
  for (const char* dir : {"", "/"}) {
    engine.SetIncludePath(dir);
    EXPECT_NE(Run("<%h := sCreate('x.bin')%>").find("FAILED"), std::string::npos) << dir;
  }
}

TEST(GuardedName, Reduction) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "a.txt"}, {"sub\\a.txt", "sub/a.txt"}, {"\\\\a", "a"}, {"..\\s", "s"}, {"x:..\\s", "s"},
      {"a..b", "a..b"},
  };
  // Backslashes become slashes; leading separators, drive prefixes and ".." steps are dropped;
  // dots inside a name, as in a..b, are left alone.
  for (const auto& [in, out] : cases) EXPECT_EQ(GuardedName(in), out) << in;
}

}  // namespace
}  // namespace pgs
