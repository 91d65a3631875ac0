/*
 * Maps a file's extension to a Content-Type, using a table built once on first use from a few
 * built-in types and then the lines of /etc/mime.types; text types get a windows-1251 charset.
 */
#include "platform/isapi/mime_types.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/rtl/text.h"

namespace isapi {
namespace {

using TypeTable = std::map<std::string, std::string, std::less<>>;

TypeTable LoadTable() {
  TypeTable table = {
      {"htm", "text/html"},        {"html", "text/html"},       {"css", "text/css"},
      {"js", "text/javascript"},   {"txt", "text/plain"},       {"xml", "text/xml"},
      {"png", "image/png"},        {"gif", "image/gif"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"ico", "image/x-icon"},     {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},  {"zip", "application/zip"},
  };
  std::ifstream file("/etc/mime.types");
  std::string line;
  // emplace keeps the first entry for a key, so the built-in types win over the file, and within
  // the file the earliest line naming an extension wins.
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, extension;
    words >> type;
    while (words >> extension) table.emplace(rtl::LowerCase(extension), type);
  }
  return table;
}

}  // namespace

std::string ContentTypeForFile(std::string_view path) {
  static const TypeTable table = LoadTable();
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name: in "/a.b/file" the dot is at 2 and the
  // slash at 4, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  auto it = table.find(rtl::LowerCase(path.substr(dot + 1)));
  if (it == table.end()) return "application/octet-stream";
  std::string type = it->second;
  // For example, "css" gives "text/css; charset=windows-1251".
  if (type.rfind("text/", 0) == 0) type += "; charset=windows-1251";
  return type;
}

}  // namespace isapi
