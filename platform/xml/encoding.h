// Code page 1251 at the boundary of libxml2, which keeps text in UTF-8. The
// system's own windows-1251 encoding handler is registered once, so that
// parsing and saving agree with the run-time library's table byte for byte
// (glibc's converter refuses 0x98, which we carry as U+0098).
#pragma once

#include <string>
#include <string_view>

namespace xml {

// Every byte has a form: 0x98 becomes U+0098.
std::string Cp1251ToUtf8(std::string_view text);
// A character without a cp1251 form, or a malformed sequence, becomes "?".
std::string Utf8ToCp1251(std::string_view text);
// True when every character of the UTF-8 text has a cp1251 form.
bool HasCp1251Form(std::string_view utf8);
// True when text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// The name the handler is registered under.
inline constexpr const char kWindows1251[] = "windows-1251";

// Registers the handler; safe to call from any thread, any number of times
// (registering twice would leave libxml2 freeing one handler twice).
void RegisterWindows1251Handler();

}  // namespace xml
