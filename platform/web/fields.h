// A list of "name=value" entries: the request's content, query and cookie
// fields and the response's custom headers. Names compare without regard
// to ASCII letter case; entries keep their order and may repeat.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

class TFields {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  // Whole entry, name=value. Index 0..Count()-1; outside it is an error
  // (std::out_of_range).
  const std::string& Strings(int index) const { return entries_.at(Index(index)); }
  void SetStrings(int index, std::string entry) { entries_.at(Index(index)) = std::move(entry); }
  void Add(std::string entry) { entries_.push_back(std::move(entry)); }
  void Add(std::string_view name, std::string_view value);
  void Delete(int index);
  void Clear() { entries_.clear(); }

  std::string Names(int index) const;           // before the first "="
  std::string ValueFromIndex(int index) const;  // after the first "="
  int IndexOfName(std::string_view name) const;  // -1 when absent
  std::string Values(std::string_view name) const;  // "" when absent

  std::vector<std::string>::const_iterator begin() const { return entries_.begin(); }
  std::vector<std::string>::const_iterator end() const { return entries_.end(); }

 private:
  size_t Index(int index) const { return index < 0 ? entries_.size() : static_cast<size_t>(index); }
  std::vector<std::string> entries_;
};

// Equal ignoring ASCII letter case.
bool SameTextAscii(std::string_view a, std::string_view b) noexcept;

}  // namespace web
