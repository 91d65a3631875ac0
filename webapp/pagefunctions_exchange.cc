// Document exchange for pages: SendPolicy sends a finished policy to the
// recipients of the settings, PolicyAsXML gives its export document. Both
// work through the instance's connection module with one snapshot of the
// settings per call, answer their failure value (False, empty text) on any
// error and then leave one log line saying why.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/export_map.h"
#include "exchange/export_rows.h"
#include "exchange/salesline_exchange.h"
#include "platform/db/transaction.h"
#include "pagescript/pgcomp.h"
#include "platform/web/log.h"
#include "webapp/nbdebug.h"
#include "webapp/pagefunctions.h"
#include "webapp/pagefunctions_args.h"
#include "webapp/settings.h"
#include "webapp/wmvelsana.h"

namespace webapp {
namespace {

constexpr char kNotConnectedText[] = "the database did not open";

// The exchange settings of one snapshot: the exchange key goes with its
// password, the mail server with its account.
exchange::TExchangeSettings ExchangeSettings() {
  const std::shared_ptr<const TSimpleSettings::Values> values = SystemSettings().Snapshot();
  exchange::TExchangeSettings settings;
  settings.Office = values->Office;
  settings.SchemaDir = values->SchemaDir;
  settings.Email = values->Email;
  settings.ExchangeKey = values->ExchangeKey;
  settings.ExchangePassword = values->ExchangePassword;
  settings.TransportType = values->TransportType;
  settings.SMTPServer = values->SMTPServer;
  settings.POP3Server = values->POP3Server;
  settings.MailUserName = values->MailUserName;
  settings.MailPassword = values->MailPassword;
  return settings;
}

// Whether the export map's first query, the one that takes the policy
// number, finds a row for it. Sending a policy that does not exist would
// otherwise mail a document holding only the office and the date.
bool PolicyExists(db::TIBDatabase& database, const exchange::TExchangeSettings& settings, int32_t policy) {
  const exchange::TExportMap map = exchange::LoadExportMap(exchange::PolicyMapPath(settings));
  if (map.Queries.empty()) return false;
  const exchange::TMapQuery& query = map.Queries.front();
  db::TIBTransaction snapshot(&database);
  snapshot.Params = {"concurrency", "read", "nowait"};
  snapshot.StartTransaction();
  bool found = false;
  {
    exchange::TDatabaseRows rows(database, snapshot);
    std::vector<std::optional<std::string>> values;
    for (const std::string& name : rows.Prepare(query))
      values.push_back(name == "policy" ? std::optional(std::to_string(policy)) : std::nullopt);
    rows.Execute(query, values);
    found = rows.Next(query);
  }
  snapshot.RollbackQuietly();
  return found;
}

// Engine and mail messages may span lines; the log keeps one entry per line.
void LogExchangeLine(const std::string& line) { NbLogger.Log(web::SafeForLog(line)); }

// The policy number. Read before the guarded work: an error of the page's
// own argument expression stays the page's error.
int32_t PolicyArgument(pgs::TArgList& args) { return IntArg(args, 0); }

// Runs work(database) with the instance's connection open. Any failure,
// the connection's included, gives fallback and one line to report.
template <class Result, class Report, class Work>
Result WithConnection(TwmVELSANA& module, const char* function, Result fallback, Report&& report, Work&& work) {
  try {
    TConnectionUse use(*module.dmIBConnection);
    if (use.Opened()) return work(module.dmIBConnection->IBDatabase);
    report(std::string(function) + ": " + kNotConnectedText);
  } catch (const std::exception& e) {
    report(std::string(function) + ": " + e.what());
  }
  return fallback;
}

constexpr std::string_view kSendPolicyPrefix = "SendPolicy: ";

}  // namespace

void pgfncSendPolicyEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  const int32_t policy = PolicyArgument(args);
  // Each line goes to the log, and what it says after the function's name
  // to the page as well (SendFailure).
  module.SendFailure.clear();
  auto report = [&module](const std::string& line) {
    LogExchangeLine(line);
    std::string_view why = line;
    if (why.starts_with(kSendPolicyPrefix)) why.remove_prefix(kSendPolicyPrefix.size());
    if (!module.SendFailure.empty()) module.SendFailure += "; ";
    module.SendFailure += why;
  };
  const bool sent = WithConnection(module, "SendPolicy", false, report, [policy, &report](db::TIBDatabase& database) {
    const exchange::TExchangeSettings settings = ExchangeSettings();
    if (!PolicyExists(database, settings, policy)) {
      report("SendPolicy: policy " + std::to_string(policy) + " does not exist");
      return false;
    }
    const bool sent = exchange::SendPolicy(database, settings, policy, report);
    if (sent) LogExchangeLine("Policy " + std::to_string(policy) + " sent");
    return sent;
  });
  if (sent) module.SendFailure.clear();
  result = sent;
}

void pgfncPolicyAsXMLEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  const int32_t policy = PolicyArgument(args);
  result = WithConnection(module, "PolicyAsXML", std::string(), LogExchangeLine, [policy](db::TIBDatabase& database) {
    return exchange::PolicyAsXML(database, ExchangeSettings(), policy, LogExchangeLine);
  });
}

void pgfncSendFailureEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value& result) {
  result = pgs::Value(module.SendFailure);
}

}  // namespace webapp
