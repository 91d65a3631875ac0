// What the page producer needs of the page script engine and of the engine's
// web library, as two small interfaces. The web module binds them to its own
// engine and library; tests bind them to fakes, so the producer (include
// expansion, error pages, forwards) is tested without running scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {
class TWebRequest;
class TWebResponse;
}  // namespace web

namespace webapp {

// One message of a failed run, as the error page shows it.
struct TPageMessage {
  std::string Info;        // the message's shown text
  bool Positioned = false; // tied to a place in the page text
  std::string SourceLine;  // the line holding that place
  int Line = -1;           // that line's number in the page text (from 1)
};

// How a run ended.
struct TRunResult {
  enum Kind { kDone, kErrors, kForward } kind = kDone;
  std::string forward_target;  // kForward: the file name the page forwarded to
};

// Array counts of the variable release after a successful run.
struct TReleaseCounts {
  int arrays_found = 0;
  int arrays_released = 0;
};

class TPageEngine {
 public:
  virtual ~TPageEngine() = default;
  // Stored with a trailing separator.
  virtual void SetIncludePath(const std::string& path) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual TRunResult Execute() = 0;
  // After kErrors.
  virtual std::vector<TPageMessage> Messages() const = 0;
  // After kDone: the text of output 0 (the page).
  virtual std::string OutputText() const = 0;
  // Releases the script's own variables (arrays first), last to first.
  virtual TReleaseCounts ReleaseScriptVariables() = 0;
  virtual void ClearHostVariables() = 0;
  // Asks a running script to stop; from another thread.
  virtual void Stop() = 0;
};

class TPageSession {
 public:
  virtual ~TPageSession() = default;
  // Fires the web module's session hooks and makes the request visible to
  // the scripts.
  virtual void InitSession(web::TWebRequest& request, web::TWebResponse& response) = 0;
  virtual void CloseSession() = 0;
  // Directory of the request's translated path, with a trailing separator.
  virtual std::string ScriptPath() const = 0;
  virtual void SetPageLength(int64_t length) = 0;
};

}  // namespace webapp
