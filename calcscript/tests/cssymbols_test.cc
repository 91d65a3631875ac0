// Symbols: their texts, assignment compatibility, data layout and copies,
// addresses, look-up and generation from descriptions.
#include "calcscript/cssymbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcscript/tests/system_table.h"
#include "platform/rtl/exceptions.h"

namespace cs {
namespace {

using fixture::SystemTable;

// Returns the message of the rtl::Exception the action throws, or "(no exception)", so a missing
// throw fails as a text mismatch. Other exception types are not caught.
std::string ExceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Spells out Null and Empty slots as words so they can't be mistaken for an empty string in the
// expected lists.
std::vector<std::string> SlotTexts(const TData& data) {
  std::vector<std::string> texts;
  for (const rtl::Variant& v : data) texts.push_back(v.IsNull() ? "Null" : v.IsEmpty() ? "Empty" : v.AsString());
  return texts;
}

class SymbolsTest : public ::testing::Test {
 protected:
  // Each helper hands a new symbol to the fixture's table, which takes ownership, and returns the
  // plain pointer the table gives back.
  TFuncSymbol* Function(const std::string& name, const TParamList& params, const std::string& type) {
    return sys.table.AddSymbol(GenerateFunction(sys.table, name, params, type));
  }
  TClassSymbol* Class(const std::string& name, TClassSymbol* parent = nullptr) {
    auto* c = sys.table.AddSymbol(std::make_unique<TClassSymbol>(name));
    if (parent != nullptr) c->InheritFrom(parent);
    return c;
  }
  // Every record is named R, and members are added in the given order, which fixes their slot
  // order.
  TRecordSymbol* Record(const std::vector<std::pair<std::string, TSymbol*>>& members) {
    auto* r = sys.table.AddSymbol(std::make_unique<TRecordSymbol>("R"));
    for (const auto& [name, type] : members) r->AddMember(std::make_unique<TMemberSymbol>(name, type));
    return r;
  }
  // Builds any symbol type from its constructor arguments and registers it the same way as the
  // helpers above.
  template <class T, class... Args>
  T* Type(Args&&... args) {
    return sys.table.AddSymbol(std::make_unique<T>(std::forward<Args>(args)...));
  }

