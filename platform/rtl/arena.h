// Memory for the nodes of one compiled tree, released at once when the tree
// dies: a program of thousands of nodes is made without thousands of
// allocations and freed without thousands of frees.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace rtl {

class TNodeArena {
 public:
  TNodeArena() = default;
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;
  // Memory aligned for any type; it lives as long as the arena.
  void* Allocate(size_t size);
  // What the nodes took so far, for limits on what a compilation builds.
  size_t Bytes() const { return bytes_; }
  // Whether p lies in the block the arena hands out from now: a node asks
  // as it is constructed, right after its placement, to learn whether it
  // lives here (a node larger than a block never does).
  bool Holds(const void* p) const;

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t used_ = kBlockSize;
  size_t bytes_ = 0;
};

// The memory of a node class whose objects live in an arena or, made
// anywhere else, on the heap; its operator new and delete forward here.
// DeleteNode frees heap nodes only (their destructors run either way).
void* NewNode(size_t size);
void* NewNode(size_t size, TNodeArena& arena);
void DeleteNode(void* node) noexcept;

}  // namespace rtl
