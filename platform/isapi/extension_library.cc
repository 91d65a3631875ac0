/*
 * Opens an extension with dlopen and looks up its three exports; a failure of either step leaves a
 * message in error and returns null.
 */
#include "platform/isapi/extension_library.h"

#include <dlfcn.h>

namespace isapi {

std::unique_ptr<ExtensionLibrary> ExtensionLibrary::Load(const std::string& path, std::string& error) {
  // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than on a later
  // call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = "cannot load extension " + path + ": " + (reason ? reason : "unknown error");
    return nullptr;
  }
  // Owned before the lookups, so a missing export still closes the handle on return.
  std::unique_ptr<ExtensionLibrary> library(new ExtensionLibrary(handle));
  library->GetExtensionVersion =
      reinterpret_cast<PFN_GETEXTENSIONVERSION>(dlsym(handle, "GetExtensionVersion"));
  library->HttpExtensionProc =
      reinterpret_cast<PFN_HTTPEXTENSIONPROC>(dlsym(handle, "HttpExtensionProc"));
  library->TerminateExtension =
      reinterpret_cast<PFN_TERMINATEEXTENSION>(dlsym(handle, "TerminateExtension"));
  if (!library->GetExtensionVersion || !library->HttpExtensionProc || !library->TerminateExtension) {
    error = "extension " + path +
            " lacks one of GetExtensionVersion, HttpExtensionProc, TerminateExtension";
    return nullptr;
  }
  return library;
}

ExtensionLibrary::~ExtensionLibrary() {
  if (!keep_loaded_) dlclose(handle_);
}

}  // namespace isapi
