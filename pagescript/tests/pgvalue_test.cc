#include "pagescript/pgvalue.h"

#include <gtest/gtest.h>

#include "pagescript/pgerrors.h"

namespace pgs {
namespace {

TEST(Values, ConversionsFollowTheRunTimeLibrary) {
  EXPECT_EQ(ToInteger(Value(" 12")), 12);
  EXPECT_EQ(ToInteger(Value("$1F")), 31);
  EXPECT_EQ(ToInteger(Value(2.5)), 2);  // ties to even
  EXPECT_EQ(ToInteger(Value(3.5)), 4);
  EXPECT_EQ(ToInteger(Value(true)), -1);
  EXPECT_EQ(ToInteger(Value()), 0);
  EXPECT_EQ(ToFloat(Value("2,5")), 2.5);
  EXPECT_TRUE(ToBoolean(Value("true")));
  EXPECT_FALSE(ToBoolean(Value("0")));
  EXPECT_EQ(ToText(Value(3.5)), "3,5");
  EXPECT_EQ(ToText(Value(false)), "False");
  EXPECT_EQ(ToText(Value(-7)), "-7");
}

TEST(Values, WhatDoesNotConvertRaises) {
  auto array = Value(std::make_shared<TScriptArray>(tsInteger, std::vector<int64_t>{2}));
  for (const Value& v : {Value(1e10), Value(-2147483649.0), Value("2147483648"), Value("x"), array})
    EXPECT_THROW(ToInteger(v), rtl::EVariantError) << ToText(v.kind() == Value::kArray ? Value("array") : v);
  EXPECT_THROW(ToText(array), rtl::EVariantError);
  EXPECT_THROW(ToVariant(array), rtl::EVariantError);
  EXPECT_EQ(ToInteger(Value(2147483647.0)), 2147483647);
  EXPECT_EQ(ToInteger(Value(-2147483648.0)), -2147483647 - 1);
}

TEST(Values, VariantRoundTrip) {
  for (const Value& v : {Value(), Value(7), Value(1.25), Value(true), Value("\xC0\xFF")}) {
    const Value back = FromVariant(ToVariant(v));
    EXPECT_EQ(back.kind(), v.kind());
    EXPECT_EQ(ToText(back), ToText(v));
  }
  EXPECT_TRUE(FromVariant(rtl::Variant::Null()).IsEmpty());
  EXPECT_EQ(FromVariant(rtl::Variant::FromDateTime(45000.5)).Float(), 45000.5);
}

// A text's front cut off stays in its buffer until it outgrows the rest:
// the value reads as the rest everywhere, its copies hold just the rest,
// and what it holds in memory is its whole buffer.
TEST(Values, TextsCutFromTheFront) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  Value v(text);
  const size_t held = HeldBytes(v);
  v.DropFront(10);
  EXPECT_EQ(v.StrView(), text.substr(10));
  EXPECT_EQ(v.StrSize(), text.size() - 10);
  EXPECT_EQ(HeldBytes(v), held);  // the dead front is still memory held
  const Value copy = v;
  EXPECT_EQ(copy.StrView(), text.substr(10));
  EXPECT_LT(HeldBytes(copy), held);
  Value assigned("x");
  assigned = v;
  EXPECT_EQ(assigned.StrView(), text.substr(10));
  EXPECT_EQ(ToText(v), text.substr(10));
  Value moved = std::move(v);
  EXPECT_EQ(moved.StrView(), text.substr(10));
  EXPECT_EQ(v.kind(), Value::kString);  // a moved-from text stays an empty text
  EXPECT_EQ(v.StrView(), "");
  EXPECT_EQ(v.Str(), "");
  // Taken as a string, the text moves to the front of its buffer.
  const std::string* const buffer = &moved.Str();
  EXPECT_EQ(*buffer, text.substr(10));
  EXPECT_EQ(moved.StrView().data(), buffer->data());
  moved.DropFront(3);
  moved = std::string("new");
  EXPECT_EQ(moved.StrView(), "new");
}

TEST(Values, ADeadFrontMovesOutOnceItOutgrowsTheRest) {
  Value v(std::string(100, 'a') + std::string(100, 'b'));
  const char* const start = v.StrView().data();
  v.DropFront(99);  // 99 dead, 101 live: nothing moves
  EXPECT_EQ(v.StrView().data(), start + 99);
  v.DropFront(2);  // 101 dead, 99 live: the rest moves to the front
  EXPECT_EQ(v.StrView(), std::string(99, 'b'));
  EXPECT_EQ(v.StrView().data(), start);
  v.DropFront(1000);
  EXPECT_EQ(v.StrView(), "");
  EXPECT_EQ(v.Str(), "");
}

// A text changed in place holds what a copy grown by the change would:
// the capacity the copy reaches, and a buffer reserved to it, are the one
// CopyGrownCapacity gives, in the string itself, just past it and far out.
TEST(Values, CopyGrownCapacityIsTheCopysBuffer) {
  const struct {
    size_t size, grown;
  } cases[] = {{0, 1},   {3, 15},   {3, 16},  {10, 29},  {15, 31},  {15, 40},  {16, 17},
               {16, 32}, {16, 33},  {20, 45}, {100, 101}, {100, 260}, {400, 420}, {4000, 4001}};
  for (const auto& c : cases) {
    const std::string text(c.size, 'a');
    std::string copy(Value(text).StrView());
    copy.insert(0, std::string(c.grown - c.size, 'b'));
    EXPECT_EQ(CopyGrownCapacity(c.size, c.grown), copy.capacity()) << c.size << " to " << c.grown;
    std::string reserved;
    reserved.reserve(CopyGrownCapacity(c.size, c.grown));
    EXPECT_EQ(reserved.capacity(), copy.capacity()) << c.size << " to " << c.grown;
  }
}

TEST(Values, ArraysAreSharedUntilWritten) {
  Value a(std::make_shared<TScriptArray>(tsString, std::vector<int64_t>{2, 2}));
  Value b = a;
  b.MutableArray().Set(3, Value("x"));
  EXPECT_EQ(a.Array().Get(3).Str(), "");
  EXPECT_EQ(b.Array().Get(3).Str(), "x");
  b.MutableArray().ResizeLast(3);
  EXPECT_EQ(b.Array().Count(), 6u);
  EXPECT_EQ(b.Array().Get(3).Str(), "x");
  EXPECT_THROW(b.MutableArray().ResizeLast(-1), ERTE);
  try {
    TScriptArray(tsAll, {1});
    FAIL();
  } catch (const ERTE& e) {
    EXPECT_EQ(e.Message(), "Bad array type! (VOID/INTEGER/FLOAT/STRING/BOOLEAN) Only basic types allowed.");
  }
}

}  // namespace
}  // namespace pgs
