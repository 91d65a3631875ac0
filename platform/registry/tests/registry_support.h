// A scratch registry directory for tests: ORVANTA_REGISTRY points at a fresh
// temporary directory for the fixture's life.
#pragma once

#include <string>
#include <string_view>

namespace registry {

class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  const std::string& dir() const { return dir_; }
  // Writes a hive file (name such as "HKLM.reg") with exactly these bytes.
  void Put(std::string_view name, std::string_view text) const;
  std::string Get(std::string_view name) const;

 private:
  std::string dir_;
};

}  // namespace registry
