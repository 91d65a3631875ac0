// Maps the path of a request URL to a file under the document root. The
// path is percent-decoded exactly once here; NUL bytes, ".." steps (with
// either separator) and symbolic links that lead out of the root are
// refused, so no URL can reach a file outside the site.
#pragma once

#include <string>
#include <string_view>

namespace isapi {

// Whether text is well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view text);

// The decoded URL path in both of its forms: cp1251 as the system sees it,
// UTF-8 as the file system names it. A browser sends UTF-8; a path that is
// not UTF-8 is taken as cp1251.
struct UrlPathForms {
  std::string system;  // cp1251
  std::string host;    // UTF-8
};
UrlPathForms PathForms(std::string decoded);

// Decodes %XX escapes of a URL path once ("+" stays a plus). False for a
// malformed escape or an escaped NUL.
bool DecodeUrlPath(std::string_view raw, std::string& decoded);

enum class MapStatus {
  kFile,          // path names an existing regular file
  kMissing,       // path is under the root but names no file
  kDirectory,     // a directory without a trailing slash: redirect to dir/
  kRefused,       // NUL, "..", not absolute: bad request
  kOutsideRoot,   // a symbolic link leads out of the root
};

struct MappedUrl {
  MapStatus status = MapStatus::kRefused;
  std::string path;  // resolved host path (kFile, kMissing)
};

class UrlMapper {
 public:
  // root must exist; it is resolved once. default_page is served for a
  // URL that names a directory with a trailing slash.
  UrlMapper(std::string_view root, std::string default_page);

  const std::string& Root() const { return root_; }
  // decoded_path is the URL path after DecodeUrlPath, starting with "/".
  MappedUrl Map(std::string_view decoded_path) const;

 private:
  bool UnderRoot(std::string_view resolved) const;
  MappedUrl Resolve(std::string path) const;

  std::string root_;
  std::string default_page_;
};

// The case-insensitive look-up of one name in a directory (ASCII letters
// fold), as on the file system the pages were written for. Returns the
// name as stored, or an empty string.
std::string FindNameIgnoringCase(const std::string& directory, std::string_view name);

}  // namespace isapi
