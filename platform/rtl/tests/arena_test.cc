#include "platform/rtl/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace rtl {
namespace {

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t) == 0; }

// Small pieces, pieces that straddle a block's end and pieces larger than a
// block, all aligned, all writable, none overlapping another.
TEST(NodeArena, PiecesAreAlignedAndDistinct) {
  TNodeArena arena;
  std::vector<std::pair<std::byte*, size_t>> pieces;
  for (size_t size : {1u, 24u, 100u, 65000u, 70000u, 3u, 65536u, 40u}) {
    auto* p = static_cast<std::byte*>(arena.Allocate(size));
    ASSERT_TRUE(Aligned(p)) << size;
    std::memset(p, static_cast<int>(pieces.size()), size);
    pieces.emplace_back(p, size);
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t k = 0; k < pieces[i].second; ++k) ASSERT_EQ(pieces[i].first[k], std::byte(i)) << i;
}

// Pieces asked for with a smaller alignment are packed to it, also between
// pieces aligned for any type, and stay distinct.
TEST(NodeArena, PiecesOfASmallerAlignmentArePacked) {
  TNodeArena arena;
  auto* a = static_cast<std::byte*>(arena.Allocate(56, 8));
  auto* b = static_cast<std::byte*>(arena.Allocate(28, 8));
  auto* c = static_cast<std::byte*>(arena.Allocate(8));
  auto* d = static_cast<std::byte*>(arena.Allocate(4, 4));
  EXPECT_EQ(b, a + 56);
  EXPECT_EQ(c, b + 40);  // b took 32, c starts aligned for any type
  EXPECT_TRUE(Aligned(c));
  EXPECT_EQ(d, c + 16);
  EXPECT_EQ(arena.Bytes(), size_t{56 + 32 + 16 + 4});
}

// A node learns from Holds, as it is constructed, whether it was placed in
// the arena: true for the piece just handed out, also once the blocks have
// grown past several megabytes, and false for memory from elsewhere.
TEST(NodeArena, HoldsThePieceJustHandedOut) {
  TNodeArena arena;
  const auto heap = std::make_unique<std::byte[]>(64);
  EXPECT_FALSE(arena.Holds(heap.get()));
  std::byte* first = nullptr;
  size_t count = 0;
  for (size_t total = 0; total < (size_t{6} << 20); total += 200, ++count) {
    auto* p = static_cast<std::byte*>(arena.Allocate(200));
    ASSERT_TRUE(Aligned(p));
    ASSERT_TRUE(arena.Holds(p)) << total;
    ASSERT_TRUE(arena.Holds(p + 199)) << total;
    std::memset(p, 1, 200);
    if (first == nullptr) first = p;
  }
  EXPECT_FALSE(arena.Holds(first));  // an earlier block's
  EXPECT_FALSE(arena.Holds(heap.get()));
  constexpr size_t kAlign = alignof(std::max_align_t);
  EXPECT_EQ(arena.Bytes(), count * ((200 + kAlign - 1) / kAlign * kAlign));
}

// A released piece is handed out again for the next piece of its size and
// no stricter alignment, counts again, and is held while it is the last one
// handed out; pieces of other sizes or alignments come from the block.
TEST(NodeArena, ReleasedPieceIsHandedOutAgain) {
  TNodeArena arena;
  auto* a = static_cast<std::byte*>(arena.Allocate(112, 8));
  auto* b = static_cast<std::byte*>(arena.Allocate(48, 8));
  arena.Release(a, 112);
  auto* other_size = static_cast<std::byte*>(arena.Allocate(104, 8));
  auto* stricter = static_cast<std::byte*>(arena.Allocate(112));
  EXPECT_NE(other_size, a);
  EXPECT_NE(stricter, a);
  auto* again = static_cast<std::byte*>(arena.Allocate(112, 8));
  EXPECT_EQ(again, a);
  EXPECT_TRUE(arena.Holds(again));
  EXPECT_NE(arena.Allocate(112, 8), a);  // handed out once only
  EXPECT_EQ(arena.Bytes(), size_t{112 + 48 + 104 + 112 + 112 + 112});
  arena.Release(b, 48);
  arena.Release(a, 112);
  EXPECT_EQ(arena.Allocate(48, 8), b);
  EXPECT_EQ(arena.Allocate(112, 8), a);
  // A closing arena (its tree going as a whole) keeps nothing.
  arena.Close();
  arena.Release(a, 112);
  EXPECT_NE(arena.Allocate(112, 8), a);
}

// DeleteNode frees a heap node and leaves an arena node to its arena (the
// address sanitizer reports a wrong free or a leak).
TEST(NodeArena, DeleteNodeFreesHeapNodesOnly) {
  TNodeArena arena;
  void* in_arena = NewNode(48, arena);
  void* on_heap = NewNode(48);
  EXPECT_TRUE(Aligned(in_arena));
  EXPECT_TRUE(Aligned(on_heap));
  DeleteNode(in_arena);
  DeleteNode(on_heap);
  DeleteNode(nullptr);
}

// A node tells which arena it lives in, so what it makes later can go
// there too; a heap node names none.
TEST(NodeArena, NodeNamesItsArena) {
  TNodeArena first, second;
  void* a = NewNode(48, first);
  void* b = NewNode(16, second);
  void* c = NewNode(48);
  EXPECT_EQ(ArenaOf(a), &first);
  EXPECT_EQ(ArenaOf(b), &second);
  EXPECT_EQ(ArenaOf(c), nullptr);
  DeleteNode(c);
}

}  // namespace
}  // namespace rtl
