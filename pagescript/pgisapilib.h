// The web library of page scripts: reading the request, shaping the
// response, cookies, facts about the running page, request variables and
// groups of them, as eleven functions of a TpgLib. The page producer opens a
// session around every page run; the request and response are reachable
// only inside one, so no script can touch them after their request ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pagescript/pglib.h"
#include "pagescript/pgscript.h"
#include "platform/rtl/stringlist.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace pgs {

// A session library the web library calls at session open and close.
class TpgCustomSessionLib : public TpgLib {
 public:
  virtual void InitSession(web::TWebRequest& request, web::TWebResponse& response) = 0;
  virtual void CloseSession() = 0;
};

class TpgIsapiLib;
using TOnCustomCommandEvent = std::function<void(TPageScript& script, TpgIsapiLib& lib, const std::string& command)>;
using TOnISAPISessionEvent = std::function<void(TPageScript& script, TpgIsapiLib& lib)>;
// Sender is the library.
using TOnLibEvalEvent =
    std::function<void(TpgIsapiLib& sender, TPageScript& script, int pattern, TArgList& args, Value& result)>;

inline constexpr char kIsapiLibVersion[] = "1.6 - 16.8.00";

class TpgIsapiLib : public TpgLib {
 public:
  TpgCustomSessionLib* SessionLib = nullptr;
  std::string CustomCommand;
  TOnCustomCommandEvent OnCustomCommand;
  TOnISAPISessionEvent BeforeInitISAPISession, AfterInitISAPISession, BeforeCloseISAPISession,
      AfterCloseISAPISession;
  TOnLibEvalEvent OnEvalRequest, OnEvalResponse, OnEvalCookie, OnEvalScriptDoc, OnEvalFormVar, OnEvalPGS;

  // Sessions nest (a forward opens one inside another); the last close
  // drops the request, response and cookie list.
  void InitSession(web::TWebRequest& request, web::TWebResponse& response);
  void CloseSession();
  bool InSession() const { return depth_ > 0; }

  // The session's request and response; ERTE "No web session." outside one.
  web::TWebRequest& Request() const;
  web::TWebResponse& Response() const;
  rtl::TStringList& FormVariables() { return form_variables_; }
  rtl::TStringList* CookieVariables() const { return cookies_; }
  // Removes the first form variable of that name (any letter case).
  void PopFormVariable(std::string_view name);
  // The value of the first form variable of that name, "" when absent.
  std::string FormVariable(std::string_view name) const;

  std::string ScriptName, ScriptPath;
  // The page file's last-modified time, 0 when it has none. Few pages ask,
  // so the file system is asked only once a session needs it.
  double ScriptDate();
  int32_t PageLength = 0;

 protected:
  void RegisterFunctions() override;

 private:
  TPageScript& Engine() const;

  int depth_ = 0;
  std::string script_file_;
  std::optional<double> script_date_;
  web::TWebRequest* request_ = nullptr;
  web::TWebResponse* response_ = nullptr;
  rtl::TStringList form_variables_;
  rtl::TStringList* cookies_ = nullptr;
};

// A group of request variables whose names start with one prefix.
class TFormVarGroupObj : public TpgObject {
 public:
  TFormVarGroupObj() { FreeAfterRun = true; }
  std::string Prefix;
  int32_t Position = 0;
  int32_t PrefixLength = 0;
  bool IncludeEmpty = false;
  rtl::TStringList Entries;
};

}  // namespace pgs
