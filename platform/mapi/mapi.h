// Simple MAPI as the exchange uses it: eight calls answering result codes,
// behind one interface with three providers. Linux has no Simple MAPI, so
// DefaultMapi() gives the maildir spool named by ORVANTA_MAPI_SPOOL, or a
// provider that answers "not available" (1) to everything; tests script
// their own (fake_mapi.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mapi {

using ULONG = uint32_t;
using LHANDLE = uintptr_t;

// Result codes.
inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_E_FAILURE = 1;
inline constexpr ULONG MAPI_E_LOGON_FAILURE = 3;
inline constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr ULONG MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
inline constexpr ULONG MAPI_E_UNKNOWN_RECIPIENT = 14;
inline constexpr ULONG MAPI_E_NO_MESSAGES = 16;
inline constexpr ULONG MAPI_E_INVALID_MESSAGE = 17;
inline constexpr ULONG MAPI_E_INVALID_SESSION = 19;
inline constexpr ULONG MAPI_E_INVALID_RECIPS = 25;

// Flags.
inline constexpr ULONG MAPI_LOGON_UI = 1;
inline constexpr ULONG MAPI_PEEK = 128;
inline constexpr ULONG MAPI_LONG_MSGID = 16384;

inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;

// A message identifier fits a 512-byte buffer with its terminating zero.
inline constexpr size_t kMaxMessageIdLength = 511;

// What MAPIResolveName and MAPIReadMail hand out; the caller gives it back
// through MAPIFreeBuffer, which also removes files the provider stored for it.
struct MapiBuffer {
  virtual ~MapiBuffer() = default;
};

struct MapiRecipDesc : MapiBuffer {
  ULONG RecipClass = MAPI_TO;
  std::string Name;
  std::string Address;
};

struct MapiFileDesc {
  int64_t Position = -1;  // -1: not rendered in the note text
  std::string PathName;   // where the file lies
  std::string FileName;   // the name the mail gives it
};

struct MapiMessage : MapiBuffer {
  std::string Subject;
  std::string NoteText;
  std::string MessageType;
  std::string DateReceived;
  MapiRecipDesc Originator;
  std::vector<MapiRecipDesc> Recips;
  std::vector<MapiFileDesc> Files;
};

class SimpleMapi {
 public:
  virtual ~SimpleMapi() = default;

  virtual ULONG MAPILogon(std::string_view profile, std::string_view password, ULONG flags, LHANDLE* session) = 0;
  virtual ULONG MAPILogoff(LHANDLE session) = 0;
  virtual ULONG MAPIResolveName(LHANDLE session, std::string_view name, ULONG flags, MapiRecipDesc** recip) = 0;
  virtual ULONG MAPISendMail(LHANDLE session, const MapiMessage& message, ULONG flags) = 0;
  // The identifier of the mail after seed_id ("" for the first) in *message_id.
  virtual ULONG MAPIFindNext(LHANDLE session, std::string_view message_type, std::string_view seed_id, ULONG flags,
                             std::string* message_id) = 0;
  virtual ULONG MAPIReadMail(LHANDLE session, std::string_view message_id, ULONG flags, MapiMessage** message) = 0;
  virtual ULONG MAPIDeleteMail(LHANDLE session, std::string_view message_id) = 0;
  virtual ULONG MAPIFreeBuffer(MapiBuffer* buffer) = 0;
};

// Answers MAPI_E_FAILURE to every call (frees buffers all the same).
class UnavailableMapi : public SimpleMapi {
 public:
  ULONG MAPILogon(std::string_view, std::string_view, ULONG, LHANDLE*) override { return MAPI_E_FAILURE; }
  ULONG MAPILogoff(LHANDLE) override { return MAPI_E_FAILURE; }
  ULONG MAPIResolveName(LHANDLE, std::string_view, ULONG, MapiRecipDesc**) override { return MAPI_E_FAILURE; }
  ULONG MAPISendMail(LHANDLE, const MapiMessage&, ULONG) override { return MAPI_E_FAILURE; }
  ULONG MAPIFindNext(LHANDLE, std::string_view, std::string_view, ULONG, std::string*) override { return MAPI_E_FAILURE; }
  ULONG MAPIReadMail(LHANDLE, std::string_view, ULONG, MapiMessage**) override { return MAPI_E_FAILURE; }
  ULONG MAPIDeleteMail(LHANDLE, std::string_view) override { return MAPI_E_FAILURE; }
  ULONG MAPIFreeBuffer(MapiBuffer* buffer) override {
    delete buffer;
    return SUCCESS_SUCCESS;
  }
};

// The spool of ORVANTA_MAPI_SPOOL when it is set and not empty, else the
// unavailable provider.
std::shared_ptr<SimpleMapi> DefaultMapi();

// Frees a buffer through its provider when it goes out of scope.
template <class T>
class BufferHolder {
 public:
  explicit BufferHolder(SimpleMapi& api) : api_(api) {}
  ~BufferHolder() {
    if (buffer_ != nullptr) api_.MAPIFreeBuffer(buffer_);
  }
  BufferHolder(const BufferHolder&) = delete;
  BufferHolder& operator=(const BufferHolder&) = delete;
  T** Out() { return &buffer_; }
  T* get() const { return buffer_; }
  T* operator->() const { return buffer_; }

 private:
  SimpleMapi& api_;
  T* buffer_ = nullptr;
};

}  // namespace mapi
