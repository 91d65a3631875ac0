#include "exchange_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace exchange::testing {

namespace fs = std::filesystem;
namespace {
constexpr const char* kVars[] = {"TEMP", "TMP", "TMPDIR"};
}

ScratchTemp::ScratchTemp() {
  char templ[] = "/tmp/exchange_test_XXXXXX";
  dir_ = mkdtemp(templ);
  for (int i = 0; i < 3; ++i) {
    if (const char* v = getenv(kVars[i])) {
      had_[i] = true;
      saved_[i] = v;
    }
    unsetenv(kVars[i]);
  }
  setenv("TEMP", dir_.c_str(), 1);
}

ScratchTemp::~ScratchTemp() {
  for (int i = 0; i < 3; ++i) {
    if (had_[i]) setenv(kVars[i], saved_[i].c_str(), 1);
    else unsetenv(kVars[i]);
  }
  fs::remove_all(dir_);
}

std::vector<std::string> ScratchTemp::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(fs::relative(e.path(), dir_).string());
  return names;
}

std::string ScratchTemp::Put(const std::string& name, const std::string& bytes) const {
  const std::string path = dir_ + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string Python(const std::string& script, const std::vector<std::string>& args) {
  char templ[] = "/tmp/exchange_py_XXXXXX";
  const int fd = mkstemp(templ);
  close(fd);
  const std::string path = templ;
  {
    std::ofstream(path, std::ios::binary) << script;
  }
  std::string command = "python3 " + path;
  for (const std::string& a : args) command += " '" + a + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  fs::remove(path);
  return out;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string PolicyLikeBytes(size_t size) {
  std::string out;
  out.reserve(size + 128);
  uint32_t seed = 12345;
  while (out.size() < size) {
    seed = seed * 1103515245 + 12345;
    out += "<row><number>" + std::to_string(seed % 100000) + "</number><holder>Иванов И.И.</holder><sum>" +
           std::to_string((seed >> 8) % 1000000) + ".00</sum></row>\r\n";
  }
  out.resize(size);
  return out;
}

}  // namespace exchange::testing
