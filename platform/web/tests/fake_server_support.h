// A fake server behind one extension control block, for driving the web
// framework without a network: variables, a body handed over in parts with
// short reads, and the captured response.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "platform/isapi/httpext.h"

namespace web_test {

class FakeServer {
 public:
  // body: the whole request body; delivered: how much of it comes in the
  // control block.
  FakeServer(std::string path, std::string query = "", std::string body = "", size_t delivered = 0);

  EXTENSION_CONTROL_BLOCK* ECB() { return &ecb_; }
  std::map<std::string, std::string> variables;
  size_t max_read = 1000;  // ReadClient hands over at most this much per call

  // What the extension sent.
  std::string status;
  std::string header_block;
  std::string body_written;
  std::string redirect;
  int heads = 0;              // response heads sent (a second one is refused)
  std::atomic<int> done{0};   // done-with-session calls
  int StatusCode() const;
  std::string Header(const std::string& name) const;  // "" when absent

 private:
  static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
  static BOOL WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD reserved);
  static BOOL ReadClient(HCONN conn, LPVOID buffer, LPDWORD size);
  static BOOL ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                    LPDWORD data_type);

  std::string method_ = "GET", path_, query_, translated_, content_type_, body_;
  size_t read_offset_;
  EXTENSION_CONTROL_BLOCK ecb_{};
};

}  // namespace web_test
