#include "platform/rtl/arena.h"

#include <cstdint>

namespace rtl {

void* TNodeArena::Allocate(size_t size) {
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  bytes_ += size;
  if (size > kBlockSize) {
    // A block of its own, in front, so the last block stays the current one.
    blocks_.insert(blocks_.begin(), std::make_unique_for_overwrite<std::byte[]>(size));
    return blocks_.front().get();
  }
  if (used_ + size > kBlockSize) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
    used_ = 0;
  }
  void* p = blocks_.back().get() + used_;
  used_ += size;
  return p;
}

bool TNodeArena::Holds(const void* p) const {
  if (blocks_.empty()) return false;
  const std::byte* block = blocks_.back().get();
  const auto* at = static_cast<const std::byte*>(p);
  // Compared as addresses: p may belong to another allocation entirely.
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  return address >= start && address < start + kBlockSize;
}

namespace {

// Every node starts with this header, telling where its memory came from.
struct alignas(std::max_align_t) NodeHeader {
  bool in_arena;
};

void* Place(void* memory, bool in_arena) {
  static_cast<NodeHeader*>(memory)->in_arena = in_arena;
  return static_cast<std::byte*>(memory) + sizeof(NodeHeader);
}

NodeHeader* HeaderOf(void* node) {
  return reinterpret_cast<NodeHeader*>(static_cast<std::byte*>(node) - sizeof(NodeHeader));
}

}  // namespace

void* NewNode(size_t size) { return Place(::operator new(size + sizeof(NodeHeader)), false); }

void* NewNode(size_t size, TNodeArena& arena) { return Place(arena.Allocate(size + sizeof(NodeHeader)), true); }

void DeleteNode(void* node) noexcept {
  if (node == nullptr) return;
  NodeHeader* header = HeaderOf(node);
  if (!header->in_arena) ::operator delete(header);
}

}  // namespace rtl
