// The tree's nodes themselves: their memory, variables and array elements
// read and written, the value a host function hands back, and the tree
// written out for tests. Calls live in pgcomp_calls.cc, appends of texts in
// pgcomp_texts.cc, the fused kernels in pgcomp_kernels.cc.
#include "pagescript/pgcomp.h"

#include <charconv>

#include "pagescript/pgcomp_shared.h"
#include "pagescript/pgcontext.h"
#include "pagescript/pgwrap.h"

namespace pgs {
namespace {

// The basic types without void. A value can go into a variable or element only if its type shares
// at least one of these bits with the target's type set.
constexpr TTypeSet kBasicNoVoid = tsBoolean | tsInteger | tsFloat | tsString;
// What a number's text takes at most, charged when one goes into a text array.
constexpr size_t kNumberTextBytes = 32;

// Always throws a script runtime error that names the variable and both type sets. Callers first
// mask the wanted set down to the array and basic bits.
[[noreturn]] void ExpectsType(const std::string& name, TTypeSet wanted, TTypeSet got) {
  throw ERTE("Variable " + name + " expects type " + TypeName(wanted) + " instead of type " + TypeName(got) + ".");
}

// Appends a value as source-like text. Integers and floats are written as digits, with to_chars
// giving the shortest round-trip form. Booleans become TRUE or FALSE, and arrays become just
// ARRAY. Strings alternate quoted runs with #n codes for bytes below 32 and double every quote
// inside. For example, a, newline, b becomes 'a'#10'b', and an empty string becomes ''.
void DumpValue(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::kEmpty: out += "EMPTY"; break;
    case Value::kInteger: out += IntText(v.Int()); break;
    case Value::kFloat: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v.Float());
      out.append(buf, r.ptr);
      break;
    }
    case Value::kBoolean: out += v.Bool() ? "TRUE" : "FALSE"; break;
    case Value::kArray: out += "ARRAY"; break;
    case Value::kString: {
      bool quoted = false;
      for (char c : v.Str()) {
        if (static_cast<unsigned char>(c) < 32) {
          if (quoted) out += "'";
          quoted = false;
          out += '#';
          out += IntText(static_cast<unsigned char>(c));
          continue;
        }
        if (!quoted) out += "'";
        quoted = true;
        if (c == '\'') out += '\'';
        out += c;
      }
      if (quoted) out += "'";
      if (v.Str().empty()) out += "''";
      break;
    }
  }
}

// Writes an expression with no spaces: a constant, a name, name[i,j] or name(a,b). It recurses
// into indexes and arguments in their order.
void Dump(const TExpr& e, std::string& out) {
  switch (e.kind()) {
    case TExpr::kConst: DumpValue(static_cast<const TConstExpr&>(e).value, out); break;
    case TExpr::kVar: out += e.Name(); break;
    case TExpr::kArrayElement: {
      out += e.Name() + "[";
      const auto& idx = static_cast<const TArrayExpr&>(e).Indexes();
      for (size_t i = 0; i < idx.size(); ++i) {
        if (i > 0) out += ",";
        Dump(*idx[i], out);
      }
      out += "]";
      break;
    }
    case TExpr::kCall: {
      const auto& call = static_cast<const TFuncExpr&>(e);
      out += e.Name() + "(";
      for (int i = 0; i < call.ArgCount(); ++i) {
        if (i > 0) out += ",";
        Dump(call.Arg(i), out);
      }
      out += ")";
      break;
    }
  }
}

}  // namespace

// Plain new and delete go through the runtime's node allocator. The arena delete does nothing: the
// language calls it only when a constructor throws during arena placement, and the arena keeps
// that memory.
void* TExpr::operator new(size_t size) { return rtl::NewNode(size); }

void* TExpr::operator new(size_t size, TNodeArena& arena) { return rtl::NewNode(size, arena); }

void TExpr::operator delete(void* p) noexcept { rtl::DeleteNode(p); }

void TExpr::operator delete(void*, TNodeArena&) noexcept {}

