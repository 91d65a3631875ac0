// TpgPageProducer: the content producer of the web module's one action. It
// takes the page file a request maps to, expands its include directives,
// opens the page's session in the engine's web library, runs the text in the
// page script engine and returns the page the script wrote, or an HTML error
// page ("PGS-Error: ..."). It also carries out a page's forward to another
// page file. A page that fails leaves one log line with its file name, the
// HTTP status and why.
//
// The page a request names, every file a forward or a relative include name
// leads to must lie under one of the roots (the site's document root, or the
// page's own directory when none is set); anything else reads as missing.
// Include names written as absolute or %VAR% paths come from the page's
// author and lead wherever they say, as do the relative includes of the
// files they lead to. Includes nest at most kMaxIncludeDepth
// deep, a page expands at most kMaxPageIncludes of them and the expanded
// text stays within kMaxPageText; forwards nest at most kMaxForwardDepth
// deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "webapp/page_engine.h"

struct stat;

namespace web {
class TWebRequest;
class TWebResponse;
}  // namespace web

namespace webapp {

inline constexpr int kMaxIncludeDepth = 32;
// Files that include each other twice or more at every level would
// otherwise be read and copied a million times before the text limit.
inline constexpr int kMaxPageIncludes = 4096;
inline constexpr size_t kMaxPageText = size_t{16} * 1024 * 1024;
inline constexpr int kMaxForwardDepth = 8;
// Page files kept read, per producer, and the largest kept.
inline constexpr size_t kMaxKeptPages = 64;
// Look-ups of page files kept, per producer.
inline constexpr size_t kMaxKeptLookups = 256;
inline constexpr size_t kMaxKeptPageText = size_t{256} * 1024;

// The longest source line an error page shows, and the largest error page
// file of a site that is sent.
inline constexpr size_t kMaxShownSourceLine = 200;
inline constexpr size_t kMaxErrorPageFile = size_t{64} * 1024;
// The site's own pages for visitors who see no detail: a page that does not
// exist (404) and one that failed (500), in the site root; a site without
// them gets the short pages below.
inline constexpr char kMissingPageFile[] = "error-404.htm";
inline constexpr char kFailedPageFile[] = "error-500.htm";
inline constexpr char kMissingPageText[] =
    "<!DOCTYPE html>\r\n<html lang=\"ru\"><head><meta charset=\"windows-1251\">"
    "<title>Страница не найдена</title></head><body><h1>Страница не найдена</h1>"
    "<p>Такой страницы на сайте нет.</p>"
    "<p><a href=\"/\">На главную</a></p></body></html>\r\n";
inline constexpr char kFailedPageText[] =
    "<!DOCTYPE html>\r\n<html lang=\"ru\"><head><meta charset=\"windows-1251\">"
    "<title>Ошибка на странице</title></head><body><h1>Ошибка на странице</h1>"
    "<p>Страницу не удалось показать. Попробуйте ещё раз позже.</p>"
    "<p><a href=\"/\">На главную</a></p></body></html>\r\n";

inline constexpr char kWrongScriptPathPage[] =
    "<html><body><p>PGS-Error: wrong script file path</p></body></html>";

// A failure of include expansion. The message is the plain text (an include
// chain keeps its "<BR>" separators); Html() is the same text safe to put in
// a page: paths and names escaped, the "<BR>" separators kept as line breaks.
class EPageFileError : public rtl::Exception {
 public:
  EPageFileError(std::string message, std::string html, bool missing)
      : Exception(std::move(message)), html_(std::move(html)), missing_(missing) {}
  const char* ClassName() const noexcept override { return "Exception"; }
  const std::string& Html() const { return html_; }
  // A file that does not exist (or lies outside the roots).
  bool Missing() const { return missing_; }

 private:
  std::string html_;
  bool missing_;
};

// What tells whether a file's content is still the one read before: it is,
// while these stay the same, once its stamps were over a second old when it
// was read (stamps come from a coarse clock, so two changes within one tick
// could leave them alike).
struct TFileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  static TFileStatus Of(const struct stat& info);
  bool Settled() const;
  bool operator==(const TFileStatus&) const = default;
};

// A directory page files must lie under, as given and with its links
// followed (resolved once per page load, not once per file).
struct TPageRoot {
  std::string path;
  std::string real;
  bool operator==(const TPageRoot&) const = default;
};

class TpgPageProducer {
 public:
  TpgPageProducer() = default;

  // The component name shown in the "undefined" messages.
  std::string Name = "pgPageProducer";
  TPageEngine* Script = nullptr;
  TPageSession* IsapiLib = nullptr;
  std::string FileName;  // used when IsapiScriptRequest is false
  bool IsapiScriptRequest = true;

