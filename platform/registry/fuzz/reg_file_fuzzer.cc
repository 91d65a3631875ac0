// Feeds arbitrary bytes to the hive file parser. Whatever parses must format
// to a text that parses back to the same hive.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  registry::Hive hive;
  try {
    hive = registry::ParseRegFile(text, "HKEY_CURRENT_USER", "fuzz.reg");
  } catch (const registry::ERegistryException&) {
    return 0;
  }
  const std::string formatted = registry::FormatRegFile(hive, "HKEY_CURRENT_USER");
  const registry::Hive back = registry::ParseRegFile(formatted, "HKEY_CURRENT_USER", "formatted.reg");
  if (registry::FormatRegFile(back, "HKEY_CURRENT_USER") != formatted) std::abort();
  return 0;
}
