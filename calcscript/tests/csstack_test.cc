// The data stack's limits and growth, and walks over the integer hash table
// while entries come and go.
#include "calcscript/csstack.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "calcscript/cserrors.h"

namespace cs {
namespace {

TEST(StackTest, LimitInSlotsFromBytes) {
  struct Case {
    int32_t max_data_size;
    int32_t max_slots;
  };
  for (const Case& c : {Case{0, 134217727}, Case{100, 6}, Case{16, 1}, Case{15, 0}, Case{-5, 0}}) {
    TMsgs msgs;
    TStack stack(4096, c.max_data_size, msgs);
    EXPECT_EQ(stack.MaxSize(), c.max_slots) << c.max_data_size;
  }
}

TEST(StackTest, OverflowIsRecordedRaisedAndLeavesTheStackIntact) {
  TMsgs msgs;
  TStack stack(4096, 100, msgs);
  stack.Reset();
  stack.Push(6);
  stack.At(5) = rtl::Variant(7);
  try {
    stack.Push(1);
    FAIL() << "no overflow";
  } catch (const EScriptError& e) {
    EXPECT_STREQ(e.what(), "Maximal data size exceeded (6 Variants)");
  }
  EXPECT_EQ(stack.StackPointer(), 6);
  ASSERT_EQ(msgs.Count(), 1);
  EXPECT_EQ(msgs.Msgs(0).AsInfo(), "Error: Maximal data size exceeded (6 Variants)");
  EXPECT_TRUE(msgs.HasExecutionErrors());

  // A script that caught the stop goes on popping what it had pushed.
  stack.Pop(6);
  EXPECT_EQ(stack.StackPointer(), 0);
  EXPECT_THROW(stack.Pop(1), rtl::ERangeError);
  EXPECT_THROW(stack.At(0), rtl::ERangeError);
  stack.Push(6);
  EXPECT_TRUE(stack.At(5).IsEmpty());
}

TEST(StackTest, HugeCountsDoNotWrap) {
  TMsgs msgs;
  TStack stack(1 << 30, 0, msgs);
  stack.Reset();
  stack.Push(10);
  EXPECT_THROW(stack.Push(INT32_MAX), EScriptError);
  EXPECT_EQ(stack.StackPointer(), 10);
  EXPECT_THROW(stack.Push(-1), rtl::ERangeError);
  EXPECT_EQ(stack.StackPointer(), 10);
}

TEST(StackTest, SizeFollowsChunksWhileStorageFollowsUse) {
  struct Case {
    int32_t chunk;
    int32_t push;
    int32_t size;
    size_t allocated_at_most;
  };
  for (const Case& c : {Case{1, 5, 6, 16}, Case{1, 40, 41, 45}, Case{4096, 5000, 8192, 5625},
                        Case{1 << 30, 10, 134217727, 16}, Case{0, 3, 4, 16}}) {
    TMsgs msgs;
    TStack stack(c.chunk, 0, msgs);
    std::vector<size_t> grown;
    stack.OnGrow = [&](size_t slots) { grown.push_back(slots); };
    stack.Reset();
    stack.Push(c.push);
    EXPECT_EQ(stack.Size(), c.size) << c.chunk;
    EXPECT_LE(stack.Allocated(), c.allocated_at_most) << c.chunk;
    ASSERT_EQ(grown.size(), 1u);
    stack.Push(0);
    const size_t before = grown.size();
    stack.Pop(1);
    stack.Push(1);  // lands exactly on the top used before
    EXPECT_EQ(grown.size(), before);
  }
}

TEST(StackTest, FailedAllocationChangesNothing) {
  TMsgs msgs;
  TStack stack(1, 0, msgs);
  stack.Reset();
  stack.Push(3);
  stack.OnGrow = [](size_t) { throw std::bad_alloc(); };
  EXPECT_THROW(stack.Push(100), rtl::EOutOfMemory);
  EXPECT_EQ(stack.StackPointer(), 3);
  EXPECT_EQ(stack.Size(), 4);
  EXPECT_EQ(msgs.Count(), 0);
}

TEST(StackTest, FramesLevelsAndCallDepth) {
  TMsgs msgs;
  TStack stack(16, 0, msgs);
  EXPECT_EQ(stack.NextLevel(1), 2);
  EXPECT_EQ(stack.NextLevel(0), 1);
  EXPECT_EQ(stack.MaxLevel(), 2);
  stack.Reset();
  stack.Push(4);
  EXPECT_EQ(stack.SetSavedBp(0, stack.BasePointer()), 0);
  EXPECT_EQ(stack.SetSavedBp(2, 9), 0);
  EXPECT_EQ(stack.GetSavedBp(2), 9);
  // A call puts back the base its entry replaced.
  const int32_t replaced = stack.SetSavedBp(2, 12);
  stack.RestoreSavedBp(2, replaced);
  EXPECT_EQ(stack.GetSavedBp(2), 9);
  EXPECT_THROW(stack.GetSavedBp(3), rtl::ERangeError);
  EXPECT_THROW(stack.SetSavedBp(-1, 0), rtl::ERangeError);

  stack.Push(2);  // an argument area
  const int32_t old = stack.SwitchFrame();
  EXPECT_EQ(stack.BasePointer(), 6);
  EXPECT_EQ(stack.CallDepth(), 1);
  stack.Push(3);
  EXPECT_EQ(stack.FrameSize(), 3);
  stack.RestoreFrame(old);
  EXPECT_EQ(stack.StackPointer(), 6);
  EXPECT_EQ(stack.BasePointer(), 0);
  EXPECT_EQ(stack.CallDepth(), 0);
}

// --- hash table ---

struct Obj : rtl::TObject {
  explicit Obj(int v) : value(v) {}
  int value;
};

std::vector<int32_t> WalkKeys(TIntegerHashTable& table) {
  std::vector<int32_t> keys;
  THashEnumeration walk(table);
  while (walk.Next()) keys.push_back(walk.Key());
  return keys;
}

TEST(HashTableTest, ConstructionChecks) {
  EXPECT_THROW(
      {
        try {
          TIntegerHashTable(0, 200);
        } catch (const rtl::Exception& e) {
          EXPECT_STREQ(e.what(), "Invalid InitCapacity: 0");
          throw;
        }
      },
      rtl::Exception);
  try {
    TIntegerHashTable(10, 101);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid LoadFactor: 101");
  }
}

TEST(HashTableTest, GrowthThresholds) {
  struct Case {
    int32_t capacity, load, puts, expect_capacity;
  };
  for (const Case& c : {Case{256, 75, 150, 256}, Case{256, 75, 151, 512}, Case{256, 75, 376, 1024},
                        Case{99, 50, 1, 198}, Case{256, 0, 1, 512},
                        // Load factor 0 doubles on every put but stops at the cap.
                        Case{256, 0, 40, TIntegerHashTable::kMaxBuckets}}) {
    TIntegerHashTable table(c.capacity, c.load);
    for (int i = 0; i < c.puts; ++i) table.Put(i, nullptr);
    EXPECT_EQ(table.Capacity(), c.expect_capacity) << c.capacity << "/" << c.load << "/" << c.puts;
    EXPECT_EQ(table.Count(), c.puts);
  }
}

TEST(HashTableTest, NewestHidesOlderAndNegativeKeysWork) {
  TIntegerHashTable table(256, 75);
  Obj a(1), b(2);
  table.Put(5, &a);
  table.Put(5, &b);
  table.Put(-1, &a);
  EXPECT_EQ(table.Get(5), &b);
  EXPECT_EQ(table.Get(-1), &a);
  EXPECT_EQ(table.Remove(5), &b);
  EXPECT_EQ(table.Get(5), &a);
  EXPECT_EQ(table.Remove(77), nullptr);
}

// Puts, removals and rehashes in tables whose bucket counts are and are not
// powers of two, with long chains: every look-up finds what a plain map
// says. Keys are unique, as object ids are (a rehash reverses chains, so
// which of two equal keys hides the other is a matter of its own test).
TEST(HashTableTest, LookUpsFollowEveryChange) {
  for (const int32_t capacity : {1, 7, 99, 256}) {
    TIntegerHashTable table(capacity, 75);
    std::map<int32_t, rtl::TObject*> model;
    std::deque<Obj> values;  // stays in place as it grows
    for (int v = 0; v < 64; ++v) values.emplace_back(v);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
      const int32_t key = static_cast<int32_t>(next(40)) * 64 - 700;  // keys sharing buckets
      const uint32_t action = next(5);
      if (action == 4) {
        table.SetCapacity(1 + static_cast<int32_t>(next(300)));
      } else if (model[key] == nullptr) {
        Obj* value = &values[next(64)];
        table.Put(key, value);
        model[key] = value;
      } else {
        ASSERT_EQ(table.Remove(key), model[key]) << capacity << " step " << step;
        model[key] = nullptr;
      }
      for (const auto& [k, value] : model) {
        ASSERT_EQ(table.Get(k), value) << capacity << " step " << step << " key " << k;
      }
    }
  }
}

TEST(HashTableTest, WalkOrderIsBucketThenNewestAndARehashReversesChains) {
  TIntegerHashTable table(256, 75);
  for (int32_t key : {1, 257, 513, 2, 0}) table.Put(key, nullptr);
  EXPECT_EQ(WalkKeys(table), (std::vector<int32_t>{0, 513, 257, 1, 2}));
  table.SetCapacity(256);
  EXPECT_EQ(WalkKeys(table), (std::vector<int32_t>{0, 1, 257, 513, 2}));
}

// Each way an entry can go while walks stand on or before it.
TEST(HashTableTest, RemovalsDuringWalks) {
  struct Case {
    const char* name;
    int remove_after;        // steps of the first walk before the removal
    std::vector<int32_t> removed;
    std::vector<int32_t> rest;  // what the first walk sees afterwards
  };
  // Walk order of keys {1, 257, 513} in 256 buckets: 513, 257, 1.
  const std::vector<Case> cases = {
      {"current", 1, {513}, {257, 1}},
      {"next", 1, {257}, {1}},
      {"current and next", 1, {513, 257}, {1}},
      {"current, next and last", 1, {513, 257, 1}, {}},
      {"before any step", 0, {513}, {257, 1}},
      {"last current", 3, {1}, {}},
  };
  for (const Case& c : cases) {
    TIntegerHashTable table(256, 75);
    for (int32_t key : {1, 257, 513}) table.Put(key, nullptr);
    THashEnumeration walk(table);
    THashEnumeration other(table);
    for (int i = 0; i < c.remove_after; ++i) ASSERT_TRUE(walk.Next());
    ASSERT_TRUE(other.Next());
    for (int32_t key : c.removed) table.Remove(key);
    std::vector<int32_t> rest;
    while (walk.Next()) rest.push_back(walk.Key());
    EXPECT_EQ(rest, c.rest) << c.name;
    std::set<int32_t> left;
    while (other.Next()) left.insert(other.Key());
    for (int32_t key : c.removed) EXPECT_EQ(left.count(key), 0u) << c.name;
  }
}

TEST(HashTableTest, WalkRemovingEveryVisitedKeyEmptiesTheTable) {
  TIntegerHashTable table(256, 75);
  for (int32_t key = 0; key < 600; ++key) table.Put(key * 256 % 1000 + key, nullptr);
  THashEnumeration walk(table);
  int visited = 0;
  while (walk.Next()) {
    table.Remove(walk.Key());
    ++visited;
  }
  EXPECT_EQ(visited, 600);
  EXPECT_EQ(table.Count(), 0);
}

// A destructor run from a walk may create objects: the table must not
// rehash under the walk, and catches up when the walk ends.
TEST(HashTableTest, GrowthWaitsForWalks) {
  TIntegerHashTable table(256, 75);
  for (int32_t key = 0; key < 150; ++key) table.Put(key, nullptr);
  std::set<int32_t> seen;
  {
    auto walk = table.StartEnumeration();
    ASSERT_TRUE(walk->Next());
    for (int32_t key = 1000; key < 1100; ++key) table.Put(key, nullptr);
    EXPECT_EQ(table.Capacity(), 256);
    do {
      seen.insert(walk->Key());
    } while (walk->Next());
  }
  for (int32_t key = 0; key < 150; ++key) EXPECT_EQ(seen.count(key), 1u) << key;
  EXPECT_EQ(table.Capacity(), 512);
  EXPECT_EQ(WalkKeys(table).size(), 250u);
}

TEST(HashTableTest, WalkOutlivingItsTableEnds) {
  auto table = std::make_unique<TIntegerHashTable>(4, 75);
  table->Put(1, nullptr);
  THashEnumeration walk(*table);
  ASSERT_TRUE(walk.Next());
  table.reset();
  EXPECT_FALSE(walk.Next());
  EXPECT_EQ(walk.Key(), 1);
}

}  // namespace
}  // namespace cs
