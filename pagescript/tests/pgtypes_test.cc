/*
 * Checks how argument types are bound to a function's parameter patterns, and the type helpers
 * around that binding. Bind builds a stub function from a list of patterns and reports either the
 * chosen pattern with its bound types or the run-time error's text. The other tests cover type
 * naming, the type of each kind of value, and the edges of TTypes and TArgList. They also cover an
 * inline short list checked step by step against a std::vector, pool reuse of returned objects,
 * and MoveBytes checked against memmove.
 */
#include "pagescript/pgtypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pagescript/pgerrors.h"

namespace pgs {
namespace {

// A function whose Eval does nothing, so only its name and its added patterns take part in
// binding.
class Stub : public TFunction {
 public:
  using TFunction::TFunction;
  void Eval(int, TArgList&, Value&) override {}
};

// One binding case: the parameter patterns in the order they are added, the actual argument types,
// and the text Bind must return.
struct BindCase {
  std::vector<TTypes> patterns;
  TTypes actual;
  std::string result;  // "P<index> <bound types>" or the failure text
};

// Patterns are added in list order, so the index BindPattern returns is the pattern's position in
// the case. A match gives "P" plus that index and the bound types, and a failed bind gives the
// ERTE message.
std::string Bind(const std::vector<TTypes>& patterns, const TTypes& actual) {
  Stub f("F", tsVoid);
  for (const TTypes& p : patterns) f.AddPattern(p);
  TTypes chosen;
  try {
    int p = BindPattern(f, actual, chosen);
    return "P" + IntText(p) + " " + chosen.AsString();
  } catch (const ERTE& e) {
    return e.Message();
  }
}

// The expected texts count arguments from 1, so a mismatch on the first argument reads "at
// argument 1". An OPEN formal may match zero or more actuals: with {INTEGER OPEN, STRING}, the
// list (STRING) binds as P0. The bound list keeps only the modifiers the formal asks for. For
// example, VAR stays under a VAR formal, while FUNC and VAR are dropped under plain ones.
const BindCase kBindCases[] = {
    {{{tsAll | tsOpen}}, {tsString, tsInteger, tsFloat}, "P0 (STRING, INTEGER, FLOAT)"},
    {{{tsAll | tsOpen}}, {}, "P0 ()"},
    {{{}}, {}, "P0 ()"},
    {{{}}, {tsInteger}, "Too many arguments for function F!"},
    {{{tsInteger, tsString}}, {tsInteger}, "Not enough arguments for function F (1 instead of 2)."},
    {{{tsInteger, tsString}}, {tsInteger, tsString, tsInteger}, "Too many arguments for function F!"},
    {{{tsInteger, tsString}}, {tsString, tsString}, "Function F expects type INTEGER instead of type STRING at argument 1"},
    {{{tsInteger, tsAll | tsOpen, tsString}}, {tsInteger}, "Not enough arguments for function F (1 instead of 3)."},
    // OPEN first, in the middle and last.
    {{{tsInteger | tsOpen, tsString}}, {tsInteger, tsInteger, tsString}, "P0 (INTEGER, INTEGER, STRING)"},
    {{{tsInteger | tsOpen, tsString}}, {tsString}, "P0 (STRING)"},
    {{{tsInteger | tsOpen, tsString}}, {tsFloat}, "Function F expects type STRING instead of type FLOAT at argument 1"},
    {{{tsString, tsInteger | tsOpen, tsBoolean}}, {tsString, tsBoolean}, "P0 (STRING, BOOLEAN)"},
    {{{tsString, tsInteger | tsOpen, tsBoolean}}, {tsString, tsInteger, tsInteger, tsBoolean},
     "P0 (STRING, INTEGER, INTEGER, BOOLEAN)"},
    {{{tsString, tsInteger | tsOpen, tsBoolean}}, {tsString, tsFloat},
     "Function F expects type BOOLEAN instead of type FLOAT at argument 2"},
    {{{tsString, tsInteger | tsOpen, tsBoolean}}, {tsString, tsBoolean, tsBoolean}, "Too many arguments for function F!"},
    {{{tsInteger, tsString | tsOpen}}, {tsInteger, tsInteger},
     "Function F expects type STRING OPEN instead of type INTEGER at argument 2"},
    // Modifiers: an actual may carry more than the formal asks, never fewer.
    {{{tsVar | tsAll, tsAll}}, {tsInteger, tsInteger},
     "Function F expects type VAR VOID/INTEGER/FLOAT/STRING/BOOLEAN instead of type INTEGER at argument 1"},
    {{{tsVar | tsAll, tsAll}}, {tsVar | tsVoid, tsFunc | tsInteger}, "P0 (VAR VOID, INTEGER)"},
    {{{tsString}}, {tsVar | tsString}, "P0 (STRING)"},
    {{{tsFunc | tsAll}}, {tsFunc | tsVoid}, "P0 (FUNC VOID)"},
    {{{tsArray | tsElement}}, {tsVar | tsArray | tsInteger}, "P0 (ARRAY INTEGER)"},
    {{{tsArray | tsElement}}, {tsInteger}, "Function F expects type ARRAY INTEGER/FLOAT/STRING/BOOLEAN instead of type INTEGER at argument 1"},
    // Several patterns: the first that matches, else every pattern listed.
    {{{tsBoolean, tsFunc | tsAll}, {tsBoolean, tsFunc | tsAll, tsFunc | tsAll}, {tsBoolean}},
     {tsBoolean, tsFunc | tsVoid, tsFunc | tsVoid}, "P1 (BOOLEAN, FUNC VOID, FUNC VOID)"},
    {{{tsMult, tsMult}, {tsString, tsString}, {tsBoolean, tsBoolean}}, {tsInteger, tsString},
     "Bad arguments for function \"F\": Arguments: (INTEGER, STRING) Parameter patterns: "
     "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) (BOOLEAN, BOOLEAN)"},
    {{{tsInteger}, {tsString}}, {},
     "Bad arguments for function \"F\": Arguments: () Parameter patterns: (INTEGER) (STRING)"},
};

// The actual types are streamed with a failure, since several cases share the same patterns.
TEST(Binding, PatternsAgainstActualTypes) {
  for (const BindCase& c : kBindCases) EXPECT_EQ(Bind(c.patterns, c.actual), c.result) << c.actual.AsString();
}

// Modifiers are written as words before the basic types, basic types are joined by "/", and an
// empty set names as "".
TEST(Binding, TypeNamesAndValueTypes) {
  EXPECT_EQ(TypeName(63), "VAR VOID/INTEGER/FLOAT/STRING/BOOLEAN");
  EXPECT_EQ(TypeName(260), "INTEGER OPEN");
  EXPECT_EQ(TypeName(tsArray | tsVar | tsFunc | tsInteger), "ARRAY VAR FUNC INTEGER");
  EXPECT_EQ(TypeName(0), "");
  EXPECT_EQ(TypeOf(Value(1)), tsInteger);
  EXPECT_EQ(TypeOf(Value(1.0)), tsFloat);
  EXPECT_EQ(TypeOf(Value("s")), tsString);
  EXPECT_EQ(TypeOf(Value(true)), tsBoolean);
  EXPECT_EQ(TypeOf(Value()), tsVoid);
  const TTypeSet element_types[] = {tsInteger, tsFloat, tsString, tsBoolean};
  const TTypeSet array_types[] = {68, 72, 80, 66};
  // Each element type at index i is paired with the expected array type at the same index, on a
  // one-dimensional array of two items.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(TypeOf(Value(std::make_shared<TScriptArray>(element_types[i], std::vector<int64_t>{2}))), array_types[i]);
}

// Get outside the list gives tsVoid on either side, and Set past the end leaves the list unchanged
// rather than growing it.
TEST(Binding, TypesListIsForgivingAtItsEdges) {
  TTypes t{tsInteger};
  EXPECT_EQ(t.Get(-1), tsVoid);
  EXPECT_EQ(t.Get(1), tsVoid);
  t.Set(5, tsString);
  EXPECT_EQ(t.AsString(), "(INTEGER)");
  EXPECT_EQ(TTypes().AsString(), "()");
}

// An empty list refuses both index 0 and a negative index.
TEST(Binding, ArgListRefusesIndexesPastItsEnd) {
  TArgList args;
  EXPECT_THROW(args.Items(0), ERTE);
  EXPECT_THROW(args.Items(-1), ERTE);
}

// A short list keeps its items in order through inserts in front, in the
// middle and at the end, as it grows past what it holds inside, shrinks
// and grows again; copies are equal and independent, and a list moved
// from is empty.
TEST(Binding, ShortListKeepsItsItemsAsItGrows) {
  // The std::vector model is the reference: after each insert the list must read the same.
  TShortList<int, 3> list;
  std::vector<int> model;
  for (int i = 0; i < 12; ++i) {
    // The insert point rotates from the front to the middle to the end. For example, at i = 4 the
    // model holds 4 items and 4 % 3 == 1, so the insert lands at 2.
    const size_t at = i % 3 == 0 ? 0 : i % 3 == 1 ? model.size() / 2 : model.size();
    list.insert(at, i);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), i);
    ASSERT_EQ(std::vector<int>(list.begin(), list.end()), model) << i;
  }
  // Shrinking to 2 keeps the first two items, and the fill value is unused. Growing to 5 then
  // appends three 7s.
  list.resize(2, 0);
  list.resize(5, 7);
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{model[0], model[1], 7, 7, 7}));
  TShortList<int, 3> copy = list;
  EXPECT_EQ(copy, list);
  copy[0] = -1;
  EXPECT_FALSE(copy == list);
  // One move starts from a list grown past its inline room and one from a list still inline. Each
  // must carry its items and leave the source empty.
  TShortList<int, 3> moved = std::move(copy);
  EXPECT_EQ(moved[0], -1);
  EXPECT_EQ(copy.size(), 0u);  // NOLINT(bugprone-use-after-move): what a move leaves
  TShortList<int, 3> small{1, 2};
  TShortList<int, 3> taken = std::move(small);
  EXPECT_EQ(std::vector<int>(taken.begin(), taken.end()), (std::vector<int>{1, 2}));
  EXPECT_EQ(small.size(), 0u);  // NOLINT(bugprone-use-after-move)
}

