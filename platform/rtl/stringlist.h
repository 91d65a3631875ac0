// TStringList: an ordered list of cp1251 strings, each with an optional
// object, as the scripts, settings and tariff code use it: name=value pairs,
// line text, comma text, and an optional sorted mode with duplicate control.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TObject {
 public:
  // An owning list deletes its objects when items are deleted or replaced,
  // when the list is cleared and when it is destroyed. Ownership passes at
  // the call: an object handed to an owning list that does not keep it (a
  // duplicate ignored or refused) is deleted at once.
  explicit TStringList(bool owns_objects = false) : owns_objects_(owns_objects) {}
  ~TStringList() override;

  bool OwnsObjects() const noexcept { return owns_objects_; }
  int Count() const noexcept { return static_cast<int>(items_.size()); }

  // Index checked: outside 0..Count-1 raises EStringListError
  // "List index out of bounds (%d)".
  const std::string& Strings(int index) const;
  void SetStrings(int index, std::string s);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* object);

  // Add appends, or in a sorted list inserts at the sorted place, following
  // Duplicates; the result is the item's index (the existing one when a
  // duplicate is ignored).
  int Add(std::string s);
  int AddObject(std::string s, TObject* object);
  // Insert at index 0..Count; not allowed on a sorted list.
  void Insert(int index, std::string s);
  void InsertObject(int index, std::string s, TObject* object);
  void Delete(int index);
  void Clear();

  // Index of the first item equal to s (case ignored unless CaseSensitive), or -1.
  int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* object) const;
  // Whether s is present; index receives its position, or where it would go.
  // A sorted list is searched by halves, an unsorted one item by item.
  bool Find(std::string_view s, int& index) const;

  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) noexcept { duplicates_ = duplicates; }
  bool CaseSensitive() const noexcept { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);
  void Sort();

  // name=value items: the name is the text before the first "=".
  std::string Names(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // Sets the value of name, adding the item when absent; an empty value
  // deletes the item.
  void SetValues(std::string_view name, std::string_view value);

  // Every item followed by CR LF; the setter splits at CR, LF or CR LF.
  std::string Text() const;
  void SetText(std::string_view text);
  // Items joined by commas, quoted with double quotes when they hold a blank,
  // a comma or a quote. The setter splits at commas and at blanks, and
  // double quotes group an item ("" inside stands for one quote).
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };

  int Compare(std::string_view a, std::string_view b) const noexcept;
  bool SameString(std::string_view a, std::string_view b) const noexcept;
  size_t CheckedIndex(int index) const;
  void InsertItem(size_t at, std::string s, TObject* object);
  void Release(TObject* object) const noexcept;

  std::vector<Item> items_;
  bool owns_objects_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace rtl
