/*
 * Builds each field list lazily. The flag is set before parsing, so later calls return the same
 * list, including any change a caller or the web module made to it.
 */
#include "platform/web/request.h"

#include "platform/rtl/text.h"
#include "platform/web/http_codec.h"

namespace web {

rtl::TDateTime TWebRequest::Date() const { return ParseHttpDate(GetFieldByName("Date")); }

rtl::TStringList& TWebRequest::ContentFields() {
  if (!content_parsed_) {
    content_parsed_ = true;
    std::string type = ContentType();
    std::string_view form = "application/x-www-form-urlencoded";
    // Only the prefix is compared, so "application/x-www-form-urlencoded; charset=utf-8" still
    // counts; any other type leaves the list empty.
    if (rtl::SameText(std::string_view(type).substr(0, form.size()), form))
      ExtractFormFields(Content(), content_fields_);
  }
  return content_fields_;
}

rtl::TStringList& TWebRequest::QueryFields() {
  if (!query_parsed_) {
    query_parsed_ = true;
    ExtractFormFields(Query(), query_fields_);
  }
  return query_fields_;
}

rtl::TStringList& TWebRequest::CookieFields() {
  if (!cookies_parsed_) {
    cookies_parsed_ = true;
    ExtractCookieFields(Cookie(), cookie_fields_);
  }
  return cookie_fields_;
}

}  // namespace web
