/*
 * Implements SimpleMapi from state a test scripts, all under one mutex. Calls that take a session
 * validate it through Check, which also counts the call, and answer from the inbox, the logon
 * failure queue and the set of unresolvable names. Buffers handed out by MAPIResolveName and
 * MAPIReadMail raise outstanding_ and MAPIFreeBuffer lowers it, so a test can detect leaks. A read
 * message owns its own AttachmentDir, so deleting it through MAPIFreeBuffer also removes its
 * stored files.
 */
#include "platform/mapi/fake_mapi.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/mapi/attachment_dir.h"
#include "platform/paths/paths.h"

namespace mapi {
namespace {

// MapiBuffer's virtual destructor lets MAPIFreeBuffer's delete reach this member and remove the
// stored files.
struct FakeMessage : MapiMessage {
  std::unique_ptr<AttachmentDir> files;
};

}  // namespace

// The caller must hold mutex_. The call is counted even for an invalid session, and a nonzero
// result is returned directly by the callers.
ULONG FakeMapi::Check(LHANDLE session, const char* call) {
  ++calls_[call];
  return sessions_.count(session) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

ULONG FakeMapi::MAPILogon(std::string_view, std::string_view, ULONG, LHANDLE* session) {
  std::lock_guard lock(mutex_);
  ++calls_["MAPILogon"];
  // Counts attempts, failed ones included.
  ++logons_;
  if (!logon_failures_.empty()) {
    const ULONG code = logon_failures_.front();
    logon_failures_.pop_front();
    // A queued SUCCESS_SUCCESS is consumed and the logon then proceeds normally.
    if (code != SUCCESS_SUCCESS) return code;
  }
  *session = next_session_++;
  // Handles start at 100 and are never reused, so one cleared by InvalidateSessions stays invalid.
  sessions_.insert(*session);
  return SUCCESS_SUCCESS;
}

ULONG FakeMapi::MAPILogoff(LHANDLE session) {
  std::lock_guard lock(mutex_);
  ++calls_["MAPILogoff"];
  return sessions_.erase(session) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

ULONG FakeMapi::MAPIResolveName(LHANDLE session, std::string_view name, ULONG, MapiRecipDesc** recip) {
  std::lock_guard lock(mutex_);
  if (ULONG rc = Check(session, "MAPIResolveName")) return rc;
  if (name.empty() || unresolvable_.count(std::string(name))) return MAPI_E_UNKNOWN_RECIPIENT;
  auto* r = new MapiRecipDesc;
  r->Name = std::string(name);
  r->Address = "SMTP:" + std::string(name);
  ++outstanding_;
  *recip = r;
  return SUCCESS_SUCCESS;
}

ULONG FakeMapi::MAPISendMail(LHANDLE session, const MapiMessage& message, ULONG) {
  std::lock_guard lock(mutex_);
  if (ULONG rc = Check(session, "MAPISendMail")) return rc;
  SentMail sent;
  sent.Subject = message.Subject;
  sent.NoteText = message.NoteText;
  for (const MapiRecipDesc& r : message.Recips) sent.Recipients.push_back(r.Address);
  for (const MapiFileDesc& f : message.Files) {
    std::ifstream in(paths::ToOs(f.PathName), std::ios::binary);
    // A missing attachment fails the whole send and records nothing, because sent_ is pushed only
    // after every file was read.
    if (!in) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    sent.Files.push_back(f);
    sent.FileBytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  sent_.push_back(std::move(sent));
  return SUCCESS_SUCCESS;
}

ULONG FakeMapi::MAPIFindNext(LHANDLE session, std::string_view, std::string_view seed_id, ULONG,
                             std::string* message_id) {
  std::lock_guard lock(mutex_);
  if (ULONG rc = Check(session, "MAPIFindNext")) return rc;
  std::vector<std::string> order = search_order_;
  // Without SetSearchOrder the order is the inbox as it stands now, so deleted mails drop out.
  if (!search_order_set_)
    for (const FakeMail& m : inbox_) order.push_back(m.Id);
  size_t next = 0;
  // The first occurrence of the seed decides: with order {A, B, A}, seed A gives B and seed B
  // gives A, so a caller following seeds cycles A, B, A, B. An unknown seed leaves next past the
  // end, which answers MAPI_E_NO_MESSAGES.
  if (!seed_id.empty()) {
    while (next < order.size() && order[next] != seed_id) ++next;
    ++next;
  }
  if (next >= order.size()) return MAPI_E_NO_MESSAGES;
  *message_id = order[next];
  return SUCCESS_SUCCESS;
}

ULONG FakeMapi::MAPIReadMail(LHANDLE session, std::string_view message_id, ULONG flags, MapiMessage** message) {
  std::lock_guard lock(mutex_);
  if (ULONG rc = Check(session, "MAPIReadMail")) return rc;
  // Recorded before the lookup, so a read without MAPI_PEEK is listed even when the mail is
  // missing or unreadable.
  if ((flags & MAPI_PEEK) == 0) read_without_peek_.push_back(std::string(message_id));
  for (const FakeMail& m : inbox_) {
    if (m.Id != message_id) continue;
    if (m.Unreadable) return MAPI_E_INVALID_MESSAGE;
    auto result = std::make_unique<FakeMessage>();
    result->Originator.RecipClass = MAPI_ORIG;
    result->Originator.Name = m.Originator;
    result->Originator.Address = "SMTP:" + m.Originator;
    // The directory exists only for mails with files; if it or Store throws, the unique_ptr frees
    // the half-built message.
    if (!m.Files.empty()) result->files = std::make_unique<AttachmentDir>();
    for (const auto& [name, bytes] : m.Files) {
      MapiFileDesc f;
      f.FileName = name;
      f.PathName = result->files->Store(bytes);
      result->Files.push_back(f);
    }
    ++outstanding_;
    *message = result.release();
    return SUCCESS_SUCCESS;
  }
  return MAPI_E_INVALID_MESSAGE;
}

ULONG FakeMapi::MAPIDeleteMail(LHANDLE session, std::string_view message_id) {
  std::lock_guard lock(mutex_);
  if (ULONG rc = Check(session, "MAPIDeleteMail")) return rc;
  for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
    if (it->Id == message_id) {
      inbox_.erase(it);
      deleted_.push_back(std::string(message_id));
      return SUCCESS_SUCCESS;
    }
  }
  return MAPI_E_INVALID_MESSAGE;
}

ULONG FakeMapi::MAPIFreeBuffer(MapiBuffer* buffer) {
  std::lock_guard lock(mutex_);
  ++calls_["MAPIFreeBuffer"];
  // A null buffer is accepted but not counted.
  if (buffer != nullptr) --outstanding_;
  delete buffer;
  return SUCCESS_SUCCESS;
}

void FakeMapi::FailLogons(std::deque<ULONG> codes) {
  std::lock_guard lock(mutex_);
  logon_failures_ = std::move(codes);
}

void FakeMapi::InvalidateSessions() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

void FakeMapi::AddUnresolvable(std::string name) {
  std::lock_guard lock(mutex_);
  unresolvable_.insert(std::move(name));
}

void FakeMapi::AddMail(FakeMail mail) {
  std::lock_guard lock(mutex_);
  inbox_.push_back(std::move(mail));
}

void FakeMapi::SetSearchOrder(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  search_order_ = std::move(ids);
  search_order_set_ = true;
}

std::vector<SentMail> FakeMapi::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> FakeMapi::Deleted() const {
  std::lock_guard lock(mutex_);
  return deleted_;
}

std::vector<std::string> FakeMapi::ReadFlagsNotPeek() const {
  std::lock_guard lock(mutex_);
  return read_without_peek_;
}

int FakeMapi::Logons() const {
  std::lock_guard lock(mutex_);
  return logons_;
}

int FakeMapi::OutstandingBuffers() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

int FakeMapi::Calls(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(name);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace mapi
