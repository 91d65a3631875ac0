#include "platform/paths/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/text.h"

namespace paths {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasDrive(std::string_view path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':'; }

// The pieces of a path between separators of either kind, empty ones included.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string result(dir);
  if (result.empty()) return std::string(name);
  if (result.back() != '/') result += '/';
  result += name;
  return result;
}

std::string DriveDirectory(char letter) {
  std::string variable = "ORVANTA_DRIVE_";
  variable += rtl::UpCaseAscii(letter);
  std::optional<std::string> dir = GetEnv(variable);
  if (!dir || dir->empty()) return std::string(1, '/');
  return std::move(*dir);
}

// path read from the root: "." and ".." steps resolved by text, ".." at the
// root staying there, empty steps dropped, a trailing separator kept.
std::string ResolveSteps(std::string_view path) {
  const bool trailing = !path.empty() && IsSeparator(path.back());
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string result;
  for (std::string_view part : kept) {
    result += '/';
    result += part;
  }
  if (result.empty() || trailing) result += '/';
  return result;
}

bool Exists(const std::string& host_path, struct stat& info) { return stat(ToOs(host_path).c_str(), &info) == 0; }

bool Exists(const std::string& host_path) {
  struct stat st;
  return Exists(host_path, st);
}

// A directory listing kept for the case-insensitive search: the names as
// the host has them and in the system's code page (none when a name has no
// form there), with the directory's identity and change stamps when read.
struct TListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
};

// A page and its includes search the same directories on every request;
// each request thread keeps the listings it read. A listing is reused while
// the directory's identity and change stamps stay as they were, and kept
// only once they lie kListingSettle in the past: stamps come from a coarse
// clock, so two changes within one tick could leave them alike.
constexpr int64_t kListingSettleNs = 1'000'000'000;
constexpr size_t kMaxListingsPerThread = 64;

bool SameStamp(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool Settled(const struct stat& info) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t latest = std::max(Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim));
  return Nanoseconds(now) - latest > kListingSettleNs;
}

bool ReadListing(const std::string& os_dir, TListing& listing) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(os_dir.c_str()));
  if (!dir) return false;
  listing.entries.clear();
  while (dirent* entry = readdir(dir.get())) listing.entries.emplace_back(entry->d_name, FromOs(entry->d_name));
  return true;
}

// The entry of dir whose name equals name ignoring case; the first in byte
// order of the host names when there are several. known: dir's status when
// the caller has just read it. kept_listing: whether the answer came from a
// kept listing (one that stays valid while dir's stamps do).
std::optional<std::string> FindInDirectory(const std::string& dir, std::string_view name,
                                           const struct stat* known = nullptr, bool* kept_listing = nullptr) {
  const std::string os_dir = ToOs(dir.empty() ? "." : dir);
  struct stat info;
  if (known != nullptr)
    info = *known;
  else if (stat(os_dir.c_str(), &info) != 0)
    return std::nullopt;
  thread_local std::unordered_map<std::string, TListing> kept;
  auto it = kept.find(os_dir);
  const bool current = it != kept.end() && it->second.device == info.st_dev && it->second.inode == info.st_ino &&
                       SameStamp(it->second.modified, info.st_mtim) && SameStamp(it->second.changed, info.st_ctim);
  TListing fresh;
  const TListing* listing = current ? &it->second : &fresh;
  if (!current) {
    if (!ReadListing(os_dir, fresh)) return std::nullopt;
    if (Settled(info)) {
      if (kept.size() >= kMaxListingsPerThread) kept.clear();
      fresh.device = info.st_dev;
      fresh.inode = info.st_ino;
      fresh.modified = info.st_mtim;
      fresh.changed = info.st_ctim;
      listing = &(kept[os_dir] = std::move(fresh));
    }
  }
  if (kept_listing != nullptr) *kept_listing = listing != &fresh;
  const std::string* best_host = nullptr;
  for (const auto& [host_name, candidate] : listing->entries) {
    if (best_host && host_name >= *best_host) continue;
    if (candidate && rtl::AnsiSameText(*candidate, name)) best_host = &host_name;
  }
  if (!best_host) return std::nullopt;
  return FromOs(*best_host);
}

// Paths found missing because a directory on the way has no entry for the
// next step, not even ignoring case, with that directory and its stamps
// then, taken from a kept listing: while the directory's stamps stay so, the
// path is still missing, as one look at the directory shows. Pages look for
// the same missing names on every request (an include name tried first from
// the current directory).
struct TMissing {
  std::string dir;  // host form
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};
constexpr size_t kMaxMissingPerThread = 256;

std::unordered_map<std::string, TMissing>& MissingPaths() {
  thread_local std::unordered_map<std::string, TMissing> missing;
  return missing;
}

bool StillMissing(const std::string& host) {
  auto& missing = MissingPaths();
  auto it = missing.find(host);
  if (it == missing.end()) return false;
  struct stat info;
  const TMissing& m = it->second;
  if (DirectoryStatus(m.dir, true, info) && info.st_dev == m.device && info.st_ino == m.inode &&
      SameStamp(info.st_mtim, m.modified) && SameStamp(info.st_ctim, m.changed))
    return true;
  missing.erase(it);
  return false;
}

void RememberMissing(const std::string& host, const std::string& dir, const struct stat& info) {
  auto& missing = MissingPaths();
  if (missing.size() >= kMaxMissingPerThread) missing.clear();
  missing[host] = {ToOs(dir), info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
}

// The directories looked at within the thread's look-up scope.
struct TDirectoryLook {
  std::string os_path;
  bool follow = true;
  bool exists = false;
  struct stat info {};
};
constexpr size_t kMaxDirectoryLooks = 64;

struct TLookups {
  int scopes = 0;
  std::vector<TDirectoryLook> looks;
};

TLookups& ThreadLookups() {
  thread_local TLookups lookups;
  return lookups;
}

}  // namespace

