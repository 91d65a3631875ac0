// Maps the path of a request URL to a file under the document root. The
// path is percent-decoded exactly once; NUL bytes, ".." steps (with either
// separator) and symbolic links that lead out of the root are refused, so no
// URL can reach a file outside the site. Paths here are in the system's
// code page (cp1251), as the extension sees them; the look-up goes through
// platform/paths, which names files in UTF-8 on disk and falls back to a
// case-insensitive match (PAGE2.HTML finds page2.html).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace isapi {

// Decodes %XX escapes of a URL path once ("+" stays a plus). False for a
// malformed escape or an escaped NUL.
bool DecodeUrlPath(std::string_view raw, std::string& decoded);

// Whether text is well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view text);

// A decoded URL path in the system's code page: browsers send UTF-8, an
// older client may send cp1251 itself. Nothing for UTF-8 text with a
// character that cp1251 lacks (no file of the site can be named so).
std::optional<std::string> SystemPath(std::string decoded);

enum class MapStatus {
  kFile,         // path names an existing regular file
  kMissing,      // path is under the root but names no file, or is deeper
                 // or has a longer name than paths::WithinLimits allows
  kDirectory,    // a directory without a trailing slash: redirect to dir/
  kRefused,      // NUL, "..", not absolute: bad request
  kOutsideRoot,  // a symbolic link leads out of the root
};

struct MappedUrl {
  MapStatus status = MapStatus::kRefused;
  std::string path;  // resolved path, cp1251 (kFile, kMissing)
};

class UrlMapper {
 public:
  // root: a host path that must name a directory; it is resolved once.
  // default_page is served for a URL that names a directory with a trailing
  // slash.
  UrlMapper(std::string_view root, std::string default_page);

  // The resolved root, cp1251.
  const std::string& Root() const { return root_; }
  // url_path: the decoded URL path in cp1251, starting with "/".
  MappedUrl Map(std::string_view url_path) const;

 private:
  bool UnderRoot(std::string_view host_path) const;
  // Whether host lies below the root through real directories only (no
  // link, "." or ".." step): it is then its own real path, found with one
  // lstat per step below the root instead of a readlink per step from the
  // top. is_directory tells what the last step is.
  bool PlainBelowRoot(const std::string& host, bool& is_directory) const;
  MappedUrl Resolve(const std::string& path) const;
  // What Resolve gives for a path PlainBelowRoot accepted.
  MappedUrl PlainResult(const std::string& path, const std::string& host, bool is_directory) const;

  std::string root_;       // cp1251
  std::string host_root_;  // as the file system names it
  std::string default_page_;
};

}  // namespace isapi
