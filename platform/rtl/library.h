// A shared library loaded at run time: opened with every symbol bound at
// once and kept to itself (RTLD_NOW | RTLD_LOCAL), released when the object
// dies.
#pragma once

#include <memory>
#include <string>

namespace rtl {

class SharedLibrary {
 public:
  // The library at path, or null with the loader's reason in error.
  static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string& error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace rtl
