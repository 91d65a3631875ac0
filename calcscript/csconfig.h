// What a compilation of a calculation script is given: options and limits,
// the units scripts see, the adapter, the include hook and search paths, and
// the system table with the base types, the classes TObject, Exception and
// ENative and the functions Param, ParamStr and ParamCount.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calcscript/csfunctions.h"
#include "calcscript/csprogram.h"

namespace cs {

enum TCompilerOption : uint8_t { coOptimize = 1 };
// A set of TCompilerOption bits.
using TCompilerOptions = uint8_t;

// Given the name of an included file; a source it fills is used instead of
// the file.
using TIncludeEvent = std::function<void(const std::string& script_name, std::string& script_source)>;

inline constexpr const char kRecursiveIncludeText[] = "Recursive include of \"%s\"";
inline constexpr const char kTooManyIncludesText[] = "Too many includes (more than %d)";
inline constexpr const char kNestingText[] = "Nesting too deep (more than %d levels)";

// The largest data stack growth step, in slots.
inline constexpr int32_t kMaxStackChunkSize = 64 * 1024;

struct TUnitEntry {
  std::string Name;
  IScriptUnit* Unit;  // not owned
};

class TConfiguration {
 public:
  // Builds the system table and lists the unit "Internal".
  TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // Copies the options, limits and script paths; the stack chunk size, the
  // units, the adapter and the include hook stay.
  void Assign(const TConfiguration& source);

  const std::vector<std::string>& ScriptPaths() const { return script_paths_; }
  // Each entry gets a trailing backslash unless it has one.
  void SetScriptPaths(std::vector<std::string> paths);

  // Shared with every program compiled from this configuration.
  const std::shared_ptr<TSymbolTable>& SystemTable() const { return system_table_; }

  // The include reader: the hook's text, else the file found as named or on
  // the script paths; none stops with `Couldn't find file "%s" on input
  // paths` at pos.
  std::string ReadInclude(const std::string& file_name, TMsgs& msgs, const TScriptPos& pos) const;

  TCompilerOptions CompilerOptions = 0;
  int32_t MaxDataSize = 0;  // slots of the data stack; 0 or less: 2147483647
  bool MemoryleakWarning = false;
  int32_t Timeout = 0;  // seconds; 0 none
  int32_t StackChunkSize = 4096;
  uint64_t MaxSteps = 0;  // statements per run; 0 none
  int32_t MaxDepth = kDefaultMaxDepth;  // levels of nesting; 0 none beside the native stack
  int32_t MaxCallDepth = kDefaultMaxCallDepth;  // 0 none beside the data size and the native stack
  int32_t MaxIncludes = kDefaultMaxIncludes;
  size_t MaxStringSize = rtl::kMaxScriptSize;
  // Replaces the monotonic clock of the deadline (tests).
  std::function<int64_t()> Clock;
  TIncludeEvent OnInclude;
  // Creates each run's output; none makes programs fail to start.
  std::shared_ptr<IAdapter> Adapter;
  // "Internal" first, then in the order units are added.
  std::vector<TUnitEntry> Units;

 private:
  std::shared_ptr<TSymbolTable> system_table_;
  std::vector<std::string> script_paths_;
};

}  // namespace cs
