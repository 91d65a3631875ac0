/*
 * Implements the web library's eleven script functions and its session bookkeeping. InitSession
 * stores the request and response, splits the translated page path, copies content fields and then
 * query fields into one form variable list, and points at the request's cookies; CloseSession
 * counts nested sessions down and drops those pointers at the last close. Each script function is
 * a TIsapiFunc that checks for a session, then runs a host-set OnEval handler if one is set, or
 * else its own body. WebRequest and WebResponse find keywords in tables, and FormVarGrp builds
 * group objects that FVnext, FVeof, FVgrpext and FVgrpvalue walk by handle.
 */
#include "pagescript/pgisapilib.h"

#include <sys/stat.h>
#include <time.h>

#include <cmath>

#include "platform/paths/paths.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "platform/web/redirect.h"

namespace pgs {

namespace {

constexpr char kNoSession[] = "No web session.";
constexpr char kInvalidHeader[] = "Invalid header.";
constexpr char kInvalidLocation[] = "Invalid redirect target.";
// Cookie lifetimes beyond this many days (a century) are refused.
constexpr double kMaxCookieDays = 36500;
// Group names and values are cut to this length.
constexpr size_t kMaxGroupText = 255;

// Bytes below 32 and DEL count, so CR, LF and tab are refused, which keeps a value on one header
// line.
bool HasControlBytes(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

// An HTTP token: visible ASCII without separators.
bool IsToken(std::string_view s) {
  // An empty name is never a token.
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    // For example "X-Id" passes, "a b" fails at the space test above, and "a:b" fails here on the
    // colon.
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

void CheckHeaderValue(std::string_view value) {
  if (HasControlBytes(value)) throw ERTE(kInvalidHeader);
}

// Checks the name as an HTTP token and the value for control bytes before anything reaches the
// response; a framing name is refused in any letter case.
void AddCustomHeader(web::TWebResponse& response, const std::string& name, const std::string& value) {
  if (!IsToken(name) || HasControlBytes(value)) throw ERTE(kInvalidHeader);
  // Framing belongs to the server alone.
  if (rtl::SameText(name, "Content-Length") || rtl::SameText(name, "Transfer-Encoding")) throw ERTE(kInvalidHeader);
  response.AddCustomHeader(name, value);
}

// An entry without "=" is all name; "a=b=c" gives name "a" and, from ValueOf, value "b=c", while
// "a" alone gives an empty value.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }
std::string_view ValueOf(std::string_view entry) {
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
}

// Returns the first match in list order, ignoring letter case, or -1; with duplicate names the
// later ones stay hidden until the first is deleted.
int FindName(const rtl::TStringList& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i)
    if (rtl::AnsiSameText(NameOf(list.Strings(i)), name)) return i;
  return -1;
}

// Evaluates argument i anew on each call, so calling it twice for one argument evaluates that
// argument twice.
Value Arg(TArgList& args, int i) {
  Value v;
  args.Items(i).Eval(v);
  return v;
}
std::string StrArg(TArgList& args, int i) { return ToText(Arg(args, i)); }

// ---- the functions ----

using Body = void (*)(TpgIsapiLib& lib, TPageScript& script, int pattern, TArgList& args, Value& result);

// One registered script function: a plain body plus an optional pointer to the library's handler
// member that can replace that body.
class TIsapiFunc : public TFunction {
 public:
  TIsapiFunc(TpgIsapiLib& lib, TPageScript& script, const char* name, TTypeSet result, Body body,
             TOnLibEvalEvent TpgIsapiLib::*event, bool needs_session)
      : TFunction(name, result), lib_(lib), script_(script), body_(body), event_(event),
        needs_session_(needs_session) {}
  // The session check comes first, so neither a handler nor a body runs outside a session unless
  // needs_session_ is false.
  void Eval(int pattern, TArgList& args, Value& result) override {
    if (needs_session_ && !lib_.InSession()) throw ERTE(kNoSession);
    // The member pointer picks the handler; a handler that is empty (not set by the host) falls
    // through to the body.
    if (event_ != nullptr && lib_.*event_) {
      (lib_.*event_)(lib_, script_, pattern, args, result);
      // FormVar still takes the variable off after its handler.
      if (event_ == &TpgIsapiLib::OnEvalFormVar && pattern == 1 && rtl::UpperCase(StrArg(args, 1)) == "NEXT")
        lib_.PopFormVariable(StrArg(args, 0));
      return;
    }
    body_(lib_, script_, pattern, args, result);
  }

 private:
  TpgIsapiLib& lib_;
  TPageScript& script_;
  Body body_;
  // Null for the group functions, which have no handler to override them.
  TOnLibEvalEvent TpgIsapiLib::*event_;
  // False only for PGS, as RegisterFunctions sets it.
  bool needs_session_;
};

// WebRequest(name [, text])
struct RequestRow {
  const char* keyword;
  Value (*get)(web::TWebRequest& r);
};
// Keywords are upper case because WebRequest compares against the upper-cased name; CONTENTLENGTH
// comes back as text.
const RequestRow kRequestRows[] = {
    {"AUTHORIZATION", [](web::TWebRequest& r) -> Value { return r.Authorization(); }},
    {"ACCEPT", [](web::TWebRequest& r) -> Value { return r.Accept(); }},
    {"CONTENT", [](web::TWebRequest& r) -> Value { return r.Content(); }},
    {"CONTENTLENGTH", [](web::TWebRequest& r) -> Value { return rtl::IntToStr(r.ContentLength()); }},
    {"CACHECONTROL", [](web::TWebRequest& r) -> Value { return r.CacheControl(); }},
    {"CONNECTION", [](web::TWebRequest& r) -> Value { return r.Connection(); }},
    {"CONTENTTYPE", [](web::TWebRequest& r) -> Value { return r.ContentType(); }},
    {"DATE", [](web::TWebRequest& r) -> Value { return r.Date(); }},
    {"FROM", [](web::TWebRequest& r) -> Value { return r.From(); }},
    {"HOST", [](web::TWebRequest& r) -> Value { return r.Host(); }},
    {"PATHINFO", [](web::TWebRequest& r) -> Value { return r.PathInfo(); }},
    {"QUERY", [](web::TWebRequest& r) -> Value { return r.Query(); }},
    {"REFERER", [](web::TWebRequest& r) -> Value { return r.Referer(); }},
    {"REMOTEADDR", [](web::TWebRequest& r) -> Value { return r.RemoteAddr(); }},
    {"REMOTEHOST", [](web::TWebRequest& r) -> Value { return r.RemoteHost(); }},
    {"SCRIPTNAME", [](web::TWebRequest& r) -> Value { return r.ScriptName(); }},
    {"TITLE", [](web::TWebRequest& r) -> Value { return r.Title(); }},
    {"URL", [](web::TWebRequest& r) -> Value { return r.URL(); }},
    {"USERAGENT", [](web::TWebRequest& r) -> Value { return r.UserAgent(); }},
};

// An empty name leaves result untouched.
void WebRequest(TpgIsapiLib& lib, TPageScript&, int pattern, TArgList& args, Value& result) {
  const std::string given = StrArg(args, 0);
  const std::string name = rtl::AnsiUpperCase(given);
  if (name.empty()) return;
  web::TWebRequest& request = lib.Request();
  // A name whose first letter starts no keyword goes to the request's field lookup in the script's
  // own spelling; "X-Forwarded-For" takes this path, while "COOKIE" starts with C, matches no row,
  // and leaves result untouched.
  if (std::string_view("ACDFHPQRSTU").find(name[0]) == std::string_view::npos) {
    result = request.GetFieldByName(given);
    return;
  }
  // A user agent test is a substring search ignoring letter case: agent "Mozilla/5.0" with text
  // "mozilla" gives "1". An empty text always gives "1", since find returns 0.
  if (name == "USERAGENT" && pattern == 1) {
    const bool found = rtl::UpperCase(request.UserAgent()).find(rtl::UpperCase(StrArg(args, 1))) != std::string::npos;
    result = std::string(found ? "1" : "0");
    return;
  }
  for (const RequestRow& row : kRequestRows)
    if (name == row.keyword) {
      result = row.get(request);
      return;
    }
}

// WebResponse(name [, value]): what each keyword does for a read, a string
// write and a number write.
enum Action : uint8_t { kSet, kCustom, kNone };
// The read getter, plus one action per write: pattern 1 (string) uses string_write with
// set_string, and pattern 2 (number) uses number_write with set_date. kSet calls the setter,
// kCustom sends a custom header under the script's name, and kNone ignores the write.
struct ResponseRow {
  const char* keyword;
  Value (*get)(web::TWebResponse& r);
  Action string_write;
  void (*set_string)(web::TWebResponse& r, const std::string& v);
  Action number_write;
  void (*set_date)(web::TWebResponse& r, double v);
};

// The string properties that end up in the response head.
#define HEAD_STRING(Name)                                                     \
  [](web::TWebResponse& r) -> Value { return r.Name(); }, kSet,              \
      [](web::TWebResponse& r, const std::string& v) {                       \
        CheckHeaderValue(v);                                                  \
        r.Set##Name(v);                                                       \
      }

// Every HEAD_STRING row checks its value for control bytes before the setter, so no script text
// can split the response head.
const ResponseRow kResponseRows[] = {
    {"ALLOW", HEAD_STRING(Allow), kCustom, nullptr},
    {"CONTENT", [](web::TWebResponse& r) -> Value { return r.Content(); }, kSet,
     [](web::TWebResponse& r, const std::string& v) { r.SetContent(v); }, kCustom, nullptr},
    {"CONTENTENCODING", HEAD_STRING(ContentEncoding), kCustom, nullptr},
    {"CONTENTLENGTH", [](web::TWebResponse& r) -> Value { return rtl::IntToStr(r.ContentLength()); }, kSet,
     [](web::TWebResponse& r, const std::string& v) { r.SetContentLength(ToInteger(Value(v))); }, kCustom, nullptr},
    {"CONTENTTYPE", HEAD_STRING(ContentType), kCustom, nullptr},
    {"CONTENTVERSION", HEAD_STRING(ContentVersion), kCustom, nullptr},
    {"DATE", [](web::TWebResponse& r) -> Value { return r.Date(); }, kNone, nullptr, kSet,
     [](web::TWebResponse& r, double v) { r.SetDate(v); }},
    {"DERIVEDFROM", HEAD_STRING(DerivedFrom), kNone, nullptr},
    {"EXPIRES", [](web::TWebResponse& r) -> Value { return r.Expires(); }, kCustom, nullptr, kSet,
     [](web::TWebResponse& r, double v) { r.SetExpires(v); }},
    {"LASTMODIFIED", [](web::TWebResponse& r) -> Value { return r.LastModified(); }, kNone, nullptr, kSet,
     [](web::TWebResponse& r, double v) { r.SetLastModified(v); }},
    // A page's Location passes the redirect command's check: an address on
    // this site only, so a request value cannot send the user elsewhere.
    {"LOCATION", [](web::TWebResponse& r) -> Value { return r.Location(); }, kSet,
     [](web::TWebResponse& r, const std::string& v) {
       // Control bytes are refused before the site check.
       CheckHeaderValue(v);
       std::optional<std::string> target = web::SafeRedirectTarget(v, r.HTTPRequest().Host());
       if (!target) throw ERTE(kInvalidLocation);
       // Stores the target as SafeRedirectTarget returned it, not the script's raw text.
       r.SetLocation(std::move(*target));
     },
     kNone, nullptr},
    {"LOGMESSAGE", [](web::TWebResponse& r) -> Value { return r.LogMessage(); }, kSet,
     [](web::TWebResponse& r, const std::string& v) { r.SetLogMessage(v); }, kNone, nullptr},
    {"REALM", HEAD_STRING(Realm), kCustom, nullptr},
    {"REASONSTRING", HEAD_STRING(ReasonString), kCustom, nullptr},
    {"SERVER", HEAD_STRING(Server), kCustom, nullptr},
    {"STATUSCODE", [](web::TWebResponse& r) -> Value { return static_cast<int32_t>(r.StatusCode()); }, kSet,
     [](web::TWebResponse& r, const std::string& v) {
       // "404" is accepted; "42" raises "Invalid status code (42).".
       const int32_t code = ToInteger(Value(v));
       if (code < 100 || code > 599) throw ERTE("Invalid status code (" + IntText(code) + ").");
       r.SetStatusCode(code);
     },
     kCustom, nullptr},
    {"TITLE", HEAD_STRING(Title), kCustom, nullptr},
    {"VERSION", HEAD_STRING(Version), kCustom, nullptr},
};
#undef HEAD_STRING

// Pattern 0 reads, pattern 1 writes a string, pattern 2 writes a date number.
void WebResponse(TpgIsapiLib& lib, TPageScript&, int pattern, TArgList& args, Value& result) {
  const std::string given = StrArg(args, 0);
  const std::string name = rtl::AnsiUpperCase(given);
  if (name.empty()) return;
  web::TWebResponse& response = lib.Response();
  // One set per pattern, holding the first letters of the keywords that the pattern can act on.
  static constexpr std::string_view kBranches[] = {"ACDELRSTV", "ACDLRSTV", "DEL"};
  const ResponseRow* row = nullptr;
  // There is no break, but no keyword appears twice, so the last match is the only one.
  for (const ResponseRow& r : kResponseRows)
    if (name == r.keyword) row = &r;
  const bool branched = kBranches[pattern].find(name[0]) != std::string_view::npos;
  // A name outside its pattern's set becomes a custom header named as the script typed it:
  // "X-Frame-Options" in pattern 1, or "Allow" in pattern 2, where A is not in "DEL"; a read of
  // such a name gives "".
  if (!branched) {
    if (pattern == 1) AddCustomHeader(response, given, StrArg(args, 1));
    if (pattern == 2) AddCustomHeader(response, given, rtl::FormatDateTime("c", ToFloat(Arg(args, 1))));
    if (pattern == 0) result = std::string();
    return;
  }
  // A name with a listed first letter that is no keyword, such as "Cache-Control", does nothing,
  // and a read leaves result untouched.
  if (row == nullptr) return;
  if (pattern == 0) {
    result = row->get(response);
    return;
  }
  const Action action = pattern == 1 ? row->string_write : row->number_write;
  if (action == kNone) return;
  // Of the rows, only a string write to EXPIRES takes this way: the text goes out as a custom
  // header.
  if (action == kCustom) {
    if (pattern == 1) AddCustomHeader(response, given, StrArg(args, 1));
    if (pattern == 2) AddCustomHeader(response, given, rtl::FormatDateTime("c", ToFloat(Arg(args, 1))));
    return;
  }
  if (pattern == 1)
    row->set_string(response, StrArg(args, 1));
  else
    row->set_date(response, ToFloat(Arg(args, 1)));
}

// Pattern 0 reads a request cookie; patterns 1 and 2 add a response cookie and return "".
void Cookie(TpgIsapiLib& lib, TPageScript&, int pattern, TArgList& args, Value& result) {
  const std::string name = StrArg(args, 0);
  if (pattern == 0) {
    rtl::TStringList* cookies = lib.CookieVariables();
    const int i = cookies == nullptr ? -1 : FindName(*cookies, name);
    // An absent cookie list or name both give "".
    result = i < 0 ? std::string() : std::string(ValueOf(cookies->Strings(i)));
    return;
  }
  const std::string value = StrArg(args, 1);
  // Date-times count in days, so the default 0.5 means twelve hours.
  const double days = pattern == 2 ? ToFloat(Arg(args, 2)) : 0.5;
  // A ";" in the value would start a new cookie attribute, so it is refused along with control
  // bytes.
  if (!IsToken(name) || HasControlBytes(value) || value.find(';') != std::string::npos) throw ERTE(kInvalidHeader);
  // NaN and infinity fail isfinite; negative lifetimes down to -36500 pass and give an expiry in
  // the past.
  if (!std::isfinite(days) || std::fabs(days) > kMaxCookieDays)
    throw ERTE("Invalid cookie lifetime (" + rtl::FloatToStr(days) + ").");
  web::TCookie& cookie = lib.Response().AddCookie();
  cookie.Name = name;
  cookie.Value = value;
  // For example days 2 sets the expiry two days from now.
  cookie.Expires = rtl::Now() + days;
  result = std::string();
}

// Looks at the first letter, then the full name: "SIZE" gives PageLength, "DATEX" leaves result
// untouched, and a name starting with any other letter gives "".
void ScriptDoc(TpgIsapiLib& lib, TPageScript&, int, TArgList& args, Value& result) {
  const std::string name = rtl::AnsiUpperCase(StrArg(args, 0));
  if (name.empty()) return;
  switch (name[0]) {
    case 'D':
      // The file date is read at most once per session, through ScriptDate.
      if (name == "DATE") result = lib.ScriptDate();
      return;
    case 'F':
      if (name == "FILENAME") result = lib.ScriptName;
      return;
    case 'P':
      if (name == "PATH") result = lib.ScriptPath;
      return;
    case 'S':
      if (name == "SIZE") result = lib.PageLength;
      return;
    default: result = std::string();
  }
}

// With "next" in any letter case the variable is removed after reading, so for a=1&a=2 repeated
// calls give "1", "2", then "".
void FormVar(TpgIsapiLib& lib, TPageScript&, int pattern, TArgList& args, Value& result) {
  const std::string name = StrArg(args, 0);
  result = lib.FormVariable(name);
  if (pattern == 1 && rtl::UpperCase(StrArg(args, 1)) == "NEXT") lib.PopFormVariable(name);
}

// Copies the matching entries at call time, so later pops from the form variables do not change
// the group.
void FormVarGrp(TpgIsapiLib& lib, TPageScript& script, int pattern, TArgList& args, Value& result) {
  auto group = std::make_unique<TFormVarGroupObj>();
  group->Prefix = StrArg(args, 0);
  group->PrefixLength = static_cast<int32_t>(group->Prefix.size());
  // A true second argument turns IncludeEmpty off; pattern 0 keeps the false default, so both skip
  // empty values unless a script passes false.
  if (pattern == 1) group->IncludeEmpty = !ToBoolean(Arg(args, 1));
  const rtl::TStringList& vars = lib.FormVariables();
  for (int i = 0; i < vars.Count(); ++i) {
    const std::string& entry = vars.Strings(i);
    // The prefix test is case-sensitive, unlike FindName, and an empty prefix matches nothing,
    // giving an empty group.
    if (group->Prefix.empty() || !NameOf(entry).starts_with(group->Prefix)) continue;
    // Cutting to kMaxGroupText never changes whether a value is empty, so this tests the full
    // value.
    if (!group->IncludeEmpty && ValueOf(entry).substr(0, kMaxGroupText).empty()) continue;
    group->Entries.Add(entry);
  }
  // The script takes ownership of the group, and the returned handle is what the FV functions
  // expect; Position starts at 0, the first entry.
  result = static_cast<int32_t>(script.AddObject(std::move(group)));
}

TFormVarGroupObj& Group(TPageScript& script, TArgList& args) {
  // The cast refuses handles of other object kinds.
  auto* group = dynamic_cast<TFormVarGroupObj*>(&script.ObjectByHandle(ToInteger(Arg(args, 0))));
  if (group == nullptr) throw ERTE("Invalid Handle type.");
  return *group;
}

// True while Position names an entry; for an empty group it is false from the start.
bool Inside(const TFormVarGroupObj& g) { return g.Position >= 0 && g.Position < g.Entries.Count(); }

void FVnext(TpgIsapiLib&, TPageScript& script, int, TArgList& args, Value&) {
  TFormVarGroupObj& g = Group(script, args);
  // Stops at INT32_MAX so repeated calls past the end cannot overflow Position.
  if (g.Position < INT32_MAX) ++g.Position;
}

void FVeof(TpgIsapiLib&, TPageScript& script, int, TArgList& args, Value& result) {
  result = !Inside(Group(script, args));
}

// With prefix "item_" and entry "item_42=x" the result is "42", cut to 255 bytes; past the end
// result is left untouched.
void FVgrpext(TpgIsapiLib&, TPageScript& script, int, TArgList& args, Value& result) {
  TFormVarGroupObj& g = Group(script, args);
  if (!Inside(g)) return;
  const std::string_view name = NameOf(g.Entries.Strings(g.Position));
  // The min keeps substr in range if a name were shorter than the prefix.
  result = std::string(name.substr(std::min(name.size(), static_cast<size_t>(g.PrefixLength))).substr(0, kMaxGroupText));
}

// Gives the current entry's value cut to 255 bytes, or leaves result untouched past the end.
void FVgrpvalue(TpgIsapiLib&, TPageScript& script, int, TArgList& args, Value& result) {
  TFormVarGroupObj& g = Group(script, args);
  if (!Inside(g)) return;
  result = std::string(ValueOf(g.Entries.Strings(g.Position)).substr(0, kMaxGroupText));
}

// Does nothing by itself; PGS has effect only through the OnEvalPGS handler.
void Pgs(TpgIsapiLib&, TPageScript&, int, TArgList&, Value&) {}

// The modification time of a host file as a date-time, 0 when it has none.
double FileDate(const std::string& windows_path) {
  struct stat st;
  // An empty path or a failed stat gives 0.
  if (windows_path.empty() || ::stat(paths::HostPath(windows_path).c_str(), &st) != 0) return 0;
  tm local{};
  // Only whole seconds are kept.
  const time_t t = st.st_mtim.tv_sec;
  localtime_r(&t, &local);
  rtl::TDateTime date, time;
  if (!rtl::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !rtl::TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0, time))
    return 0;
  // Day number plus day fraction makes one date-time value.
  return date + time;
}

}  // namespace

// Hooks run first and last, and SessionLib runs only once the form variables and cookies are in
// place.
void TpgIsapiLib::InitSession(web::TWebRequest& request, web::TWebResponse& response) {
  if (BeforeInitISAPISession) BeforeInitISAPISession(Engine(), *this);
  request_ = &request;
  response_ = &response;
  ++depth_;
  const std::string translated = request.PathTranslated();
  const int64_t cut = rtl::LastDelimiter("\\:/", translated);
  ScriptName = translated.substr(static_cast<size_t>(cut));
  ScriptPath = translated.substr(0, static_cast<size_t>(cut));
  // A trailing backslash is added unless the path already ends in "\" or "/", so ScriptPath + file
  // name forms a path.
  if (!ScriptPath.empty() && ScriptPath.back() != '\\' && ScriptPath.back() != '/') ScriptPath += '\\';
  script_file_ = translated;
  // Clearing the cached date makes the next ScriptDate read this session's page file.
  script_date_.reset();
  form_variables_.Clear();
  const rtl::TStringList& content = request.ContentFields();
  // Content fields go in before query fields, so a posted field shadows a query field of the same
  // name in FormVariable.
  for (int i = 0; i < content.Count(); ++i) form_variables_.Add(content.Strings(i));
  const rtl::TStringList& query = request.QueryFields();
  for (int i = 0; i < query.Count(); ++i) form_variables_.Add(query.Strings(i));
  cookies_ = &request.CookieFields();
  if (SessionLib != nullptr) SessionLib->InitSession(request, response);
  if (!CustomCommand.empty() && OnCustomCommand) {
    const int i = FindName(form_variables_, CustomCommand);
    // A command value with control bytes never reaches the handler.
    if (i >= 0) {
      const std::string value(ValueOf(form_variables_.Strings(i)));
      // The handler receives the value upper-cased.
      if (!HasControlBytes(value)) OnCustomCommand(Engine(), *this, rtl::UpperCase(value));
    }
  }
  if (AfterInitISAPISession) AfterInitISAPISession(Engine(), *this);
}

double TpgIsapiLib::ScriptDate() {
  if (!script_date_) script_date_ = FileDate(script_file_);
  return *script_date_;
}

// Hooks and SessionLib run on every close. Only the close that brings the depth to zero clears the
// pointers, so earlier closes leave them as the latest InitSession set them.
void TpgIsapiLib::CloseSession() {
  if (BeforeCloseISAPISession) BeforeCloseISAPISession(Engine(), *this);
  if (SessionLib != nullptr) SessionLib->CloseSession();
  // The depth_ > 0 test keeps an unmatched close from pushing the depth below zero.
  if (depth_ > 0 && --depth_ == 0) {
    request_ = nullptr;
    response_ = nullptr;
    cookies_ = nullptr;
  }
  if (AfterCloseISAPISession) AfterCloseISAPISession(Engine(), *this);
}

web::TWebRequest& TpgIsapiLib::Request() const {
  if (request_ == nullptr) throw ERTE(kNoSession);
  return *request_;
}

web::TWebResponse& TpgIsapiLib::Response() const {
  if (response_ == nullptr) throw ERTE(kNoSession);
  return *response_;
}

void TpgIsapiLib::PopFormVariable(std::string_view name) {
  const int i = FindName(form_variables_, name);
  if (i >= 0) form_variables_.Delete(i);
}

std::string TpgIsapiLib::FormVariable(std::string_view name) const {
  const int i = FindName(form_variables_, name);
  return i < 0 ? std::string() : std::string(ValueOf(form_variables_.Strings(i)));
}

TPageScript& TpgIsapiLib::Engine() const {
  auto* script = dynamic_cast<TPageScript*>(Script());
  // Raised as Exception, not ERTE, because this is a setup error rather than a script error.
  if (script == nullptr) throw Exception("The web library needs a page engine.");
  return *script;
}

void TpgIsapiLib::RegisterFunctions() {
  // Engine runs first, so registration on an engine that is not a page engine raises before any
  // function is registered.
  TPageScript& script = Engine();
  constexpr TTypeSet S = tsString, I = tsInteger, VS = tsVoid | tsString;
  struct Entry {
    const char* name;
    TTypeSet result;
    // The bodies read the list's order as their pattern number: WebResponse's {S, tsFloat} is
    // pattern 2.
    std::initializer_list<std::initializer_list<TTypeSet>> patterns;
    Body body;
    TOnLibEvalEvent TpgIsapiLib::*event;
  };
  const Entry entries[] = {
      // Dates come back as day numbers and the status code as an integer.
      {"WebRequest", VS | tsFloat, {{S}, {S, S}}, WebRequest, &TpgIsapiLib::OnEvalRequest},
      {"WebResponse", VS | tsFloat | tsInteger, {{S}, {S, S}, {S, tsFloat}}, WebResponse, &TpgIsapiLib::OnEvalResponse},
      {"Cookie", VS, {{S}, {S, S}, {S, S, tsMult}}, Cookie, &TpgIsapiLib::OnEvalCookie},
      {"ScriptDoc", tsAll, {{S}}, ScriptDoc, &TpgIsapiLib::OnEvalScriptDoc},
      {"FormVar", VS, {{S}, {S, S}}, FormVar, &TpgIsapiLib::OnEvalFormVar},
      {"FormVarGrp", I, {{S}, {S, tsBoolean}}, FormVarGrp, nullptr},
      {"FVnext", tsVoid, {{I}}, FVnext, nullptr},
      {"FVeof", tsBoolean, {{I}}, FVeof, nullptr},
      {"FVgrpext", VS, {{I}}, FVgrpext, nullptr},
      {"FVgrpvalue", VS, {{I}}, FVgrpvalue, nullptr},
      {"PGS", tsAll, {{tsAll | tsOpen}}, Pgs, &TpgIsapiLib::OnEvalPGS},
  };
  for (const Entry& e : entries) {
    // Only PGS runs without a session.
    const bool needs_session = e.body != Pgs;
    auto fn = std::make_unique<TIsapiFunc>(*this, script, e.name, e.result, e.body, e.event, needs_session);
    for (const auto& p : e.patterns) fn->AddPattern(p);
    RegisterFunction(std::move(fn));
  }
  // Lets scripts read the library's version as a host variable.
  SetHostVariable("PGS_IsapiLib_VER", std::string(kIsapiLibVersion));
}

}  // namespace pgs
