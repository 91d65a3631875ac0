// A scripted Simple MAPI for tests: an inbox of mails given by the test, a
// record of sent mails (with the attachment bytes read at send time), and
// switches for the failures a transport must live with: refused logons,
// sessions that turn invalid (19), names that do not resolve, mails that
// cannot be read and a search that repeats an identifier.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

namespace mapi {

struct FakeMail {
  std::string Id;
  std::string Originator;
  std::vector<std::pair<std::string, std::string>> Files;  // name, bytes
  bool Unreadable = false;
};

struct SentMail {
  std::string Subject;
  std::string NoteText;
  std::vector<std::string> Recipients;
  std::vector<MapiFileDesc> Files;
  std::vector<std::string> FileBytes;
};

class FakeMapi : public SimpleMapi {
 public:
  ULONG MAPILogon(std::string_view profile, std::string_view password, ULONG flags, LHANDLE* session) override;
  ULONG MAPILogoff(LHANDLE session) override;
  ULONG MAPIResolveName(LHANDLE session, std::string_view name, ULONG flags, MapiRecipDesc** recip) override;
  ULONG MAPISendMail(LHANDLE session, const MapiMessage& message, ULONG flags) override;
  ULONG MAPIFindNext(LHANDLE session, std::string_view message_type, std::string_view seed_id, ULONG flags,
                     std::string* message_id) override;
  ULONG MAPIReadMail(LHANDLE session, std::string_view message_id, ULONG flags, MapiMessage** message) override;
  ULONG MAPIDeleteMail(LHANDLE session, std::string_view message_id) override;
  ULONG MAPIFreeBuffer(MapiBuffer* buffer) override;

  // --- script ---
  // The next logons answer these codes in turn (then success).
  void FailLogons(std::deque<ULONG> codes);
  // Every session issued so far becomes invalid (19).
  void InvalidateSessions();
  void AddUnresolvable(std::string name);
  void AddMail(FakeMail mail);
  // The search order of identifiers; by default the inbox order. An
  // identifier may repeat, as a broken store would give it.
  void SetSearchOrder(std::vector<std::string> ids);

  // --- record ---
  std::vector<SentMail> Sent() const;
  std::vector<std::string> Deleted() const;
  std::vector<std::string> ReadFlagsNotPeek() const;
  int Logons() const;
  int OutstandingBuffers() const;
  int Calls(const std::string& name) const;

 private:
  ULONG Check(LHANDLE session, const char* call);

  mutable std::mutex mutex_;
  std::deque<ULONG> logon_failures_;
  std::set<LHANDLE> sessions_;
  LHANDLE next_session_ = 100;
  int logons_ = 0;
  std::set<std::string> unresolvable_;
  std::vector<FakeMail> inbox_;
  std::vector<std::string> search_order_;
  bool search_order_set_ = false;
  std::vector<SentMail> sent_;
  std::vector<std::string> deleted_;
  std::vector<std::string> read_without_peek_;
  std::map<std::string, int> calls_;
  int outstanding_ = 0;
};

}  // namespace mapi
