// The files a page may send or write through xSendFile and SaveToFile. A
// page names them freely (often from a field), so every name is checked:
// no ".." step and no NUL byte, and once symbolic links are followed the
// file lies under one of a few directories (the site's document root, the
// exchange and schema directories). Anything else raises EPageFileRefused,
// so the registry files or the system's own files are neither read nor
// written whatever a page asks. Writes go to a temporary file that is then
// renamed over the target, so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace webapp {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EPageFileRefused, Exception);

// Largest file xSendFile loads into memory.
inline constexpr int64_t kMaxSentFileSize = int64_t{256} * 1024 * 1024;

// The directories page files may lie in, each a Windows-world or host path
// as the settings and the server give them; empty entries are skipped.
class TPageFileRoots {
 public:
  explicit TPageFileRoots(const std::vector<std::string>& dirs);

  // The host path (the operating system's bytes, links followed) of the
  // existing regular file name stands for; nothing when no file is there.
  // name is cp1251; a relative one starts at page_dir. Refused names raise.
  std::optional<std::string> FileToRead(std::string_view name, std::string_view page_dir) const;
  // The host path to write for name: an existing file (links followed) or a
  // new one in an existing directory. Refused names raise.
  std::string FileToWrite(std::string_view name, std::string_view page_dir) const;

 private:
  // The full cp1251 path of name, after the name checks.
  std::string FullName(std::string_view name, std::string_view page_dir) const;
  // Raises unless the resolved host path lies under a root.
  void CheckInside(const std::string& real, std::string_view name) const;

  std::vector<std::string> real_roots_;  // host paths with a trailing "/"
};

// The whole content of a host file, at most kMaxSentFileSize bytes.
std::string ReadWholeFile(const std::string& host_path);

// text split into lines at CR LF, LF or CR, each line followed by CR LF; a
// break at the very end adds no empty line.
std::string CrLfLines(std::string_view text);

// Replaces (or creates) the host file with content through a temporary
// file in the same directory and a rename; an existing file keeps its mode.
void ReplaceFile(const std::string& host_path, std::string_view content);

}  // namespace webapp
