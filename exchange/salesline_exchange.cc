/*
 * Sends a policy's documents and builds its XML. SendPolicyDocuments first builds everything
 * inside a read-only snapshot: one export text, then a body per recipient, transformed by the
 * recipient's template when one is set, grouped into one message per address. WriteSending then
 * commits the questionnaire mode changes, the document links and the queue rows in a single
 * transaction, retrying update conflicts until LockWaitSeconds is used up. Last, each message goes
 * through the transport, and its statuses are stored after each send. SendPolicy and PolicyAsXML
 * catch every error and log it, returning false or an empty string.
 */
#include "exchange/salesline_exchange.h"

#include <chrono>
#include <vector>

#include "exchange/export_rows.h"
#include "exchange/mail/mailutil.h"
#include "exchange/mapi_transport.h"
#include "exchange/packing.h"
#include "exchange/popsmtp_transport.h"
#include "platform/db/error.h"
#include "platform/db/sql.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"
#include "platform/xml/xml_document.h"

namespace exchange {
namespace {

// Export and template reads see one consistent state and change nothing.
const std::vector<std::string> kSnapshotParams = {"concurrency", "read", "nowait"};
// The module's writes wait for a lock another sending holds (the same
// policy's questionnaires), at most wait_seconds, and then go on: two sends
// of one policy follow each other instead of one failing.
std::vector<std::string> WriteParams(int wait_seconds) {
  // For example, LockWaitSeconds of 10 gives "lock_timeout=10", so a blocked write waits up to ten
  // seconds for the other transaction.
  return {"read_committed", "rec_version", "wait", "lock_timeout=" + std::to_string(wait_seconds)};
}

// A transaction of the module that is rolled back unless committed.
class TOwnTransaction {
 public:
  // The transaction starts in the constructor; any exit before Commit, a raise included, rolls the
  // work back in the destructor.
  TOwnTransaction(db::TIBDatabase& database, const std::vector<std::string>& params) : tr_(&database) {
    tr_.Params = params;
    tr_.StartTransaction();
  }
  ~TOwnTransaction() { tr_.RollbackQuietly(); }
  db::TIBTransaction& operator*() { return tr_; }
  void Commit() { tr_.Commit(); }

 private:
  db::TIBTransaction tr_;
};

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  // Matches do not overlap, since the search resumes after each replaced span: replacing "ab" in
  // "abab" by "x" gives "xx".
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out += to;
  }
  // The text after the last match is kept, or the whole text when nothing matched.
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

void ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const size_t hit = text.find(from);
  if (hit != std::string::npos) text.replace(hit, from.size(), to);
}

std::string ErrorLine(const char* function, const std::exception& e) {
  const auto* own = dynamic_cast<const rtl::Exception*>(&e);
  // Own exceptions give their class name, e.g. "SendPolicy: EZDecompressionError: ..."; any other
  // std::exception shows as "Exception".
  return std::string(function) + ": " + (own ? own->ClassName() : "Exception") + ": " + e.what();
}

std::unique_ptr<TTransport> DefaultTransport(const TExchangeSettings& settings) {
  // TransportType 0 selects MAPI and 1 selects POP3/SMTP; any other value raises.
  if (settings.TransportType == 0) return std::make_unique<TMAPITransport>();
  if (settings.TransportType == 1)
    return std::make_unique<TPOPSMTPTransport>(settings.SMTPServer, settings.POP3Server, settings.MailUserName,
                                               settings.MailPassword);
  throw rtl::Exception("Unknown transport type " + std::to_string(settings.TransportType));
}

struct TRecipient {
  std::string Address;
  std::string TemplateName;
};