// Out of line: inlined into its callers, the moved-from value's
// destruction trips the compiler's uninitialized-use warning.
TConstExpr::TConstExpr(Value v, const TScriptPos& pos) : TExpr(kConst, nullptr, pos), value(std::move(v)) {}

// Makes the arena on first request, so a call node that never builds children into it allocates
// none. The node owns the arena through arena_.
TNodeArena& TFuncExpr::OwnArena() {
  if (!arena_) arena_ = std::make_unique<TNodeArena>();
  return *arena_;
}

// A node that is neither a variable nor an array element refuses assignment with a runtime error.
void TExpr::Assign(Value) { throw ERTE("Variable expected."); }

// RunPos is set first so that errors point at this node. An integer in a variable without the void
// bit is copied at once. Otherwise an undefined variable logs a runtime error instead of throwing,
// and its value is still handed back.
void TVarExpr::Eval(Value& result) {
  Script->RunPos = Pos;
  if (item_.value.kind() == Value::kInteger && !(item_.Type & tsVoid)) return result.SetInt(item_.value.Int());
  if (!item_.Defined()) Script->Msgs.AddRuntimeError(Pos, "Variable " + Name() + " is not defined.");
  result = item_.value;
}

// The fast path skips the type check, the memory charge and the change hook. It applies only when
// old and new values are both integers, the type set is exactly integer plus var, and no
// OnVarChange handler is set.
void TVarExpr::Assign(Value v) {
  // An integer into an integer variable nobody watches: the common case.
  if (v.kind() == Value::kInteger && item_.value.kind() == Value::kInteger && item_.Type == (tsInteger | tsVar) &&
      !Script->OnVarChange) {
    item_.value = std::move(v);
    return;
  }
  const TTypeSet t = TypeOf(v);
  // A defined variable rejects a value whose array bit differs or that shares no basic type with
  // it. For example, an integer variable given a string throws. An undefined variable takes any
  // type.
  if (item_.Defined() && (((item_.Type ^ t) & tsArray) || !(item_.Type & t & kBasicNoVoid)))
    ExpectsType(Name(), item_.Type & (tsArray | kBasicNoVoid), t);
  // Charged before the hook sees the old and new values and before the store.
  Script->ChargeMemory(HeldBytes(v));
  if (Script->OnVarChange) Script->OnVarChange(*Script, item_, item_.value, v);
  item_.SetValue(std::move(v));
}

// A null index is ignored. The node's height grows to cover the index subtree, and index_values_
// stays the same length as indexes_ as scratch space for ElementOffset.
void TArrayExpr::AddIndex(std::unique_ptr<TExpr> index) {
  if (!index) return;
  GrowHeight(index->Height());
  indexes_.push_back(std::move(index));
  index_values_.resize(indexes_.size());
}

// Evaluates each index to an integer, then checks the count against the array's dimensions and
// each index against 0..High. The first dimension varies fastest. With highs 2 and 4 (3 by 5),
// indexes [1,2] give 1 + 2*3 = 7.
size_t TArrayExpr::ElementOffset() {
  Value v;
  for (size_t d = 0; d < indexes_.size(); ++d) {
    indexes_[d]->Eval(v);
    index_values_[d] = ToInteger(v);
  }
  // The indexes may have run code: look at the item only now.
  const TDataItem& item = Item();
  if (!item.Defined()) throw ERTE("Variable " + Name() + " is not defined.");
  const int dims = item.value.kind() == Value::kArray ? item.value.Array().Dimensions() : 0;
  if (static_cast<int>(indexes_.size()) != dims)
    throw ERTE("Bad number of indices (" + IntText(static_cast<int64_t>(indexes_.size())) + " instead of " +
               IntText(dims) + ")");
  const TScriptArray& a = item.value.Array();
  size_t offset = 0, stride = 1;
  for (int d = 0; d < dims; ++d) {
    const int32_t i = index_values_[static_cast<size_t>(d)], high = a.High(d);
    if (i < 0 || i > high)
      throw ERTE("Array index (" + IntText(i) + ") out of bounds (dimension " + IntText(d + 1) + " has bounds [0.." +
                 IntText(high) + "])");
    offset += static_cast<size_t>(i) * stride;
    stride *= static_cast<size_t>(high) + 1;
  }
  return offset;
}

