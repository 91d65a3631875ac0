/*
 * Implements the lookups of the name=value list: a name is the text before the first "=", and
 * lookups compare names with SameTextAscii and stop at the first match.
 */
#include "platform/web/fields.h"

#include <stdexcept>

namespace web {

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Only a-z fold to upper case; other bytes, including those above 127, must match exactly.
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

void TFields::Add(std::string_view name, std::string_view value) {
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  entries_.push_back(std::move(entry));
}

void TFields::Delete(int index) {
  size_t at = Index(index);
  // A negative index maps to Count() through Index, so it fails here too.
  if (at >= entries_.size()) throw std::out_of_range("field index out of range");
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string TFields::Names(int index) const {
  const std::string& entry = Strings(index);
  // In an entry without "=", find gives npos and the whole text is the name.
  return entry.substr(0, entry.find('='));
}

std::string TFields::ValueFromIndex(int index) const {
  const std::string& entry = Strings(index);
  size_t equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

int TFields::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::string_view entry = entries_[i];
    size_t equals = entry.find('=');
    // Entries without "=" never match, even when their whole text equals the name.
    if (equals != std::string_view::npos && SameTextAscii(entry.substr(0, equals), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TFields::Values(std::string_view name) const {
  int index = IndexOfName(name);
  // An absent name and an empty value both give "".
  return index < 0 ? std::string() : ValueFromIndex(index);
}

}  // namespace web