TLookupScope::TLookupScope() { ++ThreadLookups().scopes; }

TLookupScope::~TLookupScope() {
  TLookups& lookups = ThreadLookups();
  if (--lookups.scopes == 0) lookups.looks.clear();
}

bool DirectoryStatus(const std::string& os_path, bool follow, struct stat& info) {
  TLookups& lookups = ThreadLookups();
  if (lookups.scopes > 0)
    for (const TDirectoryLook& look : lookups.looks)
      if (look.follow == follow && look.os_path == os_path) {
        info = look.info;
        return look.exists;
      }
  const bool exists = (follow ? stat(os_path.c_str(), &info) : lstat(os_path.c_str(), &info)) == 0;
  if (!exists) info = {};
  if (lookups.scopes > 0 && lookups.looks.size() < kMaxDirectoryLooks)
    lookups.looks.push_back({os_path, follow, exists, info});
  return exists;
}

std::string HostPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw EPathError("A path holds a NUL byte");
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    throw EPathError("Network path \"" + std::string(path) + "\" is not supported");
  if (HasDrive(path)) {
    // As on Windows, ".." cannot climb above the root of a drive.
    const std::string inside = ResolveSteps(path.substr(2));
    const std::string drive = DriveDirectory(path[0]);
    if (inside == "/") return drive.back() == '/' ? drive : drive + '/';
    return drive.back() == '/' ? drive + inside.substr(1) : drive + inside;
  }
  std::string result(path);
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

std::string CurrentDirectory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) throw EPathError("The current directory cannot be read");
  auto name = FromOs(cwd.get());
  if (!name) throw EPathError("The current directory has no name in the system's code page");
  return *name;
}

std::string FullPath(std::string_view path) {
  const std::string host = HostPath(path);
  return ResolveSteps(host.empty() || host.front() != '/' ? Join(CurrentDirectory(), host) : host);
}

std::string FullPathIn(std::string_view directory, std::string_view path) {
  const std::string host = HostPath(path);
  return ResolveSteps(host.empty() || host.front() != '/' ? Join(directory, host) : host);
}

bool WithinLimits(std::string_view path) {
  size_t steps = 0;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string_view name = path.substr(start, i - start);
    start = i + 1;
    if (name.empty()) continue;
    if (++steps > kMaxPathSteps) return false;
    // A code page character takes up to three bytes on the host.
    if (name.size() * 3 > kMaxNameBytes && ToOs(name).size() > kMaxNameBytes) return false;
  }
  return true;
}

std::optional<std::string> FindFile(std::string_view path) {
  if (!WithinLimits(path)) return std::nullopt;
  std::string host;
  try {
    host = HostPath(path);
  } catch (const EPathError&) {
    return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  if (StillMissing(host)) return std::nullopt;
  if (Exists(host)) return host;

  std::vector<std::string_view> parts;
  for (std::string_view part : SplitComponents(host))
    if (!part.empty()) parts.push_back(part);
  const std::string start = host.front() == '/' ? "/" : "";
  // The walk starts below the deepest directory that exists as written
  // (every directory above it exists as written too): usually only the
  // last steps differ in case, and each step costs a system call.
  size_t exact_steps = parts.empty() ? 0 : parts.size() - 1;
  std::string found;
  struct stat start_info;  // of found once the search stops at a directory
  for (; exact_steps > 0; --exact_steps) {
    found = start;
    for (size_t i = 0; i < exact_steps; ++i) found = Join(found, parts[i]);
    if (Exists(found, start_info)) break;
  }
  if (exact_steps == 0) found = start;
  for (size_t i = exact_steps; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    std::string exact = Join(found, part);
    // The first step below the walk's start is known missing as written: the
    // search above found it so.
    if (part == "." || part == ".." || (i != exact_steps && Exists(exact))) {
      found = std::move(exact);
      continue;
    }
    const bool at_start = i == exact_steps && exact_steps > 0;
    bool kept_listing = false;
    auto match = FindInDirectory(found, part, at_start ? &start_info : nullptr, &kept_listing);
    if (!match) {
      if (at_start && kept_listing) RememberMissing(host, found, start_info);
      return std::nullopt;
    }
    found = Join(found, *match);
  }
  return found;
}

std::optional<std::string> JoinInside(std::string_view dir, std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (IsSeparator(name.front()) || HasDrive(name)) return std::nullopt;
  for (std::string_view part : SplitComponents(name))
    if (part == "..") return std::nullopt;
  std::string relative(name);
  for (char& c : relative)
    if (c == '\\') c = '/';
  return Join(dir, relative);
}

std::string ToOs(std::string_view name) { return rtl::Cp1251ToUtf8(name); }

std::optional<std::string> FromOs(std::string_view host_name) {
  std::string name = rtl::Utf8ToCp1251(host_name);
  // A character without a cp1251 form came back as "?": the round trip shows it.
  if (rtl::Cp1251ToUtf8(name) != host_name) return std::nullopt;
  return name;
}

std::optional<std::string> GetEnv(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos || name.find('=') != std::string_view::npos)
    return std::nullopt;
  const char* value = std::getenv(ToOs(name).c_str());
  if (!value) return std::nullopt;
  return FromOs(value);
}

}  // namespace paths
