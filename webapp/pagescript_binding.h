// The page producer's view of the page engine (pgs::TPageScript) and of its
// web library (pgs::TpgIsapiLib): thin adapters to the interfaces of
// page_engine.h.
#pragma once

#include "pagescript/pgisapilib.h"
#include "pagescript/pgscript.h"
#include "webapp/page_engine.h"

namespace webapp {

class TPageScriptEngine : public TPageEngine {
 public:
  explicit TPageScriptEngine(pgs::TPageScript& script) : script_(script) {}

  void SetIncludePath(const std::string& path) override { script_.SetIncludePath(path); }
  void SetText(const std::string& text) override { script_.SetText(text); }
  // EForward, the engine's forward, becomes a kForward result.
  TRunResult Execute() override;
  std::vector<TPageMessage> Messages() const override;
  std::string OutputText() const override { return script_.GetOutputText(0); }
  // Script variables (not constants, not host globals) are reset, arrays
  // first counted, and taken off the variable list.
  TReleaseCounts ReleaseScriptVariables() override;
  void ClearHostVariables() override { script_.ClearHostVariables(); }
  void Stop() override { script_.Stop(); }

 private:
  pgs::TPageScript& script_;
};

class TIsapiLibSession : public TPageSession {
 public:
  explicit TIsapiLibSession(pgs::TpgIsapiLib& lib) : lib_(lib) {}

  void InitSession(web::TWebRequest& request, web::TWebResponse& response) override {
    lib_.InitSession(request, response);
  }
  void CloseSession() override { lib_.CloseSession(); }
  std::string ScriptPath() const override { return lib_.ScriptPath; }
  void SetPageLength(int64_t length) override;

 private:
  pgs::TpgIsapiLib& lib_;
};

}  // namespace webapp
