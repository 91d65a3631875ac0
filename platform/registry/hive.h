// One registry hive in memory: keys in file order, each with its values in
// order. Key paths and value names compare ignoring case (the code page's
// rules) and keep the spelling they were first given. Readers share a parsed
// hive as an immutable snapshot; writers change a private copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace registry {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(ERegistryException, Exception);

// Value types as the registry numbers them.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// Data is kept as the registry stores it: a string value is its cp1251
// bytes followed by a NUL, a DWORD four little-endian bytes.
struct Value {
  std::string name;  // empty for the key's default value
  uint32_t type = REG_NONE;
  std::string data;
};

struct Key {
  std::string path;  // below the root, components joined by "\"; "" is the root
  std::vector<Value> values;

  const Value* FindValue(std::string_view name) const;
  // Replaces the data of a value of that name, or appends a new value.
  void SetValue(std::string_view name, uint32_t type, std::string data);
  void DeleteValue(std::string_view name);
};

class Hive {
 public:
  const std::vector<Key>& keys() const { return keys_; }
  const Key* FindKey(std::string_view path) const;
  // The key itself or any key below it is present.
  bool HasKey(std::string_view path) const;
  // The key of that path, appended when new. A new key takes the spelling of
  // its deepest present ancestor for the leading components. The reference
  // lasts until the next CreateKey or DeleteKey.
  Key& CreateKey(std::string_view path);
  // Removes the key and every key below it.
  void DeleteKey(std::string_view path);

 private:
  void Index(size_t position);
  void Reindex();

  std::vector<Key> keys_;
  std::unordered_map<std::string, size_t> by_path_;  // folded path -> position
  // Folded paths of the keys and their ancestors, with their first spelling.
  std::unordered_map<std::string, std::string> present_;
};

// The text of a string or expand-string value: its data up to the first NUL.
std::string StringOfData(std::string_view data);
// String value data: text and the terminating NUL.
std::string DataOfString(std::string_view text);

}  // namespace registry
