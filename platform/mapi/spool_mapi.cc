/*
 * Implements the Simple MAPI calls over a maildir spool. Logon creates the maildirs and records a
 * session number in a mutex-guarded set, and the calls that take a session check that set first.
 * Sending renders the message with WriteMail, writes it to out/tmp, syncs it and renames it into
 * out/new. Reading lists in/cur and in/new as "cur/name" or "new/name" identifiers, maps one back
 * to a path through MailPath, parses it with ReadMail and stores its attachments in an
 * AttachmentDir owned by the returned message.
 */
#include "platform/mapi/spool_mapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/mapi/attachment_dir.h"
#include "platform/mapi/spool_mail.h"
#include "platform/paths/paths.h"
#include "platform/rtl/guid.h"

namespace mapi {
namespace {

constexpr const char* kFolders[] = {"out", "out/tmp", "out/new", "out/cur", "in", "in/tmp", "in/new", "in/cur"};
// A file attached to a sent mail may not be larger.
constexpr int64_t kMaxAttachmentBytes = int64_t{64} * 1024 * 1024;

// A read mail with the directory its attachments were stored in.
struct SpoolMessage : MapiMessage {
  std::unique_ptr<AttachmentDir> files;
};

// Reads a whole regular file, refusing symlinks, other file types and anything fstat reports as
// larger than limit. The loop retries on EINTR and stops at end of file or on error, and bytes is
// cut to what was actually read.
bool ReadFile(const std::string& host_path, int64_t limit, std::string* bytes) {
  const int fd = open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
    close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes->resize(done);
  return true;
}

// Loops over partial writes and retries on EINTR; any error, or a write that makes no progress,
// gives false.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A maildir file name no other writer will draw.
std::string UniqueName() {
  // Names look like "<seconds>.<pid>_<n>.<guid>"; the shared atomic counter keeps two calls in the
  // same process and second apart, and the GUID is added on top of that.
  static std::atomic<uint64_t> counter{0};
  return std::to_string(time(nullptr)) + "." + std::to_string(getpid()) + "_" + std::to_string(++counter) + "." +
         rtl::GUIDToString(rtl::CreateGUID(), false);
}

// Prefixes each name, so "1000.mail" in in/new becomes "new/1000.mail"; dot names are skipped, and
// an unreadable dir gives an empty list rather than an error.
std::vector<std::string> ListFolder(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    names.push_back(prefix + name);
  }
  closedir(d);
  return names;
}

}  // namespace

// Space and the control bytes below it are refused, as are 0x7F and the header delimiters; bytes
// from 0x80 up pass.
bool IsDeliverableAddress(std::string_view address) {
  if (address.empty()) return false;
  for (char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"') return false;
  }
  return true;
}

SpoolMapi::SpoolMapi(std::string dir) : dir_(paths::ToOs(dir)) {}

bool SpoolMapi::ValidSession(LHANDLE session) {
  std::lock_guard lock(mutex_);
  return sessions_.count(session) != 0;
}

