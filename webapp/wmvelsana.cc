#include "webapp/wmvelsana.h"

#include <exception>
#include <mutex>

#include "pagescript/pgcontext.h"
#include "platform/db/cancel.h"
#include "platform/rtl/heap.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "platform/web/http_codec.h"
#include "platform/web/isapi_request.h"
#include "platform/web/log.h"
#include "webapp/nbdebug.h"
#include "webapp/settings.h"

namespace webapp {
namespace {

void Log(const std::string& line) { NbLogger.Log(line); }

// A line of a request's steps: written at the debug level only (the page's
// one line at its end always is).
void LogStep(const std::string& line) {
  if (NbLogger.Debug()) NbLogger.Log(line);
}

std::string EscapeAngles(const std::string& text) {
  return rtl::StringReplace(rtl::StringReplace(text, "<", "&lt;", rtl::rfReplaceAll), ">", "&gt;",
                            rtl::rfReplaceAll);
}

void EscapeEntries(rtl::TStringList& fields) {
  for (int i = 0; i < fields.Count(); ++i) fields.SetStrings(i, EscapeAngles(fields.Strings(i)));
}

// The document root the server reports; pages include and forward only
// below it.
std::string SiteRoot(web::TWebRequest& request) {
  if (auto* isapi_request = dynamic_cast<web::TISAPIRequest*>(&request))
    return isapi_request->GetServerVariable("APPL_PHYSICAL_PATH");
  return "";
}

bool IsLoopback(std::string_view address) { return address == "127.0.0.1" || address == "::1"; }

// A request from this machine, and not passed on by a proxy here for a
// client elsewhere: only such a one is shown why a page failed, unless the
// settings show it to everyone.
bool ShowsErrorDetail(const web::TWebRequest& request, const TSimpleSettings::Values& settings) {
  if (settings.ShowErrorDetail) return true;
  if (!IsLoopback(request.RemoteAddr())) return false;
  const std::string forwarded = request.GetFieldByName("X-Forwarded-For");
  return forwarded.empty() || IsLoopback(rtl::Trim(forwarded));
}

}  // namespace

TwmVELSANA::TwmVELSANA() {
  LogStep("WebModule: Create");
  SystemSettings().SetModuleType(0);
  LogStep("WebModule: IBConnection create");
  dmIBConnection = std::make_unique<TdmIBConnection>();
  dmIBConnection->Settings = &SystemSettings();
  dmIBConnection->KeepAttached = true;
  // The engine's message spans lines; the log keeps one entry per line.
  dmIBConnection->OnLog = [](const std::string& line) { NbLogger.Log(web::SafeForLog(line)); };

  // A statement a page waits on ends at the page's time limit.
  db::SetDeadlineSource(&pgs::CurrentRunDeadlineNs);
  PageScript.Mode = pgs::tmHtmlASP;
  // Each request's page takes the time limit and memory budget of the
  // settings (DefaultAction).
  PageScript.Timeout = 0;
  PageScript.LogSink = [](std::string_view line) { NbLogger.Log(line); };
  pgIsapiLib.CustomCommand = kRedirectCommand;
  // The library fires this before it holds the request: the module's own
  // request is the one being served.
  pgIsapiLib.BeforeInitISAPISession = [this](pgs::TPageScript&, pgs::TpgIsapiLib&) {
    if (Request() != nullptr) pgIsapiLibBeforeInitISAPISession(*Request());
  };
  pgIsapiLib.OnCustomCommand = [this](pgs::TPageScript&, pgs::TpgIsapiLib&, const std::string& command) {
    pgIsapiLibCustomCommand(command);
  };
  pgIsapiLib.SetScript(&PageScript);
  pgFilesLib.SetScript(&PageScript);
  pgUtilsLib.SetScript(&PageScript);
  PageFunctions = CreatePageFunctions(*this);
  pgPageProducer.Script = &engine_view_;
  pgPageProducer.IsapiLib = &session_view_;
  pgPageProducer.IsapiScriptRequest = true;

  IBDatabase.DefaultTransaction = &IBTransaction;
  IBTransaction.Params = {"read_committed", "rec_version", "nowait"};
  IBTransaction.AutoStopAction = db::saCommit;
  // Read pages stay on it from one request to the next, also on the
  // connection module's attachment.
  IBReadTransaction.KeptAcrossWork = true;
  IBQuery.KeptSelects = kKeptPageStatements;
  IBQuery.SetSQL("select * from USERS");
  IBQuery.SetFiltered(true);
  // The rows a page's query keeps, and a blob the page sends, count
  // against the page's memory budget.
  IBQuery.OnKeep = [this](size_t bytes) { PageScript.ChargeMemory(bytes); };
  PageScript.HostHeldMemory = [this] {
    return IBQuery.KeptBytes() + (PendingStream ? static_cast<uint64_t>(PendingStream->Size()) : 0);
  };
}

TwmVELSANA::~TwmVELSANA() = default;

void TwmVELSANA::ReadFormFields(web::TWebRequest& request, std::vector<std::string>& log_lines) {
  try {
    std::string body = request.Content();
    const int64_t total = request.ContentLength();
    if (static_cast<int64_t>(body.size()) < total)
      body += request.ReadString(total - static_cast<int64_t>(body.size()));
    request.ContentFields().Clear();
    web::ExtractFormFields(body, request.ContentFields());
  } catch (const std::exception& e) {
    log_lines.push_back("ERROR (ExtractFields): " + web::SafeForLog(e.what()));
  }
}

void TwmVELSANA::BeforeDispatch(web::TWebRequest& request, web::TWebResponse&, bool&) {
  // The lines of the request up to its page's run (or up to its end, when
  // no page runs) go out together, in one write.
  NbLogger.Hold();
  ResetPageState();
  std::vector<std::string> lines;
  if (request.ContentLength() > 0) ReadFormFields(request, lines);
  if (NbLogger.Debug()) LogRequestSteps(request, lines);
  NbLogger.LogLines(lines);
  if (dmCalc) {
    Log("ALERT! dmCalc already exists!");
  } else {
    if (calc_module_)
      calc_module_->Connect();
    else
      calc_module_ = std::make_unique<TdmVELSANA>(*dmIBConnection);
    dmCalc = calc_module_.get();
  }
}

// The request and its form, before the failures reading it (lines).
void TwmVELSANA::LogRequestSteps(web::TWebRequest& request, std::vector<std::string>& lines) {
  std::vector<std::string> steps;
  steps.reserve(8 + lines.size());
  steps.push_back("WebModule, BeforeDispatch(" + web::SafeForLog(request.URL()) + ")");
  for (std::string& line : lines) steps.push_back(std::move(line));
  steps.push_back("WebModule, BeforeDispatch: Total content length = " + rtl::IntToStr(request.ContentLength()));
  steps.push_back("WebModule, BeforeDispatch: Content length = " +
                  rtl::IntToStr(static_cast<int64_t>(request.Content().size())));
  try {
    rtl::TStringList& fields = request.ContentFields();
    const std::string count = rtl::IntToStr(fields.Count());
    steps.push_back("WebModule, BeforeDispatch: Form variables are... (" + count + " found)");
    for (int i = 0; i < fields.Count(); ++i) {
      // Appended piece by piece: GCC 12 warns wrongly on the operator+ chain.
      std::string line = "(";
      line += rtl::IntToStr(i + 1);
      line += '/';
      line += count;
      line += ") ";
      line += web::SafeForLog(fields.Strings(i));
      steps.push_back(std::move(line));
    }
  } catch (const std::exception& e) {
    steps.push_back("ERROR: " + web::SafeForLog(e.what()));
  }
  lines = std::move(steps);
}

std::string TwmVELSANA::DefaultAction(web::TWebRequest& request, web::TWebResponse& response) {
  // The limits of this request's page, as the settings give them now.
  const std::shared_ptr<const TSimpleSettings::Values> settings = SystemSettings().Snapshot();
  PageScript.Timeout = settings->PageTimeout;
  PageScript.MaxMemory = settings->PageMaxMemory;
  const std::string root = SiteRoot(request);
  pgPageProducer.SetRoots(root.empty() ? std::vector<std::string>{} : std::vector<std::string>{root});
  pgPageProducer.SetCurrent(&request, &response);
  pgPageProducer.SetShowDetail(ShowsErrorDetail(request, *settings));
  return pgPageProducer.Content();
}

void TwmVELSANA::AfterDispatch(web::TWebRequest& request, web::TWebResponse& response, bool&) {
  if (PendingStream && PendingStream->Size() > 0) {
    PendingStream->SetPosition(0);
    response.SetContentStream(std::move(PendingStream));
    response.SetContentType(PendingContentType);
    response.SendResponse();
  }
  EndRequestState();
  Log("WebModule, AfterDispatch(" + web::SafeForLog(request.URL()) + ")");
  NbLogger.Release();
}

bool TwmVELSANA::InitPageDatabase(const std::string& name, std::vector<std::string> params) {
  db::TIBDatabase& module_database = dmIBConnection->IBDatabase;
  db::TIBDatabase& database =
      name == module_database.DatabaseName && params == module_database.Params ? module_database : IBDatabase;
  // One that no longer answers (the server was restarted) is replaced here,
  // before the page uses it.
  const bool serves =
      name == database.DatabaseName && params == database.Params && database.RespondsWithin(kAttachmentTrust);
  if (serves && &database == page_database_ && database.AttachCount() == page_attach_count_) return false;
  UsePageDatabase(database);
  if (!serves) {
    database.Close();
    database.DatabaseName = name;
    database.Params = std::move(params);
    database.Open();
  }
  page_attach_count_ = database.AttachCount();
  return true;
}

void TwmVELSANA::ClosePageDatabase() {
  if (page_database_ != &IBDatabase) {
    IBDatabase.DatabaseName = page_database_->DatabaseName;
    IBDatabase.Params = page_database_->Params;
    UsePageDatabase(IBDatabase);
  }
  IBDatabase.Close();
}

void TwmVELSANA::UsePageDatabase(db::TIBDatabase& database) {
  if (&database == page_database_) return;
  IBQuery.SetDatabase(&database);
  IBTransaction.SetDefaultDatabase(&database);
  IBReadTransaction.SetDefaultDatabase(&database);
  if (page_database_ == &IBDatabase) IBDatabase.Close();
  page_database_ = &database;
}

void TwmVELSANA::ResetPageState() noexcept {
  PendingStream.reset();
  PendingContentType.clear();
  SendFailure.clear();
  CalculationFailed = false;
  try {
    // The last data set closing commits its transaction (auto-stop).
    IBQuery.Close();
  } catch (...) {
    // A commit that failed is undone below.
  }
  // What the page left open and did not commit is undone.
  IBTransaction.RollbackQuietly();
}

// The end of a request's state: pending response, page query and
// transaction, calculation module. Safe to run twice.
void TwmVELSANA::EndRequestState() {
  ResetPageState();
  dmCalc = nullptr;
  if (calc_module_) calc_module_->Disconnect();
}

void TwmVELSANA::CleanUp() {
  // Lines still held when the request ended early (a redirect, a failure)
  // go out last, however the clean-up ends.
  struct ReleaseHeldLines {
    ~ReleaseHeldLines() {
      try {
        NbLogger.Release();
      } catch (const std::exception& e) {
        web::LogLine(std::string("Log lines lost: ") + web::SafeForLog(e.what()));
      }
    }
  } release_held_lines;
  pgPageProducer.SetCurrent(nullptr, nullptr);
  EndRequestState();
  ReleasePageRun();
}

// The page's variables, arrays and output are freed before the instance
// waits, whether the page succeeded or failed: nothing reads them after the
// request, and a pooled instance may wait long. After a large page the
// allocator hands the free memory back to the system too, when the worker
// next waits: 25 workers that each kept what their largest page used
// would hold a multiple of the budget long after the pages (hostile ones,
// say) ended.
void TwmVELSANA::ReleasePageRun() {
  if (PageScript.MemoryGrown() >= kTrimAfterBytes) rtl::NoteLargeRun();
  PageScript.ReleaseRun();
}

void TwmVELSANA::Stop() { PageScript.Stop(); }

void TwmVELSANA::pgIsapiLibBeforeInitISAPISession(web::TWebRequest& request) {
  LogStep("WebModule, BeforeInitISAPISession: Form variables are... (" +
          rtl::IntToStr(request.ContentFields().Count()) + " found)");
  // The page runs next: what it logs, and how far the request came, must
  // show while it runs.
  NbLogger.Release();
  EscapeEntries(request.ContentFields());
  EscapeEntries(request.QueryFields());
}

void TwmVELSANA::pgIsapiLibCustomCommand(const std::string& command) {
  PageScript.Stop();
  if (Response() != nullptr) Response()->SendRedirect(command);
}

}  // namespace webapp
