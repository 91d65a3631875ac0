/*
 * Keeps one node for each shareable arena constant in an open-addressed table keyed by ValueHash,
 * and replaces each later duplicate with the first node seen. EndLookUps moves the table's nodes
 * to listed_. The destructor runs the destructor of every kept node without freeing its memory.
 */
#include "calcscript/csconstpool.h"

#include <utility>

namespace cs {

TConstPool::~TConstPool() {
  for (TConstExpr* constant : table_) {
    if (constant != nullptr) constant->~TConstExpr();
  }
  for (TConstExpr* constant : listed_) constant->~TConstExpr();
}

void TConstPool::EndLookUps() {
  listed_.reserve(listed_.size() + count_);
  for (TConstExpr* constant : table_) {
    if (constant != nullptr) listed_.push_back(constant);
  }
  table_ = {};
  count_ = 0;
}

void TConstPool::Share(TExprPtr& e) {
  TConstExpr* constant = e->AsConst();
  if (constant == nullptr || Placement(*constant) != TExpr::TPlacement::Arena || !constant->IsShareable()) return;
  // Grows before inserting so the table stays at most half full: at size 64 with 32 held, the next
  // insert doubles the size to 128.
  if ((count_ + 1) * 2 > table_.size()) Grow();
  TConstExpr*& place = Find(*constant);
  if (place != nullptr) {
    e.reset(place);
    return;
  }
  place = constant;
  ++count_;
  Placement(*constant) = TExpr::TPlacement::Shared;
}

void TConstPool::Grow() {
  std::vector<TConstExpr*> old = std::exchange(table_, std::vector<TConstExpr*>(table_.empty() ? 64 : table_.size() * 2));
  for (TConstExpr* constant : old) {
    if (constant != nullptr) Find(*constant) = constant;
  }
}

TConstExpr*& TConstPool::Find(const TConstExpr& constant) {
  // The mask works because the size starts at 64 and only doubles, so it is always a power of two.
  const size_t mask = table_.size() - 1;
  for (size_t i = constant.ValueHash() & mask;; i = (i + 1) & mask) {
    TConstExpr*& place = table_[i];
    if (place == nullptr || place->SameValue(constant)) return place;
  }
}

}  // namespace cs
