// The hives the run command installs parse and hold what the application reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_support.h"

namespace registry {
namespace {

// The sample hives are found relative to this source file, three directories up under
// site/registry.
const std::filesystem::path kSampleDir = std::filesystem::path(__FILE__).parent_path() / "../../../site/registry";

std::string ReadSample(const char* name) {
  // Read in binary mode so CR LF line ends reach the parser unchanged; a missing sample gives
  // empty text, which the assertion below reports.
  std::ifstream in(kSampleDir / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SampleHivesTest, HoldTheSettingsAndContentTypes) {
  ScratchRegistry scratch;
  for (const char* name : {"HKLM.reg", "HKCU.reg", "HKCR.reg"}) {
    const std::string text = ReadSample(name);
    ASSERT_FALSE(text.empty()) << name;
    // Copied into the scratch directory so the readers below load them as installed hives.
    scratch.Put(name, text);
  }
  TRegistry machine(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKeyReadOnly("Software\\KELVRATH\\Orvanta\\Constructor"));
  EXPECT_EQ(machine.ReadString("IBPath"), "c:\\db\\orvanta.fdb");
  EXPECT_EQ(machine.ReadString("IBParams"), "user_name=SYSDBA,password=masterkey,lc_ctype=win1251");
  // Opening a second key on the same object closes the first.
  ASSERT_TRUE(machine.OpenKeyReadOnly("Software\\KELVRATH\\Orvanta\\Transport"));
  // Read with ReadString, so the sample must store TransportType as a string; a dword would raise.
  EXPECT_EQ(machine.ReadString("TransportType"), "1");

  TRegIniFile user("Software\\KELVRATH\\Orvanta\\Constructor", TRegIniFile::Access::Read);
  EXPECT_EQ(user.ReadString("General", "Office", ""), "Центральный офис");

  TRegistry classes(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(classes.OpenKeyReadOnly(".htm"));
  EXPECT_EQ(classes.ReadString("Content Type"), "text/html");
}

}  // namespace
}  // namespace registry
