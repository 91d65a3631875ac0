// Stand-ins for the page engine and its web library in producer tests: the
// "script" is the page text itself, with markers that make a run fail or
// forward, so the producer's own work shows in the result.
#pragma once

#include <string>
#include <vector>

#include "platform/web/request.h"
#include "platform/web/response.h"
#include "webapp/page_engine.h"

namespace webapp::testing {

// "@error:TEXT@" fails with a positioned message TEXT (source line "line
// <1>"); "@forward:NAME@" forwards to NAME; anything else is the output.
class FakeEngine : public TPageEngine {
 public:
  void SetIncludePath(const std::string& path) override { include_path = path; }
  void SetText(const std::string& text) override { text_ = text; }
  TRunResult Execute() override;
  std::vector<TPageMessage> Messages() const override { return messages_; }
  std::string OutputText() const override { return text_; }
  TReleaseCounts ReleaseScriptVariables() override { return release; }
  void ClearHostVariables() override { ++host_clears; }
  void Stop() override {}

  std::string include_path;
  TReleaseCounts release;
  int host_clears = 0;

 private:
  std::string text_;
  std::vector<TPageMessage> messages_;
};

class FakeSession : public TPageSession {
 public:
  void InitSession(web::TWebRequest&, web::TWebResponse&) override { ++opened; }
  void CloseSession() override { ++closed; }
  std::string ScriptPath() const override { return script_path; }
  void SetPageLength(int64_t length) override { page_length = length; }

  std::string script_path;
  int opened = 0, closed = 0;
  int64_t page_length = -1;
};

// A request with settable fields and a body delivered in part.
class FakeRequest : public web::TWebRequest {
 public:
  std::string Method() const override { return body.empty() ? "GET" : "POST"; }
  std::string URL() const override { return url; }
  std::string PathInfo() const override { return url; }
  std::string PathTranslated() const override { return path_translated; }
  std::string Query() const override { return query; }
  std::string ScriptName() const override { return url; }
  std::string RemoteAddr() const override { return remote_addr; }
  std::string RemoteHost() const override { return "127.0.0.1"; }
  const std::string& Content() const override { return delivered; }
  int64_t ContentLength() const override { return static_cast<int64_t>(body.size()); }
  std::string ReadString(int64_t count) override;
  std::string GetFieldByName(std::string_view name) const override;

  // The whole body; the first `part` bytes come with the request.
  void SetBody(std::string whole, size_t part);

  std::string url = "/index.htm", path_translated, query, body, delivered;
  std::string host = "127.0.0.1:8080";
  std::string remote_addr = "127.0.0.1";
  std::string forwarded_for;  // the X-Forwarded-For header
  size_t read_offset = 0;
};

class FakeResponse : public web::TWebResponse {
 public:
  explicit FakeResponse(web::TWebRequest& request) : TWebResponse(request) {}
  std::string sent_status, sent_body, redirected_to;
  int sends = 0;

 protected:
  void DoSendResponse(std::string_view status, std::string_view, std::string_view body) override {
    ++sends;
    sent_status = status;
    sent_body = body;
  }
  void DoSendRedirect(std::string_view uri) override {
    ++sends;
    redirected_to = uri;
  }
};

}  // namespace webapp::testing
