/*
 * Gives each test a fresh temporary directory, named through ORVANTA_REGISTRY, and reads and
 * writes whole hive files there in binary so CRLF line ends stay as written.
 */
#include "securitytool/tests/scratch_uisupport.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace securitytool::testing {

ScratchRegistry::ScratchRegistry() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gardolin-registry-XXXXXX").string();
  // mkdtemp fills in the trailing X's inside the buffer itself, which is why it is handed
  // pattern.data().
  dir_ = mkdtemp(pattern.data());
  setenv("ORVANTA_REGISTRY", dir_.c_str(), 1);
}

ScratchRegistry::~ScratchRegistry() {
  unsetenv("ORVANTA_REGISTRY");
  std::filesystem::remove_all(dir_);
}

void ScratchRegistry::Put(std::string_view name, std::string_view text) const {
  std::ofstream(dir_ + "/" + std::string(name), std::ios::binary) << text;
}

std::string ScratchRegistry::Get(std::string_view name) const {
  std::ifstream in(dir_ + "/" + std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace securitytool::testing
