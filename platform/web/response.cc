/*
 * Turns the response's properties into what the transport sends: StatusText gives the status line,
 * HeaderBlock the header lines, and SendResponse or SendRedirect pass them to DoSendResponse or
 * DoSendRedirect once. Setters raise EWebError for a bad status or custom header, while a bad
 * property is dropped from the block with a log line.
 */
#include "platform/web/response.h"

#include "platform/isapi/header_rules.h"
#include "platform/web/http_codec.h"
#include "platform/web/log.h"
#include "platform/web/redirect.h"
#include "platform/web/request.h"

namespace web {
namespace {

// Cookie attributes may not end the attribute list early.
bool IsCookieAttribute(std::string_view text) {
  return isapi::IsFieldValue(text) && text.find(';') == std::string_view::npos;
}

void AppendHeader(std::string& block, std::string_view name, std::string_view value) {
  // Checked here as well, so a property, a cookie or an entry put straight into CustomHeaders()
  // that is not a valid header is left out rather than splitting the block.
  if (!isapi::IsToken(name) || !isapi::IsFieldValue(value)) {
    LogLine("Response header refused: " + SafeForLog(name));
    return;
  }
  block.append(name).append(": ").append(value).append("\r\n");
}

void AppendIfSet(std::string& block, std::string_view name, std::string_view value) {
  if (!value.empty()) AppendHeader(block, name, value);
}

void AppendDate(std::string& block, std::string_view name, rtl::TDateTime value) {
  // A negative date means not set, and an empty formatted date is dropped as well.
  if (value < 0) return;
  std::string text = FormatHttpDate(value);
  if (!text.empty()) AppendHeader(block, name, text);
}

}  // namespace

std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // For an unlisted code StatusText sends the bare number, as "418".
    default: return "";
  }
}

std::string TCookie::HeaderValue() const {
  // Only name and value are encoded; Domain and Path go in as set, and are left out when
  // IsFieldValue refuses them or they hold a ";".
  std::string value = HTTPEncode(Name) + "=" + HTTPEncode(Value);
  if (!Domain.empty() && IsCookieAttribute(Domain)) value += "; domain=" + Domain;
  if (!Path.empty() && IsCookieAttribute(Path)) value += "; path=" + Path;
  if (Expires >= 0) {
    std::string date = FormatHttpDate(Expires);
    if (!date.empty()) value += "; expires=" + date;
  }
  if (Secure) value += "; secure";
  return value;
}

void TWebResponse::SetStatusCode(int code) {
  if (code < 200 || code > 599) throw EWebError("Invalid status code " + std::to_string(code));
  status_code_ = code;
}

int64_t TWebResponse::ContentLength() const {
  // -1, the default, means unset, and the length of Content then stands in; a content stream's
  // size is not counted.
  return content_length_ >= 0 ? content_length_ : static_cast<int64_t>(Content_.size());
}

void TWebResponse::AddCustomHeader(std::string_view name, std::string_view value) {
  if (!isapi::IsToken(name)) throw EWebError("Invalid header name \"" + SafeForLog(name) + "\"");
  if (!isapi::IsFieldValue(value))
    throw EWebError("Invalid value for header \"" + std::string(name) + "\"");
  // Split back into name and value by Names and ValueFromIndex in HeaderBlock.
  custom_headers_.Add(std::string(name) + "=" + std::string(value));
}

std::string TWebResponse::StatusText() const {
  // A ReasonString with a control byte gives way to the standard phrase: code 404 with "Gone\r\nX:
  // y" gives "404 Not Found".
  std::string reason = ReasonString_.empty() || !isapi::IsFieldValue(ReasonString_)
                           ? std::string(ReasonPhrase(status_code_))
                           : ReasonString_;
  return std::to_string(status_code_) + (reason.empty() ? "" : " " + reason);
}

std::string TWebResponse::HeaderBlock() const {
  std::string block;
  AppendIfSet(block, "Content-Type", ContentType_);
  AppendIfSet(block, "Location", Location_);
  AppendIfSet(block, "Allow", Allow_);
  AppendIfSet(block, "Content-Encoding", ContentEncoding_);
  AppendIfSet(block, "Content-Version", ContentVersion_);
  AppendIfSet(block, "Derived-From", DerivedFrom_);
  AppendIfSet(block, "Title", Title_);
  AppendIfSet(block, "Server", Server_);
  // Realm goes between the quotes as set; AppendHeader still drops the whole header if it holds a
  // control byte.
  if (!Realm_.empty()) AppendHeader(block, "WWW-Authenticate", "Basic realm=\"" + Realm_ + "\"");
  AppendDate(block, "Date", date_);
  AppendDate(block, "Expires", expires_);
  AppendDate(block, "Last-Modified", last_modified_);
  for (const TCookie& cookie : cookies_) AppendHeader(block, "Set-Cookie", cookie.HeaderValue());
  for (int i = 0; i < custom_headers_.Count(); ++i)
    AppendHeader(block, custom_headers_.Names(i), custom_headers_.ValueFromIndex(i));
  block += "\r\n";
  return block;
}

bool TWebResponse::CheckNotSent(std::string_view what) {
  if (!sent_) return true;
  LogLine(std::string(what) + ": the response was already sent (" + SafeForLog(request_.URL()) + ")");
  return false;
}

void TWebResponse::SendResponse() {
  if (!CheckNotSent("SendResponse")) return;
  std::string streamed;
  if (content_stream_) {
    // The whole stream is read into memory from position 0, wherever the caller left it.
    streamed.resize(static_cast<size_t>(content_stream_->Size()));
    content_stream_->SetPosition(0);
    content_stream_->ReadBuffer(streamed.data(), static_cast<int64_t>(streamed.size()));
  }
  // Set before DoSendResponse, so a send that throws still counts as sent and a second call only
  // logs.
  sent_ = true;
  DoSendResponse(StatusText(), HeaderBlock(), content_stream_ ? streamed : Content_);
}

bool TWebResponse::SendRedirect(std::string_view uri) {
  if (!CheckNotSent("SendRedirect")) return false;
  std::optional<std::string> target = SafeRedirectTarget(uri, request_.Host());
  // A refused target leaves sent_, Location and the status untouched, so the caller can still send
  // the page.
  if (!target) {
    LogLine("Redirect refused: " + SafeForLog(uri));
    return false;
  }
  sent_ = true;
  Location_ = *target;
  // The status becomes 302 whatever SetStatusCode set before.
  status_code_ = 302;
  DoSendRedirect(*target);
  return true;
}

}  // namespace web
