// A scratch registry for a test: ORVANTA_REGISTRY names a fresh temporary
// directory for the object's life.
#pragma once

#include <string>
#include <string_view>

namespace securitytool::testing {

class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  const std::string& Dir() const { return dir_; }
  void Put(std::string_view name, std::string_view text) const;
  std::string Get(std::string_view name) const;

 private:
  std::string dir_;
};

}  // namespace securitytool::testing
