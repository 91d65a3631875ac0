/*
 * Opens a shared library with dlopen, keeps its handle until the object is destroyed, and looks up
 * symbols with dlsym.
 */
#include "platform/rtl/library.h"

#include <dlfcn.h>

namespace rtl {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string& error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    // dlerror may return null; the text then names an unknown failure.
    error = reason != nullptr ? reason : "unknown loader failure";
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace rtl