  SystemTable sys;
};

// Captions show parameter types only, while descriptions add names and modifiers: {true, true}
// prints as var, {true, false} as const and {false, true} as plain. Bounds 0..-1 read like a
// dynamic array. A class description breaks lines with CRLF and expands a record-typed field
// inline. A constant's value prints with a comma.
TEST_F(SymbolsTest, CaptionsAndDescriptions) {
  auto* max = Function("Max", {{false, true, "a", "Integer"}, {false, true, "b", "Integer"}}, "Integer");
  auto* f = Function("F", {}, "Integer");
  auto* p = Function("P", {{true, true, "s", "String"}, {true, false, "x", "Float"}}, "");
  auto* ints = Type<TArraySymbol>("", sys.Integer, 1, 3);
  auto* empty = Type<TArraySymbol>("", sys.Integer, 0, -1);
  auto* dyn = Type<TDynamicArraySymbol>("", ints);
  auto* rec = Record({{"a", sys.Integer}, {"b", sys.Float}});
  auto* base = Class("TBase");
  auto* node = Class("TNode", base);
  node->AddField(std::make_unique<TFieldSymbol>("Next", node));
  node->AddField(std::make_unique<TFieldSymbol>("Value", rec));
  auto* konst = Type<TConstSymbol>("Pi", sys.Float, rtl::Variant(3.5));
  TNilSymbol nil;
  TDataSymbol var("v", sys.String);

  struct Case {
    const TSymbol* symbol;
    std::string caption;
    std::string description;
  };
  const Case cases[] = {
      {max, "Max(Integer, Integer): Integer", "function Max(a: Integer; b: Integer): Integer"},
      {f, "F: Integer", "function F: Integer"},
      {p, "P(String, Float)", "procedure P(var s: String; const x: Float)"},
      {ints, "array [1..3] of Integer", "array [1..3] of Integer"},
      {empty, "array of Integer", "array of Integer"},
      {dyn, "array of array [1..3] of Integer", "array of array [1..3] of Integer"},
      {rec, "record Integer, Float end", "record a: Integer b: Float end"},
      {node, "TNode",
       "TNode = class (TBase)\r\n   Next: TNode;\r\n   Value: record a: Integer b: Float end;\r\nend"},
      {base, "TBase", "TBase = class\r\nend"},
      {node->ClassOf.get(), "class of TNode", "class of TNode"},
      {&nil, "nil", "nil"},
      {konst, "const Pi: Float", "const Pi: Float = 3,5"},
      {&var, "v: String", "v: String"},
      {sys.Integer, "Integer", "Integer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.symbol->GetCaption(), c.caption);
    EXPECT_EQ(c.symbol->GetDescription(), c.description) << c.caption;
  }
}

// Items takes its index list (i, k) from the read method GetItem. Written reads a field, so its
// index comes from SetItem minus its last parameter, the written value: [i: Integer]. Count has no
// write part, and "; default" appears only because DefaultProperty is set.
TEST_F(SymbolsTest, PropertyDescriptions) {
  auto* c = Class("TList");
  auto* count = c->AddField(std::make_unique<TFieldSymbol>("FCount", sys.Integer));
  auto* get = c->AddMethod(GenerateMethod(sys.table, *c, 0, "GetItem",
                                          {{false, true, "i", "Integer"}, {false, true, "k", "String"}}, "Float",
                                          TMethodKind::mkFunction));
  auto* set = c->AddMethod(GenerateMethod(sys.table, *c, 0, "SetItem",
                                          {{false, true, "i", "Integer"}, {false, true, "v", "Float"}}, "",
                                          TMethodKind::mkProcedure));
  auto property = [&](const char* name, TSymbol* type, TSymbol* read, TSymbol* write) {
    auto p = std::make_unique<TPropertySymbol>(name, type);
    p->ReadSym = read;
    p->WriteSym = write;
    return c->AddProperty(std::move(p));
  };
  auto* items = property("Items", sys.Float, get, set);
  c->DefaultProperty = items;
  auto* written = property("Written", sys.Float, count, set);
  auto* plain = property("Count", sys.Integer, count, nullptr);
  EXPECT_EQ(items->GetDescription(), "property Items[i: Integer, k: String]: Float read GetItem write SetItem; default");
  EXPECT_EQ(written->GetDescription(), "property Written[i: Integer]: Float read FCount write SetItem");
  EXPECT_EQ(plain->GetCaption(), "property Count: Integer read FCount");
}

// Only identical base types, or a pair with Variant on either side, are compatible, so even
// Integer and Float reject each other in both directions.
TEST_F(SymbolsTest, BaseTypeCompatibilityMatrix) {
  const TBaseSymbol* types[] = {sys.Integer, sys.Float, sys.String, sys.Boolean, sys.DateTime, sys.Variant};
  for (const TBaseSymbol* target : types) {
    for (const TBaseSymbol* source : types) {
      const bool expected = target == source || target == sys.Variant || source == sys.Variant;
      EXPECT_EQ(target->IsCompatible(source), expected) << target->Name << " := " << source->Name;
    }
  }
}

// Static arrays match on element type and length, not bounds (1..3 against 0..2). A dynamic array
// accepts a static one of its element type, but not the reverse. Records match member types by
// position, with Variant matching Integer and names ignored, and a different member count fails.
// Classes accept descendants. nil pairs with classes either way but not with Integer, and class-of
// types follow their classes.
TEST_F(SymbolsTest, CompositeCompatibility) {
  auto* ints3 = Type<TArraySymbol>("", sys.Integer, 1, 3);
  auto* ints3b = Type<TArraySymbol>("", sys.Integer, 0, 2);
  auto* ints4 = Type<TArraySymbol>("", sys.Integer, 1, 4);
  auto* floats3 = Type<TArraySymbol>("", sys.Float, 1, 3);
  auto* dyn = Type<TDynamicArraySymbol>("", sys.Integer);
  auto* r1 = Record({{"a", sys.Integer}, {"b", sys.String}});
  auto* r2 = Record({{"x", sys.Variant}, {"y", sys.String}});
  auto* r3 = Record({{"a", sys.Integer}});
  auto* base = Class("TBase");
  auto* derived = Class("TDerived", base);
  TNilSymbol nil;

  struct Case {
    const TSymbol* target;
    const TSymbol* source;
    bool compatible;
  };
  const Case cases[] = {
      {ints3, ints3b, true},   {ints3, ints4, false},     {ints3, floats3, false},  {ints3, dyn, false},
      {dyn, ints4, true},      {dyn, dyn, true},          {dyn, floats3, false},    {r1, r2, true},
      {r2, r1, true},          {r1, r3, false},           {base, derived, true},    {derived, base, false},
      {base, &nil, true},      {&nil, derived, true},     {&nil, &nil, true},       {&nil, sys.Integer, false},
      {base->ClassOf.get(), derived->ClassOf.get(), true}, {derived->ClassOf.get(), base->ClassOf.get(), false},
      {sys.Integer, r3, false}, {r3, sys.Integer, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.target->IsCompatible(c.source), c.compatible) << c.target->GetCaption() << " := "
                                                              << c.source->GetCaption();
  }
}

TEST_F(SymbolsTest, InitialData) {
  auto* ints = Type<TArraySymbol>("", sys.Integer, 1, 3);
  // Three elements plus three header slots give 6.
  EXPECT_EQ(ints->Size, 6);
  auto* rec = Record({{"s", sys.String}, {"a", ints}, {"d", Type<TDynamicArraySymbol>("", sys.Integer)}});
  auto* cls = Class("TC");
  TData data(2 + rec->Size + 2);
  rec->InitData(data, 2);
  cls->InitData(data, 10);
  cls->ClassOf->InitData(data, 11);
  // In every header here, the first slot equals its own index plus one (slot 3 holds 4), the
  // second is the element count and the third the slots per element. Strings start empty, the
  // dynamic array Null, the class slot an Integer 0 and the class-of slot an empty String.
  EXPECT_EQ(SlotTexts(data),
            (std::vector<std::string>{"Empty", "Empty", "", "4", "3", "1", "0", "0", "0", "Null", "0", ""}));
  EXPECT_EQ(data[10].Type(), rtl::VarType::Integer);
  EXPECT_EQ(data[11].Type(), rtl::VarType::String);
  // The record needs 8 slots, so from 5 it would run to slot 13 in a 12-slot TData. A negative
  // offset is rejected as well.
  EXPECT_THROW(rec->InitData(data, 5), rtl::ERangeError);
  EXPECT_THROW(ints->InitData(data, -1), rtl::ERangeError);
}

// A copied composite points at its own data, never at the source's.
TEST_F(SymbolsTest, CopiesRewriteHeadersForTheDestination) {
  auto* inner = Type<TArraySymbol>("", sys.Integer, 0, 1);
  auto* grid = Type<TArraySymbol>("", inner, 1, 2);  // 2 x 2
  auto* rec = Record({{"n", sys.Integer}, {"g", grid}});
  // Each inner array is 2 elements plus 3 header slots, and the grid adds its own 3 header slots.
  ASSERT_EQ(grid->Size, 2 * 5 + 3);
  TData source(rec->Size);
  rec->InitData(source, 0);
  source[0] = rtl::Variant(7);
  source[1 + 3 + 3] = rtl::Variant(11);      // g[1][0]
  source[1 + 3 + 5 + 4] = rtl::Variant(22);  // g[2][1]
  TData dest(20 + rec->Size);
  rec->CopyData(source, 0, dest, 20);
  // The headers are rewritten for offset 20: the grid header at 21 holds 22, and the inner headers
  // at 24 and 29 hold 25 and 30. Counts and element values (11, 22) are copied as they are.
  EXPECT_EQ(SlotTexts(TData(dest.begin() + 20, dest.end())),
            (std::vector<std::string>{"7", "22", "2", "5", "25", "2", "1", "11", "0", "30", "2", "1", "0", "22"}));

  // A constant's data laid out at 0 initialises a variable elsewhere.
  TData local(30 + grid->Size);
  grid->CopyData(source, 1, local, 30);
  // The header that held 2 in the source now holds 31, and the second inner header at 33 holds 34.
  EXPECT_EQ(local[30].AsInteger(), 31);
  EXPECT_EQ(local[33].AsInteger(), 34);

  auto* wider = Type<TArraySymbol>("", sys.Integer, 0, 2);
  TData other(wider->Size);
  wider->InitData(other, 0);
  // The message names the source shape first and the expected shape second.
  EXPECT_EQ(ExceptionText([&] { inner->CopyData(other, 0, dest, 0); }),
            "Incompatible array data (3 elements of 1 slots, 2 of 1 expected)");
  // Read one slot late, the record's grid header falls on other data, so the copy throws.
  EXPECT_THROW(rec->CopyData(source, 1, dest, 0), rtl::Exception);
  // dest has 34 slots, so an Integer at slot 40 is out of range.
  EXPECT_THROW(sys.Integer->CopyData(source, 0, dest, 40), rtl::ERangeError);
}

TEST_F(SymbolsTest, SizesAreCheckedIn64Bits) {
  const std::string too_large = "Maximal data size exceeded (134217727 Variants)";
  // The cap is 134217727 Variants. 0..134217724 has 134217725 elements plus 3 header slots, one
  // too many, while 1..134217724 reaches the cap exactly.
  EXPECT_EQ(ExceptionText([&] { TArraySymbol("", sys.Integer, 0, 134217724); }), too_large);
  EXPECT_EQ(TArraySymbol("", sys.Integer, 1, 134217724).Size, 134217727);
  // The full Int32 range has 2^32 elements, a count that does not fit in 32 bits.
  EXPECT_EQ(ExceptionText([&] { TArraySymbol("", sys.Integer, INT32_MIN, INT32_MAX); }), too_large);
  auto* big = Type<TArraySymbol>("", sys.Integer, 1, 100000000);
  // big takes 100000003 slots, so two of them exceed the cap.
  EXPECT_EQ(ExceptionText([&] { TArraySymbol("", big, 1, 2); }), too_large);
  // A high bound below the low one throws, unlike the empty 0..-1 above.
  EXPECT_THROW(TArraySymbol("", sys.Integer, 5, 3), rtl::ERangeError);

  auto* rec = Record({{"a", big}});
  // A failing AddMember leaves the record's size as it was, and the same holds for the class's
  // InstanceSize and the generator's DataSize below.
  EXPECT_EQ(ExceptionText([&] { rec->AddMember(std::make_unique<TMemberSymbol>("b", big)); }), too_large);
  EXPECT_EQ(rec->Size, big->Size);
  auto* cls = Class("TBig");
  cls->AddField(std::make_unique<TFieldSymbol>("a", big));
  EXPECT_EQ(ExceptionText([&] { cls->AddField(std::make_unique<TFieldSymbol>("b", big)); }), too_large);
  EXPECT_EQ(cls->InstanceSize, big->Size);

  TAddrGenerator generator(0, false);
  generator.GetStackAddr(big->Size);
  EXPECT_EQ(ExceptionText([&] { generator.GetStackAddr(big->Size); }), too_large);
  EXPECT_EQ(generator.DataSize(), big->Size);
}

TEST_F(SymbolsTest, Addresses) {
  // The first argument becomes the Level of the symbols placed (2 here). The second makes
  // addresses grow downward from -1.
  TAddrGenerator negative(2, true);
  TAddrGenerator positive(0, false);
  TSymbolTable params(nullptr, &negative);
  TSymbolTable globals(nullptr, &positive);
  auto* ints = Type<TArraySymbol>("", sys.Integer, 1, 3);
  std::vector<int32_t> addresses;
  for (TSymbolTable* table : {&params, &globals}) {
    for (TSymbol* type : {static_cast<TSymbol*>(sys.Integer), static_cast<TSymbol*>(sys.String),
                          static_cast<TSymbol*>(ints), static_cast<TSymbol*>(sys.Float)}) {
      addresses.push_back(table->AddSymbol(std::make_unique<TDataSymbol>("v", type))->StackAddr);
    }
  }
  // Downward, a block gets its lowest address, so the six-slot array after -2 spans -8..-3.
  // Upward, it gets its first, so the array spans 2..7 and Float lands on 8. Both sides total 1 +
  // 1 + 6 + 1 = 9.
  EXPECT_EQ(addresses, (std::vector<int32_t>{-1, -2, -8, -9, 0, 1, 2, 8}));
  EXPECT_EQ(negative.DataSize(), 9);
  EXPECT_EQ(static_cast<TDataSymbol*>(params.Symbols(0))->Level, 2);
  // A type or constant takes no address.
  globals.AddSymbol(std::make_unique<TConstSymbol>("c", sys.Integer, rtl::Variant(1)));
  EXPECT_EQ(positive.DataSize(), 9);

  // A generated function's result comes before its parameters; a method
  // has Self, its parameters, then its result, as a compiled method has, so
  // a script override runs in the frame a call of it builds; a var
  // parameter takes one slot.
  auto* f = Function("F", {{true, true, "a", "Float"}, {false, true, "b", "Integer"}}, "Integer");
  EXPECT_EQ(f->Result->StackAddr, -1);
  EXPECT_EQ(static_cast<TDataSymbol*>(f->Params->Symbols(0))->StackAddr, -2);
  EXPECT_EQ(static_cast<TDataSymbol*>(f->Params->Symbols(1))->StackAddr, -3);
  // The result plus two parameters gives 3.
  EXPECT_EQ(f->ParamSize(), 3);
  auto* c = Class("TC");
  auto m = GenerateMethod(sys.table, *c, 0, "M", {{false, true, "x", "Integer"}}, "String", TMethodKind::mkFunction);
  EXPECT_EQ(m->SelfSym->StackAddr, -1);
  EXPECT_EQ(static_cast<TDataSymbol*>(m->Params->Symbols(0))->StackAddr, -2);
  EXPECT_EQ(m->Result->StackAddr, -3);
}

TEST_F(SymbolsTest, NewestSymbolOfANameWins) {
  // The table's parent is the system table, so FindSymbol also finds Integer there.
  TSymbolTable table(&sys.table);
  auto* first = table.AddSymbol(std::make_unique<TDataSymbol>("Count", sys.Integer));
  EXPECT_EQ(table.FindLocal("COUNT"), first);  // a look-up that once filled a cache
  auto* second = table.AddSymbol(std::make_unique<TDataSymbol>("count", sys.Float));
  // Look-up ignores ASCII case, and a newer symbol shadows an older one of the same name even
  // after the older one has been found.
  EXPECT_EQ(table.FindLocal("Count"), second);
  EXPECT_EQ(table.FindSymbol("cOUNT"), second);
  // Remove returns ownership of the symbol and uncovers the older one. Removing the same symbol
  // again gives nullptr.
  std::unique_ptr<TSymbol> removed = table.Remove(second);
  EXPECT_EQ(removed.get(), second);
  EXPECT_EQ(table.FindLocal("count"), first);
  EXPECT_EQ(table.FindSymbol("integer"), sys.Integer);
  EXPECT_EQ(table.FindSymbol("Missing"), nullptr);
  EXPECT_EQ(table.Remove(second), nullptr);
}

// Names are hashed eight bytes at a time: names of every length around
// the word size are found in any ASCII letter case, names that differ in
// one byte anywhere stay apart, and non-ASCII letters keep their case (the
// letter bit of cp1251 'я' and 'Я' is the same as of ASCII letters).
TEST_F(SymbolsTest, NamesOfEveryLengthAreFoundInAnyCase) {
  TSymbolTable table;
  std::vector<TSymbol*> added;
  std::string name;
  for (int length = 1; length <= 24; ++length) {
    // Names grow one letter at a time from "b" (1 % 26 gives b), and the search uses the
    // upper-case forms of the same letters.
    name += static_cast<char>('a' + length % 26);
    added.push_back(table.AddSymbol(std::make_unique<TDataSymbol>(name, sys.Integer)));
  }
  name.clear();
  for (int length = 1; length <= 24; ++length) {
    name += static_cast<char>('A' + length % 26);
    EXPECT_EQ(table.FindLocal(name), added[static_cast<size_t>(length - 1)]) << name;
    std::string other = name;
    // Index length / 2 places the changed byte both before and after the first eight bytes as
    // names lengthen.
    other[static_cast<size_t>(length / 2)] = '_';
    EXPECT_EQ(table.FindLocal(other), nullptr) << other;
  }
  auto* lower = table.AddSymbol(std::make_unique<TDataSymbol>("\xFF_1", sys.Integer));
  EXPECT_EQ(table.FindLocal("\xFF_1"), lower);
  EXPECT_EQ(table.FindLocal("\xDF_1"), nullptr);
}

// Removing a symbol another of its name hides, and then the newest, leaves
// the oldest found.
TEST_F(SymbolsTest, RemovingAHiddenSymbolKeepsTheNewest) {
  TSymbolTable table;
  auto* first = table.AddSymbol(std::make_unique<TDataSymbol>("Rate", sys.Integer));
  auto* second = table.AddSymbol(std::make_unique<TDataSymbol>("RATE", sys.Float));
  auto* third = table.AddSymbol(std::make_unique<TDataSymbol>("rate", sys.String));
  EXPECT_NE(table.Remove(second), nullptr);
  EXPECT_EQ(table.FindLocal("Rate"), third);
  EXPECT_NE(table.Remove(third), nullptr);
  EXPECT_EQ(table.FindLocal("Rate"), first);
  EXPECT_NE(table.Remove(first), nullptr);
  EXPECT_EQ(table.FindLocal("Rate"), nullptr);
}

TEST_F(SymbolsTest, FindSymbolSearchesParentsDepthFirstOnce) {
  // a -> (b -> (d), c -> (d)); d shared, c shadows nothing found in b's line.
  TSymbolTable d, b(&d), c(&d), a(&b);
  // a searches b's line, including d, before its second parent c.
  a.AddParent(&c);
  d.AddSymbol(std::make_unique<TSymbol>("X", nullptr));
  auto* in_c = c.AddSymbol(std::make_unique<TSymbol>("X", nullptr));
  auto* in_d = d.FindLocal("x");
  EXPECT_EQ(a.FindSymbol("x"), in_d);  // b's parent d before the next parent c
  // With c first, c's own X is found before d's.
  a.InsertParent(0, &c);
  EXPECT_EQ(a.FindSymbol("x"), in_c);
  // A cycle of parents ends the search instead of recursing.
  d.AddParent(&a);
  EXPECT_EQ(b.FindSymbol("nothing"), nullptr);
}

TEST_F(SymbolsTest, MethodGeneration) {
  auto* base = Class("TBase");
  // An abstract virtual method makes its class abstract.
  auto* v = base->AddMethod(GenerateMethod(sys.table, *base, maVirtual | maAbstract, "Area", {}, "Float",
                                           TMethodKind::mkFunction));
  base->AddField(std::make_unique<TFieldSymbol>("FName", sys.String));
  auto prop = std::make_unique<TPropertySymbol>("Name", sys.String);
  base->AddProperty(std::move(prop));
  EXPECT_TRUE(base->IsAbstract);
  auto* derived = Class("TSquare", base);
  // The override matches Area despite the case difference, links to it through ParentMeth and, by
  // implementing it, leaves TSquare not abstract.
  auto* o = derived->AddMethod(
      GenerateMethod(sys.table, *derived, maOverride, "area", {}, "Float", TMethodKind::mkFunction));
  EXPECT_TRUE(o->IsOverride && o->IsVirtual && !o->IsOverlap);
  EXPECT_EQ(o->ParentMeth, v);
  EXPECT_FALSE(derived->IsAbstract);
  auto* cube = Class("TCube", derived);
  // Without maOverride, the same name in TCube hides the inherited method but still records it as
  // ParentMeth.
  auto hiding = GenerateMethod(sys.table, *cube, 0, "Area", {}, "Float", TMethodKind::mkFunction);
  EXPECT_EQ(hiding->ParentMeth, o);
  EXPECT_TRUE(hiding->IsOverlap);
  // A class function's Self has the class-of type.
  auto class_fn = GenerateMethod(sys.table, *derived, 0, "Make", {}, "Integer", TMethodKind::mkClassFunction);
  EXPECT_TRUE(class_fn->IsClassMethod);
  EXPECT_EQ(class_fn->SelfSym->TypeSym, derived->ClassOf.get());
  EXPECT_EQ(class_fn->ClassSym, derived);

  struct Case {
    TMethodAttributes attributes;
    const char* name;
    const char* type;
    TMethodKind kind;
    std::string error;
  };
  // Names clash with fields, properties and methods regardless of case. maOverride with maVirtual,
  // and maAbstract without maVirtual, are rejected. Procedures and constructors refuse a result
  // type, and functions need one the table knows.
  const Case cases[] = {
      {0, "FName", "", TMethodKind::mkProcedure, "There is already a field with name \"FName\""},
      {0, "name", "", TMethodKind::mkProcedure, "There is already a property with name \"name\""},
      {0, "AREA", "Float", TMethodKind::mkFunction, "There is already a method with name \"AREA\""},
      {maOverride, "Fresh", "", TMethodKind::mkProcedure, "Method Fresh not found in parent class. Can't override!"},
      {maOverride | maVirtual, "Area2", "", TMethodKind::mkProcedure, "Invalid argument combination"},
      {maAbstract, "Area3", "", TMethodKind::mkProcedure, "Invalid argument combination"},
      {0, "P", "Integer", TMethodKind::mkProcedure, "No result type required"},
      {0, "C", "Integer", TMethodKind::mkConstructor, "No result type required"},
      {0, "F", "", TMethodKind::mkFunction, "Result type expected"},
      {0, "F", "Money", TMethodKind::mkFunction, "Type \"Money\" unknown"},
  };
  for (const Case& c : cases) {
    // AREA is tried on derived, where it collides with the method area.
    TClassSymbol* owner = std::string(c.name) == "AREA" ? derived : base;
    EXPECT_EQ(ExceptionText([&] { GenerateMethod(sys.table, *owner, c.attributes, c.name, {}, c.type, c.kind); }),
              c.error);
  }
  // An unknown parameter type is reported with the parameter and function names.
  EXPECT_EQ(ExceptionText([&] { GenerateFunction(sys.table, "G", {{false, true, "x", "Money"}}, ""); }),
            "Type \"Money\" not found for parameter \"x\" of function \"G\"");
}

// Initialize refuses a forward class, and also a class whose declared method has no
// implementation, naming that method by its caption.
TEST_F(SymbolsTest, ClassInitializeChecks) {
  auto* fwd = Class("TFwd");
  fwd->IsForward = true;
  EXPECT_EQ(ExceptionText([&] { fwd->Initialize(); }), "Class \"TFwd\" isn't defined completely");
  auto* c = Class("TC");
  c->AddMethod(GenerateMethod(sys.table, *c, 0, "Run", {{false, true, "n", "Integer"}}, "", TMethodKind::mkProcedure));
  EXPECT_EQ(ExceptionText([&] { c->Initialize(); }), "Method \"Run(Integer)\" of class \"TC\" not implemented");
}

// The object's slots hold base field a first, then TDerived's b (array header 2, 1, 1 and one
// element 0), then c, a class-typed field set to 0.
TEST_F(SymbolsTest, ScriptObjectsInitialiseEveryAncestorsFields) {
  auto* base = Class("TBase");
  base->AddField(std::make_unique<TFieldSymbol>("a", sys.String));
  auto* derived = Class("TDerived", base);
  derived->AddField(std::make_unique<TFieldSymbol>("b", Type<TArraySymbol>("", sys.Float, 0, 0)));
  derived->AddField(std::make_unique<TFieldSymbol>("c", base));
  int destroyed = 0;
  rtl::TObject host;
  derived->OnObjectDestroy = [&](TScriptObj& obj, rtl::TObject* external) {
    EXPECT_EQ(&obj.ClassSym(), derived);
    EXPECT_EQ(external, &host);
    ++destroyed;
  };
  {
    // A new object has Id -1. Leaving the block destroys it and calls OnObjectDestroy once with
    // its class and external object.
    TScriptObj obj(*derived);
    EXPECT_EQ(obj.Id, -1);
    obj.ExternalObject = &host;
    EXPECT_EQ(SlotTexts(obj.Data()), (std::vector<std::string>{"", "2", "1", "1", "0", "0"}));
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace cs
