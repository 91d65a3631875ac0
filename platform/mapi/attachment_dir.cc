/*
 * Creates a private temporary directory with mkdtemp, writes each stored attachment into it as a
 * new numbered file, and deletes the whole tree in the destructor.
 */
#include "platform/mapi/attachment_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/rtl/exceptions.h"

namespace mapi {

std::string TempDirectory() {
  // The first variable that is set and not empty wins.
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    std::optional<std::string> value = paths::GetEnv(name);
    if (value && !value->empty()) return *value;
  }
  return "/tmp";
}

AttachmentDir::AttachmentDir() {
  // mkdtemp replaces the six X's in place and creates the directory with mode 0700.
  std::string templ = paths::ToOs(TempDirectory()) + "/orvanta-mapi-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr)
    throw rtl::Exception("Cannot create attachment directory: " + std::string(strerror(errno)));
  path_ = templ;
}

AttachmentDir::~AttachmentDir() {
  std::error_code ignored;
  // Errors are swallowed so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::string AttachmentDir::Store(std::string_view bytes) {
  const std::string path = path_ + "/" + std::to_string(++count_);
  // O_EXCL and O_NOFOLLOW refuse an existing file or link at that name.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw rtl::Exception("Cannot store attachment: " + std::string(strerror(errno)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried, and a short write continues from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      throw rtl::Exception("Cannot store attachment: " + std::string(strerror(errno)));
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return paths::FromOs(path).value_or(path);
}

}  // namespace mapi