// Profile, password and flags are ignored. The mkdir results are not checked because the folders
// may already exist; only the stat loop decides whether logon fails. Handles count up from 1.
ULONG SpoolMapi::MAPILogon(std::string_view, std::string_view, ULONG, LHANDLE* session) {
  mkdir(dir_.c_str(), 0700);
  for (const char* folder : kFolders) mkdir((dir_ + "/" + folder).c_str(), 0700);
  for (const char* folder : kFolders) {
    struct stat st;
    if (stat((dir_ + "/" + folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return MAPI_E_LOGON_FAILURE;
  }
  std::lock_guard lock(mutex_);
  *session = next_session_++;
  sessions_.insert(*session);
  return SUCCESS_SUCCESS;
}

ULONG SpoolMapi::MAPILogoff(LHANDLE session) {
  std::lock_guard lock(mutex_);
  return sessions_.erase(session) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

ULONG SpoolMapi::MAPIResolveName(LHANDLE session, std::string_view name, ULONG, MapiRecipDesc** recip) {
  if (!ValidSession(session)) return MAPI_E_INVALID_SESSION;
  if (!IsDeliverableAddress(name)) return MAPI_E_UNKNOWN_RECIPIENT;
  auto* result = new MapiRecipDesc;
  result->Name = std::string(name);
  result->Address = std::string(name);
  *recip = result;
  return SUCCESS_SUCCESS;
}

// Every recipient is checked before any attachment is read, so one bad address fails the call with
// nothing written.
ULONG SpoolMapi::MAPISendMail(LHANDLE session, const MapiMessage& message, ULONG) {
  if (!ValidSession(session)) return MAPI_E_INVALID_SESSION;
  if (message.Recips.empty()) return MAPI_E_INVALID_RECIPS;
  SpoolMail mail;
  mail.From = kSpoolSender;
  for (const MapiRecipDesc& r : message.Recips) {
    if (!IsDeliverableAddress(r.Address)) return MAPI_E_UNKNOWN_RECIPIENT;
    mail.To.push_back(r.Address);
  }
  mail.Subject = message.Subject;
  mail.Note = message.NoteText;
  for (const MapiFileDesc& f : message.Files) {
    MailAttachment a;
    // Without a file name, the last path part is used: "/t/packed" gives "packed". With no '/',
    // npos + 1 wraps to 0 and the whole path is kept.
    a.FileName = f.FileName.empty() ? f.PathName.substr(f.PathName.find_last_of('/') + 1) : f.FileName;
    if (!ReadFile(paths::ToOs(f.PathName), kMaxAttachmentBytes, &a.Bytes)) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    mail.Attachments.push_back(std::move(a));
  }
  const std::string name = UniqueName();
  const std::string text = WriteMail(mail, "=_orvanta_" + name);
  const std::string tmp = dir_ + "/out/tmp/" + name;
  // O_EXCL makes an existing tmp file an error instead of overwriting it, and 0600 limits the mail
  // to its owner.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return MAPI_E_FAILURE;
  // The data is fsynced before the rename, so out/new only receives complete files; on any failure
  // the tmp file is removed.
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(tmp.c_str(), (dir_ + "/out/new/" + name).c_str()) != 0) {
    unlink(tmp.c_str());
    return MAPI_E_FAILURE;
  }
  // Syncing out/new makes the rename durable; if this sync fails, the mail still lies in out/new.
  return SyncDirectory(dir_ + "/out/new") ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// Type and flags are ignored. Identifiers are sorted as strings, so every "cur/" one precedes
// every "new/" one, and the answer is the first after seed_id. Example: with ids {"cur/b",
// "new/a"}, seed "" gives "cur/b", seed "cur/b" gives "new/a", and seed "new/a" gives
// MAPI_E_NO_MESSAGES.
ULONG SpoolMapi::MAPIFindNext(LHANDLE session, std::string_view, std::string_view seed_id, ULONG,
                              std::string* message_id) {
  if (!ValidSession(session)) return MAPI_E_INVALID_SESSION;
  std::vector<std::string> ids = ListFolder(dir_ + "/in/cur", "cur/");
  std::vector<std::string> fresh = ListFolder(dir_ + "/in/new", "new/");
  ids.insert(ids.end(), fresh.begin(), fresh.end());
  std::sort(ids.begin(), ids.end());
  // Identifiers come in strictly increasing order, so a search always ends.
  auto next = seed_id.empty() ? ids.begin() : std::upper_bound(ids.begin(), ids.end(), std::string(seed_id));
  while (next != ids.end() && next->size() > kMaxMessageIdLength) ++next;
  if (next == ids.end()) return MAPI_E_NO_MESSAGES;
  *message_id = *next;
  return SUCCESS_SUCCESS;
}

// The identifier is joined to in/ as it stands, so only a single plain name after "new/" or "cur/"
// is accepted. "new/../x" and "cur/.hidden" are refused for their leading '.', and "new/a/b" for
// its '/'.
std::string SpoolMapi::MailPath(std::string_view message_id) const {
  const std::string id(message_id);
  if (id.rfind("new/", 0) != 0 && id.rfind("cur/", 0) != 0) return {};
  const std::string name = id.substr(4);
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return {};
  return dir_ + "/in/" + id;
}

// Flags are ignored and the file is never moved. A bad identifier or an unreadable or oversized
// file gives MAPI_E_INVALID_MESSAGE, and any exception while parsing or storing becomes
// MAPI_E_FAILURE.
ULONG SpoolMapi::MAPIReadMail(LHANDLE session, std::string_view message_id, ULONG, MapiMessage** message) {
  if (!ValidSession(session)) return MAPI_E_INVALID_SESSION;
  const std::string path = MailPath(message_id);
  std::string text;
  if (path.empty() || !ReadFile(path, static_cast<int64_t>(kMaxMailBytes), &text)) return MAPI_E_INVALID_MESSAGE;
  try {
    SpoolMail mail = ReadMail(text);
    auto result = std::make_unique<SpoolMessage>();
    result->Subject = mail.Subject;
    result->NoteText = mail.Note;
    result->DateReceived = mail.Date;
    result->Originator.RecipClass = MAPI_ORIG;
    result->Originator.Name = result->Originator.Address = mail.From;
    for (const std::string& to : mail.To) {
      MapiRecipDesc r;
      r.Name = r.Address = to;
      result->Recips.push_back(r);
    }
    // The directory is created only when there are attachments, which is exactly when the loop
    // below dereferences files.
    if (!mail.Attachments.empty()) result->files = std::make_unique<AttachmentDir>();
    for (MailAttachment& a : mail.Attachments) {
      MapiFileDesc f;
      f.FileName = a.FileName;
      f.PathName = result->files->Store(a.Bytes);
      result->Files.push_back(std::move(f));
    }
    *message = result.release();
    return SUCCESS_SUCCESS;
  } catch (const std::exception&) {
    return MAPI_E_FAILURE;
  }
}

// MailPath confines deletion to in/new and in/cur; a file that is already gone also reports
// MAPI_E_INVALID_MESSAGE.
ULONG SpoolMapi::MAPIDeleteMail(LHANDLE session, std::string_view message_id) {
  if (!ValidSession(session)) return MAPI_E_INVALID_SESSION;
  const std::string path = MailPath(message_id);
  if (path.empty() || unlink(path.c_str()) != 0) return MAPI_E_INVALID_MESSAGE;
  return SUCCESS_SUCCESS;
}

ULONG SpoolMapi::MAPIFreeBuffer(MapiBuffer* buffer) {
  delete buffer;  // a SpoolMessage removes its attachment directory
  return SUCCESS_SUCCESS;
}

// An unset or empty spool variable yields UnavailableMapi.
std::shared_ptr<SimpleMapi> DefaultMapi() {
  std::optional<std::string> spool = paths::GetEnv("ORVANTA_MAPI_SPOOL");
  if (spool && !spool->empty()) return std::make_shared<SpoolMapi>(*spool);
  return std::make_shared<UnavailableMapi>();
}

}  // namespace mapi
