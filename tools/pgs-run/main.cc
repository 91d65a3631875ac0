// pgs-run FILE [options]: runs one page as the page producer does (lines
// joined with CR LF, include directory = the page's directory, HTML mode,
// the core functions and the utility, web and file libraries, a web session
// over an in-memory request for FILE) and prints output 0 on standard
// output; with --response the status line, headers and cookies come first. Every
// message goes to standard error, one per line. Exit status: 0 success,
// 1 compile failure, 2 run failure, 3 forward ("forward: NAME" on standard
// error), 64 usage or unreadable file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "pagescript/pgfileslib.h"
#include "pagescript/pgisapilib.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"
#include "platform/rtl/strings.h"
#include "platform/web/fake.h"
#include "tools/cli.h"

namespace {

constexpr int kExitCompile = 1;
constexpr int kExitRun = 2;
constexpr int kExitForward = 3;
constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "usage: pgs-run FILE [--timeout S] [--max-steps N] [--max-depth N] [--mode asp|comment|normal]\n"
    "               [--include-path DIR] [--plugin-path DIR] [--log FILE]\n"
    "               [--form N=V] [--query N=V] [--cookie N=V] [--header N=V] [--response]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

void WriteErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

struct Options {
  std::string file, include_path, plugin_path, log;
  // An empty --include-path still counts as given, so this flag, not an empty include_path,
  // decides whether main falls back to the page's directory.
  bool include_path_set = false;
  bool print_response = false;
  // Request variables, cookies and headers as NAME=VALUE.
  std::vector<std::string> form, query, cookies, headers;
  // Both stay 0 unless given and go to the engine unchanged.
  uint32_t timeout = 0;
  uint64_t max_steps = 0;
  // Overridden only by a --max-depth of at least 1.
  int max_depth = pgs::kDefaultMaxDepth;
  pgs::TTokenizerMode mode = pgs::tmHtmlASP;
};

// Fails on a second file name, an unknown option, an option missing its value, a number
// ParseNumber rejects, or a request entry without "="; it succeeds only once a file is named. For
// example, "pgs-run a.pgs --form x" fails at "x".
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!tools::IsOption(arg)) {
      if (!o.file.empty()) return false;
      o.file = arg;
      continue;
    }
    if (arg == "--response") {
      o.print_response = true;
      continue;
    }
    // Every option but --response takes the next argument as its value, so a trailing "--timeout"
    // alone is a usage error.
    if (i + 1 >= argc) return false;
    const std::string_view value = argv[++i];
    if (arg == "--timeout") {
      if (!tools::ParseNumber(value, o.timeout)) return false;
    } else if (arg == "--max-steps") {
      if (!tools::ParseNumber(value, o.max_steps)) return false;
    } else if (arg == "--max-depth") {
      if (!tools::ParseNumber(value, o.max_depth) || o.max_depth < 1) return false;
    } else if (arg == "--mode") {
      if (value == "asp") o.mode = pgs::tmHtmlASP;
      else if (value == "comment") o.mode = pgs::tmHtmlComment;
      else if (value == "normal") o.mode = pgs::tmNormal;
      else return false;
    } else if (arg == "--include-path") {
      o.include_path = value;
      o.include_path_set = true;
    } else if (arg == "--plugin-path") {
      o.plugin_path = value;
    } else if (arg == "--log") {
      o.log = value;
    } else if (arg == "--form" || arg == "--query" || arg == "--cookie" || arg == "--header") {
      // Only the "=" is required: "a=" gives name "a" with an empty value, and "=v" an empty name.
      if (value.find('=') == std::string_view::npos) return false;
      // The condition above leaves only "--header" for the last branch.
      auto& list = arg == "--form" ? o.form : arg == "--query" ? o.query : arg == "--cookie" ? o.cookies : o.headers;
      list.emplace_back(value);
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

// Both split at the first "=", so "a=b=c" gives name "a" and value "b=c". ParseOptions has already
// made sure each entry holds one.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }
std::string_view ValueOf(std::string_view entry) { return entry.substr(entry.find('=') + 1); }

// Stores the values raw; the escaping happens later, when the session starts.
void FillRequest(const Options& o, web::TFakeRequest& request) {
  request.path_translated = o.file;
  for (const auto& h : o.headers) request.SetHeader(NameOf(h), std::string(ValueOf(h)));
  for (const auto& f : o.form) request.AddContentField(NameOf(f), ValueOf(f));
  for (const auto& f : o.query) request.AddQueryField(NameOf(f), ValueOf(f));
  for (const auto& c : o.cookies) request.AddCookie(NameOf(c), ValueOf(c));
}

// As the web module does: request variables reach scripts with "<" and ">"
// escaped.
void EscapeFields(rtl::TStringList& fields) {
  // "a<b>" becomes "a&lt;b&gt;". Each replacement adds neither sign, so the order of the two makes
  // no difference.
  for (int i = 0; i < fields.Count(); ++i) {
    std::string s = rtl::StringReplace(fields.Strings(i), "<", "&lt;", rtl::rfReplaceAll);
    fields.SetStrings(i, rtl::StringReplace(s, ">", "&gt;", rtl::rfReplaceAll));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  std::string raw;
  if (!tools::ReadFile(o.file, raw)) {
    std::fprintf(stderr, "pgs-run: cannot read %s\n", o.file.c_str());
    return kExitUsage;
  }

  pgs::TPageScript engine;
  // From here on the engine holds the joined text, and the PageLength set below is its size, not
  // the file's.
  engine.SetText(pgs::JoinLinesCrLf(raw));
  if (!o.include_path_set) {
    const size_t slash = o.file.find_last_of('/');
    // "pages/a.pgs" gives "pages", "/a.pgs" gives "/", and "a.pgs" gives ".".
    o.include_path = slash == std::string::npos ? "." : o.file.substr(0, slash == 0 ? 1 : slash);
  }
  engine.SetIncludePath(o.include_path);
  engine.SetPluginPath(o.plugin_path);
  engine.Mode = o.mode;
  engine.Timeout = o.timeout;
  engine.MaxSteps = o.max_steps;
  engine.MaxDepth = o.max_depth;
  if (!o.log.empty()) {
    // The file is opened and closed for each line, in append mode, so every line written is on
    // disk even if the run stops later. The path is captured by copy.
    engine.LogSink = [path = o.log](std::string_view line) {
      std::ofstream log(path, std::ios::binary | std::ios::app);
      log << line << "\r\n";
    };
  }

  pgs::TpgUtilsLib utils;
  pgs::TpgFilesLib files;
  pgs::TpgIsapiLib isapi;
  web::TFakeRequest request;
  // The response is built over the request, and both live until main returns, past CloseSession.
  web::TFakeResponse response(request);
  // Done before InitSession, which is where BeforeInitISAPISession escapes these fields.
  FillRequest(o, request);
  isapi.CustomCommand = "redirect(string)";
  isapi.BeforeInitISAPISession = [&request](pgs::TPageScript&, pgs::TpgIsapiLib&) {
    EscapeFields(request.ContentFields());
    EscapeFields(request.QueryFields());
  };
  // Stopping the script and sending the redirect leave response.Sent() true, which main checks
  // before executing.
  isapi.OnCustomCommand = [&response](pgs::TPageScript& script, pgs::TpgIsapiLib&, const std::string& target) {
    script.Stop();
    response.SendRedirect(target);
  };
  utils.SetScript(&engine);
  files.SetScript(&engine);
  // Each library is attached only after the hooks above are set.
  isapi.SetScript(&engine);

  int status = 0;
  std::string forward;
  // Set just for the session and put back to 0 once it closes.
  isapi.PageLength = static_cast<int32_t>(engine.Text().size());
  isapi.InitSession(request, response);
  try {
    // A redirect by the custom command ends the page before it runs.
    if (!response.Sent() && !engine.Execute()) status = engine.Compiled() ? kExitRun : kExitCompile;
  } catch (const pgs::EForward& e) {
    forward = e.FileName();
    status = kExitForward;
  }
  // Reached after a forward as well, since the catch above handles it.
  isapi.CloseSession();
  isapi.PageLength = 0;
  // The head comes first, so with --response standard output holds the status line and headers,
  // then the page.
  if (o.print_response) {
    const std::string head = response.StatusText() + "\r\n" + response.HeaderBlock();
    std::fwrite(head.data(), 1, head.size(), stdout);
  }
  // Messages are written on every outcome, success included.
  for (int i = 0; i < engine.Msgs.Count(); ++i) WriteErr(engine.Msgs.Msgs(i).AsInfo());
  if (status == kExitForward) WriteErr("forward: " + forward);
  // Output 0 is printed only on success; after a redirect before execution status is still 0, so
  // the page's output is printed too.
  if (status == 0) {
    const std::string& page = engine.GetOutputText(0);
    std::fwrite(page.data(), 1, page.size(), stdout);
  }
  return status;
}
