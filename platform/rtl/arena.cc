#include "platform/rtl/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace rtl {

namespace {

std::atomic<bool> g_heap_on_huge_pages{false};

}  // namespace

TNodeArena::TNodeArena(bool huge_blocks) : huge_blocks_(huge_blocks) {}

void TNodeArena::SetHeapOnHugePages() noexcept { g_heap_on_huge_pages.store(true, std::memory_order_relaxed); }

TNodeArena& TNodeArena::Later() {
  if (!later_) later_ = std::make_unique<TNodeArena>(false);
  return *later_;
}

TNodeArena::~TNodeArena() {
  for (const Block& block : blocks_) {
    if (block.Huge) {
      ::operator delete(block.Data, std::align_val_t{kLargestBlock});
    } else {
      ::operator delete(block.Data);
    }
  }
}

std::byte* TNodeArena::NewBlock(size_t size, bool huge) {
  if (!huge) return static_cast<std::byte*>(::operator new(size));
  auto* data = static_cast<std::byte*>(::operator new(size, std::align_val_t{kLargestBlock}));
  // Only a hint: without it, or where the kernel declines, the block takes
  // small pages as any memory does.
  madvise(data, size, MADV_HUGEPAGE);
  return data;
}

void* TNodeArena::Allocate(size_t size, size_t alignment) {
  size = (size + alignment - 1) & ~(alignment - 1);
  bytes_ += size;
  if (free_count_ != 0) {
    if (void* piece = TakeReleased(size, alignment)) return piece;
  }
  // Blocks start aligned for any type; a piece starts where its own
  // alignment allows.
  used_ = (used_ + alignment - 1) & ~(alignment - 1);
  if (size > kFirstBlock) {
    // A block of its own, in front, so the last block stays the current one.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.insert(blocks_.begin(), Block{NewBlock(size, false), false});
    return blocks_.front().Data;
  }
  if (used_ + size > block_size_) {
    const size_t next = block_size_ == 0 || !huge_blocks_ ? kFirstBlock : std::min(block_size_ * 2, kLargestBlock);
    const bool huge = huge_blocks_ && next == kLargestBlock && !g_heap_on_huge_pages.load(std::memory_order_relaxed);
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(Block{NewBlock(next, huge), huge});
    block_size_ = next;
    used_ = 0;
  }
  void* p = blocks_.back().Data + used_;
  used_ += size;
  return p;
}

void* TNodeArena::TakeReleased(size_t size, size_t alignment) noexcept {
  if (size > kLargestFree || size % kFreeStep != 0 || alignment > kFreeStep) return nullptr;
  FreePiece*& list = free_[size / kFreeStep];
  FreePiece* piece = list;
  if (piece == nullptr) return nullptr;
  list = piece->Next;
  --free_count_;
  reused_ = piece;
  return piece;
}

void TNodeArena::Keep(void* p, size_t size) noexcept {
  // Only pieces a list can hand out as they are: of a whole number of
  // steps, aligned to one, large enough to hold the list's link.
  if (size > kLargestFree || size % kFreeStep != 0 || size < sizeof(FreePiece) ||
      reinterpret_cast<std::uintptr_t>(p) % kFreeStep != 0) {
    return;
  }
  FreePiece*& list = free_[size / kFreeStep];
  list = new (p) FreePiece{list};
  ++free_count_;
}

bool TNodeArena::Holds(const void* p) const {
  // Compared as addresses: p may belong to another allocation entirely.
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  if (block_size_ != 0) {
    const auto start = reinterpret_cast<std::uintptr_t>(blocks_.back().Data);
    if (address >= start && address < start + block_size_) return true;
  }
  return p == reused_;
}

namespace {

// Every node starts with this header, telling where its memory came from:
// its arena, or null for the heap.
struct alignas(std::max_align_t) NodeHeader {
  TNodeArena* arena;
};

void* Place(void* memory, TNodeArena* arena) {
  static_cast<NodeHeader*>(memory)->arena = arena;
  return static_cast<std::byte*>(memory) + sizeof(NodeHeader);
}

const NodeHeader* HeaderOf(const void* node) {
  return reinterpret_cast<const NodeHeader*>(static_cast<const std::byte*>(node) - sizeof(NodeHeader));
}

}  // namespace

void* NewNode(size_t size) { return Place(::operator new(size + sizeof(NodeHeader)), nullptr); }

void* NewNode(size_t size, TNodeArena& arena) { return Place(arena.Allocate(size + sizeof(NodeHeader)), &arena); }

void DeleteNode(void* node) noexcept {
  if (node == nullptr) return;
  const NodeHeader* header = HeaderOf(node);
  if (header->arena == nullptr) ::operator delete(const_cast<NodeHeader*>(header));
}

TNodeArena* ArenaOf(const void* node) noexcept { return HeaderOf(node)->arena; }

}  // namespace rtl
