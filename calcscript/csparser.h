// The compiler of calculation scripts: one pass of recursive descent over
// the scanner's tokens that declares symbols and builds the checked
// expression tree of a program.
#pragma once

#include <memory>
#include <string_view>

#include "calcscript/csconfig.h"
#include "calcscript/csprogram.h"

namespace cs {

class TcsCompiler {
 public:
  virtual ~TcsCompiler() = default;
  // Always returns the program; problems are in its messages, and a stop
  // leaves it unprepared.
  std::unique_ptr<TProgram> CompileText(std::string_view text, const TConfiguration& config);
  virtual std::unique_ptr<TProgram> CreateProgram(std::shared_ptr<TSymbolTable> system_table,
                                                  std::shared_ptr<IAdapter> adapter, int32_t max_data_size,
                                                  int32_t stack_chunk_size);
};

}  // namespace cs
