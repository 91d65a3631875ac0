/*
 * Rejects script-chosen sizes above kMaxScriptSize by raising EOutOfMemory.
 */
#include "platform/rtl/exceptions.h"

namespace rtl {

void CheckScriptSize(size_t size) {
  if (size > kMaxScriptSize) throw EOutOfMemory(kOutOfMemoryText);
}

}  // namespace rtl
