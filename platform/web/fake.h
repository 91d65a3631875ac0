// An in-memory request and response: what a test or a command-line runner
// fills in place of a web server, and what it reads back afterwards.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace web {

class TFakeRequest : public TWebRequest {
 public:
  std::string method = "GET", url = "/", path_info, path_translated, query, script_name, remote_addr = "127.0.0.1",
              remote_host = "localhost", content;

  // Headers by name, compared without regard to letter case.
  void SetHeader(std::string_view name, std::string value);
  // Fields as the request would carry them, already decoded.
  void AddContentField(std::string_view name, std::string_view value);
  void AddQueryField(std::string_view name, std::string_view value);
  void AddCookie(std::string_view name, std::string_view value);

  std::string Method() const override { return method; }
  std::string URL() const override { return url; }
  std::string PathInfo() const override { return path_info; }
  std::string PathTranslated() const override { return path_translated; }
  std::string Query() const override { return query; }
  std::string ScriptName() const override { return script_name; }
  std::string RemoteAddr() const override { return remote_addr; }
  std::string RemoteHost() const override { return remote_host; }
  const std::string& Content() const override { return content; }
  int64_t ContentLength() const override { return static_cast<int64_t>(content.size()); }
  std::string ReadString(int64_t count) override;
  std::string GetFieldByName(std::string_view name) const override;

 private:
  std::map<std::string, std::string> headers_;  // upper-cased names
  size_t read_ = 0;
};

class TFakeResponse : public TWebResponse {
 public:
  explicit TFakeResponse(TWebRequest& request) : TWebResponse(request) {}

  // What was sent.
  std::string sent_status, sent_headers, sent_body, redirected_to;

 protected:
  void DoSendResponse(std::string_view status, std::string_view header_block, std::string_view body) override;
  void DoSendRedirect(std::string_view uri) override { redirected_to = uri; }
};

}  // namespace web
