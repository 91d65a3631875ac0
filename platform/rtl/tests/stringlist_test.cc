/*
 * Tests TStringList: CommaText parsing and writing, line splitting in Text, name=value lookups
 * that fold case by the code page, sorted lists under the three duplicate policies, index checks,
 * and whether the list deletes the objects attached to its items. Tracked counts its live
 * instances so a test can see which objects an owning list freed and that a non-owning list freed
 * none.
 */
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Copies the items out so whole lists compare with one EXPECT_EQ.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

// Counts live instances so the tests can see what an owning list frees.
struct Tracked : TObject {
  // Keeps a reference to the counter, which must outlive every Tracked built on it.
  explicit Tracked(int& live) : live(live) { ++live; }
  ~Tracked() override { --live; }
  int& live;
};

TEST(StringList, CommaTextSplitsAtCommasAndBlanksAndQuotesGroup) {
  struct Case {
    const char* text;
    // Outside quotes, blanks and control bytes split like commas, and runs of them add no empty
    // items; an empty item comes only from two commas or a trailing comma ("a," gives two items,
    // but "a, " gives one). A doubled quote inside quotes is one quote, an unclosed quote takes
    // the rest of the text, and text after a closing quote starts a new item ("ab" then "cd").
    std::vector<std::string> items;
  } cases[] = {
      {"a b,\"c d\",,e", {"a", "b", "c d", "", "e"}},
      {"", {}},
      {"   ", {}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {",a", {"", "a"}},
      {"user_name=SYSDBA,password=my pass", {"user_name=SYSDBA", "password=my", "pass"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"open", {"open"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {" \t1 ,  2\r\n3 ", {"1", "2", "3"}},
      {"Ж,ё", {"Ж", "ё"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(Items(list), c.items);
    // Writing the items back and reading them again gives the same items.
    TStringList again;
    // Writing then reading again must give back the same items for every row.
    again.SetCommaText(list.CommaText());
    EXPECT_EQ(Items(again), c.items);
  }
  TStringList list;
  for (const char* s : {"a", "b c", "d,e", "f\"g", ""}) list.Add(s);
  // Items with a blank, comma or quote are quoted with quotes doubled; an empty last item leaves a
  // trailing comma.
  EXPECT_EQ(list.CommaText(), "a,\"b c\",\"d,e\",\"f\"\"g\",");
  TStringList one;
  one.Add("");
  // A lone empty item is written as two quotes, since an empty text would read back as no items.
  EXPECT_EQ(one.CommaText(), "\"\"");
}

TEST(StringList, TextLinesEndInCrLfAndSplitAtAnyLineBreak) {
  TStringList list;
  // CRLF, LF and a lone CR each end a line; "\r\n\r\n" gives one empty line, not two.
  list.SetText("one\r\ntwo\nthree\rfour\r\n\r\nsix");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));
  // Text ends every line with CRLF, the last one included.
  EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nsix\r\n");
  // A final line break adds no empty item.
  list.SetText("a\r\n");
  EXPECT_EQ(Items(list), std::vector<std::string>{"a"});
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), "");
}

TEST(StringList, NamesAndValuesFoldCaseByCodePage) {
  TStringList list;
  // The name runs up to the first '=', so "key=a=b" has the value "a=b", and a line with no '='
  // has no name.
  list.SetText("Город=Москва\nno pair\nkey=a=b\nempty=");
  EXPECT_EQ(list.Values("ГОРОД"), "Москва");
  EXPECT_EQ(list.Values("город"), "Москва");
  EXPECT_EQ(list.IndexOfName("KEY"), 2);
  EXPECT_EQ(list.Values("key"), "a=b");
  EXPECT_EQ(list.Values("no pair"), "");
  EXPECT_EQ(list.IndexOfName("no pair"), -1);
  EXPECT_EQ(list.Names(0), "Город");
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.ValueFromIndex(1), "");
  // "empty=" has a name but an empty value.
  EXPECT_EQ(list.ValueFromIndex(3), "");
  list.SetValues("город", "Тверь");
  // SetValues rewrites the whole line with the name as passed, so the spelling becomes "город".
  EXPECT_EQ(list.Strings(0), "город=Тверь");
  list.SetValues("new", "1");
  // An unknown name is appended, here at index 4.
  EXPECT_EQ(list.Strings(4), "new=1");
  list.SetValues("KEY", "");
  EXPECT_EQ(list.IndexOfName("key"), -1);
  // An empty value deletes the line, so the count falls from 5 to 4.
  EXPECT_EQ(list.Count(), 4);
}

TEST(StringList, SortedListsFollowDuplicates) {
  int live = 0;
  {
    // An owning list deletes the objects of items it removes or rejects.
    TStringList list(/*owns_objects=*/true);
    list.SetSorted(true);
    EXPECT_EQ(list.Duplicates(), dupIgnore);
    auto* first = new Tracked(live);
    list.AddObject("б", first);
    list.AddObject("а", new Tracked(live));
    // "Б" matches "б" without regard to case, so it is ignored: the index of the existing item
    // comes back and the new object is freed, leaving live at 2.
    EXPECT_EQ(list.AddObject("Б", new Tracked(live)), 1);  // ignored: the first object stays
    EXPECT_EQ(list.Objects(1), first);
    EXPECT_EQ(live, 2);
    list.Add("1");
    list.Add("z");
    // Sorted order puts digits, then Latin, then Cyrillic.
    EXPECT_EQ(Items(list), (std::vector<std::string>{"1", "z", "а", "б"}));
    int index = -1;
    EXPECT_TRUE(list.Find("Z", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("в", index));
    // On a miss, Find sets index to where the string would go, here after "б".
    EXPECT_EQ(index, 4);
    EXPECT_EQ(list.IndexOf("А"), 2);

    list.SetDuplicates(dupError);
    try {
      list.AddObject("а", new Tracked(live));
      ADD_FAILURE() << "no exception";
    } catch (const EStringListError& e) {
      EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    // The object offered with the rejected string is freed too, so live stays 2.
    EXPECT_EQ(live, 2);
    list.SetDuplicates(dupAccept);
    list.Add("а");
    EXPECT_EQ(list.Count(), 5);
    // A sorted list refuses to place or replace items at a chosen index.
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);
    list.Delete(3);
    // live drops to 1, so the item at 3 was the first "а" with its object: the accepted duplicate
    // went in ahead of it.
    EXPECT_EQ(live, 1);
  }
  // Destroying the list frees the one object left, on "б".
  EXPECT_EQ(live, 0);
}

TEST(StringList, BadIndexRaisesWithTheIndex) {
  TStringList list;
  list.Add("a");
  struct Case {
    int index;
    const char* message;
  } cases[] = {{1, "List index out of bounds (1)"}, {-1, "List index out of bounds (-1)"}};
  for (const auto& c : cases) {
    try {
      list.Strings(c.index);
      ADD_FAILURE() << "no exception";
    } catch (const EStringListError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_THROW(list.Delete(c.index), EStringListError);
    EXPECT_THROW(list.Objects(c.index), EStringListError);
  }
  // With one item, 3 is out of range, while 1, equal to Count, appends.
  EXPECT_THROW(list.Insert(3, "x"), EStringListError);
  list.Insert(1, "b");
  list.Insert(0, "c");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(StringList, NonOwningListLeavesObjectsAlone) {
  int live = 0;
  Tracked kept(live);
  {
    TStringList list;
    list.AddObject("x", &kept);
    // Clearing the slot in a non-owning list leaves kept alive.
    list.SetObjects(0, nullptr);
    list.AddObject("y", &kept);
    // Index 1 because item 0 no longer holds the object.
    EXPECT_EQ(list.IndexOfObject(&kept), 1);
    list.Clear();
  }
  // Neither SetObjects nor Clear nor the destructor freed kept.
  EXPECT_EQ(live, 1);
}

TEST(StringList, CaseSensitiveCompare) {
  TStringList list;
  list.Add("Abc");
  // Comparison ignores case until SetCaseSensitive(true).
  EXPECT_EQ(list.IndexOf("abc"), 0);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("abc"), -1);
  list.SetSorted(true);
  list.Add("abc");
  // Case-sensitive sorting puts lower case before upper case, so "abc" lands ahead of "Abc".
  EXPECT_EQ(Items(list), (std::vector<std::string>{"abc", "Abc"}));
}

}  // namespace
}  // namespace rtl
