// TwmVELSANA: the web module of the extension. Each pooled instance owns
// its page engine, the engine's web library, the page producer, the page
// scripts' own database connection and the connection module; it serves one
// request at a time: before-dispatch reads the whole body into the form
// fields and logs them, the one default action runs the page producer,
// after-dispatch sends a pending file or blob in place of the page. The
// per-request state (pending response, page query and its transaction,
// calculation module) is reset before every request and again at the
// clean-up after it, however the request ended, so nothing of one user's
// request reaches the next user of the instance. The page database stays
// attached between requests while pages name the same database and
// parameters: attaching is the dearest step of a database page. A page
// that names the database and account of the settings works on the
// connection module's attachment, so an instance holds one attachment, not
// two: every attachment costs the database server a share of each round
// trip.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pagescript/pgfileslib.h"
#include "pagescript/pgisapilib.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/db/transaction.h"
#include "platform/rtl/streams.h"
#include "platform/web/web_module.h"
#include "webapp/dmvelsana.h"
#include "webapp/ibconnection.h"
#include "webapp/pagefunctions.h"
#include "webapp/pagescript_binding.h"
#include "webapp/pgpageproducer.h"

namespace webapp {

inline constexpr char kRedirectCommand[] = "redirect(string)";
// A page whose strings, arrays, output and query rows grew by this much
// has the allocator return free memory to the system once its worker
// waits for work (rtl::NoteLargeRun).
inline constexpr uint64_t kTrimAfterBytes = uint64_t{4} * 1024 * 1024;
// How many statements of the pages, besides the one in use, an instance
// keeps prepared on its attachment: a page that runs a few in turn (the
// questionnaire runs up to seven) prepares each once per attachment.
inline constexpr size_t kKeptPageStatements = 16;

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

  // Components. The engine comes first: the libraries leave it before it
  // goes.
  pgs::TPageScript PageScript;
  pgs::TpgIsapiLib pgIsapiLib;
  pgs::TpgFilesLib pgFilesLib;
  pgs::TpgUtilsLib pgUtilsLib;
  TpgPageProducer pgPageProducer;
  std::vector<std::unique_ptr<pgs::TpgFunc>> PageFunctions;  // pgfncSQL ... pgFuncLog
  // The page scripts' own connection, transaction and query (sql and Fld).
  // The transactions and the query work on PageDatabase(): this one, or the
  // connection module's.
  db::TIBDatabase IBDatabase;
  db::TIBTransaction IBTransaction{&IBDatabase};
  // Where sql "OPEN" runs a plain select without blobs: read-only read
  // committed, so each select sees what is committed when it runs, and kept
  // active from one request to the next on the attachment, which spares
  // every read page a transaction start and commit. The engine counts such
  // a transaction as committed from its start: it holds back no garbage
  // collection.
  db::TIBTransaction IBReadTransaction{&IBDatabase, {"read_committed", "rec_version", "nowait", "read"}, db::saNone};
  db::TIBQuery IBQuery{&IBDatabase, &IBTransaction};
  // sql "SETFILTER" keeps the page's filter text and switch here; the rows
  // of the page query are not filtered by them.
  std::string PageFilter;
  bool PageFiltered = true;
  std::unique_ptr<TdmIBConnection> dmIBConnection;

  // Per-request state, also written by the page functions that send a file
  // or a blob in place of the page.
  std::unique_ptr<rtl::TMemoryStream> PendingStream;
  std::string PendingContentType;
  // Why the request's last SendPolicy failed (SendFailure), "" otherwise.
  std::string SendFailure;
  // Whether the request's last Calculate failed (page function
  // CalculationFailed).
  bool CalculationFailed = false;
  // The tariff calculation of the request being served: set by
  // before-dispatch (it connects the connection module), null again once
  // the request ends (disconnected).
  TdmVELSANA* dmCalc = nullptr;

  // The attachment the page's statements run on.
  db::TIBDatabase& PageDatabase() { return *page_database_; }
  // sql "INITDATABASE": the page works on the database name with params
  // from now on: on the connection module's attachment when they are its
  // name and account, else on IBDatabase. True when that attachment is new
  // to the page (opened, or taken over); false when the one the page
  // already used still answers. Raises when the open fails.
  bool InitPageDatabase(const std::string& name, std::vector<std::string> params);
  // sql "CLOSEDATABASE": the page's attachment closes for the page; a later
  // statement of the page attaches anew. The connection module's attachment
  // stays for the calculation.
  void ClosePageDatabase();

 protected:
  void BeforeDispatch(web::TWebRequest& request, web::TWebResponse& response, bool& handled) override;
  std::string DefaultAction(web::TWebRequest& request, web::TWebResponse& response) override;
  void AfterDispatch(web::TWebRequest& request, web::TWebResponse& response, bool& handled) override;

 private:
  // The calculation module behind dmCalc, made by the instance's first
  // request and kept: making one parses all its statement texts.
  std::unique_ptr<TdmVELSANA> calc_module_;
  TPageScriptEngine engine_view_{PageScript};
  TIsapiLibSession session_view_{pgIsapiLib};
  db::TIBDatabase* page_database_ = &IBDatabase;
  // PageDatabase()'s AttachCount when the page last took it up.
  uint64_t page_attach_count_ = 0;

  // Reads the whole body into the form fields; a failure adds its line.
  void ReadFormFields(web::TWebRequest& request, std::vector<std::string>& log_lines);
  // The debug level's lines of a request's start: its URL, lengths and form
  // fields, with lines (the failures reading them) among them; they replace
  // lines.
  static void LogRequestSteps(web::TWebRequest& request, std::vector<std::string>& lines);
  // Drops the pending response, closes the page query and ends its
  // transaction; the page database stays attached.
  void ResetPageState() noexcept;
  // Binds the page's transactions and query to database; leaving
  // IBDatabase closes it.
  void UsePageDatabase(db::TIBDatabase& database);
  void EndRequestState();
  void ReleasePageRun();
};

}  // namespace webapp
