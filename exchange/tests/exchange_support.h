// Helpers of the exchange tests: a scratch temporary directory that TEMP
// points to, Python as an oracle, and hex for readable byte comparisons.
#pragma once

#include <string>
#include <vector>

namespace exchange::testing {

// Creates a fresh directory, points TEMP at it (TMP and TMPDIR unset) and
// restores all three at the end.
class ScratchTemp {
 public:
  ScratchTemp();
  ~ScratchTemp();
  ScratchTemp(const ScratchTemp&) = delete;
  ScratchTemp& operator=(const ScratchTemp&) = delete;

  const std::string& dir() const { return dir_; }
  // Every entry below the directory, recursively (relative names).
  std::vector<std::string> Entries() const;
  std::string Put(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
  std::string saved_[3];
  bool had_[3] = {};
};

// Runs python3 with the script and arguments; its standard output.
std::string Python(const std::string& script, const std::vector<std::string>& args = {});
std::string Hex(const std::string& bytes);
std::string Slurp(const std::string& path);
// Bytes that compress somewhat like policy XML: tags, digits, Cyrillic.
std::string PolicyLikeBytes(size_t size);

}  // namespace exchange::testing
