// The text codings of HTTP that requests and responses need: form and
// cookie field extraction, percent decoding and encoding, HTML escaping for
// the framework's own pages, and HTTP dates <-> TDateTime (taken as UTC).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/text.h"

namespace web {

// "+" -> blank, %XX -> byte; a malformed escape stays as written.
std::string HTTPDecode(std::string_view text);
// Every byte but letters, digits and "-_.~" becomes %XX.
std::string HTTPEncode(std::string_view text);
// & < > " -> entities.
using rtl::HtmlEscape;

// Splits a form body or query string at "&" into decoded name=value entries,
// appended in order. Blank and control bytes around pairs are dropped;
// empty pairs are skipped.
void ExtractFormFields(std::string_view text, rtl::TStringList& fields);
// Splits a Cookie header at ";" into decoded name=value entries.
void ExtractCookieFields(std::string_view text, rtl::TStringList& fields);

// "Sun, 06 Nov 1994 08:49:37 GMT". Dates before 0001 or after 9999 give "".
std::string FormatHttpDate(rtl::TDateTime date_time);
// Parses the format above; -1 when the text is not such a date.
rtl::TDateTime ParseHttpDate(std::string_view text);

}  // namespace web
