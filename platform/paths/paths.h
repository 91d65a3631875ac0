// Paths of the Windows world on the Linux host. Registry values, include
// directives, page file names and the default log path name files the way
// Windows did ("c:\web\head.htm"); this unit maps them to host paths, makes
// full paths, finds files with the case-insensitive fallback that Windows
// gave for free, guards joins that must stay inside a directory, and converts
// names at the operating-system boundary: cp1251 inside the system, UTF-8 on
// the host. Every path argument and result here is cp1251 text.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace paths {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EPathError, Exception);

// "\" becomes "/"; a drive "X:" becomes the directory in the environment
// variable ORVANTA_DRIVE_X (default "/"), and the steps after it are resolved
// so that ".." stays inside the drive. A network path ("\\server\share") or a
// name holding a NUL byte raises EPathError.
std::string HostPath(std::string_view path);

// HostPath made absolute against the current directory, with "." and ".."
// steps resolved by text alone (symbolic links are not followed). A trailing
// separator is kept.
std::string FullPath(std::string_view path);
// FullPath against directory (a full host path) in place of the current one.
std::string FullPathIn(std::string_view directory, std::string_view path);
// The process's current directory as a host path; EPathError when it cannot
// be read or has no name in the code page.
std::string CurrentDirectory();

// More steps than any site's page, include or setting path has: a longer
// path names nothing, and is refused before any look at the file system, so
// a hostile request path costs time linear in its length.
inline constexpr size_t kMaxPathSteps = 64;
// The longest name of one step the host's file systems take, in bytes of
// its host (UTF-8) form.
inline constexpr size_t kMaxNameBytes = 255;
// Whether path (either separator) has at most kMaxPathSteps non-empty steps,
// each at most kMaxNameBytes long on the host. One pass over path.
bool WithinLimits(std::string_view path);

// The existing file system entry a path names: the exact name when it
// exists, else the path matched component by component ignoring case (the
// code page's case rules); among several matches of one component the first
// in byte order of the host names wins. Refused paths, and paths beyond
// WithinLimits, are not found.
std::optional<std::string> FindFile(std::string_view path);

// While one lives on a thread, each directory that look-ups on the way to
// files depend on is looked at once (the includes of one page ask about the
// same directories within moments); the answers are forgotten when the
// outermost scope ends. Without a scope every look-up is made anew.
class TLookupScope {
 public:
  TLookupScope();
  ~TLookupScope();
  TLookupScope(const TLookupScope&) = delete;
  TLookupScope& operator=(const TLookupScope&) = delete;
};

// The status of a directory on the way to a file (os_path in the host's
// form): stat, or with follow false lstat; false when it has none. Within a
// TLookupScope the first answer stands for the rest of the scope.
bool DirectoryStatus(const std::string& os_path, bool follow, struct stat& info);

// dir + "/" + name when name stays inside dir: no ".." step (either
// separator), no absolute name, no drive letter, no NUL byte, not empty.
std::optional<std::string> JoinInside(std::string_view dir, std::string_view name);

// Names at the operating-system boundary. FromOs gives nothing for a host
// name without a cp1251 form (such a name counts as missing).
std::string ToOs(std::string_view name);
std::optional<std::string> FromOs(std::string_view host_name);

// A process environment variable, nothing when unset or without a cp1251 form.
std::optional<std::string> GetEnv(std::string_view name);

}  // namespace paths
