// Compiled company calculation scripts kept by a calculation module for its
// later calculations. A program can run again and again: every run starts
// from its initial state. What it was compiled under is part of the key,
// since the limits of a run are fixed when it is compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calcscript/csprogram.h"

namespace webapp {

// What a company script may spend (see TSimpleSettings::Values).
struct TScriptLimits {
  uint32_t Timeout = 0;  // seconds
  uint64_t MaxSteps = 0;
  uint64_t MaxDataSize = 0;  // bytes
  uint64_t MaxString = 0;  // bytes
  friend bool operator==(const TScriptLimits&, const TScriptLimits&) = default;
};

class TCalcPrograms {
 public:
  static constexpr size_t kDefaultCapacity = 16;

  // The program compiled from exactly this script under these limits, taken
  // out of the cache; none when there is none.
  std::unique_ptr<cs::TProgram> Take(std::string_view script, const TScriptLimits& limits);
  // Keeps the program as the most recently used; the least recently used
  // one goes when more than Capacity are kept.
  void Put(std::string script, const TScriptLimits& limits, std::unique_ptr<cs::TProgram> program);
  size_t Count() const { return entries_.size(); }

  // 0 keeps none: every calculation compiles its script.
  size_t Capacity = kDefaultCapacity;

 private:
  struct Entry {
    size_t hash;
    std::string script;
    TScriptLimits limits;
    std::unique_ptr<cs::TProgram> program;
  };
  std::vector<Entry> entries_;  // the most recently used last
};

}  // namespace webapp
