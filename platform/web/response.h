// TWebResponse: the HTTP response as the web module and the page engine's
// web library shape it: status, the standard header properties, custom
// headers, cookies, and a content string or a content stream that the
// response owns. Abstract: a transport sends what SendResponse and
// SendRedirect assemble. A response is sent once; a second send only logs.
// Header names must be tokens and values free of CR, LF and NUL: a custom
// header that is not is refused where it is added, and a property that is
// not is left out of the response with a log line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace web {

class TWebRequest;

// A refused header, status or redirect; scripts see the class name.
class EWebError : public rtl::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EWebError"; }
};

struct TCookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  rtl::TDateTime Expires = -1;  // -1: a session cookie
  bool Secure = false;

  // The Set-Cookie value; name and value percent-encoded.
  std::string HeaderValue() const;
};

#define WEB_STRING_PROPERTY(Name)                              \
  const std::string& Name() const { return Name##_; }          \
  void Set##Name(std::string value) { Name##_ = std::move(value); }

class TWebResponse {
 public:
  explicit TWebResponse(TWebRequest& request) : request_(request) {}
  virtual ~TWebResponse() = default;
  TWebResponse(const TWebResponse&) = delete;
  TWebResponse& operator=(const TWebResponse&) = delete;

  TWebRequest& HTTPRequest() const { return request_; }

  int StatusCode() const { return status_code_; }
  void SetStatusCode(int code);
  WEB_STRING_PROPERTY(ReasonString)
  WEB_STRING_PROPERTY(ContentType)
  WEB_STRING_PROPERTY(Content)
  WEB_STRING_PROPERTY(Allow)
  WEB_STRING_PROPERTY(ContentEncoding)
  WEB_STRING_PROPERTY(ContentVersion)
  WEB_STRING_PROPERTY(DerivedFrom)
  WEB_STRING_PROPERTY(Location)
  WEB_STRING_PROPERTY(LogMessage)
  WEB_STRING_PROPERTY(Realm)
  WEB_STRING_PROPERTY(Server)
  WEB_STRING_PROPERTY(Title)
  WEB_STRING_PROPERTY(Version)
  // TDateTime values; -1: not sent.
  rtl::TDateTime Date() const { return date_; }
  void SetDate(rtl::TDateTime value) { date_ = value; }
  rtl::TDateTime Expires() const { return expires_; }
  void SetExpires(rtl::TDateTime value) { expires_ = value; }
  rtl::TDateTime LastModified() const { return last_modified_; }
  void SetLastModified(rtl::TDateTime value) { last_modified_ = value; }
  // What a script set; the server computes the sent Content-Length itself.
  int64_t ContentLength() const;
  void SetContentLength(int64_t value) { content_length_ = value; }

  // name=value entries sent as "name: value".
  rtl::TStringList& CustomHeaders() { return custom_headers_; }
  // Adds one custom header; raises EWebError for a name that is not a token
  // or a value with CR, LF, NUL or another control byte.
  void AddCustomHeader(std::string_view name, std::string_view value);
  std::vector<TCookie>& Cookies() { return cookies_; }
  TCookie& AddCookie() { return cookies_.emplace_back(); }

  // A stream that replaces Content, sent whole from its start; the response
  // owns it from here on.
  void SetContentStream(std::unique_ptr<rtl::TStream> stream) { content_stream_ = std::move(stream); }
  rtl::TStream* ContentStream() const { return content_stream_.get(); }

  bool Sent() const { return sent_; }
  void SendResponse();
  // Sends a 302 to the target when SafeRedirectTarget accepts it against
  // the request's Host; otherwise logs, sends nothing and returns false.
  bool SendRedirect(std::string_view uri);

  // "Name: value\r\n" lines of everything set, then the closing "\r\n".
  std::string HeaderBlock() const;
  // "200 OK".
  std::string StatusText() const;

 protected:
  virtual void DoSendResponse(std::string_view status, std::string_view header_block,
                              std::string_view body) = 0;
  virtual void DoSendRedirect(std::string_view uri) = 0;

 private:
  bool CheckNotSent(std::string_view what);

  TWebRequest& request_;
  int status_code_ = 200;
  std::string ReasonString_, ContentType_ = "text/html", Content_, Allow_, ContentEncoding_,
      ContentVersion_, DerivedFrom_, Location_, LogMessage_, Realm_, Server_, Title_, Version_;
  rtl::TDateTime date_ = -1, expires_ = -1, last_modified_ = -1;
  int64_t content_length_ = -1;
  rtl::TStringList custom_headers_;
  std::vector<TCookie> cookies_;
  std::unique_ptr<rtl::TStream> content_stream_;
  bool sent_ = false;
};

#undef WEB_STRING_PROPERTY

// "OK" for 200, "Found" for 302...; "" for a code without a known phrase.
std::string_view ReasonPhrase(int code);

}  // namespace web
