/*
 * Tests TRegistry and TRegIniFile on hive files in a ScratchRegistry directory. The cases cover
 * reading by value type and name case, empty results for missing keys and files, and errors that
 * name the file and line. Others check snapshots held by an open key, INI sections shared by two
 * spellings, file modes and directory creation on write, refusal to rewrite a malformed hive,
 * directory lookup from the environment, and locked writes from two processes.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/tests/registry_support.h"

namespace registry {
namespace {

constexpr char kConstructor[] = "Software\\KELVRATH\\Orvanta\\Constructor";
// The same key as kConstructor in a different letter case.
constexpr char kPlacementKey[] = "SOFTWARE\\Kelvrath\\Orvanta\\Constructor";

mode_t ModeOf(const std::string& file) {
  struct stat st;
  // Gives 0 when stat fails, so a missing file reads as mode 0; otherwise only the permission
  // bits.
  return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch directory for its hive files.
  ScratchRegistry scratch_;
};

TEST_F(RegistryTest, ReadStringByValueType) {
  scratch_.Put("HKLM.reg",
               "REGEDIT4\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n"
               "\"IBPath\"=\"c:\\\\db\\\\orvanta.fdb\"\r\n"
               "\"Expand\"=hex(2):25,54,45,4d,50,25,00\r\n"
               "\"TransportType\"=dword:00000001\r\n"
               "\"Blob\"=hex:01\r\n");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kConstructor));
  EXPECT_EQ(reg.ReadString("IBPath"), "c:\\db\\orvanta.fdb");
  // Value names match without regard to case.
  EXPECT_EQ(reg.ReadString("ibpath"), "c:\\db\\orvanta.fdb");
  EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%");  // not expanded
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_TRUE(reg.ValueExists("TransportType"));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  // Dword and binary values both raise in ReadString, with a message naming the value.
  for (const char* name : {"TransportType", "Blob"}) {
    try {
      reg.ReadString(name);
      ADD_FAILURE() << name << " read as a string";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), "Invalid data type for '" + std::string(name) + "'");
      EXPECT_STREQ(e.ClassName(), "ERegistryException");
    }
  }
  reg.CloseKey();
  // Once the key is closed, reads give "" rather than the old snapshot's value.
  EXPECT_EQ(reg.ReadString("IBPath"), "");

  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\KELVRATH\\Orvanta\\Transport"));
  // The failed open left no key open, so the read gives "".
  EXPECT_EQ(reg.ReadString("SMTPServer"), "");
  // Leading and trailing backslashes are trimmed, and an ancestor of a stored key opens though it
  // holds no values.
  EXPECT_TRUE(reg.OpenKeyReadOnly("\\software\\kelvrath\\"));  // an ancestor of a stored key
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\\\KELVRATH"));
}

TEST_F(RegistryTest, MissingFileIsAnEmptyHiveAndReadingCreatesNothing) {
  TRegistry reg(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKeyReadOnly(kConstructor));
  TRegIniFile ini(kConstructor, TRegIniFile::Access::Read);
  EXPECT_EQ(ini.ReadString("General", "Office", "none"), "none");
  // Read-only access created no hive file, since mode 0 means stat failed.
  EXPECT_EQ(ModeOf(scratch_.dir() + "/HKCU.reg"), 0u);
}

TEST_F(RegistryTest, RefusedHiveNamesFileAndLine) {
  scratch_.Put("HKLM.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=oops\n");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  try {
    reg.OpenKeyReadOnly("A");
    ADD_FAILURE() << "malformed hive accepted";
  } catch (const ERegistryException& e) {
    // The message quotes the hive file's full path in the registry directory.
    EXPECT_EQ(e.Message(), "Registry file \"" + scratch_.dir() +
                               "/HKLM.reg\", line 3: the value data is of no known kind");
  }
}

TEST_F(RegistryTest, SnapshotFollowsTheFile) {
  scratch_.Put("HKCR.reg", "REGEDIT4\n[HKEY_CLASSES_ROOT\\.pdf]\n\"Content Type\"=\"application/pdf\"\n");
  TRegistry reg(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(reg.OpenKeyReadOnly(".pdf"));
  EXPECT_EQ(reg.ReadString("Content Type"), "application/pdf");
  scratch_.Put("HKCR.reg", "REGEDIT4\n[HKEY_CLASSES_ROOT\\.pdf]\n\"Content Type\"=\"application/x-pdf\"\n");
  // Rewriting the file does not change the open key's snapshot; reopening, even in another case,
  // reads the new file.
  EXPECT_EQ(reg.ReadString("Content Type"), "application/pdf");  // the open key keeps its snapshot
  ASSERT_TRUE(reg.OpenKeyReadOnly(".PDF"));
  EXPECT_EQ(reg.ReadString("Content Type"), "application/x-pdf");
}

TEST_F(RegistryTest, TwoSpellingsOfOneKeyShareOneSection) {
  scratch_.Put("HKCU.reg",
               "REGEDIT4\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\KELVRATH\\Orvanta\\Constructor\\General]\r\n"
               "\"Office\"=\"Центральный офис\"\r\n");
  {
    // Writes through the other spelling land in the file's existing spelling. The last write, to
    // "showcmd", replaces ShowCmd's data while keeping its name and position.
    TRegIniFile placement(kPlacementKey);
    placement.WriteInteger("TfrmSecurity", "FormVersion", 0);
    placement.WriteInteger("TfrmSecurity", "ShowCmd", -3);
    placement.WriteString("TfrmSecurity", "NormPos", "10,20,330,288");
    placement.WriteBool("TfrmSecurity", "Visible", true);
    placement.WriteInteger("tfrmsecurity", "showcmd", 1);
  }
  {
    TRegIniFile settings(kConstructor, TRegIniFile::Access::Read);
    EXPECT_EQ(settings.ReadString("General", "Office", ""), "Центральный офис");
    EXPECT_EQ(settings.ReadInteger("TFRMSECURITY", "ShowCmd", 9), 1);
    EXPECT_EQ(settings.ReadInteger("TfrmSecurity", "NormPos", 9), 9);  // not a number
    EXPECT_EQ(settings.ReadInteger("TfrmSecurity", "Missing", 7), 7);
    EXPECT_EQ(settings.ReadString("TfrmSecurity", "Visible", ""), "1");
  }
  // The exact bytes: CR LF endings, a blank line between keys, numbers as strings, and ShowCmd
  // holding 1 in the place where -3 was first written.
  EXPECT_EQ(scratch_.Get("HKCU.reg"),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\KELVRATH\\Orvanta\\Constructor\\General]\r\n"
            "\"Office\"=\"Центральный офис\"\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\KELVRATH\\Orvanta\\Constructor\\TfrmSecurity]\r\n"
            "\"FormVersion\"=\"0\"\r\n"
            "\"ShowCmd\"=\"1\"\r\n"
            "\"NormPos\"=\"10,20,330,288\"\r\n"
            "\"Visible\"=\"1\"\r\n");
}

TEST_F(RegistryTest, WritesCreateTheFilePrivateAndKeepAnExistingMode) {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
  reg.WriteString("Name", "value");
  EXPECT_EQ(reg.ReadString("Name"), "value");
  const std::string file = scratch_.dir() + "/HKCU.reg";
  // A newly created hive file is private to its owner.
  EXPECT_EQ(ModeOf(file), 0600u);

  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  reg.WriteString("Name", "other");
  // Rewriting an existing file keeps the mode it already had.
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_EQ(reg.ReadString("NAME"), "other");

  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Test"));
  // A key opened read-only refuses writes, as does a closed key and an INI object with Read
  // access.
  EXPECT_THROW(reg.WriteString("Name", "x"), ERegistryException);
  reg.CloseKey();
  EXPECT_THROW(reg.WriteString("Name", "x"), ERegistryException);
  TRegIniFile read_only("Software\\Test", TRegIniFile::Access::Read);
  EXPECT_THROW(read_only.WriteInteger("", "n", 1), ERegistryException);
}

TEST_F(RegistryTest, AWriteCreatesAMissingRegistryDirectory) {
  const std::string nested = scratch_.dir() + "/config/orvanta";
  // Points the registry directory at a path that does not exist yet; the write must create it with
  // mode 0700.
  setenv("ORVANTA_REGISTRY", nested.c_str(), 1);
  TRegIniFile("Software\\Test").WriteBool("", "On", false);
  EXPECT_EQ(ModeOf(nested), 0700u);
  EXPECT_EQ(TRegIniFile("Software\\Test", TRegIniFile::Access::Read).ReadString("", "on", "?"), "0");
  // Sets the variable back to this fixture's scratch directory.
  setenv("ORVANTA_REGISTRY", scratch_.dir().c_str(), 1);
}

TEST_F(RegistryTest, AWriteOverAMalformedHiveChangesNothing) {
  const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=oops\n";
  scratch_.Put("HKCU.reg", broken);
  TRegIniFile ini("A", TRegIniFile::Access::Read);
  // The ReadWrite constructor opens the key, and reading the malformed hive raises, so the file is
  // left exactly as it was.
  EXPECT_THROW(TRegIniFile("A").WriteString("", "y", "1"), ERegistryException);
  EXPECT_EQ(scratch_.Get("HKCU.reg"), broken);
}

// The lookup order is ORVANTA_REGISTRY, then XDG_CONFIG_HOME/orvanta, then HOME/.config/orvanta,
// with hive files named after the root, such as HKLM.reg.
TEST(RegistryDirectoryTest, EnvironmentThenXdgThenHome) {
  const char* home = getenv("HOME");
  const std::string saved_home = home ? home : "";
  unsetenv("ORVANTA_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/xdg", 1);
  setenv("HOME", "/home/agent", 1);
  EXPECT_EQ(RegistryDirectory(), "/xdg/orvanta");
  EXPECT_EQ(HiveFile(HKEY_LOCAL_MACHINE), "/xdg/orvanta/HKLM.reg");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryDirectory(), "/home/agent/.config/orvanta");
  setenv("ORVANTA_REGISTRY", "/etc/orvanta", 1);
  EXPECT_EQ(HiveFile(HKEY_CLASSES_ROOT), "/etc/orvanta/HKCR.reg");
  unsetenv("ORVANTA_REGISTRY");
  setenv("HOME", saved_home.c_str(), 1);
}

// Two processes adding to one counter through locked writes lose no update.
TEST_F(RegistryTest, WritesOfTwoProcessesDoNotLoseUpdates) {
  constexpr int kEach = 40;
  auto add_one = [] {
    // The read and the increment happen in one ChangeHive, so each increment survives only if
    // writes from both processes are locked against each other; two overlapping writes would both
    // store n+1.
    ChangeHive(HKEY_CURRENT_USER, [](Hive& hive) {
      Key& key = hive.CreateKey("Counter");
      const Value* value = key.FindValue("n");
      const int n = value ? std::stoi(StringOfData(value->data)) : 0;
      key.SetValue("n", REG_SZ, DataOfString(std::to_string(n + 1)));
    });
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < kEach; ++i) add_one();
    // _exit ends the child at once, without running the test framework's exit handling a second
    // time.
    _exit(0);
  }
  for (int i = 0; i < kEach; ++i) add_one();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly("Counter"));
  // Each process adds 40, so the counter must reach 80.
  EXPECT_EQ(reg.ReadString("n"), std::to_string(2 * kEach));
}

}  // namespace
}  // namespace registry
