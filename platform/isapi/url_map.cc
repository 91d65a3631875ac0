/*
 * Maps a decoded URL path to a file under one document root. Map splits the path into steps,
 * refuses "..", and joins the rest onto the root in cp1251. It first tries the cheap check
 * PlainBelowRoot, one lstat per step below the host root. Only when that fails does it retry with
 * paths::FindFile's match and then Resolve, which follows links with realpath and rejects anything
 * that lands outside host_root_. Root checks compare host names in host_root_, while results are
 * converted back to cp1251 with paths::FromOs.
 */
#include "platform/isapi/url_map.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/paths/paths.h"

namespace isapi {
namespace {

// Value of one hex digit in either case, or -1, which DecodeUrlPath treats as a malformed escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both slashes split URL steps, so "\..\" meets the same ".." check as "/../".
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// realpath() of a host path; empty when it cannot be resolved.
std::string RealPath(const std::string& host_path) {
  // With a null buffer realpath allocates the result, which the unique_ptr hands back to free; any
  // failure gives an empty string.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(host_path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool IsHostDirectory(const std::string& host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The existing entry the path names, with the case-insensitive fallback;
// the path itself when there is none.
std::string Lookup(const std::string& path) {
  std::optional<std::string> found = paths::FindFile(path);
  return found ? *found : path;
}

}  // namespace

// Single pass: "%41b" gives "Ab", while "%4", "%zz" and "%00" return false, as does a raw NUL.
// Because decoding happens once, "%252e" ends as the literal text "%2e", never a dot, so Map's
// ".." check sees the final text.
bool DecodeUrlPath(std::string_view raw, std::string& decoded) {
  decoded.clear();
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\0') return false;
    if (c != '%') {
      decoded += c;
      continue;
    }
    // Both hex digits must lie inside raw: for raw "%4", i is 0 and i + 2 equals the size.
    if (i + 2 >= raw.size()) return false;
    int hi = HexDigit(raw[i + 1]);
    int lo = HexDigit(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0') return false;
    decoded += byte;
    i += 2;
  }
  return true;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    size_t extra;
    if (c < 0x80)
      extra = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if ((c & 0xF0) == 0xE0)
      extra = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    // The whole sequence must fit: a two-byte lead as the last byte has extra 1 and only one byte
    // left, so the text fails.
    if (extra >= text.size() - i) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> SystemPath(std::string decoded) {
  // ASCII is valid UTF-8 and also goes through FromOs; bytes that are not UTF-8 are taken to be
  // cp1251 already.
  if (IsUtf8(decoded)) return paths::FromOs(decoded);
  return decoded;
}

UrlMapper::UrlMapper(std::string_view root, std::string default_page)
    : host_root_(RealPath(std::string(root))), default_page_(std::move(default_page)) {
  // realpath makes host_root_ absolute and free of links, so UnderRoot can compare resolved paths
  // by prefix; the root also needs a cp1251 name, since every reported path is in cp1251.
  if (host_root_.empty() || !IsHostDirectory(host_root_))
    throw std::runtime_error("document root \"" + std::string(root) + "\" is not a directory");
  std::optional<std::string> system = paths::FromOs(host_root_);
  if (!system)
    throw std::runtime_error("document root \"" + std::string(root) + "\" has no cp1251 name");
  root_ = *system;
}

// Prefix match on whole steps: with root "/srv/www", "/srv/www/a" is under it but "/srv/wwwx" is
// not, because a '/' must follow the prefix.
bool UrlMapper::UnderRoot(std::string_view host_path) const {
  if (host_path == host_root_) return true;
  if (host_root_ == "/") return !host_path.empty() && host_path[0] == '/';
  return host_path.size() > host_root_.size() &&
         host_path.compare(0, host_root_.size(), host_root_) == 0 && host_path[host_root_.size()] == '/';
}

MappedUrl UrlMapper::Map(std::string_view url_path) const {
  if (url_path.empty() || !IsSeparator(url_path[0]) || url_path.find('\0') != std::string_view::npos)
    return {};

  std::string path = root_ == "/" ? "" : root_;
  size_t start = 0;
  // The '<=' runs one last, empty step after a trailing separator. Example: "/a/./b//c/" with root
  // "/srv/www" gives "/srv/www/a/b/c", since empty and "." steps vanish.
  while (start <= url_path.size()) {
    size_t end = start;
    while (end < url_path.size() && !IsSeparator(url_path[end])) ++end;
    std::string_view segment = url_path.substr(start, end - start);
    // Any ".." step refuses the whole URL with the default kRefused.
    if (segment == "..") return {};
    if (!segment.empty() && segment != ".") path.append("/").append(segment);
    start = end + 1;
  }
  if (path.empty()) path.push_back('/');
  // No site has a page this deep or a name this long: answered as missing
  // before any look at the file system, which would cost time growing
  // faster than the path.
  if (!paths::WithinLimits(url_path)) return {MapStatus::kMissing, path};

  // Usually the path names an entry as written, plainly below the root: its
  // steps then show that it exists and whether it is a directory, with no
  // further look at the file.
  std::string host = paths::ToOs(path);
  bool is_directory = false;
  bool plain = PlainBelowRoot(host, is_directory);
  // Only when the name as written fails does Lookup try the case-insensitive match, and the plain
  // check runs again on its result.
  if (!plain) {
    path = Lookup(path);
    host = paths::ToOs(path);
    plain = PlainBelowRoot(host, is_directory);
  }
  if (plain ? is_directory : IsHostDirectory(host)) {
    // A directory named without a trailing separator gets kDirectory and no path, so the caller
    // can redirect to the slashed form.
    if (!IsSeparator(url_path.back())) return {MapStatus::kDirectory, {}};
    // The default page goes through Lookup and Resolve like any other name, so it too must stay
    // inside the root.
    return Resolve(Lookup((path == "/" ? "" : path) + "/" + default_page_));
  }
  if (plain) return PlainResult(path, host, false);
  return Resolve(path);
}

// A directory is reported as kMissing, never as a file; a host name with no cp1251 form also gives
// kMissing, with the unconverted path.
MappedUrl UrlMapper::PlainResult(const std::string& path, const std::string& host, bool is_directory) const {
  std::optional<std::string> system = paths::FromOs(host);
  if (!system) return {MapStatus::kMissing, path};
  return {is_directory ? MapStatus::kMissing : MapStatus::kFile, *system};
}

bool UrlMapper::PlainBelowRoot(const std::string& host, bool& is_directory) const {
  if (host == host_root_ || !UnderRoot(host)) return false;
  // Index of the first step below the root: for "/srv/www" it is 9, the character after the slash.
  size_t step = host_root_ == "/" ? 1 : host_root_.size() + 1;
  while (step < host.size()) {
    size_t end = host.find('/', step);
    if (end == std::string::npos) end = host.size();
    const std::string_view name(host.data() + step, end - step);
    if (name.empty() || name == "." || name == "..") return false;
    struct stat st;
    // lstat rather than stat, so a link at any step sends the path on to Resolve.
    if (lstat(host.substr(0, end).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    if (end == host.size()) {
      is_directory = S_ISDIR(st.st_mode);
      return true;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    step = end + 1;
  }
  // Reached when host ends in '/', leaving no last step to classify.
  return false;
}

// Follows symbolic links and checks where they lead; a missing file is
// resolved through its directory.
MappedUrl UrlMapper::Resolve(const std::string& path) const {
  const std::string host = paths::ToOs(path);
  bool is_directory = false;
  if (PlainBelowRoot(host, is_directory)) return PlainResult(path, host, is_directory);
  std::string resolved = RealPath(host);
  MapStatus status = MapStatus::kFile;
  if (resolved.empty()) {
    struct stat st;
    // realpath failed, so the entry either is a dangling link or does not exist.
    if (lstat(host.c_str(), &st) == 0) return {MapStatus::kOutsideRoot, {}};  // a dangling link
    size_t slash = host.rfind('/');
    // For a missing entry the parent is resolved instead, so a missing file below a linked
    // directory is judged by where that directory really lies.
    std::string parent = RealPath(slash == 0 ? "/" : host.substr(0, slash));
    // A directory on the way is missing: nothing can be there.
    if (parent.empty()) return {MapStatus::kMissing, path};
    if (!UnderRoot(parent)) return {MapStatus::kOutsideRoot, {}};
    // Joins the real parent and the last step: parent "/srv/www/a" and "/x.html" give
    // "/srv/www/a/x.html", reported as kMissing.
    resolved = (parent == "/" ? "" : parent) + host.substr(slash);
    status = MapStatus::kMissing;
  } else if (!UnderRoot(resolved)) {
    return {MapStatus::kOutsideRoot, {}};
  } else if (IsHostDirectory(resolved)) {
    status = MapStatus::kMissing;
  }
  std::optional<std::string> system = paths::FromOs(resolved);
  if (!system) return {MapStatus::kMissing, path};
  return {status, *system};
}

}  // namespace isapi
