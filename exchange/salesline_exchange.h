// The exchange data module through which the web application exports a
// policy to XML and sends it to the recipients of the settings. Sending
// goes in three stages: everything is built first with nothing written; the
// module's own writes (questionnaire modes, document links, queue, message
// and content rows at status 0) commit together in one transaction or not
// at all; then each message is sent once and its statuses are stored before
// the next. A sent mail is never sent again because of a later failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/document.h"
#include "exchange/export_map.h"
#include "exchange/transport.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/rtl/streams.h"

namespace exchange {

// The settings one call works with, taken from one snapshot by the caller.
struct TExchangeSettings {
  std::string Office;
  std::string SchemaDir;
  std::string Email;  // "address[:template], ..."
  std::string ExchangeKey;
  std::string ExchangePassword;
  uint8_t TransportType = 0;  // 0 Simple MAPI, 1 SMTP and POP3
  std::string SMTPServer;
  std::string POP3Server;
  std::string MailUserName;
  std::string MailPassword;
};

inline constexpr char kPolicyMapName[] = "epolicy2.xml";
// Recipient templates are stored with this document type.
inline constexpr int kRecipientTemplateType = 3;
// A transform result larger than this is refused.
inline constexpr size_t kMaxTransformBytes = size_t{16} * 1024 * 1024;
// The recipient whose program wants its document laid out line by line.
inline constexpr char kTurboTemplateName[] = "Турбо-Бухгалтер";
// Seconds a sending waits for rows another sending of the same policy holds.
inline constexpr int kSendLockWaitSeconds = 10;

// The map file of the settings: the schema directory + "\epolicy2.xml".
std::string PolicyMapPath(const TExchangeSettings& settings);

// The layout the "Турбо-Бухгалтер" recipient reads: the creation date taken
// out where it is an element's whole text, a windows-1251 declaration, and
// a line break between adjacent tags except inside an empty element.
std::string TurboLayout(std::string text, std::string_view creation_date);

// text without a leading XML declaration and the one line break after it.
std::string StripDeclaration(std::string_view text);

class TdmSalesLineExchange {
 public:
  // database must be connected; the module starts its own transactions on it.
  explicit TdmSalesLineExchange(db::TIBDatabase& database) : database_(database) {}

  TExchangeSettings Settings;
  // Lines about the work that a caller should keep (cleaned columns,
  // statuses that could not be stored).
  TExportLog Log;
  // How long a write waits for a row another sending holds locked.
  int LockWaitSeconds = kSendLockWaitSeconds;
  // Makes the transport for Settings.TransportType (0 or 1); tests replace it.
  std::function<std::unique_ptr<TTransport>(const TExchangeSettings&)> MakeTransport;

  // Writes the policy export document of the map file at the stream's
  // position; nothing is written when anything fails.
  void BuildPolicyXml(int policy, std::string_view map_file, rtl::TStream& stream);
  // Writes the document for a loaded map, reading in its own snapshot.
  void ExportOffice(const TExportMap& map, rtl::TStream& stream, std::optional<int> policy = std::nullopt);

  // Sends the policy; true when every message was handed over. Raises for
  // anything that fails before a mail goes (nothing is then written) and
  // for a transport that raises (its message and the ones after it are
  // then stored with status 3).
  bool SendPolicyDocuments(int policy);
  // Writes the queue rows of the message's documents, its message row and
  // content rows at status 0 in tr.
  void QueueMessageDocuments(TDocumentMessage& message, db::TIBTransaction& tr);
  // Writes the statuses of the message and its documents in a transaction
  // of its own.
  void StoreMessageStatuses(TDocumentMessage& message);

 private:
  std::string ExportText(const TExportMap& map, std::optional<int> policy, db::TIBTransaction& snapshot);
  std::string DocumentBody(const std::string& template_name, const std::string& export_text,
                           db::TIBTransaction& snapshot);
  void WriteSending(int policy, const std::vector<std::unique_ptr<TDocumentMessage>>& messages);
  void WriteSendingOnce(int policy, const std::vector<std::unique_ptr<TDocumentMessage>>& messages);
  void StoreWithRetry(TDocumentMessage& message);
  void Report(const std::string& line) const {
    if (Log) Log(line);
  }

  db::TIBDatabase& database_;
};

// The page functions' entry points. SendPolicy answers false, and logs one
// line with the error's class and message, when sending raised or a mail
// was refused. PolicyAsXML answers the export without its declaration, or
// an empty text (and a log line) when the export failed.
bool SendPolicy(db::TIBDatabase& database, const TExchangeSettings& settings, int policy,
                const TExportLog& log = {});
std::string PolicyAsXML(db::TIBDatabase& database, const TExchangeSettings& settings, int policy,
                        const TExportLog& log = {});

}  // namespace exchange
