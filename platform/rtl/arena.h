// Memory for the nodes of one compiled tree, released at once when the tree
// dies: a program of thousands of nodes is made without thousands of
// allocations and freed without thousands of frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rtl {

class TNodeArena {
 public:
  // With huge_blocks, the blocks grow to the largest, backed by huge pages
  // where the kernel agrees; without, each is of the first block's size.
  explicit TNodeArena(bool huge_blocks = true);
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;
  ~TNodeArena();
  // Memory aligned for any type, or for alignment (a power of two up to
  // that of any type) when the caller's type needs no more: pieces of
  // pointers and ints then take no padding up to 16 bytes. It lives as
  // long as the arena.
  void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t));
  // Takes back a node's memory (size as it was asked for) when the node
  // dies before its tree, replaced by an optimisation: the next piece of
  // that size and no stricter alignment is handed out from it. Once the
  // arena is closing, its memory goes with it as a whole.
  void Release(void* p, size_t size) noexcept {
    if (!closing_) Keep(p, size);
  }
  // The tree goes as a whole from now on: pieces released stay unused.
  void Close() noexcept { closing_ = true; }
  // What the nodes took so far, for limits on what a compilation builds;
  // a piece handed out again counts again, so the limit does not depend
  // on what the optimisations replaced.
  size_t Bytes() const { return bytes_; }
  // Whether p lies in the block the arena hands out from now, or is the
  // piece it last handed out again: a node asks as it is constructed,
  // right after its placement, to learn whether it lives here (a node
  // larger than the first block never does).
  bool Holds(const void* p) const;
  // The arena for what the nodes placed here make for themselves later,
  // once they first run; it lives and dies with this one. Its blocks are
  // ordinary ones, from memory the heap already holds where it can: a huge
  // page taken in the middle of a run costs its clearing, and the kernel
  // may compact memory to find one.
  TNodeArena& Later();
  // Said by a process whose heap is on huge pages already (a runner that
  // reserved it so): the largest blocks then come from the heap as they
  // are, without the alignment of their own that leaves a hole around
  // each one in such a heap.
  static void SetHeapOnHugePages() noexcept;

 private:
  // The first block; each next one is twice the one before, up to
  // kLargestBlock, which the kernel may back with one huge page: a big
  // program's nodes then take few page faults, a small one's little memory.
  static constexpr size_t kFirstBlock = 64 * 1024;
  static constexpr size_t kLargestBlock = 2 * 1024 * 1024;

  struct Block {
    std::byte* Data;
    bool Huge;  // aligned to kLargestBlock
  };
  std::byte* NewBlock(size_t size, bool huge);

  // Released pieces, by size in steps of kFreeStep up to kLargestFree,
  // each list threaded through its pieces.
  static constexpr size_t kFreeStep = alignof(void*);
  static constexpr size_t kLargestFree = 512;
  struct FreePiece {
    FreePiece* Next;
  };
  // Release's list work; TakeReleased hands a piece out again, or null.
  void Keep(void* p, size_t size) noexcept;
  void* TakeReleased(size_t size, size_t alignment) noexcept;

  bool huge_blocks_;
  bool closing_ = false;
  FreePiece* free_[kLargestFree / kFreeStep + 1] = {};
  size_t free_count_ = 0;  // pieces in the lists
  const void* reused_ = nullptr;
  std::unique_ptr<TNodeArena> later_;
  std::vector<Block> blocks_;
  // The current block (the last one): its size and what is handed out.
  size_t block_size_ = 0;
  size_t used_ = 0;
  size_t bytes_ = 0;
};

// The memory of a node class whose objects live in an arena or, made
// anywhere else, on the heap; its operator new and delete forward here.
// DeleteNode frees heap nodes only (their destructors run either way).
void* NewNode(size_t size);
void* NewNode(size_t size, TNodeArena& arena);
void DeleteNode(void* node) noexcept;
// The arena a node made by NewNode lives in; null for a heap node.
TNodeArena* ArenaOf(const void* node) noexcept;
// The arena a node made by NewNode lives in; null for a heap node. What a
// node makes for itself later (when it first runs) may go there too, to
// live and die with the node's tree.
TNodeArena* ArenaOf(const void* node) noexcept;

}  // namespace rtl
