// The command-line options of velsana-httpd with their defaults and limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace isapi {

struct HostOptions {
  std::string address = "127.0.0.1";
  unsigned port = 8080;  // 0: any free port, reported on the listening line
  std::string root = ".";
  std::string extension;  // path of the extension library; none: static files only
  std::string default_page = "index.htm";
  std::vector<std::string> script_extensions = {".htm", ".html"};
  // Folders under the root that hold the pages' include files: never served.
  std::vector<std::string> include_dirs = {"inc"};
  uint64_t max_body = 8 * 1024 * 1024;
  size_t max_headers = 32 * 1024;
  unsigned max_connections = 512;
  unsigned max_per_address = 64;  // connections from one client address
  unsigned idle_timeout = 30;     // seconds a kept-alive connection may wait
  unsigned request_timeout = 20;  // seconds to receive a request's head, and its body
  unsigned stop_timeout = 10;     // seconds running pages get to finish at a stop
  unsigned threads = 4;        // server threads; the extension has its own workers
};

// Largest values the options accept.
inline constexpr uint64_t kMaxBodyLimit = 1024ull * 1024 * 1024;
inline constexpr unsigned kMaxThreads = 64;

// Fills options from argv; on a bad or unknown option returns false with a
// message in error. "--help" returns false with the usage text.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

}  // namespace isapi
