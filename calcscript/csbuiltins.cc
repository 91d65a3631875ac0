/*
 * Reads a program's string limit from its root's limits, and raises out-of-memory for any size
 * past that limit.
 */
#include "calcscript/csbuiltins.h"

namespace cs::builtins {

size_t MaxStringSize(const TProgram& prog) { return prog.Root->Limits.MaxStringSize; }

void CheckStringSize(const TProgram& prog, size_t size) {
  if (size > MaxStringSize(prog)) throw rtl::EOutOfMemory(rtl::kOutOfMemoryText);
}

}  // namespace cs::builtins
