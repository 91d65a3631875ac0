/*
 * Fills HostOptions from the command line, where each option name is followed by its value and
 * each value is checked against a range or form. The first unknown name, missing value or bad
 * value stops parsing with a message in error, and --help puts only the usage text there. Options
 * not given keep what options held before; a repeated one takes its last value.
 */
#include "platform/isapi/host_options.h"

#include <charconv>
#include <string_view>

namespace isapi {
namespace {

constexpr const char kUsage[] =
    "usage: velsana-httpd [options]\n"
    "  --address ADDR          address to listen on (127.0.0.1)\n"
    "  --port N                port, 0 for any free one (8080)\n"
    "  --root DIR              document root (.)\n"
    "  --extension FILE        extension library to load\n"
    "  --default-page NAME     page served for a directory (index.htm)\n"
    "  --script-ext LIST       extensions handed to the extension (.htm,.html)\n"
    "  --include-dirs LIST     folders of include files, never served (inc)\n"
    "  --max-body BYTES        largest request body (8388608)\n"
    "  --max-headers BYTES     largest request header block (32768)\n"
    "  --max-connections N     concurrent connections (512)\n"
    "  --max-per-address N     concurrent connections from one client address (64)\n"
    "  --idle-timeout SECONDS  idle connection timeout (30)\n"
    "  --request-timeout SECONDS  time to receive a request's head, and its body (20)\n"
    "  --stop-timeout SECONDS  time running pages get to finish at a stop (10)\n"
    "  --threads N             server threads (4)\n";

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  // from_chars takes no sign or leading blank, so "-1" and " 80" fail, as does a number past 64
  // bits.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // end must reach the text's end: "80x" fails though 80 was read.
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The <= reads the part after the last comma; empty parts are skipped, so "inc,,lib," gives inc
  // and lib.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) items.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

std::vector<std::string> SplitExtensions(std::string_view text) {
  std::vector<std::string> items = SplitList(text);
  for (std::string& item : items)
    if (item[0] != '.') item.insert(item.begin(), '.');
  return items;
}

// Folder names only: a path would never match one step of a URL.
bool IsFolderName(std::string_view name) {
  // Refuses any name with a slash or backslash, and the steps . and .. themselves.
  return name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      error = kUsage;
      return false;
    }
    // Every option takes a value, so a name in last place is an error.
    if (i + 1 >= argc) {
      error = "option " + std::string(name) + " needs a value\n" + kUsage;
      return false;
    }
    std::string_view value = argv[++i];
    uint64_t number = 0;
    bool ok = true;
    if (name == "--address") {
      options.address = value;
    } else if (name == "--port") {
      ok = ParseUnsigned(value, 65535, number);
      // The field is set even from a bad value, but parsing then fails below.
      options.port = static_cast<unsigned>(number);
    } else if (name == "--root") {
      options.root = value;
    } else if (name == "--extension") {
      options.extension = value;
    } else if (name == "--default-page") {
      options.default_page = value;
      // An empty name, or one with a folder separator, is refused.
      ok = !value.empty() && value.find_first_of("/\\") == std::string_view::npos;
    } else if (name == "--script-ext") {
      // Not checked: an empty value gives an empty list.
      options.script_extensions = SplitExtensions(value);
    } else if (name == "--include-dirs") {
      options.include_dirs = SplitList(value);
      // ok stays false from the first entry that is not a bare folder name on.
      for (const std::string& dir : options.include_dirs) ok = ok && IsFolderName(dir);
    } else if (name == "--max-body") {
      ok = ParseUnsigned(value, kMaxBodyLimit, number);
      options.max_body = number;
    } else if (name == "--max-headers") {
      // From 1024 bytes to 1 MiB.
      ok = ParseUnsigned(value, 1024 * 1024, number) && number >= 1024;
      options.max_headers = number;
    } else if (name == "--max-connections") {
      ok = ParseUnsigned(value, 65536, number) && number > 0;
      options.max_connections = static_cast<unsigned>(number);
    } else if (name == "--max-per-address") {
      ok = ParseUnsigned(value, 65536, number) && number > 0;
      options.max_per_address = static_cast<unsigned>(number);
    } else if (name == "--request-timeout") {
      // Zero is refused for this and the idle timeout; --stop-timeout takes 0.
      ok = ParseUnsigned(value, 3600, number) && number > 0;
      options.request_timeout = static_cast<unsigned>(number);
    } else if (name == "--stop-timeout") {
      ok = ParseUnsigned(value, 3600, number);
      options.stop_timeout = static_cast<unsigned>(number);
    } else if (name == "--idle-timeout") {
      ok = ParseUnsigned(value, 3600, number) && number > 0;
      options.idle_timeout = static_cast<unsigned>(number);
    } else if (name == "--threads") {
      ok = ParseUnsigned(value, kMaxThreads, number) && number > 0;
      options.threads = static_cast<unsigned>(number);
    } else {
      error = "unknown option " + std::string(name) + "\n" + kUsage;
      return false;
    }
    if (!ok) {
      // Unlike the other errors, this message carries no usage text.
      error = "bad value \"" + std::string(value) + "\" for " + std::string(name) + "\n";
      return false;
    }
  }
  return true;
}

}  // namespace isapi
