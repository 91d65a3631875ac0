/*
 * Reads and writes settings through whole-hive snapshots. TRegistry normalizes a key path, takes a
 * snapshot of its root's hive with ReadHive and keeps it while the key is open, so reads see that
 * snapshot until the key is reopened. Each write goes through ChangeHive with a callback that
 * edits the hive, and the snapshot is then read again so the writer sees its own change.
 * TRegIniFile keeps no open key: each call builds a fresh TRegistry on the section's subkey path,
 * opened read-only to read and creatable to write.
 */
#include "platform/registry/registry.h"

#include <optional>

#include "platform/rtl/strings.h"

namespace registry {
namespace {

// The key path without leading or trailing "\"; nothing for a path with an
// empty component.
std::optional<std::string> NormalizeKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  // Trimming removes only the ends, so a doubled separator left inside means an empty component:
  // "A\\B" with two backslashes is refused, while "\A\" trims to "A" and passes.
  if (key.find("\\\\") != std::string_view::npos) return std::nullopt;
  return std::string(key);
}

}  // namespace

void TRegistry::SetRoot(RootKey root) {
  // Closing first keeps the old root's snapshot and path from being read as if they belonged to
  // the new root.
  CloseKey();
  root_ = root;
}

bool TRegistry::OpenKey(std::string_view key, bool can_create) {
  // Closing first means a failed open leaves no key open, rather than the previously open one.
  CloseKey();
  auto path = NormalizeKey(key);
  if (!path) return false;
  auto hive = ReadHive(root_);
  // A missing key is created through ChangeHive and the hive is read again, so the kept snapshot
  // holds the new key.
  if (!hive->HasKey(*path)) {
    if (!can_create) return false;
    ChangeHive(root_, [&](Hive& changed) { changed.CreateKey(*path); });
    hive = ReadHive(root_);
  }
  hive_ = std::move(hive);
  key_path_ = std::move(*path);
  open_ = true;
  // OpenKeyReadOnly sets this after a successful call, so a plain OpenKey always yields a writable
  // key.
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  // Opens without creating and marks the key read-only only on success; a failed open leaves
  // read_only_ false, as CloseKey set it.
  const bool opened = OpenKey(key, false);
  read_only_ = opened;
  return opened;
}

void TRegistry::CloseKey() {
  open_ = false;
  read_only_ = false;
  key_path_.clear();
  hive_.reset();
}

const Value* TRegistry::Find(std::string_view name) const {
  if (!open_) return nullptr;
  // The key is looked up in the held snapshot, not in the file, so a change to the file after
  // opening is seen only after reopening.
  const Key* key = hive_->FindKey(key_path_);
  return key ? key->FindValue(name) : nullptr;
}

bool TRegistry::ValueExists(std::string_view name) const { return Find(name) != nullptr; }

std::string TRegistry::ReadString(std::string_view name) const {
  const Value* value = Find(name);
  if (!value) return std::string();
  // Expand-strings are returned as stored, with no expansion, and any other type raises rather
  // than being converted.
  if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return StringOfData(value->data);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  if (!open_) throw ERegistryException("Failed to set data for '" + std::string(name) + "': no key is open");
  if (read_only_)
    throw ERegistryException("Failed to set data for '" + std::string(name) + "': the key is open read-only");
  // The key is created in the hive being changed rather than assumed present, since the file may
  // have been rewritten since this key was opened.
  ChangeHive(root_, [&](Hive& changed) { changed.CreateKey(key_path_).SetValue(name, REG_SZ, DataOfString(value)); });
  // Rereading makes later reads through this object see the value just written.
  hive_ = ReadHive(root_);
}

TRegIniFile::TRegIniFile(std::string_view file_name, Access access, RootKey root)
    : root_(root), file_name_(file_name), read_only_(access == Access::Read) {
  // Only ReadWrite access creates the base key; Read access touches nothing, so reading a missing
  // hive file creates no file.
  if (!read_only_) TRegistry(root_).OpenKey(file_name_, true);
}

std::string TRegIniFile::SectionPath(std::string_view section) const {
  // For example, file name "Software\Test" with section "General" gives "Software\Test\General";
  // an empty section is the base key itself.
  if (section.empty()) return file_name_;
  return file_name_ + "\\" + std::string(section);
}

std::string TRegIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view fallback) const {
  TRegistry reader(root_);
  // Either a missing key or a missing value gives the fallback; a value that exists but is not a
  // string reaches ReadString and raises.
  if (!reader.OpenKeyReadOnly(SectionPath(section)) || !reader.ValueExists(ident)) return std::string(fallback);
  return reader.ReadString(ident);
}

int32_t TRegIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t fallback) const {
  TRegistry reader(root_);
  if (!reader.OpenKeyReadOnly(SectionPath(section)) || !reader.ValueExists(ident)) return fallback;
  // A string that is not a decimal number, such as "10,20,330,288", also gives the fallback.
  return rtl::StrToIntDef(reader.ReadString(ident), fallback);
}

void TRegIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  // The check comes before opening, so a read-only object never creates a section key.
  if (read_only_)
    throw ERegistryException("Failed to set data for '" + std::string(ident) + "': the key is open read-only");
  TRegistry writer(root_);
  if (!writer.OpenKey(SectionPath(section), true))
    throw ERegistryException("Failed to create key " + SectionPath(section));
  writer.WriteString(ident, value);
}

void TRegIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  // Numbers are stored as decimal strings, for example -3 as "-3", which ReadInteger parses back.
  WriteString(section, ident, rtl::IntToStr(value));
}

void TRegIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace registry