// Returned objects come back on the next request of the same shape: the same TTypes for the same
// count, and the same TArgList.
TEST(Binding, PoolsHandBackWhatWasReturned) {
  TBindPools pools;
  auto t = pools.GetTypes(3);
  EXPECT_EQ(t->Count(), 3);
  TTypes* raw = t.get();
  pools.PutTypes(std::move(t));
  EXPECT_EQ(pools.GetTypes(3).get(), raw);
  auto big = pools.GetTypes(40);
  pools.PutTypes(std::move(big));  // too large to keep: freed
  auto l = pools.GetArgList();
  TArgList* list = l.get();
  pools.PutArgList(std::move(l));
  EXPECT_EQ(pools.GetArgList().get(), list);
}

// Every length up to past the word sizes, moved apart and over itself in
// both directions, as memmove moves it.
TEST(MoveBytes, MovesAsMemmoveDoes) {
  // The source starts at 40 and the shift moves the target from 20 to 60. The farthest end is 60 +
  // 40 = 100, which is the buffer's size.
  for (size_t n = 0; n <= 40; ++n) {
    for (int shift = -20; shift <= 20; ++shift) {
      std::string buffer(100, '.'), expected;
      // A repeating alphabet makes every byte differ from its neighbours, so a byte moved to the
      // wrong place shows.
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 26);
      expected = buffer;
      const size_t from = 40, to = static_cast<size_t>(40 + shift);
      std::memmove(expected.data() + to, expected.data() + from, n);
      MoveBytes(buffer.data() + to, buffer.data() + from, n);
      EXPECT_EQ(buffer, expected) << "n " << n << " shift " << shift;
    }
  }
}

}  // namespace
}  // namespace pgs
