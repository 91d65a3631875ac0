/*
 * Checks the text forms of TGUID and the GUIDs CreateGUID makes. GUIDToString writes braces by
 * default and leaves them off when its second argument is false. A Python script kept beside this
 * file reads a large batch of generated GUIDs and reports how many parse as version 4 and how many
 * are distinct.
 */
#include "platform/rtl/guid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace rtl {
namespace {

TEST(GUID, TextForms) {
  // Data4's eight bytes appear split two then six in the text, as FEDC-BA9876543210.
  TGUID g{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  EXPECT_EQ(GUIDToString(g), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(GUIDToString(g, false), "0123ABCD-4567-89EF-FEDC-BA9876543210");
  // 38 is 32 hex digits, four hyphens and two braces; without braces it is 36.
  EXPECT_EQ(GUIDToString(CreateGUID()).size(), 38u);
  EXPECT_EQ(GUIDToString(CreateGUID(), false).size(), 36u);
}

// Python's uuid module reads 10^5 of them as distinct version 4 GUIDs.
TEST(GUID, PythonReadsDistinctVersionFourGuids) {
  constexpr int kCount = 100000;
  char path[] = "/tmp/guids-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    // Even rows carry braces and odd rows do not, so the script must read both forms.
    for (int i = 0; i < kCount; ++i) out << GUIDToString(CreateGUID(), i % 2 == 0) << '\n';
  }
  const auto script = std::filesystem::path(__FILE__).parent_path() / "guid_oracle.py";
  std::string command = "python3 " + script.string() + " " + path;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  int good = 0, distinct = 0;
  // The script answers with two counts on one line: GUIDs read as version 4, then distinct values.
  EXPECT_EQ(fscanf(pipe.get(), "%d %d", &good, &distinct), 2);
  // pclose runs here and waits for the script to finish before the file is removed.
  pipe.reset();
  std::remove(path);
  EXPECT_EQ(good, kCount);
  EXPECT_EQ(distinct, kCount);
}

}  // namespace
}  // namespace rtl
