/*
 * Implements the exchange document and message: each gets a fresh GUID text on construction, and
 * Send validates the message, runs the before-send callbacks, serialises every document into one
 * exchange message XML, hands it to the transport, and records the outcome in every status before
 * the after-send callback.
 */
#include "exchange/document.h"

#include "exchange/message_xml.h"
#include "exchange/packing.h"
#include "exchange/transport.h"
#include "platform/rtl/guid.h"

namespace exchange {

std::string NewGuidText() { return rtl::GUIDToString(rtl::CreateGUID(), false); }

TDocument::TDocument() : Guid(NewGuidText()) {}

TDocumentMessage::TDocumentMessage() : Guid(NewGuidText()) {}

TDocumentMessage::~TDocumentMessage() {
  // Documents are deleted only while OwnsDocuments is set; otherwise the caller keeps them.
  if (OwnsDocuments)
    for (TDocument* document : Documents) delete document;
}

void TDocumentMessage::DoBeforeSend() {
  // Each document's callback runs in list order before the message's own.
  for (TDocument* document : Documents)
    if (document->OnBeforeSend) document->OnBeforeSend(*document);
  if (OnBeforeSend) OnBeforeSend(*this);
}

void TDocumentMessage::DoAfterSend() {
  if (OnAfterSend) OnAfterSend(*this);
}

void TDocumentMessage::SetStatuses(TDocumentStatus status) {
  Status = status;
  for (TDocument* document : Documents) document->Status = status;
}

std::string TDocumentMessage::BuildXml() const {
  TExchangeMessage message;
  message.MessageId = Guid;
  for (TDocument* document : Documents) {
    TExchangeDocument d;
    d.DocumentId = document->Guid;
    d.Type = document->DocType;
    if (const rtl::TStringStream* body = document->GetBody()) d.Body = body->DataString();  // a missing body is empty
    message.Documents.push_back(std::move(d));
  }
  return WriteExchangeMessage(message);
}

void TDocumentMessage::Send() {
  if (Documents.empty()) return;
  if (Transport == nullptr) throw rtl::Exception(kNoTransportText);
  if (!Credentials) throw rtl::Exception(kNoExchangeSettingsText);
  // One mail goes to one address: a document must never reach another
  // recipient through its neighbour's mail.
  const std::string& address = Documents.back()->Address;
  for (TDocument* document : Documents)
    if (document->Address != address) throw rtl::Exception(kMixedAddressesText);
  // Credentials is called once, so key and password come from one snapshot, and the attachment
  // name is checked before the before-send step runs.
  const TExchangeCredentials credentials = Credentials();
  CheckAttachmentName(credentials.ExchangeKey);

  DoBeforeSend();
  bool sent;
  try {
    rtl::TStringStream work(BuildXml());
    sent = Transport->Send(work, address, credentials.ExchangeKey, credentials.ExchangePassword);
  } catch (...) {
    // The rows the before-send step wrote must not stay "ready to send".
    SetStatuses(stError);
    try {
      // An exception from the after-send step is swallowed here so the original one is rethrown.
      DoAfterSend();
    } catch (...) {
    }
    throw;
  }
  SetStatuses(sent ? stSent : stError);
  DoAfterSend();
}

}  // namespace exchange
