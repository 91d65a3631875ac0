// The constants of a program that many nodes read by value alone: one node
// per type and value, however often the script writes it. Operands of the
// typed operators, right sides of assignments and case labels are read
// for their value, never for their position once the parent is checked,
// so a tariff script's thousands of 0s, 1s and 0.5s take one node each.
#pragma once

#include <cstddef>
#include <vector>

#include "calcscript/csexprs.h"

namespace cs {

class TConstPool {
 public:
  TConstPool() = default;
  TConstPool(const TConstPool&) = delete;
  TConstPool& operator=(const TConstPool&) = delete;
  // The shared nodes go with the program's arena: only their destructors
  // run here, after every tree that named them.
  ~TConstPool();

  // Replaces e, when it is a constant of one slot (a number, truth value
  // or text) in the program's arena, by the program's node of its type and
  // value, freeing e; the first of each becomes that node.
  void Share(TExprPtr& e);
  // The compilation is over: the half-empty look-up goes, its nodes stay
  // listed for their destructors. A later Share starts a new look-up.
  void EndLookUps();

 private:
  // Open addressing by ValueHash, at most half full; null marks a free
  // place.
  std::vector<TConstExpr*> table_;
  size_t count_ = 0;
  // The nodes of look-ups that ended.
  std::vector<TConstExpr*> listed_;

  static TExpr::TPlacement& Placement(TExpr& e) { return e.placement_; }
  void Grow();
  // The place of a node with constant's type and value, or the free place
  // where it would go.
  TConstExpr*& Find(const TConstExpr& constant);
};

}  // namespace cs
