// Stand-ins for the page script engine and its web library, used until the
// engine is linked into the extension. The engine shows a page without
// script blocks as written and fails a page with one ("<%" ... "%>"),
// naming the block's line, so no script text ever reaches a user as page
// text. The web library does what the web module relies on at session
// start: fires the before-session hook, then the custom command when the
// request has a variable of that name (its value upper-cased, ASCII letters only).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "webapp/page_engine.h"

namespace webapp {

inline constexpr char kNoScriptEngineText[] = "Page scripts cannot run: no script engine is linked";

class TStandInEngine : public TPageEngine {
 public:
  void SetIncludePath(const std::string& path) override { include_path_ = path; }
  void SetText(const std::string& text) override { text_ = text; }
  TRunResult Execute() override;
  std::vector<TPageMessage> Messages() const override { return messages_; }
  std::string OutputText() const override { return text_; }
  TReleaseCounts ReleaseScriptVariables() override { return {}; }
  void ClearHostVariables() override {}
  void Stop() override {}

 private:
  std::string include_path_, text_;
  std::vector<TPageMessage> messages_;
};

class TStandInSession : public TPageSession {
 public:
  // The name of the request variable that fires OnCustomCommand.
  std::string CustomCommand;
  std::function<void(web::TWebRequest& request)> BeforeInitISAPISession;
  std::function<void(const std::string& command)> OnCustomCommand;

  void InitSession(web::TWebRequest& request, web::TWebResponse& response) override;
  void CloseSession() override {}
  std::string ScriptPath() const override { return script_path_; }
  void SetPageLength(int64_t) override {}

 private:
  std::string script_path_;
};

}  // namespace webapp
