#include "webapp/pgpageproducer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/paths/change_watch.h"
#include "platform/paths/paths.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "platform/web/http_codec.h"
#include "platform/web/log.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "webapp/nbdebug.h"
#include "webapp/textutils.h"

namespace webapp {
namespace {

constexpr std::string_view kIncludeOpen = "<%include";
constexpr std::string_view kIncludeClose = "%>";
constexpr std::string_view kChainSeparator = "<BR>";

std::string ErrorPageText(const std::string& html_message) {
  return "<html><body><p>PGS-Error: " + html_message + "</p></body></html>";
}

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// text with every mention of directory (in any letter case, with either
// separator) that a separator follows cut out: what stays is the path
// below it, from that separator on.
std::string CutDirectory(const std::string& text, std::string_view directory) {
  while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.remove_suffix(1);
  if (directory.empty() || text.size() <= directory.size()) return text;
  const auto folded = [](std::string_view s) {
    std::string f = rtl::AnsiUpperCase(s);
    std::replace(f.begin(), f.end(), '\\', '/');
    return f;
  };
  const std::string haystack = folded(text), needle = folded(directory);
  std::string out;
  size_t from = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    const size_t end = at + needle.size();
    if (at < from || end >= haystack.size() || haystack[end] != '/') continue;
    out.append(text, from, at - from);
    from = end;
  }
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

// The directory part of a path, separator included ("" when none).
std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// A path resolved once, in both the forms its checks need: what the
// Windows name maps to on the host, and that name at the operating-system
// boundary.
struct TResolvedPath {
  std::string host;  // cp1251
  std::string os;    // the host's own (UTF-8) form
};

// The host forms of a full path; nothing when it names no host path.
std::optional<TResolvedPath> Resolve(const std::string& full_path) {
  try {
    std::string host = paths::HostPath(full_path);
    std::string os = paths::ToOs(host);
    return TResolvedPath{std::move(host), std::move(os)};
  } catch (const paths::EPathError&) {
    return std::nullopt;
  }
}

std::optional<std::string> RealOsPath(const std::string& os_path) {
  char resolved[PATH_MAX];
  if (::realpath(os_path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Whether path names a regular file reached from root through real
// directories only: no symbolic link, "." or ".." step below the root. Its
// real path is then the root's real path followed by the same steps, which
// saves resolving every step of the whole path again. The directories on
// the way are looked at once per look-up scope; the file itself every time.
bool PlainFileBelow(const TResolvedPath& path, const std::string& root, struct stat* file_info) {
  size_t root_end = root.size();
  while (root_end > 0 && root[root_end - 1] == '/') --root_end;
  const std::string& host = path.host;
  if (host.size() <= root_end + 1 || host.compare(0, root_end, root, 0, root_end) != 0 || host[root_end] != '/')
    return false;
  // The host form is walked: a "/" there is a "/" here.
  const std::string& os_path = path.os;
  size_t step = paths::ToOs(std::string_view(root.data(), root_end)).size() + 1;
  while (step < os_path.size()) {
    size_t end = os_path.find('/', step);
    if (end == std::string::npos) end = os_path.size();
    const std::string_view name(os_path.data() + step, end - step);
    if (name.empty() || name == "." || name == "..") return false;
    struct stat info;
    if (end == os_path.size()) {
      if (::lstat(os_path.c_str(), &info) != 0) return false;
      if (file_info != nullptr) *file_info = info;
      return S_ISREG(info.st_mode);
    }
    if (!paths::DirectoryStatus(os_path.substr(0, end), false, info) || !S_ISDIR(info.st_mode)) return false;
    step = end + 1;
  }
  return false;
}

// The first root the path lies plainly below (see PlainFileBelow).
bool PlainFileBelowRoots(const TResolvedPath& path, const std::vector<TPageRoot>& roots,
                         std::optional<TFileStatus>* status) {
  struct stat plain;
  for (const TPageRoot& root : roots) {
    if (PlainFileBelow(path, root.path, &plain)) {
      if (status != nullptr) *status = TFileStatus::Of(plain);
      return true;
    }
  }
  return false;
}

}  // namespace

TFileStatus TFileStatus::Of(const struct stat& info) {
  TFileStatus status;
  status.device = static_cast<uint64_t>(info.st_dev);
  status.inode = static_cast<uint64_t>(info.st_ino);
  status.size = info.st_size;
  status.modified_ns = Nanoseconds(info.st_mtim);
  status.changed_ns = Nanoseconds(info.st_ctim);
  return status;
}

bool TFileStatus::Settled() const {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now) - std::max(modified_ns, changed_ns) > 1'000'000'000;
}

void TpgPageProducer::SetPageRoots(const std::vector<std::string>& roots) {
  page_roots_for_.clear();
  std::vector<TPageRoot> page_roots;
  for (const std::string& root : roots) {
    std::optional<std::string> real = RealOsPath(paths::ToOs(root));
    if (real) page_roots.push_back({root, *real});
  }
  // Look-ups under other roots may find other files.
  if (page_roots != page_roots_) kept_lookups_.clear();
  page_roots_ = std::move(page_roots);
}

namespace {

// The regular file a full path (resolved: its host forms) names, with the
// case-insensitive fallback, when it lies under one of the roots once
// symbolic links are followed.
std::optional<std::string> FindPageFile(const std::string& full_path, const TResolvedPath& resolved,
                                        const std::vector<TPageRoot>& roots, std::optional<TFileStatus>* status) {
  // Usually the name is written as the file is called and lies plainly
  // under a root: then the steps below the root, checked one by one, are
  // all it takes to find it.
  if (PlainFileBelowRoots(resolved, roots, status)) return resolved.host;
  std::optional<std::string> found = paths::FindFile(full_path);
  if (!found) return std::nullopt;
  const TResolvedPath found_path{*found, paths::ToOs(*found)};
  if (PlainFileBelowRoots(found_path, roots, status)) return found;
  std::optional<std::string> real = RealOsPath(found_path.os);
  struct stat info;
  if (!real || ::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  for (const TPageRoot& root : roots) {
    std::string prefix = root.real == "/" ? "/" : root.real + "/";
    if (real->compare(0, prefix.size(), prefix) == 0) return found;
  }
  return std::nullopt;
}

// The regular file a full path names (case-insensitive fallback), wherever
// it lies: for include names a page's author wrote as a path of their own.
std::optional<std::string> FindAnyFile(const std::string& full_path, std::optional<TFileStatus>* status) {
  std::optional<std::string> found = paths::FindFile(full_path);
  struct stat info;
  if (!found || ::stat(paths::ToOs(*found).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  *status = TFileStatus::Of(info);
  return found;
}

// An include name written as an absolute path or built from environment
// variables: the author chose where it leads, possibly out of the site.
bool NamesOwnPath(std::string_view name) {
  return !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':') ||
                           name.find('%') != std::string_view::npos);
}

std::vector<std::string> ChainEntries(std::string_view chain) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= chain.size()) {
    size_t next = chain.find(kChainSeparator, start);
    if (next == std::string_view::npos) next = chain.size();
    if (next > start) entries.emplace_back(chain.substr(start, next - start));
    start = next + kChainSeparator.size();
  }
  return entries;
}

// The chain as page text: every path escaped, the separators kept.
std::string ChainHtml(std::string_view chain) {
  std::string html;
  for (const std::string& entry : ChainEntries(chain))
    html += std::string(kChainSeparator) + web::HtmlEscape(entry);
  return html;
}

// name: the file's full name, for the log; shown: the name the page shows.
[[noreturn]] void RaiseNotFound(const std::string& name, const std::string& shown) {
  throw EPageFileError(rtl::Format("File \"%s\" not found", {name}),
                       "File &quot;" + web::HtmlEscape(shown) + "&quot; not found", true);
}

[[noreturn]] void RaiseNotFound(const std::string& name) { RaiseNotFound(name, name); }

[[noreturn]] void RaiseWithChain(const std::string& text, const std::string& chain) {
  throw EPageFileError(text + chain, web::HtmlEscape(text) + ChainHtml(chain), false);
}

[[noreturn]] void RaiseAbout(const std::string& text, const std::string& name) {
  throw EPageFileError(text + name, web::HtmlEscape(text + name), false);
}

// Counts a file's size against what the page may still grow by.
void TakeFromBudget(int64_t size, const std::string& shown_name, size_t& budget) {
  if (size < 0 || static_cast<uint64_t>(size) > budget)
    RaiseAbout(rtl::Format("Page text larger than %d bytes with its includes: ",
                           {static_cast<int64_t>(kMaxPageText)}),
               shown_name);
  budget -= static_cast<size_t>(size);
}


// The file's lines, each followed by CR LF (CR LF, LF or CR end a line);
// read_status: the status of the file read.
std::string ReadLines(const std::string& path, const std::string& shown_name, size_t& budget,
                      TFileStatus& read_status) {
  // Plain system calls: one open, one size query, the reads, one close.
  const int fd = ::open(paths::ToOs(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseNotFound(shown_name);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) RaiseNotFound(shown_name);
  read_status = TFileStatus::Of(info);
  const int64_t size = info.st_size;
  TakeFromBudget(size, shown_name, budget);
  std::string raw(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = ::read(fd, raw.data() + got, raw.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  raw.resize(got);

  std::string text;
  text.reserve(raw.size() + raw.size() / 16 + 2);
  // Line by line: the text between two breaks is copied at once.
  size_t i = 0;
  while (i < raw.size()) {
    const size_t brk = raw.find_first_of("\r\n", i);
    if (brk == std::string::npos) {
      text.append(raw, i, std::string::npos);
      text += "\r\n";
      break;
    }
    text.append(raw, i, brk - i);
    text += "\r\n";
    i = brk + (raw[brk] == '\r' && brk + 1 < raw.size() && raw[brk + 1] == '\n' ? 2 : 1);
  }
  return text;
}

// Position of the next "<%include" at or after from, ignoring ASCII case.
size_t FindInclude(std::string_view text, size_t from) {
  while (true) {
    const size_t at = text.find('<', from);
    if (at == std::string_view::npos || text.size() - at < kIncludeOpen.size())
      return std::string_view::npos;
    if (rtl::SameText(text.substr(at, kIncludeOpen.size()), kIncludeOpen)) return at;
    from = at + 1;
  }
}

}  // namespace

std::string TpgPageProducer::Content() {
  if (IsapiScriptRequest) {
    if (request_ == nullptr) return kWrongScriptPathPage;
    return ContentFromFile(request_->PathTranslated());
  }
  if (!FileName.empty() && paths::FindFile(FileName)) return ContentFromFile(FileName);
  return kWrongScriptPathPage;
}

std::string TpgPageProducer::BelowRoots(const std::string& text, bool html) const {
  std::string shown = text;
  for (const TPageRoot& root : page_roots_) {
    shown = CutDirectory(shown, html ? web::HtmlEscape(root.path) : root.path);
    shown = CutDirectory(shown, html ? web::HtmlEscape(root.real) : root.real);
  }
  return shown;
}

// The page shows paths below the site root; where the files lie goes to the
// log only, with the failure's reason.
std::string TpgPageProducer::ErrorPage(const std::string& html_message, int status, const std::string& reason) {
  if (response_ != nullptr && !response_->Sent()) response_->SetStatusCode(status);
  LogFailedPage(status, reason);
  if (!show_detail_) return ShortErrorPage(status);
  return ErrorPageText(BelowRoots(html_message, true));
}

std::string TpgPageProducer::ShortErrorPage(int status) const {
  const bool missing = status == 404;
  for (const TPageRoot& root : page_roots_) {
    const std::string path = paths::ToOs(root.path + "/" + (missing ? kMissingPageFile : kFailedPageFile));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string page(kMaxErrorPageFile, '\0');
    const ssize_t got = ::read(fd, page.data(), page.size());
    ::close(fd);
    if (got <= 0) continue;
    page.resize(static_cast<size_t>(got));
    return page;
  }
  return missing ? kMissingPageText : kFailedPageText;
}

void TpgPageProducer::LogFailedPage(int status, const std::string& reason) const {
  const std::string page = page_name_.empty() ? std::string("(page text)") : page_name_;
  NbLogger.Log("Page \"" + web::SafeForLog(page) + "\" failed with HTTP status " + rtl::IntToStr(status) + ": " +
               web::SafeForLog(reason));
}

std::string TpgPageProducer::ContentFromFile(const std::string& file_name) {
  // A forward's target is a page of its own; the forwarding page is named
  // again once it is done.
  const std::string outer_page = std::exchange(page_name_, file_name);
  struct PageScope {
    std::string& name;
    const std::string& outer;
    ~PageScope() { name = outer; }
  } page_scope{page_name_, outer_page};
  try {
    if (Script == nullptr) throw rtl::Exception("Property " + Name + ".PGS is undefined!");
    Script->SetIncludePath(DirectoryOf(file_name));
    return RunText(LoadScriptFile("", file_name, ""));
  } catch (const EPageFileError& e) {
    return ErrorPage(e.Html(), e.Missing() ? 404 : 500, e.what());
  } catch (const std::exception& e) {
    return ErrorPage(web::HtmlEscape(e.what()), 500, e.what());
  }
}

std::string TpgPageProducer::ContentFromStream(rtl::TStream& stream) {
  stream.Seek(0, rtl::soBeginning);
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  text.resize(static_cast<size_t>(stream.Read(text.data(), static_cast<int64_t>(text.size()))));
  return ContentFromString(text);
}

namespace {

// Closes the page's session however the run ends.
class SessionScope {
 public:
  explicit SessionScope(TPageSession& session) : session_(session) {}
  ~SessionScope() {
    try {
      session_.CloseSession();
    } catch (...) {
    }
    session_.SetPageLength(0);
  }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  TPageSession& session_;
};

}  // namespace

// One paragraph per message; positioned ones show where in which file they
// are and their source line (a page may be one long line: cut short).
std::string TpgPageProducer::MessagePage(const std::vector<TPageMessage>& messages) const {
  std::string page = "<html><body>";
  for (const TPageMessage& message : messages) {
    page += "<p>" + web::HtmlEscape(BelowRoots(message.Info, false));
    if (message.Positioned) {
      const std::string place = SourcePlace(message.Line);
      if (!place.empty()) page += "<br>" + web::HtmlEscape(BelowRoots(place, false));
      page += "<br>" + web::HtmlEscape(message.SourceLine.substr(0, kMaxShownSourceLine));
    }
    page += "</p>";
  }
  return page + "</body></html>";
}

std::string TpgPageProducer::SourcePlace(int page_line) const {
  if (page_line < 1 || page_line > spanned_lines_ || spans_.empty()) return std::string();
  auto span = std::upper_bound(spans_.begin(), spans_.end(), page_line,
                               [](int line, const TLineSpan& s) { return line < s.first_line; });
  if (span == spans_.begin()) return std::string();
  --span;
  return "file: " + span->file + ", line: " + rtl::IntToStr(span->file_line + (page_line - span->first_line));
}

void TpgPageProducer::NoteSpan(const std::string& file, int file_line, std::string_view text, size_t from, size_t to) {
  if (from >= to) return;
  spans_.push_back({spanned_lines_ + 1, file, file_line});
  spanned_lines_ += static_cast<int>(std::count(text.begin() + static_cast<ptrdiff_t>(from),
                                                text.begin() + static_cast<ptrdiff_t>(to), '\n'));
}

std::string TpgPageProducer::ContentFromString(const std::string& text) {
  // A text of the caller's own: no file's lines.
  spans_.clear();
  spanned_lines_ = 0;
  return RunText(text);
}

std::string TpgPageProducer::RunText(const std::string& text) {
  if (IsapiLib == nullptr) throw rtl::Exception("Property " + Name + ".IsapiLib is undefined!");
  if (Script == nullptr) throw rtl::Exception("Property " + Name + ".PGS is undefined!");
  if (request_ == nullptr || response_ == nullptr)
    throw rtl::Exception("No request is being served");
  IsapiLib->SetPageLength(static_cast<int64_t>(text.size()));
  SessionScope session(*IsapiLib);
  IsapiLib->InitSession(*request_, *response_);
  Script->SetText(text);

  const TRunResult run = Script->Execute();
  switch (run.kind) {
    case TRunResult::kDone: {
      const TReleaseCounts counts = Script->ReleaseScriptVariables();
      if (counts.arrays_found > 0 && NbLogger.Debug())
        NbLogger.Log("found " + rtl::IntToStr(counts.arrays_found) + " arrays");
      if (counts.arrays_released > 0 && NbLogger.Debug())
        NbLogger.Log(rtl::IntToStr(counts.arrays_released) + " arrays has been destroyed");
      std::string page = Script->OutputText();
      Script->ClearHostVariables();
      return page;
    }
    case TRunResult::kErrors: {
      if (!response_->Sent()) response_->SetStatusCode(500);
      const std::vector<TPageMessage> messages = Script->Messages();
      std::string reasons;
      for (const TPageMessage& message : messages) {
        reasons += (reasons.empty() ? "" : "; ") + message.Info;
        const std::string place = message.Positioned ? SourcePlace(message.Line) : std::string();
        if (!place.empty()) reasons += " (" + place + ")";
      }
      LogFailedPage(500, reasons);
      return show_detail_ ? MessagePage(messages) : ShortErrorPage(500);
    }
    case TRunResult::kForward:
      break;
  }
  const std::string base = IsapiScriptRequest ? IsapiLib->ScriptPath() : DirectoryOf(FileName);
  const std::string target = base + run.forward_target;
  if (forward_depth_ >= kMaxForwardDepth) {
    const std::string reason =
        rtl::Format("Forward nesting deeper than %d pages: ", {static_cast<int64_t>(kMaxForwardDepth)}) + target;
    return ErrorPage(web::HtmlEscape(reason), 500, reason);
  }
  ++forward_depth_;
  struct DepthScope {
    int& depth;
    ~DepthScope() { --depth; }
  } depth_scope{forward_depth_};
  return ContentFromFile(target);
}

std::string TpgPageProducer::LoadScriptFile(const std::string& parent_file,
                                            const std::string& file_name,
                                            const std::string& include_chain) {
  if (!roots_.empty()) {
    // The roots of the last page stay in effect while they are the same and
    // all were found: resolving them costs system calls per directory.
    if (roots_ != page_roots_for_ || page_roots_.size() != roots_.size()) {
      SetPageRoots(roots_);
      page_roots_for_ = roots_;
    }
  } else if (forward_depth_ == 0 && parent_file.empty()) {
    // No site root: the page's own directory bounds what it may include.
    try {
      SetPageRoots({DirectoryOf(paths::FullPath(file_name))});
    } catch (const std::exception&) {
      page_roots_.clear();
    }
  }
  if (parent_file.empty() && include_chain.empty()) {
    spans_.clear();
    spanned_lines_ = 0;
  }
  // The includes of one page mostly lie in the same few directories.
  paths::TLookupScope one_look_per_directory;
  lookup_generation_ = paths::FileChanges().Generation();
  size_t budget = kMaxPageText;
  int includes_left = kMaxPageIncludes;
  const int depth = static_cast<int>(ChainEntries(include_chain).size());
  return LoadBounded(parent_file, file_name, include_chain, depth, budget, includes_left, true);
}

namespace {

// The server's current directory, read once: nothing in the server changes
// it, and every relative include name of every page is first looked up there.
const std::string& ServerDirectory() {
  static const std::string directory = paths::CurrentDirectory();
  return directory;
}

}  // namespace

// The full path a directive's name stands for: absolute names and %VAR%
// names as they expand; a relative name as written when that file exists
// under the roots, else relative to the including file.
std::string TpgPageProducer::ResolveName(const std::string& parent_file, const std::string& file_name) {
  std::string name = file_name;
  if (!name.empty() && !NamesOwnPath(name) && !parent_file.empty()) {
    bool found_as_written = false;
    try {
      found_as_written = LookUp(paths::FullPathIn(ServerDirectory(), name), true, nullptr).has_value();
    } catch (const std::exception&) {
    }
    if (!found_as_written) name = DirectoryOf(parent_file) + name;
  }
  try {
    return ExpandEnvPath(name);
  } catch (const std::exception&) {
    return name;  // a name no path can be made of is simply not found
  }
}

std::optional<std::string> TpgPageProducer::LookUp(const std::string& full_path, bool bound,
                                                   std::optional<TFileStatus>* status) {
  std::string key = (bound ? "r" : "a") + full_path;
  auto kept = kept_lookups_.find(key);
  if (kept != kept_lookups_.end() && lookup_generation_ != 0 && kept->second.generation == lookup_generation_) {
    if (status != nullptr) *status = kept->second.status;
    return kept->second.found;
  }
  // Deeper than any site, or a name too long for the file system: nothing
  // to walk, and nothing worth keeping.
  if (!paths::WithinLimits(full_path)) {
    if (status != nullptr) status->reset();
    return std::nullopt;
  }
  // Resolved once; watched before the look: a change while it looks shows
  // at the next.
  const std::optional<TResolvedPath> resolved = Resolve(full_path);
  std::string missing_directory;
  const bool watched = lookup_generation_ != 0 && resolved && !resolved->host.empty() &&
                       paths::FileChanges().Watch(resolved->os, &missing_directory);
  std::optional<TFileStatus> found_status;
  std::optional<std::string> found;
  if (!bound)
    found = FindAnyFile(full_path, &found_status);
  else if (resolved)
    found = FindPageFile(full_path, *resolved, page_roots_, &found_status);
  if (watched && Keepable(resolved->host, missing_directory, found, found_status)) {
    if (kept_lookups_.size() >= kMaxKeptLookups) kept_lookups_.clear();
    kept_lookups_[std::move(key)] = {found, found_status, lookup_generation_};
  }
  if (status != nullptr) *status = found_status;
  return found;
}

// A look-up is kept when all it depends on is watched. A file found: it is
// the path as written, its status read plainly (not through links below a
// root). A missing one: its own directory exists as written, or the first
// missing directory on its way has no entry of that name in another letter
// case either (else the search goes on in there).
bool TpgPageProducer::Keepable(const std::string& host, const std::string& missing_directory,
                               const std::optional<std::string>& found,
                               const std::optional<TFileStatus>& status) {
  if (found) return status.has_value() && *found == host;
  if (missing_directory.empty()) return true;
  const std::optional<std::string> directory = paths::FromOs(missing_directory);
  return directory && !paths::FindFile(*directory);
}

std::string TpgPageProducer::PageLines(const std::string& path, const std::string& shown_name, size_t& budget,
                                       const TFileStatus* status) {
  if (status != nullptr) {
    auto kept = kept_pages_.find(path);
    if (kept != kept_pages_.end() && kept->second.status == *status) {
      TakeFromBudget(status->size, shown_name, budget);
      return kept->second.text;
    }
  }
  TFileStatus read_status;
  std::string text = ReadLines(path, shown_name, budget, read_status);
  // Kept only when the file read is the one the status describes.
  if (status != nullptr && read_status == *status && status->Settled() && text.size() <= kMaxKeptPageText) {
    if (kept_pages_.size() >= kMaxKeptPages) kept_pages_.clear();
    kept_pages_[path] = {*status, text};
  }
  return text;
}

std::string TpgPageProducer::LoadBounded(const std::string& parent_file,
                                         const std::string& file_name,
                                         const std::string& include_chain, int depth,
                                         size_t& budget, int& includes_left, bool under_roots) {
  const std::string full = ResolveName(parent_file, file_name);
  const std::string shown = rtl::AnsiUpperCase(full);
  // The page a request names stays under the roots, and so do includes by
  // relative names; a path the author wrote in a directive goes where it
  // says, and so do the relative includes of the file it leads to.
  const bool bound = under_roots && (parent_file.empty() || !NamesOwnPath(file_name));
  std::optional<std::string> found;
  std::optional<TFileStatus> status;
  if (!full.empty() && full.find('\0') == std::string::npos)
    found = LookUp(full, bound, &status);
  if (!found) {
    // A name outside the roots shows as the page or the request named it.
    const std::string below = BelowRoots(shown, false);
    RaiseNotFound(shown, below != shown ? below : rtl::AnsiUpperCase(file_name));
  }
  for (const std::string& entry : ChainEntries(include_chain))
    if (entry == shown) RaiseWithChain("Recursive include. ", include_chain);

  const std::string text = PageLines(*found, shown, budget, status ? &*status : nullptr);
  const std::string chain = include_chain + std::string(kChainSeparator) + shown;
  std::string out;
  size_t from = 0;
  // The line of text at from, counted as the pieces go out.
  int file_line = 1;
  size_t counted = 0;
  const auto line_at = [&](size_t pos) {
    file_line += static_cast<int>(std::count(text.begin() + static_cast<ptrdiff_t>(counted),
                                             text.begin() + static_cast<ptrdiff_t>(pos), '\n'));
    counted = pos;
    return file_line;
  };
  for (size_t at = FindInclude(text, 0); at != std::string::npos; at = FindInclude(text, from)) {
    const size_t name_start = at + kIncludeOpen.size();
    const size_t close = text.find(kIncludeClose, name_start);
    if (close == std::string::npos) RaiseAbout("Include directive without \"%>\" in ", shown);
    const std::string name = rtl::Trim(std::string_view(text).substr(name_start, close - name_start));
    if (name.empty()) RaiseAbout("Include directive without a file name in ", shown);
    if (depth + 1 >= kMaxIncludeDepth)
      RaiseWithChain(rtl::Format("Include nesting deeper than %d files. ",
                                 {static_cast<int64_t>(kMaxIncludeDepth)}),
                     chain);
    if (--includes_left < 0)
      RaiseWithChain(rtl::Format("More than %d includes in one page. ", {static_cast<int64_t>(kMaxPageIncludes)}),
                     chain);
    NoteSpan(shown, line_at(from), text, from, at);
    out.append(text, from, at - from);
    out += LoadBounded(*found, name, chain, depth + 1, budget, includes_left, bound);
    from = close + kIncludeClose.size();
  }
  NoteSpan(shown, line_at(from), text, from, text.size());
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace webapp
