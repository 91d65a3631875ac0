#include "pagescript/pglist_ahead.h"

#include <algorithm>

namespace pgs {
namespace {

constexpr uintptr_t kLine = 64;

size_t NodeSize(const TExpr& e) {
  switch (e.kind()) {
    case TExpr::kConst: return sizeof(TConstExpr);
    case TExpr::kVar: return sizeof(TVarExpr);
    case TExpr::kArrayElement: return sizeof(TArrayExpr);
    case TExpr::kCall: break;
  }
  return sizeof(TFuncExpr);
}

}  // namespace

void TLinesAhead::Add(const void* p, size_t size) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~(kLine - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(p) + size;
  for (uintptr_t line = first; line < end && step_lines_.size() < kMaxLines * 2; line += kLine)
    step_lines_.push_back(line);
}

void TLinesAhead::Walk(const TExpr& e) {
  if (step_lines_.size() >= kMaxLines * 2) return;
  Add(&e, NodeSize(e));
  switch (e.kind()) {
    case TExpr::kConst: {
      const Value& v = static_cast<const TConstExpr&>(e).value;
      if (v.kind() == Value::kString && v.StrView().size() > 0) Add(v.StrView().data(), std::min<size_t>(v.StrView().size(), kLine * 2));
      return;
    }
    case TExpr::kVar: Add(&static_cast<const TVarExpr&>(e).Item(), sizeof(TDataItem)); return;
    case TExpr::kArrayElement:
      Add(&static_cast<const TVarExpr&>(e).Item(), sizeof(TDataItem));
      for (const auto& index : static_cast<const TArrayExpr&>(e).Indexes()) Walk(*index);
      return;
    case TExpr::kCall: break;
  }
  const auto& call = static_cast<const TFuncExpr&>(e);
  call.ForEachPart([this](const void* p, size_t size) { Add(p, size); });
  // A block's statements and a loop's body run as lists of their own.
  if (call.Function().FastOp == TFastOp::kBlock) return;
  for (int j = 0; j < call.ArgCount(); ++j) Walk(call.Arg(j));
}

void TLinesAhead::AddStep(const TExpr* node, const TExpr* tree) {
  step_lines_.clear();
  if (node != nullptr) Add(node, NodeSize(*node));
  if (tree != nullptr) Walk(*tree);
  std::sort(step_lines_.begin(), step_lines_.end());
  step_lines_.erase(std::unique(step_lines_.begin(), step_lines_.end()), step_lines_.end());
  if (step_lines_.size() > kMaxLines) step_lines_.resize(kMaxLines);
  for (uintptr_t line : step_lines_) lines_.push_back(reinterpret_cast<const void*>(line));
  starts_.push_back(static_cast<uint32_t>(lines_.size()));
}

void TLinesAhead::Done() {
  lines_.shrink_to_fit();
  starts_.shrink_to_fit();
  step_lines_ = {};
}

}  // namespace pgs
