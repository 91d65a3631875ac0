/*
 * Implements TStringList over a vector of items, each holding a text and a raw object pointer.
 * Every path that removes, replaces or refuses an object goes through Release, which deletes it
 * only when the list owns its objects. A sorted list is kept ordered by Compare, whose order
 * depends on case sensitivity, and is searched with lower_bound. Operations that would break the
 * order are either refused or followed by a re-sort. Text and comma text clear the list and
 * rebuild it through Add, so Sorted and Duplicates apply while parsing.
 */
#include "platform/rtl/stringlist.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace rtl {
namespace {

constexpr char kSortedListErrorText[] = "Operation not allowed on sorted list";
constexpr char kDuplicateStringText[] = "String list does not allow duplicates";

// The most items a list may hold: the item table alone stays within the
// script size limit.
constexpr size_t kMaxItems = kMaxScriptSize / 32;

// The byte is compared unsigned so that cp1251 letters above 0x7F do not count as blanks; every
// control byte does.
bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(std::string_view s) noexcept {
  return std::any_of(s.begin(), s.end(), [](char c) { return IsBlank(c) || c == '"' || c == ','; });
}

// Reads a double-quoted item at text[i] (the opening quote); a doubled quote
// stands for one. Stops after the closing quote or at the end of the text.
std::string ExtractQuoted(std::string_view text, size_t& i) {
  std::string item;
  // Steps over the opening quote. For text "a""b",c starting at 0, the item is a"b and i stops on
  // the comma at 6.
  ++i;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        item.push_back('"');
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    item.push_back(text[i++]);
  }
  return item;
}

}  // namespace

// Clearing in the destructor deletes any owned objects.
TStringList::~TStringList() { Clear(); }

int TStringList::Compare(std::string_view a, std::string_view b) const noexcept {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

bool TStringList::SameString(std::string_view a, std::string_view b) const noexcept {
  return case_sensitive_ ? a == b : AnsiSameText(a, b);
}

size_t TStringList::CheckedIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
  return static_cast<size_t>(index);
}

void TStringList::Release(TObject* object) const noexcept {
  // Deleting a null pointer does nothing, so items without an object need no check.
  if (owns_objects_) delete object;
}

const std::string& TStringList::Strings(int index) const { return items_[CheckedIndex(index)].text; }

void TStringList::SetStrings(int index, std::string s) {
  if (sorted_) throw EStringListError(kSortedListErrorText);
  items_[CheckedIndex(index)].text = std::move(s);
}

TObject* TStringList::Objects(int index) const { return items_[CheckedIndex(index)].object; }

void TStringList::SetObjects(int index, TObject* object) {
  Item& item = items_[CheckedIndex(index)];
  // Setting an object that is already there must not delete it.
  if (item.object != object) Release(item.object);
  item.object = object;
}

void TStringList::InsertItem(size_t at, std::string s, TObject* object) {
  // A refused object is still released, so an owning list keeps its rule that ownership passes at
  // the call.
  if (items_.size() >= kMaxItems) {
    Release(object);
    throw EOutOfMemory(kOutOfMemoryText);
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), Item{std::move(s), object});
}

int TStringList::Add(std::string s) { return AddObject(std::move(s), nullptr); }

int TStringList::AddObject(std::string s, TObject* object) {
  int index = Count();
  // An unsorted list skips Find and appends at Count, so duplicates are never checked there. In a
  // sorted list Find sets index to the first equal item or to the insertion point, so dupAccept
  // puts the new item before any equal ones.
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) {
      Release(object);
      return index;
    }
    if (duplicates_ == dupError) {
      Release(object);
      throw EStringListError(kDuplicateStringText);
    }
  }
  InsertItem(static_cast<size_t>(index), std::move(s), object);
  return index;
}

void TStringList::Insert(int index, std::string s) { InsertObject(index, std::move(s), nullptr); }

void TStringList::InsertObject(int index, std::string s, TObject* object) {
  // Inserting at a chosen index could break the sort order, so it is refused, and the object is
  // released as for any refused item.
  if (sorted_) {
    Release(object);
    throw EStringListError(kSortedListErrorText);
  }
  if (index < 0 || index > Count()) {
    Release(object);
    throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
  }
  InsertItem(static_cast<size_t>(index), std::move(s), object);
}

void TStringList::Delete(int index) {
  const size_t at = CheckedIndex(index);
  // The pointer is read before erase invalidates the item, and it is released only after the item
  // has left the list.
  TObject* object = items_[at].object;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  Release(object);
}