// Each pass takes one comma-separated entry off list; the text before its first colon is the
// address, the rest is the template name. For example "a:T1, b" gives ("a", "T1") and ("b", "").
std::vector<TRecipient> Recipients(std::string list) {
  std::vector<TRecipient> out;
  while (!list.empty()) {
    std::string entry = mail::FetchToken(list, ",");
    TRecipient r;
    r.Address = rtl::Trim(mail::FetchToken(entry, ":"));
    r.TemplateName = rtl::Trim(entry);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::string PolicyMapPath(const TExchangeSettings& settings) {
  return settings.SchemaDir + "\\" + kPolicyMapName;
}

std::string TurboLayout(std::string text, std::string_view creation_date) {
  // Only the first element whose whole text equals creation_date is emptied, and only when a date
  // was found.
  if (!creation_date.empty()) {
    std::string whole_text(">");
    whole_text.append(creation_date).append("</");
    ReplaceFirst(text, whole_text, "></");
  }
  // The encoding is added only when the declaration matches this exact text.
  ReplaceFirst(text, "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
  // ">*</" holds empty elements together while every other pair of
  // adjacent tags is broken onto two lines.
  ReplaceAll(text, "></", ">*</");
  ReplaceAll(text, "><", ">\r\n<");
  ReplaceAll(text, ">*</", "></");
  // The steps above leave every closing tag on the line of the tag before it, so only </doc> is
  // moved down. For example "<doc><a></a></doc>" becomes "<doc>\r\n<a></a>\r\n</doc>".
  ReplaceAll(text, "></doc>", ">\r\n</doc>");
  return text;
}

std::string StripDeclaration(std::string_view text) {
  // Text without a complete declaration is returned unchanged; otherwise the declaration and one
  // line break after it are dropped.
  if (!text.starts_with("<?xml")) return std::string(text);
  const size_t end = text.find("?>");
  if (end == std::string_view::npos) return std::string(text);
  text.remove_prefix(end + 2);
  if (text.starts_with("\r\n"))
    text.remove_prefix(2);
  else if (text.starts_with("\n"))
    text.remove_prefix(1);
  return std::string(text);
}

std::string TdmSalesLineExchange::ExportText(const TExportMap& map, std::optional<int> policy,
                                             db::TIBTransaction& snapshot) {
  TDatabaseRows rows(database_, snapshot);
  // The rows are read through the caller's snapshot transaction, and the export is dated with the
  // current date.
  return WriteExport(map, Settings.Office, rtl::DateToStr(rtl::Now()), policy, rows, Log);
}

void TdmSalesLineExchange::ExportOffice(const TExportMap& map, rtl::TStream& stream, std::optional<int> policy) {
  std::string text;
  {
    TOwnTransaction snapshot(database_, kSnapshotParams);
    text = ExportText(map, policy, *snapshot);
    // The snapshot ends before the stream is written, so the transaction is not held while
    // writing.
    snapshot.Commit();
  }
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TdmSalesLineExchange::BuildPolicyXml(int policy, std::string_view map_file, rtl::TStream& stream) {
  ExportOffice(LoadExportMap(map_file), stream, policy);
}

std::string TdmSalesLineExchange::DocumentBody(const std::string& template_name, const std::string& export_text,
                                               db::TIBTransaction& snapshot) {
  // An empty template name, or a name with no doc_type 3 row, gives the plain export text.
  if (template_name.empty()) return export_text;
  db::TIBSQL query(&database_, &snapshot);
  query.SetSQL("select name, template from document_templates where name = :Name and doc_type = 3");
  query.ParamByName("Name").SetAsString(template_name);
  query.ExecQuery();
  if (query.Eof()) return export_text;
  // The template is copied out before Close frees the row.
  rtl::TStringStream sheet_bytes(query.FieldByName("template").AsString());
  query.Close();

  xml::TXMLDocument source(0);
  source.LoadFromXML(export_text);
  // The creation date is taken from the export before the transform, for TurboLayout.
  const std::string creation_date = source.DocumentElement().ChildValue("creation-date").value_or("");
  xml::TXMLDocument sheet(0);
  sheet.LoadFromStream(sheet_bytes);
  std::string result = source.DocumentElement().TransformNode(sheet.DocumentElement());
  // The size check comes before TurboLayout, which only adds line breaks.
  if (result.size() > kMaxTransformBytes)
    throw rtl::Exception("Transform result of template \"" + template_name + "\" exceeds the limit of 16 MiB");
  if (template_name == kTurboTemplateName) result = TurboLayout(std::move(result), creation_date);
  // An empty transform result falls back to the plain export.
  if (result.empty()) return export_text;
  // The result is re-read as cp1251, as it was written, whatever its
  // declaration claims, and saved as the document would save it.
  xml::TXMLDocument body(0);
  body.LoadFromXML(result);
  // The result is loaded and saved again, so the body has the form of a saved document.
  return body.SaveToXML();
}

bool TdmSalesLineExchange::SendPolicyDocuments(int policy) {
  // (1) Everything is built before anything is written.
  const std::vector<TRecipient> recipients = Recipients(Settings.Email);
  std::unique_ptr<TTransport> transport;
  if (!recipients.empty()) {
    transport = MakeTransport ? MakeTransport(Settings) : DefaultTransport(Settings);
    if (!transport) throw rtl::Exception("Unknown transport type " + std::to_string(Settings.TransportType));
    CheckAttachmentName(Settings.ExchangeKey);
  }
  const TExportMap map = LoadExportMap(PolicyMapPath(Settings));
  std::vector<std::unique_ptr<TDocumentMessage>> messages;
  {
    TOwnTransaction snapshot(database_, kSnapshotParams);
    // The export is built once and shared by every recipient's template.
    const std::string export_text = ExportText(map, policy, *snapshot);
    for (const TRecipient& r : recipients) {
      auto document = std::make_unique<TDocument>();
      document->Body = std::make_unique<rtl::TStringStream>(DocumentBody(r.TemplateName, export_text, *snapshot));
      document->DocType = dtPolicy;
      document->Address = r.Address;
      // One message per address, in the order the addresses first appear.
      TDocumentMessage* target = nullptr;
      // Addresses match exactly: "a:T1,b,a:T2" gives two messages, a with two documents and b with
      // one.
      for (auto& m : messages)
        if (m->Documents.front()->Address == r.Address) target = m.get();
      if (target == nullptr) target = messages.emplace_back(std::make_unique<TDocumentMessage>()).get();
      target->Add(document.release());
    }
    snapshot.Commit();
  }

  // (2) The module's writes, all or none.
  WriteSending(policy, messages);

  // Nothing to send is no failure, but the operator must learn why no mail
  // went out.
  if (messages.empty())
    Report("SendPolicy: policy " + std::to_string(policy) + ": no recipients are set (email); no mail was sent");

  // (3) Each message once, its statuses stored before the next.
  const TExchangeCredentials credentials{Settings.ExchangeKey, Settings.ExchangePassword};
  // The transport is set here, since messages exist only when recipients did.
  bool all_sent = true;
  for (size_t i = 0; i < messages.size(); ++i) {
    TDocumentMessage& message = *messages[i];
    message.Transport = transport.get();
    // The credentials are captured by value, so the lambda does not depend on Settings after this
    // point.
    message.Credentials = [credentials] { return credentials; };
    // Each message's statuses are stored after its send, before the next message is tried.
    message.OnAfterSend = [this](TDocumentMessage& m) { StoreWithRetry(m); };
    try {
      message.Send();
    } catch (...) {
      // On a raise, every later message and its documents are marked stError and stored, so their
      // queued rows do not stay ready to send; the error is then raised again.
      for (size_t j = i + 1; j < messages.size(); ++j) {
        for (TDocument* d : messages[j]->Documents) d->Status = stError;
        messages[j]->Status = stError;
        StoreWithRetry(*messages[j]);
      }
      throw;
    }
    // A message that was not sent is reported with the transport's reason, and the remaining
    // messages are still tried.
    if (message.Status != stSent) {
      all_sent = false;
      const std::string& why = transport->SendFailure();
      Report("SendPolicy: policy " + std::to_string(policy) + ": the mail to " +
             message.Documents.front()->Address + " was not handed over: " +
             (why.empty() ? std::string("the transport gave no reason") : why));
    }
  }
  return all_sent;
}

// A write that waited for another sending of the policy meets the rows that
// sending changed and committed as an update conflict: the writes are made
// again, over the committed rows, until the wait's time is up.
void TdmSalesLineExchange::WriteSending(int policy,
                                        const std::vector<std::unique_ptr<TDocumentMessage>>& messages) {
  // The deadline is fixed once, so all attempts together share the wait of LockWaitSeconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LockWaitSeconds);
  while (true) {
    try {
      WriteSendingOnce(policy, messages);
      return;
    } catch (const db::EIBError& e) {
      // Only update conflicts are retried, each in a fresh transaction, since the failed one
      // rolled back; any other error, or a conflict after the deadline, raises.
      if (e.IBErrorCode() != isc_deadlock || std::chrono::steady_clock::now() >= deadline) throw;
    }
  }
}

void TdmSalesLineExchange::WriteSendingOnce(int policy,
                                            const std::vector<std::unique_ptr<TDocumentMessage>>& messages) {
  // Every write below is committed together at the end, or rolled back together.
  TOwnTransaction tr(database_, WriteParams(LockWaitSeconds));
  struct Questionnaire {
    int id, mode;
    std::string guid;
  };
  std::vector<Questionnaire> questionnaires;
  {
    db::TIBSQL select(&database_, &*tr);
    select.SetSQL("select ID, GUID, MODE from FINISHED_QUESTIONNAIRES where POLICY = :Policy");
    select.ParamByName("Policy").SetAsInteger(policy);
    for (select.ExecQuery(); !select.Eof(); select.Next())
      questionnaires.push_back({static_cast<int>(select.FieldByName("ID").AsInteger()),
                                static_cast<int>(select.FieldByName("MODE").AsInteger()),
                                select.FieldByName("GUID").AsString()});
  }
  db::TIBSQL update(&database_, &*tr);
  update.SetSQL("update FINISHED_QUESTIONNAIRES set MODE = :MODE where ID = :ID");
  for (const Questionnaire& q : questionnaires) {
    // Mode 0 becomes 10 and 8 becomes 9; other modes are written back unchanged, so a second
    // sending leaves 10 as it is.
    const int mode = q.mode == 0 ? 10 : q.mode == 8 ? 9 : q.mode;
    update.ParamByName("MODE").SetAsInteger(mode);
    update.ParamByName("ID").SetAsInteger(q.id);
    update.ExecQuery();
  }
  db::TIBSQL link(&database_, &*tr);
  link.SetSQL("insert into DOCUMENT_CONTENT (DOCUMENT, OBJECT_TYPE, OBJECT) values (:DOCUMENT, 0, :OBJECT)");
  // Every document is linked to every questionnaire of the policy: 2 documents and 3
  // questionnaires give 6 rows.
  for (const auto& message : messages)
    for (TDocument* document : message->Documents)
      for (const Questionnaire& q : questionnaires) {
        link.ParamByName("DOCUMENT").SetAsString(document->Guid);
        link.ParamByName("OBJECT").SetAsString(q.guid);
        link.ExecQuery();
      }
  for (const auto& message : messages) QueueMessageDocuments(*message, *tr);
  tr.Commit();
}

void TdmSalesLineExchange::QueueMessageDocuments(TDocumentMessage& message, db::TIBTransaction& tr) {
  db::TIBSQL next_id(&database_, &tr);
  // Each call advances the generator by one: one id per document and one for the message.
  next_id.SetSQL("select GEN_ID(TRANSPORT, 1) from RDB$DATABASE");
  auto new_id = [&next_id] {
    next_id.ExecQuery();
    const int id = static_cast<int>(next_id.Fields(0).AsInteger());
    next_id.Close();
    return id;
  };
  // One timestamp is used for all of the message's queue and message rows.
  const rtl::TDateTime now = rtl::Now();

  db::TIBSQL queue(&database_, &tr);
  queue.SetSQL(
      "insert into DOCUMENTS_QUEUE (ID, GUID, DATE_, TYPE_, STATUS, DOCUMENT) "
      "values (:ID, :GUID, :DATE_, :TYPE_, :STATUS, :DOCUMENT)");
  for (TDocument* document : message.Documents) {
    document->QueueId = new_id();
    // The in-memory status is set to match the row that is written.
    document->Status = stReadyToSend;
    queue.ParamByName("ID").SetAsInteger(document->QueueId);
    queue.ParamByName("GUID").SetAsString(document->Guid);
    queue.ParamByName("DATE_").SetAsDateTime(now);
    queue.ParamByName("TYPE_").SetAsInteger(document->DocType);
    queue.ParamByName("STATUS").SetAsInteger(stReadyToSend);
    // A document without a body stores an empty blob.
    queue.ParamByName("DOCUMENT").SetAsBlob(document->Body ? document->Body->DataString() : std::string());
    queue.ExecQuery();
  }

  message.MessageId = new_id();
  message.Status = stReadyToSend;
  db::TIBSQL row(&database_, &tr);
  row.SetSQL("insert into MESSAGES (ID, GUID, DATE_, TYPE_, STATUS) values (:ID, :GUID, :DATE_, 0, :STATUS)");
  row.ParamByName("ID").SetAsInteger(message.MessageId);
  row.ParamByName("GUID").SetAsString(message.Guid);
  row.ParamByName("DATE_").SetAsDateTime(now);
  row.ParamByName("STATUS").SetAsInteger(stReadyToSend);
  row.ExecQuery();

  db::TIBSQL content(&database_, &tr);
  content.SetSQL("insert into MESSAGE_CONTENT (MESSAGE_, DOCUMENT) values (:MESSAGE_, :DOCUMENT)");
  for (TDocument* document : message.Documents) {
    content.ParamByName("MESSAGE_").SetAsInteger(message.MessageId);
    // Contents link to the queue id, not to the document's guid.
    content.ParamByName("DOCUMENT").SetAsInteger(document->QueueId);
    content.ExecQuery();
  }
}

void TdmSalesLineExchange::StoreMessageStatuses(TDocumentMessage& message) {
  // Each message has its own transaction, so stored statuses survive a later failure.
  TOwnTransaction tr(database_, WriteParams(LockWaitSeconds));
  db::TIBSQL queue(&database_, &*tr);
  queue.SetSQL("update DOCUMENTS_QUEUE set STATUS = :STATUS where ID = :ID");
  for (TDocument* document : message.Documents) {
    queue.ParamByName("STATUS").SetAsInteger(document->Status);
    queue.ParamByName("ID").SetAsInteger(document->QueueId);
    queue.ExecQuery();
  }
  db::TIBSQL row(&database_, &*tr);
  row.SetSQL("update MESSAGES set STATUS = :STATUS where ID = :ID");
  row.ParamByName("STATUS").SetAsInteger(message.Status);
  row.ParamByName("ID").SetAsInteger(message.MessageId);
  row.ExecQuery();
  tr.Commit();
}

void TdmSalesLineExchange::StoreWithRetry(TDocumentMessage& message) {
  // At most two attempts; a second failure is reported, not raised, so the send loop goes on.
  for (int attempt = 1;; ++attempt) {
    try {
      StoreMessageStatuses(message);
      return;
    } catch (const std::exception& e) {
      // The mail has gone; its rows stay at 0, handed over but unrecorded,
      // and are never sent again.
      if (attempt == 2) {
        Report("Statuses of message " + message.Guid + " not stored: " + ErrorLine("StoreMessageStatuses", e));
        return;
      }
    }
  }
}

bool SendPolicy(db::TIBDatabase& database, const TExchangeSettings& settings, int policy, const TExportLog& log) {
  try {
    TdmSalesLineExchange module(database);
    module.Settings = settings;
    module.Log = log;
    // False means at least one mail was not handed over; the reasons have already been reported.
    if (module.SendPolicyDocuments(policy)) return true;
    if (log) log("SendPolicy: policy " + std::to_string(policy) + ": a mail was not handed over");
  } catch (const std::exception& e) {
    if (log) log(ErrorLine("SendPolicy", e));
  }
  return false;
}

std::string PolicyAsXML(db::TIBDatabase& database, const TExchangeSettings& settings, int policy,
                        const TExportLog& log) {
  try {
    TdmSalesLineExchange module(database);
    module.Settings = settings;
    module.Log = log;
    rtl::TStringStream stream;
    module.BuildPolicyXml(policy, PolicyMapPath(settings), stream);
    // The declaration is stripped from the returned XML; any error is logged and gives an empty
    // string.
    return StripDeclaration(stream.DataString());
  } catch (const std::exception& e) {
    if (log) log(ErrorLine("PolicyAsXML", e));
  }
  return {};
}

}  // namespace exchange
