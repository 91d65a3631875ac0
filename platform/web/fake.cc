/*
 * Backs the in-memory request and response: headers are stored under upper-cased names so a lookup
 * in any letter case finds them, fields go into the request's lists as name=value without
 * encoding, ReadString hands out content from a cursor, and the response only records what it was
 * given.
 */
#include "platform/web/fake.h"

#include <algorithm>

#include "platform/rtl/text.h"

namespace web {

void TFakeRequest::SetHeader(std::string_view name, std::string value) {
  headers_[rtl::UpperCase(name)] = std::move(value);
}

void TFakeRequest::AddContentField(std::string_view name, std::string_view value) {
  ContentFields().Add(std::string(name) + "=" + std::string(value));
}

void TFakeRequest::AddQueryField(std::string_view name, std::string_view value) {
  QueryFields().Add(std::string(name) + "=" + std::string(value));
}

void TFakeRequest::AddCookie(std::string_view name, std::string_view value) {
  CookieFields().Add(std::string(name) + "=" + std::string(value));
}

std::string TFakeRequest::ReadString(int64_t count) {
  // A negative count counts as 0 and a large one as what is left: with 10 bytes of content and 7
  // read, ReadString(5) returns 3.
  const size_t n = std::min(static_cast<size_t>(std::max<int64_t>(count, 0)), content.size() - read_);
  std::string out = content.substr(read_, n);
  read_ += n;
  return out;
}

std::string TFakeRequest::GetFieldByName(std::string_view name) const {
  auto it = headers_.find(rtl::UpperCase(name));
  return it == headers_.end() ? std::string() : it->second;
}

void TFakeResponse::DoSendResponse(std::string_view status, std::string_view header_block, std::string_view body) {
  sent_status = status;
  sent_headers = header_block;
  sent_body = body;
}

}  // namespace web
