// pgs-run FILE [options]: runs one page as the page producer does (lines
// joined with CR LF, include directory = the page's directory, HTML mode,
// core functions only) and prints output 0 on standard output. Every
// message goes to standard error, one per line. Exit status: 0 success,
// 1 compile failure, 2 run failure, 3 forward ("forward: NAME" on standard
// error), 64 usage or unreadable file.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "pagescript/pgscript.h"

namespace {

constexpr int kExitCompile = 1;
constexpr int kExitRun = 2;
constexpr int kExitForward = 3;
constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "usage: pgs-run FILE [--timeout S] [--max-steps N] [--max-depth N] [--mode asp|comment|normal]\n"
    "               [--include-path DIR] [--plugin-path DIR] [--log FILE]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

void WriteErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

struct Options {
  std::string file, include_path, plugin_path, log;
  bool include_path_set = false;
  uint32_t timeout = 0;
  uint64_t max_steps = 0;
  int max_depth = pgs::kDefaultMaxDepth;
  pgs::TTokenizerMode mode = pgs::tmHtmlASP;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      if (!o.file.empty()) return false;
      o.file = arg;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string_view value = argv[++i];
    if (arg == "--timeout") {
      if (!ParseNumber(value, o.timeout)) return false;
    } else if (arg == "--max-steps") {
      if (!ParseNumber(value, o.max_steps)) return false;
    } else if (arg == "--max-depth") {
      if (!ParseNumber(value, o.max_depth) || o.max_depth < 1) return false;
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
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  std::ifstream in(o.file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pgs-run: cannot read %s\n", o.file.c_str());
    return kExitUsage;
  }
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "pgs-run: cannot read %s\n", o.file.c_str());
    return kExitUsage;
  }

  pgs::TPageScript engine;
  engine.SetText(pgs::JoinLinesCrLf(raw));
  if (!o.include_path_set) {
    const size_t slash = o.file.find_last_of('/');
    o.include_path = slash == std::string::npos ? "." : o.file.substr(0, slash == 0 ? 1 : slash);
  }
  engine.SetIncludePath(o.include_path);
  engine.SetPluginPath(o.plugin_path);
  engine.Mode = o.mode;
  engine.Timeout = o.timeout;
  engine.MaxSteps = o.max_steps;
  engine.MaxDepth = o.max_depth;
  if (!o.log.empty()) {
    engine.LogSink = [path = o.log](std::string_view line) {
      std::ofstream log(path, std::ios::binary | std::ios::app);
      log << line << "\r\n";
    };
  }

  int status = 0;
  std::string forward;
  try {
    if (!engine.Execute()) status = engine.Compiled() ? kExitRun : kExitCompile;
  } catch (const pgs::EForward& e) {
    forward = e.FileName();
    status = kExitForward;
  }
  for (int i = 0; i < engine.Msgs.Count(); ++i) WriteErr(engine.Msgs.Msgs(i).AsInfo());
  if (status == kExitForward) WriteErr("forward: " + forward);
  if (status == 0) {
    const std::string& page = engine.GetOutputText(0);
    std::fwrite(page.data(), 1, page.size(), stdout);
  }
  return status;
}
