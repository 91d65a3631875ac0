// The text form in which the page function Fld shows a column: the value
// made safe for HTML while the tags it holds survive, so stored markup
// (a bold word, a link) still works and stray angle brackets, quotes, line
// breaks and runs of spaces show as written.
#pragma once

#include <string>
#include <string_view>

namespace webapp {

// The marker of the user's number that stored texts may carry; it never
// reaches the page.
inline constexpr std::string_view kUserUiMarker = "<%=user.ui%>";

// Leading blanks and control characters are dropped. A text that then
// starts with "<HTML" (any case) is kept as it is; any other is made safe
// in one pass: a tag ("<" up to the next ">") is kept, a "<" with no later
// ">" becomes "&lt;", any other ">" "&gt;", CR LF "<BR>", a double quote
// "&quot;", each pair of spaces "&nbsp;&nbsp;"; "&" stays, so stored
// entities keep working. Last, every kUserUiMarker (any case) is removed.
std::string FieldHtmlText(std::string_view value);
// The same, appended to out.
void AppendFieldHtmlText(std::string_view value, std::string& out);

}  // namespace webapp