  // Directories (host paths) that page files must lie under; empty: the
  // directory of the page being produced.
  void SetRoots(std::vector<std::string> roots) { roots_ = std::move(roots); }
  // Whether a failed page shows why (the message, the file and line) or
  // only the site's short error page; the log has the detail either way.
  void SetShowDetail(bool show) { show_detail_ = show; }
  // The dispatcher's current request and response; null between requests.
  void SetCurrent(web::TWebRequest* request, web::TWebResponse* response) {
    request_ = request;
    response_ = response;
  }

  std::string Content();
  // Runs a page file; never raises (errors become an error page).
  std::string ContentFromFile(const std::string& file_name);
  std::string ContentFromStream(rtl::TStream& stream);
  std::string ContentFromString(const std::string& text);

  // The text of a page file with every include directive expanded. Raises
  // EPageFileError for a missing file, a recursive include, a directive
  // without "%>" or a file name, and past the depth, count or size limits.
  std::string LoadScriptFile(const std::string& parent_file, const std::string& file_name,
                             const std::string& include_chain);

 private:
  // Runs a page text: LoadScriptFile's, whose line spans are known.
  std::string RunText(const std::string& text);
  std::string LoadBounded(const std::string& parent_file, const std::string& file_name,
                          const std::string& include_chain, int depth, size_t& budget, int& includes_left,
                          bool under_roots);
  std::string ResolveName(const std::string& parent_file, const std::string& file_name);
  // Sets the status and logs the failure; reason is the message as text,
  // with full paths.
  std::string ErrorPage(const std::string& html_message, int status, const std::string& reason);
  // What a visitor without the detail sees for a page that failed with
  // status: the site's own page for it, or a short one.
  std::string ShortErrorPage(int status) const;
  // The page of a failed run's messages, with the detail.
  std::string MessagePage(const std::vector<TPageMessage>& messages) const;
  // "file, line N" of a line of the page text, from the spans of the last
  // load; "" when unknown.
  std::string SourcePlace(int page_line) const;
  // Records that the page text from the next line on comes from file,
  // starting at its line file_line, for the part text[from, to) of it.
  void NoteSpan(const std::string& file, int file_line, std::string_view text, size_t from, size_t to);
  // One log line for a page that failed: its name, the status, the reason.
  void LogFailedPage(int status, const std::string& reason) const;
  // text (html: made safe for a page) with the page roots cut out of the
  // paths in it: pages show paths below the site root only.
  std::string BelowRoots(const std::string& text, bool html) const;

  void SetPageRoots(const std::vector<std::string>& roots);
  // The lines of a page file (see ReadLines), read again only when status
  // (the file's, when known) shows a change: pages and their includes are
  // the same few files on every request.
  std::string PageLines(const std::string& path, const std::string& shown_name, size_t& budget,
                        const TFileStatus* status);

  struct TKeptPage {
    TFileStatus status;
    std::string text;
  };
  std::unordered_map<std::string, TKeptPage> kept_pages_;

  // The file a full path names (bound: under the page roots) and its
  // status, looked up again only once the files looked at may have changed.
  std::optional<std::string> LookUp(const std::string& full_path, bool bound, std::optional<TFileStatus>* status);
  // Whether a look-up's answer may be kept: all it depends on is watched.
  // host: the path looked up; missing_directory: the first directory on
  // its way found missing (see paths::TChangeWatch::Watch).
  static bool Keepable(const std::string& host, const std::string& missing_directory,
                       const std::optional<std::string>& found, const std::optional<TFileStatus>& status);
  struct TKeptLookup {
    std::optional<std::string> found;
    std::optional<TFileStatus> status;
    uint64_t generation = 0;
  };
  // Key: "r" (under the roots) or "a" (anywhere), then the full path.
  std::unordered_map<std::string, TKeptLookup> kept_lookups_;
  // The file changes' generation the current page load asks about.
  uint64_t lookup_generation_ = 0;

  std::vector<std::string> roots_;
  std::vector<TPageRoot> page_roots_;  // roots in effect for the current page
  std::vector<std::string> page_roots_for_;  // the roots_ page_roots_ were made from
  web::TWebRequest* request_ = nullptr;
  web::TWebResponse* response_ = nullptr;
  int forward_depth_ = 0;
  bool show_detail_ = true;
  // Where the lines of the page text loaded last come from: from page line
  // first_line on, file's lines from file_line on.
  struct TLineSpan {
    int first_line;
    std::string file;
    int file_line;
  };
  std::vector<TLineSpan> spans_;
  int spanned_lines_ = 0;  // lines of the page text the spans cover
  std::string page_name_;  // the page file being produced
};

}  // namespace webapp
