// HiveFixture: a scratch registry directory with hand-written hive files.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "webapp/tests/hive_fixture.h"

namespace webapp::testing {

HiveFixture::HiveFixture() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array; on
  // success it holds the created directory's path.
  char pattern[] = "/tmp/settings-hives-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // Overwrite flag 1 replaces any value left behind, and the destructor unsets it again.
  setenv("ORVANTA_REGISTRY", dir_.c_str(), 1);
}

HiveFixture::~HiveFixture() {
  unsetenv("ORVANTA_REGISTRY");
  // The error_code overload keeps remove_all from throwing inside the destructor; a failed delete
  // is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void HiveFixture::Put(std::string_view name, const std::string& text) const {
  const std::string path = dir_ + "/" + std::string(name);
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Writing name.new and then renaming replaces the hive in one step, so a reader never sees half
  // a file.
  std::rename(temp.c_str(), path.c_str());
}

void HiveFixture::PutMachine(std::string_view constructor_lines, std::string_view transport_lines,
                             std::string_view calculation_lines) const {
  // Each hive begins with the REGEDIT4 header and a blank line, and each key section present ends
  // with a blank line, all in CR LF.
  std::string text = "REGEDIT4\r\n\r\n";
  if (!constructor_lines.empty())
    text += "[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]\r\n" + std::string(constructor_lines) +
            "\r\n\r\n";
  if (!transport_lines.empty())
    text += "[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Transport]\r\n" + std::string(transport_lines) +
            "\r\n\r\n";
  if (!calculation_lines.empty())
    text += "[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Calculation]\r\n" + std::string(calculation_lines) +
            "\r\n\r\n";
  Put("HKLM.reg", text);
}

void HiveFixture::PutUser(std::string_view general_lines) const {
  std::string text = "REGEDIT4\r\n\r\n";
  if (!general_lines.empty())
    text += "[HKEY_CURRENT_USER\\Software\\KELVRATH\\Orvanta\\Constructor\\General]\r\n" +
            std::string(general_lines) + "\r\n\r\n";
  Put("HKCU.reg", text);
}

void HiveFixture::Remove(std::string_view hive) const {
  // Without an error_code this throws when removal fails for a reason other than the file being
  // absent.
  std::filesystem::remove(dir_ + "/" + std::string(hive));
}

}  // namespace webapp::testing
