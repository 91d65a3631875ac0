/*
 * Connects the request and response to the server's extension control block: the request copies
 * the bytes delivered with the call, reads the rest from the client on demand and looks up headers
 * as server variables; the response hands status and header block over in one call, then writes
 * the body.
 */
#include "platform/web/isapi_request.h"

#include <cerrno>
#include <string>

#include "platform/web/log.h"

namespace web {

TISAPIRequest::TISAPIRequest(EXTENSION_CONTROL_BLOCK* ecb) : ecb_(ecb) {
  // Only the bytes the server delivered with the call; the rest of the body stays with the server
  // for ReadString.
  if (ecb_->lpbData != nullptr && ecb_->cbAvailable > 0)
    content_.assign(reinterpret_cast<const char*>(ecb_->lpbData), ecb_->cbAvailable);
}

std::string TISAPIRequest::GetServerVariable(std::string_view name) const {
  std::string key(name);
  std::string buffer(256, '\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!ecb_->GetServerVariable(ecb_->ConnID, key.data(), buffer.data(), &size)) {
    // Any other failure, or a needed size above kMaxServerVariable, gives "" as if unset;
    // otherwise the call is repeated once with the size the server reported.
    if (errno != ERROR_INSUFFICIENT_BUFFER || size > kMaxServerVariable) return {};
    buffer.assign(size, '\0');
    if (!ecb_->GetServerVariable(ecb_->ConnID, key.data(), buffer.data(), &size)) return {};
  }
  buffer.resize(size > 0 ? size - 1 : 0);  // size counts the NUL
  return buffer;
}

std::string TISAPIRequest::GetFieldByName(std::string_view name) const {
  std::string variable = "HTTP_";
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // "Content-Type" becomes "HTTP_CONTENT_TYPE".
    variable += c == '-' ? '_' : c;
  }
  return GetServerVariable(variable);
}

std::string TISAPIRequest::ReadString(int64_t count) {
  // Only what lies beyond the preloaded bytes is read: with ContentLength() 1000, 200 preloaded
  // and 0 read, at most 800.
  int64_t left = ContentLength() - static_cast<int64_t>(content_.size()) - read_;
  if (count > left) count = left;
  std::string data;
  if (count <= 0) return data;
  data.resize(static_cast<size_t>(count));
  size_t got = 0;
  // The server may hand over less than asked: read until done or the end.
  while (got < data.size()) {
    DWORD size = static_cast<DWORD>(data.size() - got);
    // A refused read or one returning nothing ends the loop, and the result shrinks to what
    // arrived.
    if (!ecb_->ReadClient(ecb_->ConnID, data.data() + got, &size) || size == 0) break;
    got += size;
  }
  data.resize(got);
  read_ += static_cast<int64_t>(got);
  return data;
}

void TISAPIResponse::DoSendResponse(std::string_view status, std::string_view header_block,
                                    std::string_view body) {
  // Copied so the server gets NUL-terminated text.
  std::string status_text(status), block(header_block);
  HSE_SEND_HEADER_EX_INFO info{};
  info.pszStatus = status_text.c_str();
  info.cchStatus = static_cast<DWORD>(status_text.size());
  info.pszHeader = block.c_str();
  info.cchHeader = static_cast<DWORD>(block.size());
  info.fKeepConn = 1;
  if (!ecb_->ServerSupportFunction(ecb_->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr,
                                   nullptr)) {
    LogLine("The server refused the response header");
    // Without the header no body is sent.
    return;
  }
  size_t sent = 0;
  while (sent < body.size()) {
    DWORD size = static_cast<DWORD>(body.size() - sent);
    if (!ecb_->WriteClient(ecb_->ConnID, const_cast<char*>(body.data() + sent), &size, 0) || size == 0) {
      LogLine("The server refused the response body");
      return;
    }
    sent += size;
  }
}

void TISAPIResponse::DoSendRedirect(std::string_view uri) {
  std::string target(uri);
  // The size counts the terminating NUL.
  DWORD size = static_cast<DWORD>(target.size() + 1);
  if (!ecb_->ServerSupportFunction(ecb_->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, target.data(), &size,
                                   nullptr))
    LogLine("The server refused the redirect to " + SafeForLog(uri));
}

}  // namespace web
