// TwmVELSANA: the web module of the extension. Each pooled instance owns
// its page engine, the engine's web library, the page producer, the page
// scripts' own database connection and the connection module; it serves one
// request at a time: before-dispatch reads the whole body into the form
// fields and logs them, the one default action runs the page producer,
// after-dispatch sends a pending file or blob in place of the page. The
// clean-up after every request resets the per-request state (pending
// response, calculation module, page database) however the request ended,
// so nothing of one user's request reaches the next user of the instance.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/db/database.h"
#include "platform/rtl/streams.h"
#include "platform/web/web_module.h"
#include "webapp/ibconnection.h"
#include "webapp/page_engine.h"
#include "webapp/pgpageproducer.h"

namespace webapp {

inline constexpr char kRedirectCommand[] = "redirect(string)";

// The tariff calculation module of one request, created by before-dispatch
// over the instance's connection module and freed when the request ends.
class TCalculationModule {
 public:
  virtual ~TCalculationModule() = default;
};
using CalculationModuleFactory =
    std::function<std::unique_ptr<TCalculationModule>(TdmIBConnection& connection)>;
// Set once at start-up, before the first request; none: no module is made.
void SetCalculationModuleFactory(CalculationModuleFactory factory);

class TwmVELSANA : public web::TWebModule {
 public:
  // WebModuleCreate: settings reloaded, connection module made (not opened).
  TwmVELSANA();
  // WebModuleDestroy.
  ~TwmVELSANA() override;

  // Session hooks the web library fires when a page's session starts.
  // Every "<" becomes "&lt;" and then every ">" "&gt;" in each whole entry
  // (name included) of the content fields and then of the query fields.
  void pgIsapiLibBeforeInitISAPISession(web::TWebRequest& request);
  // The redirect command: the response becomes a redirect to command and is
  // sent at once, when the target is safe; else it is logged and ignored.
  void pgIsapiLibCustomCommand(const std::string& command);

  void Stop() override;
  void CleanUp() override;

  // Components.
  std::unique_ptr<TPageEngine> PageScript;
  std::unique_ptr<TPageSession> pgIsapiLib;
  TpgPageProducer pgPageProducer;
  db::TIBDatabase IBDatabase;  // the page scripts' own connection, one request long
  std::unique_ptr<TdmIBConnection> dmIBConnection;

  // Per-request state, also written by the page functions that send a file
  // or a blob in place of the page.
  std::unique_ptr<rtl::TMemoryStream> PendingStream;
  std::string PendingContentType;
  std::unique_ptr<TCalculationModule> dmCalc;

 protected:
  void BeforeDispatch(web::TWebRequest& request, web::TWebResponse& response, bool& handled) override;
  std::string DefaultAction(web::TWebRequest& request, web::TWebResponse& response) override;
  void AfterDispatch(web::TWebRequest& request, web::TWebResponse& response, bool& handled) override;

 private:
  void ReadFormFields(web::TWebRequest& request);
  void EndRequestState();
};

}  // namespace webapp
