// The memory the steps of a list program read in their nodes, fetched a
// few steps ahead. A long page's tree is far larger than the caches, and
// its statements run once each per run: a step that reads its nodes (a
// kernel's plan, a call's slots, the operands below it) would wait for
// each of them in turn. The nodes of a statement lie together in its
// tree's arena, in the order they were parsed, and the parts they made for
// themselves together in the arena of parts, in the order they first ran:
// each step keeps the span of each, and while a step runs, the spans of
// the steps after it are asked for, so that they arrive together and in
// time. A step's spans are taken once it first ran: its nodes have made
// their parts then, and its memory is at hand.
#pragma once

#include <cstdint>
#include <vector>

#include "pagescript/pgcomp.h"

namespace pgs {

class TLinesAhead {
 public:
  // Steps ahead of the running one whose spans are asked for.
  static constexpr uint32_t kDistance = 4;

  // Adds the next step; spanned: one that reads nodes, whose spans are
  // taken once it ran (Take).
  void AddStep(bool spanned) {
    TSpans s{};
    s.taken = !spanned;
    spans_.push_back(s);
  }
  void Reserve(size_t steps) { spans_.reserve(steps); }
  // Whether step at has its spans (it ran, or has none).
  bool Taken(uint32_t at) const { return spans_[at].taken; }
  // Takes the spans of step at: of node itself (when not null), and of the
  // nodes and parts of the tree below (when not null), but for those of
  // the blocks within it, which run as lists of their own.
  void Take(uint32_t at, const TExpr* node, const TExpr* tree);

  // Asks for the spans of the steps up to kDistance after at; fetched:
  // the first step not asked for yet.
  void Fetch(uint32_t at, uint32_t& fetched) const {
    const uint32_t count = static_cast<uint32_t>(spans_.size());
    uint32_t want = at + kDistance;
    if (want > count) want = count;
    if (fetched < at) fetched = at;
    for (; fetched < want; ++fetched) {
      const TSpans& s = spans_[fetched];
      for (uint32_t i = 0; i < s.node_lines; ++i) __builtin_prefetch(s.nodes + i * kLine);
      for (uint32_t i = 0; i < s.part_lines; ++i) __builtin_prefetch(s.parts + i * kLine);
    }
  }

 private:
  static constexpr uintptr_t kLine = 64;
  // Lines asked for per span at most: a span wider than that holds more
  // than the statement (its memory lies apart), and its first lines do.
  static constexpr uint32_t kMaxLines = 32;
  struct TSpans {
    const char* nodes;
    const char* parts;
    uint16_t node_lines, part_lines;
    // Taken after the step ran (or it has none).
    bool taken;
  };
  // An address range, empty while low > high.
  struct TRange {
    uintptr_t low = UINTPTR_MAX, high = 0;
    void Add(const void* p, size_t size) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(p);
      if (at < low) low = at;
      if (at + size > high) high = at + size;
    }
  };
  static void Walk(const TExpr& e, TRange& nodes, TRange& parts);
  static void Span(const TRange& r, const char*& first, uint16_t& lines);

  std::vector<TSpans> spans_;
};

}  // namespace pgs