void TStringList::Clear() {
  std::vector<Item> items;
  // The items are swapped out first, so the list is already empty while their objects are deleted.
  items.swap(items_);
  for (Item& item : items) Release(item.object);
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    // Find's sorted branch never calls back into IndexOf, so the two cannot recurse into each
    // other.
    return Find(s, index) ? index : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameString(items_[i].text, s)) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].object == object) return static_cast<int>(i);
  return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  if (!sorted_) {
    index = IndexOf(s);
    if (index >= 0) return true;
    index = Count();
    return false;
  }
  // The first item not below s: among equal items the first one is found.
  const auto it = std::lower_bound(items_.begin(), items_.end(), s,
                                   [this](const Item& item, std::string_view key) { return Compare(item.text, key) < 0; });
  index = static_cast<int>(it - items_.begin());
  return it != items_.end() && Compare(it->text, s) == 0;
}

void TStringList::SetSorted(bool sorted) {
  // Only turning sorting on sorts; turning it off keeps the current order. Duplicates already
  // present are not removed.
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive == case_sensitive_) return;
  case_sensitive_ = case_sensitive;
  // Whether items compare equal or ordered depends on case, so a sorted list must be re-sorted
  // under the new rule.
  if (sorted_) Sort();
}

void TStringList::Sort() {
  // A stable sort keeps equal items, and the objects attached to them, in their previous relative
  // order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.text, b.text) < 0; });
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  // Only the first "=" splits: for a=b=c the name is a and the value is b=c. An item without "="
  // has an empty name and value.
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i].text;
    const size_t eq = s.find('=');
    // Items without "=" are never matched, so an empty name matches only items that begin with
    // "=".
    if (eq != std::string::npos && SameString(std::string_view(s).substr(0, eq), name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string item = std::string(name) + "=" + std::string(value);
  if (index < 0) {
    Add(std::move(item));
  } else if (sorted_) {
    // The new text may sort elsewhere: take the item out and add it again,
    // keeping its object.
    TObject* object = items_[static_cast<size_t>(index)].object;
    // The item is erased first so that Find places the new text among the others. Because the
    // count does not grow, InsertItem's limit cannot refuse it.
    items_.erase(items_.begin() + index);
    int at;
    Find(item, at);
    InsertItem(static_cast<size_t>(at), std::move(item), object);
  } else {
    items_[static_cast<size_t>(index)].text = std::move(item);
  }
}

std::string TStringList::Text() const {
  size_t size = 0;
  // Each item adds 2 bytes for CR LF: items a and bc give 1+2+2+2 = 7, so the text is a\r\nbc\r\n.
  // The total is checked before reserving.
  for (const Item& item : items_) size += item.text.size() + 2;
  CheckScriptSize(size);
  std::string text;
  text.reserve(size);
  for (const Item& item : items_) {
    text += item.text;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      Add(std::string(text.substr(i)));
      break;
    }
    Add(std::string(text.substr(i, end - i)));
    i = end + 1;
    // CR LF counts as one break, while a lone CR or LF is a break of its own. Thus a\r\n\r\nb
    // gives a, an empty item, b; a trailing break adds no empty item, because the loop stops at
    // the end.
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
}

std::string TStringList::CommaText() const {
  // A single empty item is written as two quotes so that it reads back as one item. An empty list
  // gives an empty string.
  if (items_.size() == 1 && items_[0].text.empty()) return "\"\"";
  std::string text;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) text.push_back(',');
    const std::string& s = items_[i].text;
    if (!NeedsQuotes(s)) {
      text += s;
      continue;
    }
    text.push_back('"');
    // Each quote inside is doubled, so a"b is written as "a""b".
    for (char c : s) {
      text.push_back(c);
      if (c == '"') text.push_back('"');
    }
    text.push_back('"');
    CheckScriptSize(text.size());
  }
  return text;
}

void TStringList::SetCommaText(std::string_view text) {
  Clear();
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    // An unquoted item ends at a blank or a comma, so a b reads as two items. The loop below can
    // stop at once, which gives the empty item in a,,b.
    if (text[i] == '"') {
      Add(ExtractQuoted(text, i));
    } else {
      const size_t start = i;
      while (i < text.size() && !IsBlank(text[i]) && text[i] != ',') ++i;
      Add(std::string(text.substr(start, i - start)));
    }
    skip_blanks();
    // Only one comma is consumed per item, with blanks on either side of it skipped.
    if (i < text.size() && text[i] == ',') {
      // A comma at the very end still closes an (empty) item.
      if (i + 1 == text.size()) Add(std::string());
      ++i;
      skip_blanks();
    }
  }
}

}  // namespace rtl
