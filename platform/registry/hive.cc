/*
 * Holds a hive as a vector of keys plus two case-folded maps. by_path_ gives each key's position,
 * and present_ records every key path and each of its ancestor prefixes with the first spelling
 * seen. CreateKey and Index grow both maps one key at a time. DeleteKey erases the keys and
 * prefixes at or below a path, then rebuilds the positions with Reindex. Value names within a key
 * are matched with the same ignore-case rule.
 */
#include "platform/registry/hive.h"

#include <algorithm>

#include "platform/rtl/text.h"

namespace registry {
namespace {

std::string Fold(std::string_view path) { return rtl::AnsiUpperCase(path); }

// Whether folded lies at or below folded_key.
bool IsAtOrBelow(std::string_view folded, std::string_view folded_key) {
  // An empty folded_key is the root, so every path lies below it and deleting "" removes all keys.
  if (folded_key.empty()) return true;
  if (folded.size() < folded_key.size() || folded.substr(0, folded_key.size()) != folded_key) return false;
  // The separator check keeps "AB" from counting as below "A": after the prefix, "A\\B" has '\\'
  // but "AB" has 'B'.
  return folded.size() == folded_key.size() || folded[folded_key.size()] == '\\';
}

}  // namespace

const Value* Key::FindValue(std::string_view name) const {
  for (const Value& value : values)
    if (rtl::AnsiSameText(value.name, name)) return &value;
  return nullptr;
}

void Key::SetValue(std::string_view name, uint32_t type, std::string data) {
  for (Value& value : values) {
    // A match keeps the value's existing name spelling; only type and data change.
    if (rtl::AnsiSameText(value.name, name)) {
      value.type = type;
      value.data = std::move(data);
      return;
    }
  }
  values.push_back(Value{std::string(name), type, std::move(data)});
}

void Key::DeleteValue(std::string_view name) {
  std::erase_if(values, [&](const Value& value) { return rtl::AnsiSameText(value.name, name); });
}

const Key* Hive::FindKey(std::string_view path) const {
  auto found = by_path_.find(Fold(path));
  return found == by_path_.end() ? nullptr : &keys_[found->second];
}

bool Hive::HasKey(std::string_view path) const { return present_.count(Fold(path)) != 0; }

Key& Hive::CreateKey(std::string_view path) {
  const std::string folded = Fold(path);
  if (auto found = by_path_.find(folded); found != by_path_.end()) return keys_[found->second];

  // Reuse the spelling of the deepest present ancestor (case folding keeps
  // every byte in its place, so the lengths agree).
  std::string spelled(path);
  // Walks prefixes from the deepest: for "SOFTWARE\\ACME\\TOOL" it tries "SOFTWARE\\ACME", then
  // "SOFTWARE". cut > 0 stops before the empty root prefix and keeps cut - 1 from wrapping. If
  // "SOFTWARE\\ACME" was first spelled "Software\\Acme", the new path becomes
  // "Software\\Acme\\Tool".
  for (size_t cut = folded.rfind('\\'); cut != std::string::npos && cut > 0; cut = folded.rfind('\\', cut - 1)) {
    if (auto ancestor = present_.find(folded.substr(0, cut)); ancestor != present_.end()) {
      spelled.replace(0, cut, ancestor->second);
      break;
    }
  }
  keys_.push_back(Key{std::move(spelled), {}});
  Index(keys_.size() - 1);
  return keys_.back();
}

void Hive::DeleteKey(std::string_view path) {
  const std::string folded = Fold(path);
  // Erasing shifts the positions of later keys, so Reindex must rebuild by_path_ before FindKey
  // runs again.
  std::erase_if(keys_, [&](const Key& key) { return IsAtOrBelow(Fold(key.path), folded); });
  std::erase_if(present_, [&](const auto& entry) { return IsAtOrBelow(entry.first, folded); });
  Reindex();
}

void Hive::Index(size_t position) {
  const std::string& path = keys_[position].path;
  const std::string folded = Fold(path);
  by_path_[folded] = position;
  present_.try_emplace(folded, path);
  for (size_t cut = folded.rfind('\\'); cut != std::string::npos && cut > 0; cut = folded.rfind('\\', cut - 1))
    present_.try_emplace(folded.substr(0, cut), path.substr(0, cut));
  present_.try_emplace(std::string(), std::string());  // the root always exists
}

void Hive::Reindex() {
  by_path_.clear();
  for (size_t i = 0; i < keys_.size(); ++i) by_path_[Fold(keys_[i].path)] = i;
  present_.try_emplace(std::string(), std::string());
}

std::string StringOfData(std::string_view data) { return std::string(data.substr(0, data.find('\0'))); }

std::string DataOfString(std::string_view text) {
  std::string data(text);
  data += '\0';
  return data;
}

}  // namespace registry
