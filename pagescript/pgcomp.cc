#include "pagescript/pgcomp.h"

#include <charconv>

#include "pagescript/pgcontext.h"

namespace pgs {
namespace {

constexpr TTypeSet kBasicNoVoid = tsBoolean | tsInteger | tsFloat | tsString;

[[noreturn]] void ExpectsType(const std::string& name, TTypeSet wanted, TTypeSet got) {
  throw ERTE("Variable " + name + " expects type " + TypeName(wanted) + " instead of type " + TypeName(got) + ".");
}

// Runs body and records every failure but control flow as a run-time
// error at pos: the mapping shared by call and element nodes.
template <typename Body>
void RunMapped(TScriptContext& ctx, const TScriptPos& pos, Body body) {
  try {
    body();
  } catch (const EScriptError&) {
    throw;
  } catch (const EBreak&) {
    throw;
  } catch (const EContinue&) {
    throw;
  } catch (const EExit&) {
    throw;
  } catch (const EForward&) {
    throw;
  } catch (const EStop&) {
    ctx.Msgs.AddRuntimeError(pos, "Script stopped.");
  } catch (const EForwardException& e) {
    throw EForward(e.Message(), pos);
  } catch (const Exception& e) {
    ctx.Msgs.AddRuntimeError(pos, e.Message());
  } catch (const std::bad_alloc&) {
    ctx.Msgs.AddRuntimeError(pos, rtl::kOutOfMemoryText);
  } catch (const std::exception& e) {
    ctx.Msgs.AddRuntimeError(pos, e.what());
  }
}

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

void Dump(const TExpr& e, std::string& out) {
  switch (e.kind()) {
    case TExpr::kConst: DumpValue(static_cast<const TConstExpr&>(e).value, out); break;
    case TExpr::kVar: out += e.Name; break;
    case TExpr::kArrayElement: {
      out += e.Name + "[";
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
      out += e.Name + "(";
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

void* TNodeArena::Allocate(size_t size) {
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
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

void* TExpr::operator new(size_t size) { return Place(::operator new(size + sizeof(NodeHeader)), false); }

void* TExpr::operator new(size_t size, TNodeArena& arena) {
  return Place(arena.Allocate(size + sizeof(NodeHeader)), true);
}

void TExpr::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  NodeHeader* header = HeaderOf(p);
  if (!header->in_arena) ::operator delete(header);
}

void TExpr::operator delete(void*, TNodeArena&) noexcept {}

TNodeArena& TFuncExpr::OwnArena() {
  if (!arena_) arena_ = std::make_unique<TNodeArena>();
  return *arena_;
}

void TExpr::Assign(Value) { throw ERTE("Variable expected."); }

TTypeSet TExpr::ActualType() const {
  switch (kind_) {
    case kVar: return GetType() | tsVar;
    case kArrayElement: return GetType() | tsVar | tsArray;
    case kCall: return GetType() | tsFunc;
    case kConst: break;
  }
  return GetType();
}

void TVarExpr::Eval(Value& result) {
  Script->RunPos = Pos;
  if (!item_.Defined()) Script->Msgs.AddRuntimeError(Pos, "Variable " + Name + " is not defined.");
  result = item_.value;
}

void TVarExpr::Assign(Value v) {
  // An integer into an integer variable nobody watches: the common case.
  if (v.kind() == Value::kInteger && item_.value.kind() == Value::kInteger && item_.Type == (tsInteger | tsVar) &&
      !Script->OnVarChange) {
    item_.value = std::move(v);
    return;
  }
  const TTypeSet t = TypeOf(v);
  if (item_.Defined() && (((item_.Type ^ t) & tsArray) || !(item_.Type & t & kBasicNoVoid)))
    ExpectsType(Name, item_.Type & (tsArray | kBasicNoVoid), t);
  if (Script->OnVarChange) Script->OnVarChange(*Script, item_, item_.value, v);
  item_.SetValue(std::move(v));
}

void TArrayExpr::AddIndex(std::unique_ptr<TExpr> index) {
  if (!index) return;
  GrowHeight(index->Height());
  indexes_.push_back(std::move(index));
  index_values_.resize(indexes_.size());
}

size_t TArrayExpr::ElementOffset() {
  Value v;
  for (size_t d = 0; d < indexes_.size(); ++d) {
    indexes_[d]->Eval(v);
    index_values_[d] = ToInteger(v);
  }
  // The indexes may have run code: look at the item only now.
  const TDataItem& item = Item();
  if (!item.Defined()) throw ERTE("Variable " + Name + " is not defined.");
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
    if (!(TypeOf(v) & item.Type & kBasicNoVoid)) ExpectsType(Name, item.Type & kBasicNoVoid, TypeOf(v));
    item.value.MutableArray().Set(offset, v);
  });
}

TFuncExpr::TFuncExpr(TScriptContext& script, const TScriptPos& pos, std::string_view name)
    : TExpr(kCall, &script, pos, UpperName(name)), function_(script.FindFunction(Name)) {
  GrowHeight(0);
  if (function_ == nullptr) script.Msgs.AddStop(pos, "Function " + Name + " is not defined");
  ++function_->TreeUses;
}

TFuncExpr::~TFuncExpr() { --function_->TreeUses; }

void TFuncExpr::AddArg(std::unique_ptr<TExpr> e) {
  if (!e) return;
  GrowHeight(e->Height());
  args_.push_back(std::move(e));
}

void TFuncExpr::InsertArg(int index, std::unique_ptr<TExpr> e) {
  if (!e) return;
  GrowHeight(e->Height());
  args_.insert(args_.begin() + index, std::move(e));
}

void TFuncExpr::Eval(Value& result) {
  TScriptContext& ctx = *Script;
  RunMapped(ctx, Pos, [&] {
    if (ctx.StopRequested()) throw EStop("");
    ctx.RunPos = Pos;
    ctx.CheckLimits(Pos);
    if (ctx.OnDebug) ctx.OnDebug(ctx, *this);
    Call(result);
  });
}

void TFuncExpr::PrepareSlots() {
  const int n = ArgCount();
  slots_.clear();
  for (int j = 0; j < n; ++j) {
    slots_.push_back(std::make_unique<TConstExpr>(Arg(j).Pos));
    slots_.back()->Temporary = true;
  }
  call_args_.Resize(n);
  actual_.SetCount(n);
  append_shape_ = false;
  if (function_->Name() == "SET" && n == 2 && Arg(0).kind() == kVar && Arg(1).kind() == kCall) {
    const auto& plus = static_cast<const TFuncExpr&>(Arg(1));
    append_shape_ = plus.function_->Name() == "+" && plus.ArgCount() == 2 && plus.Arg(0).kind() == kVar &&
                    &static_cast<const TVarExpr&>(plus.Arg(0)).Item() == &static_cast<const TVarExpr&>(Arg(0)).Item() &&
                    (plus.Arg(1).kind() == kConst || plus.Arg(1).kind() == kVar);
  }
  changing_args_.clear();
  for (int j = 0; j < n; ++j)
    if (Arg(j).kind() == kVar || Arg(j).kind() == kArrayElement) changing_args_.push_back(j);
  pattern_ = -1;
}

void TFuncExpr::Call(Value& result) {
  // Slots and cached binding belong to one activation at a time.
  if (running_) throw ERTE("Call of " + Name + " re-entered");
  running_ = true;
  struct Done {
    TFuncExpr& node;
    ~Done() {
      // Numbers and booleans hold nothing; texts and arrays are let go.
      for (auto& slot : node.slots_)
        if (slot->value.kind() >= Value::kString) slot->value.Clear();
      node.running_ = false;
    }
  } done{*this};

  const int n = ArgCount();
  if (static_cast<int>(slots_.size()) != n) PrepareSlots();
  if (append_shape_ && AppendInPlace()) return;
  // Only variables and elements change type between calls.
  bool changed = pattern_ < 0;
  for (int j : changing_args_) {
    const TTypeSet t = args_[static_cast<size_t>(j)]->ActualType();
    if (t != actual_.Get(j)) {
      actual_.Set(j, t);
      changed = true;
    }
  }
  if (changed) {
    pattern_ = -1;
    for (int j = 0; j < n; ++j) actual_.Set(j, args_[static_cast<size_t>(j)]->ActualType());
    pattern_ = BindPattern(*function_, actual_, chosen_);
  }
  for (int j = 0; j < n; ++j) {
    TExpr& arg = *args_[static_cast<size_t>(j)];
    if ((chosen_.Get(j) & (tsVar | tsFunc)) || arg.kind() == kConst) {
      call_args_.Set(j, &arg);
    } else {
      TConstExpr& slot = *slots_[static_cast<size_t>(j)];
      arg.Eval(slot.value);
      call_args_.Set(j, &slot);
    }
  }
  if (!result.IsEmpty()) result.Clear();
  function_->Eval(pattern_, call_args_, result);
  CheckResult(*function_, result);
}

bool TFuncExpr::AppendInPlace() {
  TScriptContext& ctx = *Script;
  TDataItem& item = static_cast<TVarExpr&>(*args_[0]).Item();
  auto& plus = static_cast<TFuncExpr&>(*args_[1]);
  TExpr& right = *plus.args_[1];
  if (ctx.OnVarChange || ctx.OnDebug || item.value.kind() != Value::kString ||
      (right.ActualType() & tsBasic) != tsString)
    return false;
  // What the call of "+" would have done first.
  if (ctx.StopRequested()) throw EStop("");
  ctx.RunPos = plus.Pos;
  ctx.CheckLimits(plus.Pos);
  const Value* tail;
  Value tmp;
  if (right.kind() == kConst) {
    tail = &static_cast<TConstExpr&>(right).value;
  } else {
    right.Eval(tmp);
    tail = &tmp;
  }
  if (tail->kind() != Value::kString) return false;
  std::string& text = item.value.MutableStr();
  if (text.size() + tail->Str().size() > ctx.MaxStringSize) ctx.Msgs.AddRuntimeError(plus.Pos, "String too long");
  text.append(tail->Str());
  return true;
}

bool TFuncExpr::UsesModule(const void* module) const {
  if (function_->Module == module) return true;
  for (const auto& arg : args_) {
    const TExpr& a = *arg;
    if (a.kind() == kCall && static_cast<const TFuncExpr&>(a).UsesModule(module)) return true;
    if (a.kind() == kArrayElement)
      for (const auto& idx : static_cast<const TArrayExpr&>(a).Indexes())
        if (idx->kind() == kCall && static_cast<const TFuncExpr&>(*idx).UsesModule(module)) return true;
  }
  return false;
}

void CallFunction(TScriptContext& script, TFunction& fn, TArgList& args, Value& result) {
  const int n = args.Count();
  TBindPools& pools = script.Pools;
  std::unique_ptr<TTypes> actual = pools.GetTypes(n), chosen = pools.GetTypes(n);
  std::unique_ptr<TArgList> list = pools.GetArgList();
  std::vector<std::unique_ptr<TConstExpr>> made;
  struct Done {
    TBindPools& pools;
    std::unique_ptr<TTypes>& actual;
    std::unique_ptr<TTypes>& chosen;
    std::unique_ptr<TArgList>& list;
    ~Done() {
      pools.PutTypes(std::move(actual));
      pools.PutTypes(std::move(chosen));
      pools.PutArgList(std::move(list));
    }
  } done{pools, actual, chosen, list};

  for (int j = 0; j < n; ++j) actual->Set(j, args.Items(j).ActualType());
  const int pattern = BindPattern(fn, *actual, *chosen);
  chosen->SetCount(n);
  for (int j = 0; j < n; ++j) {
    TExpr& arg = args.Items(j);
    if ((chosen->Get(j) & (tsVar | tsFunc)) || arg.kind() == TExpr::kConst) {
      list->Add(&arg);
    } else {
      Value v;
      arg.Eval(v);
      made.push_back(std::make_unique<TConstExpr>(std::move(v), arg.Pos));
      made.back()->Temporary = true;
      list->Add(made.back().get());
    }
  }
  result.Clear();
  fn.Eval(pattern, *list, result);
  CheckResult(fn, result);
}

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

std::string DumpTree(const TExpr& e) {
  std::string out;
  Dump(e, out);
  return out;
}

}  // namespace pgs
