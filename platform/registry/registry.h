// Registry access as the application reads and writes its settings: TRegistry
// opens one key of a root and reads or writes its values; TRegIniFile treats
// a key as an INI file whose sections are subkeys and whose numbers are
// stored as decimal strings. Key paths are given from the root; a leading
// "\" is ignored. Both work on the hive files of hive_store.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"
#include "platform/registry/hive_store.h"

namespace registry {

class TRegistry {
 public:
  explicit TRegistry(RootKey root = HKEY_CURRENT_USER) : root_(root) {}

  RootKey Root() const { return root_; }
  // Also closes the open key.
  void SetRoot(RootKey root);

  // Opens a key; a missing key is created when can_create is set, otherwise
  // the result is false. A refused hive file raises ERegistryException.
  bool OpenKey(std::string_view key, bool can_create);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();

  bool ValueExists(std::string_view name) const;
  // The text of a string or expand-string value, unexpanded; "" when no key
  // is open or the value is missing; any other type raises
  // ERegistryException naming the value.
  std::string ReadString(std::string_view name) const;
  // Writes a string value into the open key; raises without an open key or
  // when the key was opened read-only.
  void WriteString(std::string_view name, std::string_view value);

 private:
  const Value* Find(std::string_view name) const;

  RootKey root_;
  std::string key_path_;
  bool open_ = false;
  bool read_only_ = false;
  std::shared_ptr<const Hive> hive_;
};

class TRegIniFile {
 public:
  enum class Access { Read, ReadWrite };

  // Opens the key file_name; with ReadWrite a missing key is created.
  explicit TRegIniFile(std::string_view file_name, Access access = Access::ReadWrite,
                       RootKey root = HKEY_CURRENT_USER);

  // A missing value gives fallback; a value that is not a string raises.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view fallback) const;
  // A stored string parsed as a decimal number; fallback when missing or not a number.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t fallback) const;

  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  // "1" or "0".
  void WriteBool(std::string_view section, std::string_view ident, bool value);

 private:
  std::string SectionPath(std::string_view section) const;

  RootKey root_;
  std::string file_name_;
  bool read_only_;
};

}  // namespace registry
