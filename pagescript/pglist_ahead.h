// The memory the steps of a list program read in their nodes, fetched a
// few steps ahead. A long page's tree is far larger than the caches, and
// its statements run once each per run: a step that reads its nodes (a
// kernel's plan, a call's slots, the operands below it) would wait for
// each of them in turn. The cache lines of each step's nodes are listed
// when the program is made; while a step runs, those of the steps after it
// are asked for, so that they arrive together and in time.
#pragma once

#include <cstdint>
#include <vector>

#include "pagescript/pgcomp.h"

namespace pgs {

class TLinesAhead {
 public:
  // Steps ahead of the running one whose lines are asked for.
  static constexpr uint32_t kDistance = 4;

  // Lists the lines of the next step: node itself (when not null), and
  // the nodes and parts of the tree below (when not null), but for those
  // of the blocks within it, which run as lists of their own.
  void AddStep(const TExpr* node, const TExpr* tree);
  void Done();

  // Asks for the lines of the steps up to kDistance after at.
  void Fetch(uint32_t at, uint32_t& fetched) const {
    const uint32_t last = static_cast<uint32_t>(starts_.size()) - 1;
    uint32_t want = at + kDistance;
    if (want > last) want = last;
    if (fetched < at) fetched = at;
    for (; fetched < want; ++fetched)
      for (uint32_t i = starts_[fetched]; i < starts_[fetched + 1]; ++i) __builtin_prefetch(lines_[i]);
  }

 private:
  // Lines listed per step at most: a large statement's first ones.
  static constexpr size_t kMaxLines = 64;
  void Add(const void* p, size_t size);
  void Walk(const TExpr& e);

  std::vector<const void*> lines_;
  // Step i's lines are [starts_[i], starts_[i + 1]).
  std::vector<uint32_t> starts_{0};
  std::vector<uintptr_t> step_lines_;
};

}  // namespace pgs