// The item is fetched again after ElementOffset, because index code may have replaced the array.
void TArrayExpr::Eval(Value& result) {
  Script->RunPos = Pos;
  RunMapped(*Script, Pos, [&] {
    const size_t offset = ElementOffset();
    result = Item().value.Array().Get(offset);
  });
}

void TArrayExpr::Assign(Value v) {
  Script->RunPos = Pos;
  RunMapped(*Script, Pos, [&] {
    const size_t offset = ElementOffset();
    TDataItem& item = Item();
    // Only the basic type bits are compared. A text array charges the string's length, or
    // kNumberTextBytes when a number goes in.
    if (!(TypeOf(v) & item.Type & kBasicNoVoid)) ExpectsType(Name(), item.Type & kBasicNoVoid, TypeOf(v));
    // An element of a text array takes a text: its own, or a number's
    // (a few dozen bytes at most).
    if (item.value.Array().ElementType() == tsString)
      Script->ChargeMemory(v.kind() == Value::kString ? v.Str().size() : kNumberTextBytes);
    item.value.MutableArray().Set(offset, v);
  });
}

// Finds the position of the deepest last child that has one. Calls search their arguments from
// last to first, and elements search their indexes from last to first. Constants give null, and a
// node with no positioned child gives its own position.
const TScriptPos* LastVisited(const TExpr& e) {
  if (e.kind() == TExpr::kConst) return nullptr;
  if (e.kind() == TExpr::kCall) {
    const auto& call = static_cast<const TFuncExpr&>(e);
    for (int j = call.ArgCount() - 1; j >= 0; --j)
      if (const TScriptPos* p = LastVisited(call.Arg(j))) return p;
  }
  if (e.kind() == TExpr::kArrayElement) {
    // An element is looked at before its indexes are evaluated.
    const auto& indexes = static_cast<const TArrayExpr&>(e).Indexes();
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index)
      if (const TScriptPos* p = LastVisited(**index)) return p;
  }
  return &e.Pos;
}

// Maps a host value to a script value. Unsigned 8-bit and signed 16-bit values widen to integers,
// while int8, uint16, uint32 and both 64-bit kinds become empty. Currency divides its scaled count
// by 10000, so 12345 gives 1.2345. A date-time gives its days field.
Value NormalizeValue(const HostValue& v) {
  struct Visitor {
    Value operator()(std::monostate) const { return Value(); }
    Value operator()(int8_t) const { return Value(); }
    Value operator()(uint8_t x) const { return Value(static_cast<int32_t>(x)); }
    Value operator()(int16_t x) const { return Value(static_cast<int32_t>(x)); }
    Value operator()(uint16_t) const { return Value(); }
    Value operator()(int32_t x) const { return Value(x); }
    Value operator()(uint32_t) const { return Value(); }
    Value operator()(int64_t) const { return Value(); }
    Value operator()(uint64_t) const { return Value(); }
    Value operator()(float x) const { return Value(static_cast<double>(x)); }
    Value operator()(double x) const { return Value(x); }
    Value operator()(bool x) const { return Value(x); }
    Value operator()(const std::string& x) const { return Value(x); }
    Value operator()(TCurrency x) const { return Value(static_cast<double>(x.scaled) / 10000.0); }
    Value operator()(TDateTimeValue x) const { return Value(x.days); }
    Value operator()(const Value& x) const { return x; }
    Value operator()(const rtl::Variant& x) const { return FromVariant(x); }
  };
  return std::visit(Visitor{}, v);
}

// Runs Dump into a fresh string; the parse fuzzer calls it on each parsed root.
std::string DumpTree(const TExpr& e) {
  std::string out;
  Dump(e, out);
  return out;
}

}  // namespace pgs
