// TWebRequest and TWebResponse over the extension interface: variables come
// from GetServerVariable, the body from the control block and ReadClient,
// and the response goes out through ServerSupportFunction and WriteClient.
#pragma once

#include "platform/isapi/httpext.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace web {

// The largest server variable read; a longer one reads as empty.
inline constexpr DWORD kMaxServerVariable = 64 * 1024;

class TISAPIRequest : public TWebRequest {
 public:
  explicit TISAPIRequest(EXTENSION_CONTROL_BLOCK* ecb);

  EXTENSION_CONTROL_BLOCK* ECB() const { return ecb_; }
  // The variable, or "" when unknown or too long.
  std::string GetServerVariable(std::string_view name) const;

  std::string Method() const override { return ecb_->lpszMethod; }
  std::string URL() const override { return GetServerVariable("URL"); }
  std::string PathInfo() const override { return ecb_->lpszPathInfo; }
  std::string PathTranslated() const override { return ecb_->lpszPathTranslated; }
  std::string Query() const override { return ecb_->lpszQueryString; }
  std::string ScriptName() const override { return GetServerVariable("SCRIPT_NAME"); }
  std::string RemoteAddr() const override { return GetServerVariable("REMOTE_ADDR"); }
  std::string RemoteHost() const override { return GetServerVariable("REMOTE_HOST"); }
  const std::string& Content() const override { return content_; }
  int64_t ContentLength() const override { return ecb_->cbTotalBytes; }
  std::string ReadString(int64_t count) override;
  std::string GetFieldByName(std::string_view name) const override;

 private:
  EXTENSION_CONTROL_BLOCK* ecb_;
  std::string content_;
  int64_t read_ = 0;  // bytes read past the delivered part
};

class TISAPIResponse : public TWebResponse {
 public:
  explicit TISAPIResponse(TISAPIRequest& request) : TWebResponse(request), ecb_(request.ECB()) {}

 protected:
  void DoSendResponse(std::string_view status, std::string_view header_block,
                      std::string_view body) override;
  void DoSendRedirect(std::string_view uri) override;

 private:
  EXTENSION_CONTROL_BLOCK* ecb_;
};

}  // namespace web
