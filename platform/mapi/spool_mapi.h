// The maildir spool standing in for Simple MAPI: sent mails go to the
// maildir out/ of the spool directory, received ones are read from in/
// (new/ and cur/; never moved, so reading is always a peek). A mail counts
// as sent only once it lies complete in out/new: written in out/tmp, synced,
// then renamed. Attachments of a read mail are stored under our own names in
// a private directory that MAPIFreeBuffer removes. Safe for use from several
// threads at once.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "platform/mapi/mapi.h"

namespace mapi {

// The address the spool's own mails come from.
inline constexpr char kSpoolSender[] = "velsana@localhost";

class SpoolMapi : public SimpleMapi {
 public:
  // dir is a host path (cp1251); it and its maildirs are created at logon.
  explicit SpoolMapi(std::string dir);

  ULONG MAPILogon(std::string_view profile, std::string_view password, ULONG flags, LHANDLE* session) override;
  ULONG MAPILogoff(LHANDLE session) override;
  ULONG MAPIResolveName(LHANDLE session, std::string_view name, ULONG flags, MapiRecipDesc** recip) override;
  ULONG MAPISendMail(LHANDLE session, const MapiMessage& message, ULONG flags) override;
  ULONG MAPIFindNext(LHANDLE session, std::string_view message_type, std::string_view seed_id, ULONG flags,
                     std::string* message_id) override;
  ULONG MAPIReadMail(LHANDLE session, std::string_view message_id, ULONG flags, MapiMessage** message) override;
  ULONG MAPIDeleteMail(LHANDLE session, std::string_view message_id) override;
  ULONG MAPIFreeBuffer(MapiBuffer* buffer) override;

  const std::string& Dir() const { return dir_; }

 private:
  bool ValidSession(LHANDLE session);
  // The host path of a received mail, or "" for an identifier that names none.
  std::string MailPath(std::string_view message_id) const;

  std::string dir_;  // host form
  std::mutex mutex_;
  std::set<LHANDLE> sessions_;
  LHANDLE next_session_ = 1;
};

// An address the spool can deliver to: not empty, no blank, control
// character, "<", ">", ",", ";" or quote.
bool IsDeliverableAddress(std::string_view address);

}  // namespace mapi
