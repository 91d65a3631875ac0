#include "platform/isapi/url_map.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/rtl/text.h"

namespace isapi {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// realpath() that returns an empty string when the path cannot be resolved.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Appends one name to a directory path, taking the stored spelling when the
// exact name is absent but a case-insensitive match exists.
void AppendName(std::string& path, std::string_view name) {
  std::string exact = path + "/" + std::string(name);
  if (!Exists(exact)) {
    std::string stored = FindNameIgnoringCase(path, name);
    if (!stored.empty()) {
      path += "/" + stored;
      return;
    }
  }
  path = std::move(exact);
}

}  // namespace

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
    if (extra >= text.size() - i) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

UrlPathForms PathForms(std::string decoded) {
  UrlPathForms forms;
  if (IsUtf8(decoded)) {
    forms.system = rtl::Utf8ToCp1251(decoded);
    forms.host = std::move(decoded);
  } else {
    forms.host = rtl::Cp1251ToUtf8(decoded);
    forms.system = std::move(decoded);
  }
  return forms;
}

std::string FindNameIgnoringCase(const std::string& directory, std::string_view name) {
  struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(directory.c_str()));
  if (!dir) return {};
  while (struct dirent* entry = readdir(dir.get())) {
    std::string_view candidate(entry->d_name);
    if (rtl::SameText(candidate, name)) return std::string(candidate);
  }
  return {};
}

UrlMapper::UrlMapper(std::string_view root, std::string default_page)
    : root_(RealPath(std::string(root))), default_page_(std::move(default_page)) {
  if (root_.empty() || !IsDirectory(root_))
    throw std::runtime_error("document root \"" + std::string(root) + "\" is not a directory");
}

bool UrlMapper::UnderRoot(std::string_view resolved) const {
  if (resolved == root_) return true;
  if (root_ == "/") return !resolved.empty() && resolved[0] == '/';
  return resolved.size() > root_.size() && resolved.compare(0, root_.size(), root_) == 0 &&
         resolved[root_.size()] == '/';
}

MappedUrl UrlMapper::Map(std::string_view decoded_path) const {
  MappedUrl result;
  if (decoded_path.empty() || !IsSeparator(decoded_path[0])) return result;
  if (decoded_path.find('\0') != std::string_view::npos) return result;

  std::string path = root_;
  size_t start = 0;
  while (start <= decoded_path.size()) {
    size_t end = start;
    while (end < decoded_path.size() && !IsSeparator(decoded_path[end])) ++end;
    std::string_view segment = decoded_path.substr(start, end - start);
    if (segment == "..") return result;
    if (!segment.empty() && segment != ".") AppendName(path, segment);
    start = end + 1;
  }

  if (IsDirectory(path)) {
    if (!IsSeparator(decoded_path.back())) {
      result.status = MapStatus::kDirectory;
      return result;
    }
    AppendName(path, default_page_);
  }
  return Resolve(std::move(path));
}

// Resolves symbolic links; a missing file is resolved through its directory.
MappedUrl UrlMapper::Resolve(std::string path) const {
  MappedUrl result;
  std::string resolved = RealPath(path);
  if (resolved.empty()) {
    size_t slash = path.rfind('/');
    std::string parent = RealPath(path.substr(0, slash));
    if (parent.empty() || !UnderRoot(parent)) {
      // A dangling link or a missing directory: say "missing" only when the
      // directory chain itself stays inside the root.
      result.status = parent.empty() ? MapStatus::kMissing : MapStatus::kOutsideRoot;
      if (result.status == MapStatus::kMissing) result.path = path;
      return result;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {  // a dangling symbolic link
      result.status = MapStatus::kOutsideRoot;
      return result;
    }
    result.status = MapStatus::kMissing;
    result.path = (parent == "/" ? "" : parent) + path.substr(slash);
    return result;
  }
  if (!UnderRoot(resolved)) {
    result.status = MapStatus::kOutsideRoot;
    return result;
  }
  result.path = std::move(resolved);
  result.status = IsDirectory(result.path) ? MapStatus::kMissing : MapStatus::kFile;
  return result;
}

}  // namespace isapi
