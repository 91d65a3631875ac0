// TWebRequest: the HTTP request as the web module, the page producer and the
// page engine's web library see it. Abstract: a transport (the extension
// interface, or a fake in tests) supplies the variables, the delivered part
// of the body and the reading of the rest; the field lists and the header
// properties are built here from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/stringlist.h"

namespace web {

class TWebRequest {
 public:
  virtual ~TWebRequest() = default;

  virtual std::string Method() const = 0;
  virtual std::string URL() const = 0;
  virtual std::string PathInfo() const = 0;
  virtual std::string PathTranslated() const = 0;
  virtual std::string Query() const = 0;  // as sent, undecoded
  virtual std::string ScriptName() const = 0;
  virtual std::string RemoteAddr() const = 0;
  virtual std::string RemoteHost() const = 0;
  // The part of the body delivered with the request.
  virtual const std::string& Content() const = 0;
  // The whole body's length, per the client.
  virtual int64_t ContentLength() const = 0;
  // Reads up to count further body bytes; fewer only at the body's end.
  virtual std::string ReadString(int64_t count) = 0;
  // The request header of that name ("User-Agent", "X-Forwarded-For");
  // empty when absent.
  virtual std::string GetFieldByName(std::string_view name) const = 0;

  std::string Accept() const { return GetFieldByName("Accept"); }
  std::string Authorization() const { return GetFieldByName("Authorization"); }
  std::string CacheControl() const { return GetFieldByName("Cache-Control"); }
  std::string Connection() const { return GetFieldByName("Connection"); }
  std::string ContentType() const { return GetFieldByName("Content-Type"); }
  std::string Cookie() const { return GetFieldByName("Cookie"); }
  std::string From() const { return GetFieldByName("From"); }
  std::string Host() const { return GetFieldByName("Host"); }
  std::string Referer() const { return GetFieldByName("Referer"); }
  std::string Title() const { return GetFieldByName("Title"); }
  std::string UserAgent() const { return GetFieldByName("User-Agent"); }
  // The Date header as a TDateTime; -1 when absent or unreadable.
  rtl::TDateTime Date() const;

  // name=value lists; names compare without regard to case. Form fields of
  // the body: Filled on first use from Content() when the
  // body is a url-encoded form; the web module may refill it from the
  // whole body.
  rtl::TStringList& ContentFields();
  rtl::TStringList& QueryFields();   // from Query(), decoded, on first use
  rtl::TStringList& CookieFields();  // from the Cookie header, decoded, on first use

 private:
  rtl::TStringList content_fields_, query_fields_, cookie_fields_;
  bool content_parsed_ = false, query_parsed_ = false, cookies_parsed_ = false;
};

}  // namespace web
