#include "fake_server_support.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "platform/isapi/server_variables.h"

namespace web_test {

FakeServer::FakeServer(std::string path, std::string query, std::string body, size_t delivered)
    : path_(std::move(path)), query_(std::move(query)), body_(std::move(body)), read_offset_(delivered) {
  translated_ = "/site" + path_;
  if (!body_.empty()) {
    method_ = "POST";
    content_type_ = "application/x-www-form-urlencoded";
    variables["HTTP_CONTENT_TYPE"] = content_type_;
  }
  variables["URL"] = path_;
  variables["SCRIPT_NAME"] = path_;
  variables["REMOTE_ADDR"] = "127.0.0.1";
  variables["HTTP_HOST"] = "127.0.0.1:8080";
  ecb_.cbSize = sizeof ecb_;
  ecb_.dwVersion = HSE_VERSION;
  ecb_.ConnID = this;
  ecb_.lpszMethod = method_.data();
  ecb_.lpszQueryString = query_.data();
  ecb_.lpszPathInfo = path_.data();
  ecb_.lpszPathTranslated = translated_.data();
  ecb_.cbTotalBytes = static_cast<DWORD>(body_.size());
  ecb_.cbAvailable = static_cast<DWORD>(delivered);
  ecb_.lpbData = reinterpret_cast<LPBYTE>(body_.data());
  ecb_.lpszContentType = content_type_.data();
  ecb_.GetServerVariable = &GetServerVariable;
  ecb_.WriteClient = &WriteClient;
  ecb_.ReadClient = &ReadClient;
  ecb_.ServerSupportFunction = &ServerSupportFunction;
}

int FakeServer::StatusCode() const { return std::atoi(status.c_str()); }

std::string FakeServer::Header(const std::string& name) const {
  std::string prefix = name + ": ";
  size_t at = header_block.rfind("\n" + prefix);
  size_t start;
  if (header_block.compare(0, prefix.size(), prefix) == 0)
    start = prefix.size();
  else if (at != std::string::npos)
    start = at + 1 + prefix.size();
  else
    return {};
  return header_block.substr(start, header_block.find("\r\n", start) - start);
}

BOOL FakeServer::GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
  auto* server = static_cast<FakeServer*>(conn);
  auto it = server->variables.find(name);
  if (it == server->variables.end()) {
    errno = ERROR_INVALID_INDEX;
    return 0;
  }
  return isapi::CopyServerVariable(it->second, buffer, size);
}

BOOL FakeServer::WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
  static_cast<FakeServer*>(conn)->body_written.append(static_cast<const char*>(buffer), *bytes);
  return 1;
}

BOOL FakeServer::ReadClient(HCONN conn, LPVOID buffer, LPDWORD size) {
  auto* server = static_cast<FakeServer*>(conn);
  size_t count = std::min({static_cast<size_t>(*size), server->max_read,
                           server->body_.size() - server->read_offset_});
  std::memcpy(buffer, server->body_.data() + server->read_offset_, count);
  server->read_offset_ += count;
  *size = static_cast<DWORD>(count);
  return 1;
}

BOOL FakeServer::ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD,
                                       LPDWORD) {
  auto* server = static_cast<FakeServer*>(conn);
  switch (request) {
    case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
      if (server->heads++ > 0) return 0;
      auto* info = static_cast<HSE_SEND_HEADER_EX_INFO*>(buffer);
      server->status.assign(info->pszStatus, info->cchStatus);
      server->header_block.assign(info->pszHeader, info->cchHeader);
      return 1;
    }
    case HSE_REQ_SEND_URL_REDIRECT_RESP:
      if (server->heads++ > 0) return 0;
      server->status = "302 Found";
      server->redirect = static_cast<const char*>(buffer);
      return 1;
    case HSE_REQ_DONE_WITH_SESSION:
      ++server->done;
      return 1;
    default:
      return 0;
  }
}

}  // namespace web_test
