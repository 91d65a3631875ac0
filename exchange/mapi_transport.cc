#include "exchange/mapi_transport.h"

#include "exchange/packing.h"
#include "platform/rtl/text.h"

namespace exchange {

using mapi::BufferHolder;
using mapi::MapiMessage;
using mapi::MapiRecipDesc;
using mapi::ULONG;

TMAPITransport::TMAPITransport(std::shared_ptr<mapi::SimpleMapi> api) : api_(std::move(api)) {}

TMAPITransport::~TMAPITransport() {
  if (session_ != 0 && api_->MAPILogoff(session_) == mapi::SUCCESS_SUCCESS) session_ = 0;
}

bool TMAPITransport::Logon() {
  if (session_ != 0) return true;
  mapi::LHANDLE session = 0;
  if (api_->MAPILogon("", "", mapi::MAPI_LOGON_UI, &session) != mapi::SUCCESS_SUCCESS) return false;
  session_ = session;
  return true;
}

template <class Call>
ULONG TMAPITransport::WithRetry(Call call) {
  ULONG rc = call(session_);
  if (rc == mapi::MAPI_E_INVALID_SESSION) {
    session_ = 0;
    if (Logon()) rc = call(session_);
  }
  return rc;
}

bool TMAPITransport::Send(rtl::TStream& stream, std::string_view address, std::string_view file_name,
                          std::string_view password) {
  SetSendFailure("");
  if (!Logon()) {
    SetSendFailure("no Simple MAPI session");
    return false;
  }
  const std::unique_ptr<TTempFile> packed = PackToTempFile(stream, file_name, password);

  BufferHolder<MapiRecipDesc> recip(*api_);
  const ULONG resolved = WithRetry([&](mapi::LHANDLE s) { return api_->MAPIResolveName(s, address, 0, recip.Out()); });
  if (resolved != mapi::SUCCESS_SUCCESS || recip.get() == nullptr) {
    SetSendFailure("Simple MAPI did not resolve the address \"" + std::string(address) + "\" (code " +
                   std::to_string(resolved) + ")");
    return false;
  }

  MapiMessage mail;
  mail.Subject = kMailSubject;
  mail.Recips.push_back(*recip.get());
  mail.Recips.back().RecipClass = mapi::MAPI_TO;
  mail.Files.push_back({-1, packed->Path(), std::string(file_name)});
  const ULONG sent = api_->MAPISendMail(session_, mail, 0);
  if (sent == mapi::SUCCESS_SUCCESS) return true;
  SetSendFailure("Simple MAPI did not send the mail (code " + std::to_string(sent) + ")");
  return false;
}

bool TMAPITransport::SameSender(const MapiRecipDesc& originator, std::string_view address) {
  BufferHolder<MapiRecipDesc> recip(*api_);
  const ULONG rc = WithRetry([&](mapi::LHANDLE s) { return api_->MAPIResolveName(s, address, 0, recip.Out()); });
  return rc == mapi::SUCCESS_SUCCESS && recip.get() != nullptr &&
         rtl::AnsiSameText(recip->Address, originator.Address);
}

std::unique_ptr<TReceivedStream> TMAPITransport::UnpackMail(const MapiMessage& mail, const std::string& mail_id,
                                                            std::string_view file_name, std::string_view password) {
  for (const mapi::MapiFileDesc& file : mail.Files) {
    if (file.FileName != file_name) continue;
    std::unique_ptr<rtl::TMemoryStream> unpacked = UnpackAttachmentFile(file, password);
    if (unpacked == nullptr) continue;
    auto stream = std::make_unique<TReceivedStream>(mail_id, Tag());
    stream->LoadFromStream(*unpacked);
    return stream;
  }
  return nullptr;
}

std::unique_ptr<TStreamList> TMAPITransport::Receive(std::string_view file_name, std::string_view sender,
                                                     std::string_view password) {
  auto result = std::make_unique<TStreamList>();
  if (!Logon()) return result;

  std::set<std::string> seen;
  std::string id;
  ULONG rc = WithRetry([&](mapi::LHANDLE s) { return api_->MAPIFindNext(s, "", "", mapi::MAPI_LONG_MSGID, &id); });
  while (rc == mapi::SUCCESS_SUCCESS && id.size() <= mapi::kMaxMessageIdLength &&
         static_cast<int>(seen.size()) < kMaxReceivedMails && seen.insert(id).second) {
    try {
      BufferHolder<MapiMessage> mail(*api_);
      if (api_->MAPIReadMail(session_, id, mapi::MAPI_PEEK, mail.Out()) == mapi::SUCCESS_SUCCESS && mail.get() &&
          (sender.empty() || SameSender(mail->Originator, sender))) {
        if (auto stream = UnpackMail(*mail.get(), id, file_name, password)) {
          result->push_back(std::move(stream));
          received_.insert(id);
        }
      }
    } catch (const std::exception&) {
      // One bad mail does not stop the others.
    }
    const std::string seed = id;
    rc = api_->MAPIFindNext(session_, "", seed, mapi::MAPI_LONG_MSGID, &id);
  }
  return result;
}

void TMAPITransport::DeleteReceived(rtl::TStream& stream) {
  if (!Logon()) return;
  const TReceivedStream* received = OwnStream(stream);
  if (received == nullptr || received_.count(received->MailId()) == 0) throw rtl::Exception(kMailObjectNotFoundText);
  {
    // Reading the mail again frees the files the provider stored for it;
    // nothing outside the provider's own directory is touched.
    BufferHolder<MapiMessage> mail(*api_);
    if (api_->MAPIReadMail(session_, received->MailId(), mapi::MAPI_PEEK, mail.Out()) != mapi::SUCCESS_SUCCESS) return;
  }
  api_->MAPIDeleteMail(session_, received->MailId());
}

}  // namespace exchange
