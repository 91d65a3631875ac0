// An extension library loaded with dlopen: its three exports and nothing
// else. The library is unloaded on destruction unless KeepLoaded() was
// called (a worker of the extension may still be running).
#pragma once

#include <memory>
#include <string>

#include "platform/isapi/httpext.h"

namespace isapi {

class ExtensionLibrary {
 public:
  // nullptr with a message in error when the file cannot be loaded or lacks
  // one of the exports.
  static std::unique_ptr<ExtensionLibrary> Load(const std::string& path, std::string& error);
  ~ExtensionLibrary();
  ExtensionLibrary(const ExtensionLibrary&) = delete;
  ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

  PFN_GETEXTENSIONVERSION GetExtensionVersion = nullptr;
  PFN_HTTPEXTENSIONPROC HttpExtensionProc = nullptr;
  PFN_TERMINATEEXTENSION TerminateExtension = nullptr;

  void KeepLoaded() { keep_loaded_ = true; }

 private:
  explicit ExtensionLibrary(void* handle) : handle_(handle) {}
  void* handle_;
  bool keep_loaded_ = false;
};

}  // namespace isapi
