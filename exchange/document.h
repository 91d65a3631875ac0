// The plain objects of the exchange: TDocument, one piece of content for one
// recipient, and TDocumentMessage, the documents that travel as one mail.
// Send turns the message into the exchange message XML and hands it to a
// transport between a before-send and an after-send notification.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

namespace exchange {

class TTransport;

enum TDocumentStatus : uint8_t { stReadyToSend, stSent, stConfirmed, stError, stUnknown };
enum TDocumentType : uint8_t { dtPolicy, dtConfirmation, dtData, dtUnknown };

inline constexpr std::array<const char*, 5> DocumentStatusCaptions = {"Готов к отправке", "Отправлено", "Подтверждено",
                                                                     "Ошибка", "Неизвестно"};
inline constexpr std::array<const char*, 4> DocumentTypeCaptions = {"Полис", "Подтверждение", "Данные", "Неизвестный"};

inline constexpr char kNoTransportText[] = "Не задан транспорт для отправки сообщения";
inline constexpr char kMixedAddressesText[] = "Документы одного сообщения адресованы разным получателям";
inline constexpr char kNoExchangeSettingsText[] = "Не заданы настройки обмена";

// A new GUID as 36 upper-case characters without braces.
std::string NewGuidText();

class TDocument : public rtl::TObject {
 public:
  TDocument();

  virtual rtl::TStringStream* GetBody() { return Body.get(); }
  virtual bool IsEmpty() { return GetBody() == nullptr; }

  int QueueId = 0;
  std::string Guid;
  std::unique_ptr<rtl::TStringStream> Body;
  TDocumentStatus Status = stReadyToSend;
  std::function<void(TDocument&)> OnBeforeSend;
  std::string Address;
  TDocumentType DocType = dtPolicy;
};

// The attachment name and password of one sending, taken together from one
// settings snapshot.
struct TExchangeCredentials {
  std::string ExchangeKey;
  std::string ExchangePassword;
};

class TDocumentMessage : public rtl::TObject {
 public:
  TDocumentMessage();
  ~TDocumentMessage() override;

  void Add(TDocument* document) { Documents.push_back(document); }
  void DoBeforeSend();
  void DoAfterSend();

  // Without documents does nothing at all. Raises before anything else
  // without a transport, without credentials, with documents for different
  // addresses or an unusable attachment name. Otherwise runs the before-send
  // step, sends, sets every status to stSent or stError and runs the
  // after-send step. When building or sending raises, the statuses become
  // stError, the after-send step runs, and the exception goes on.
  void Send();

  int MessageId = 0;
  std::string Guid;
  std::vector<TDocument*> Documents;
  TDocumentStatus Status = stReadyToSend;
  bool OwnsDocuments = true;
  TTransport* Transport = nullptr;  // not owned
  // Asked once per Send; the creator supplies them from its settings
  // snapshot. Without them Send raises kNoExchangeSettingsText.
  std::function<TExchangeCredentials()> Credentials;
  std::function<void(TDocumentMessage&)> OnBeforeSend;
  std::function<void(TDocumentMessage&)> OnAfterSend;

 private:
  void SetStatuses(TDocumentStatus status);
  std::string BuildXml() const;
};

}  // namespace exchange
