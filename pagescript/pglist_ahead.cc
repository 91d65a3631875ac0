/*
 * Records, for each list step, the memory its first run touched, for fetching on later runs. Walk
 * gathers node addresses into one range and the calls' parts into another. Span turns each range
 * into a first line and a line count. Take stores both in spans_[at] and marks the entry taken.
 */
#include "pagescript/pglist_ahead.h"

#include <algorithm>

namespace pgs {
namespace {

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

void TLinesAhead::Walk(const TExpr& e, TRange& nodes, TRange& parts) {
  nodes.Add(&e, NodeSize(e));
  if (e.kind() == TExpr::kArrayElement) {
    for (const auto& index : static_cast<const TArrayExpr&>(e).Indexes()) Walk(*index, nodes, parts);
    return;
  }
  if (e.kind() != TExpr::kCall) return;
  const auto& call = static_cast<const TFuncExpr&>(e);
  call.ForEachPart([&parts](const void* p, size_t size) { parts.Add(p, size); });
  // A block's statements have their own steps, so Walk does not descend into them.
  if (call.Function().FastOp == TFastOp::kBlock) return;
  for (int j = 0; j < call.ArgCount(); ++j) Walk(call.Arg(j), nodes, parts);
}

void TLinesAhead::Span(const TRange& r, const char*& first, uint16_t& lines) {
  first = nullptr;
  lines = 0;
  if (r.low >= r.high) return;
  // The mask assumes kLine is a power of two. With 64-byte lines, the range 0x1030 to 0x10a0
  // starts at 0x1000 and spans (0xa0 + 63) / 64 = 3 lines, capped at kMaxLines.
  const uintptr_t low = r.low & ~(kLine - 1);
  first = reinterpret_cast<const char*>(low);
  lines = static_cast<uint16_t>(std::min<uintptr_t>((r.high - low + kLine - 1) / kLine, kMaxLines));
}

void TLinesAhead::Take(uint32_t at, const TExpr* node, const TExpr* tree) {
  TRange nodes, parts;
  if (node != nullptr) nodes.Add(node, NodeSize(*node));
  if (tree != nullptr) Walk(*tree, nodes, parts);
  TSpans& s = spans_[at];
  Span(nodes, s.nodes, s.node_lines);
  Span(parts, s.parts, s.part_lines);
  s.taken = true;
}

}  // namespace pgs
