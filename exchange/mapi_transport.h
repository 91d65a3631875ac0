// The transport over Simple MAPI: logs on lazily with the default profile,
// replaces a session the provider declares invalid (19), sends one mail per
// message with the packed attachment and reads mails without marking them.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "exchange/transport.h"
#include "platform/mapi/mapi.h"

namespace exchange {

inline constexpr char kMailObjectNotFoundText[] = "Не найден почтовый объект";

class TMAPITransport : public TTransport {
 public:
  explicit TMAPITransport(std::shared_ptr<mapi::SimpleMapi> api = mapi::DefaultMapi());
  ~TMAPITransport() override;

  bool Send(rtl::TStream& stream, std::string_view address, std::string_view file_name,
            std::string_view password) override;
  // Never null. Mails that cannot be read or unpacked are skipped; the
  // search ends at the last mail, at a repeated identifier or after
  // kMaxReceivedMails mails.
  std::unique_ptr<TStreamList> Receive(std::string_view file_name, std::string_view sender,
                                       std::string_view password) override;
  // A stream this transport did not return raises kMailObjectNotFoundText.
  void DeleteReceived(rtl::TStream& stream) override;

  // Whether Simple MAPI resolves address to the originator's address (case ignored).
  bool SameSender(const mapi::MapiRecipDesc& originator, std::string_view address);

  mapi::LHANDLE Session() const { return session_; }

 private:
  bool Logon();
  // Runs call(session); on 19 logs on afresh and runs it once more.
  template <class Call>
  mapi::ULONG WithRetry(Call call);
  // The stream of the first attachment of mail named file_name that unpacks.
  std::unique_ptr<TReceivedStream> UnpackMail(const mapi::MapiMessage& mail, const std::string& mail_id,
                                              std::string_view file_name, std::string_view password);

  std::shared_ptr<mapi::SimpleMapi> api_;
  mapi::LHANDLE session_ = 0;
  std::set<std::string> received_;
};

}  // namespace exchange
