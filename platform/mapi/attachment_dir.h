// A private directory (mode 0700) in the system's temporary directory for
// the files a provider stores for one read mail; it is removed with
// everything in it when the owner goes.
#pragma once

#include <string>
#include <string_view>

namespace mapi {

// TEMP, else TMP, else TMPDIR, else /tmp (host path, cp1251).
std::string TempDirectory();

class AttachmentDir {
 public:
  // Raises rtl::Exception when the directory cannot be made.
  AttachmentDir();
  ~AttachmentDir();
  AttachmentDir(const AttachmentDir&) = delete;
  AttachmentDir& operator=(const AttachmentDir&) = delete;

  const std::string& Path() const { return path_; }
  // Stores bytes as a new file of the directory under our own name (the
  // mail's name may be anything) and returns its path.
  std::string Store(std::string_view bytes);

 private:
  std::string path_;
  int count_ = 0;
};

}  // namespace mapi
