// The text form of a hive: a registry editor export ("REGEDIT4" header,
// "[HKEY_...\path]" sections, "[-...]" key deletions, "Name"= and @= value
// lines, ";" comments, hex lists continued with a trailing "\", CR LF or LF
// line ends). Parsing refuses the whole file at the first malformed line;
// formatting writes the canonical form that parses back to the same hive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"

namespace registry {

// Limits on a hive file; larger files or lines refuse the hive.
inline constexpr size_t kMaxHiveFileSize = size_t{16} << 20;
inline constexpr size_t kMaxHiveLineSize = size_t{1} << 20;

// Sections must lie below root_name ("HKEY_CURRENT_USER"). Errors raise
// ERegistryException naming file_name and the line. An empty text is an empty hive.
Hive ParseRegFile(std::string_view text, std::string_view root_name, std::string_view file_name);

// CR LF line ends, one blank line between keys.
std::string FormatRegFile(const Hive& hive, std::string_view root_name);

}  // namespace registry
