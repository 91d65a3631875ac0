// The shapes the built-in functions share. A built-in's computing core is
// a plain C++ function (double Sin(double), std::string Trim(...)); these
// templates turn one into a body that reads its arguments by position and
// writes its result, and, for the one-argument cores, into the folded
// constant or the unary node that replaces a call when the compiler
// optimises it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "calcscript/csexprs.h"
#include "calcscript/csfunctions.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

namespace cs::builtins {

// A core's result that is stored as a date-time value.
struct TDateValue {
  double Value;
};

template <class T>
T FromVariant(const rtl::Variant& v) {
  if constexpr (std::is_same_v<T, double>) {
    return v.AsFloat();
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return v.AsInteger();
  } else {
    static_assert(std::is_same_v<T, std::string_view>);
    return v.Type() == rtl::VarType::String ? std::string_view(v.StringValue()) : std::string_view();
  }
}

inline rtl::Variant ToVariant(double v) { return rtl::Variant(v); }
inline rtl::Variant ToVariant(int32_t v) { return rtl::Variant(v); }
inline rtl::Variant ToVariant(bool v) { return rtl::Variant(v); }
inline rtl::Variant ToVariant(std::string v) { return rtl::Variant(std::move(v)); }
inline rtl::Variant ToVariant(TDateValue v) { return rtl::Variant::FromDateTime(v.Value); }

// The longest string a built-in may build in prog's run.
size_t MaxStringSize(const TProgram& prog);
// Raises "Out of memory" when a string of size would pass prog's limit.
void CheckStringSize(const TProgram& prog, size_t size);

template <auto Fn>
struct TCore;
template <class R, class... A, R (*Fn)(A...)>
struct TCore<Fn> {
  using Result = R;
  using Params = std::tuple<std::decay_t<A>...>;
  // A core whose first parameter is the running program (for its random
  // generator or its clock) gets it before the script's arguments.
  static constexpr bool kWithProgram =
      sizeof...(A) > 0 && std::is_same_v<std::tuple_element_t<0, std::tuple<A..., void>>, TProgram&>;
  static constexpr size_t kArity = sizeof...(A) - (kWithProgram ? 1 : 0);
  // The type of script argument I.
  template <size_t I>
  using Arg = std::tuple_element_t<I + (kWithProgram ? 1 : 0), Params>;
};

// An argument read from its slot; a text argument whose slot holds no
// String keeps a converted copy.
template <class T>
struct TArg {
  explicit TArg(const rtl::Variant& v) : value(FromVariant<T>(v)) {}
  T Get() const { return value; }
  T value;
};

template <>
struct TArg<std::string_view> {
  explicit TArg(const rtl::Variant& v) {
    if (v.Type() == rtl::VarType::String) {
      view = v.StringValue();
    } else {
      copy = rtl::VarToStr(v);
      view = copy;
    }
  }
  std::string_view Get() const { return view; }
  std::string copy;
  std::string_view view;
};

// A body that reads each argument by position, calls Fn and stores its
// result.
template <auto Fn>
class TPlainFunc : public TInternalFunction {
 public:
  void Execute() override { Run(std::make_index_sequence<TCore<Fn>::kArity>()); }
  TFunctionPrototype::TFloatCore FloatCore() const override {
    using Core = TCore<Fn>;
    if constexpr (Core::kArity == 1 && !Core::kWithProgram) {
      if constexpr (std::is_same_v<typename Core::template Arg<0>, double>) {
        if constexpr (std::is_same_v<typename Core::Result, double>) return {Fn, nullptr};
        if constexpr (std::is_same_v<typename Core::Result, int32_t>) return {nullptr, Fn};
      }
    }
    if constexpr (Core::kArity == 2 && !Core::kWithProgram) {
      if constexpr (std::is_same_v<typename Core::template Arg<0>, double> &&
                    std::is_same_v<typename Core::template Arg<1>, double> &&
                    std::is_same_v<typename Core::Result, double>) {
        return {nullptr, nullptr, Fn};
      }
    }
    return {};
  }

 private:
  template <size_t... I>
  void Run(std::index_sequence<I...>) {
    const TProgramInfo& info = Info();
    using Core = TCore<Fn>;
    std::tuple<TArg<typename Core::template Arg<I>>...> args{TArg<typename Core::template Arg<I>>(
        info.Param(static_cast<int>(I)))...};
    const auto call = [&] {
      if constexpr (Core::kWithProgram) {
        return Fn(*info.Caller, std::get<I>(args).Get()...);
      } else {
        return Fn(std::get<I>(args).Get()...);
      }
    };
    if constexpr (std::is_void_v<typename Core::Result>) {
      call();
    } else {
      auto result = call();
      if constexpr (std::is_same_v<decltype(result), std::string>) CheckStringSize(*info.Caller, result.size());
      info.SetResult(ToVariant(std::move(result)));
    }
  }
};

// The node that replaces a one-argument call: evaluates the operand and
// applies Fn, without a frame.
template <auto Fn>
class TUnaryFuncExpr : public TUnaryOpExpr {
  using R = typename TCore<Fn>::Result;
  using A = typename TCore<Fn>::template Arg<0>;

 public:
  TUnaryFuncExpr(TFuncExpr& call, TExprPtr operand) : TUnaryOpExpr(call.Prog(), call.Pos, std::move(operand)) {
    TypeSym = call.TypeSym;
    Kind = KindOf(TypeSym);
    Height = call.Height;
  }
  rtl::Variant Eval() override { return ToVariant(Compute()); }
  double EvalFloat() override {
    if constexpr (std::is_same_v<R, double>) return Compute();
    return Eval().AsFloat();
  }
  int32_t EvalInt() override {
    if constexpr (std::is_same_v<R, int32_t>) return Compute();
    return Eval().AsInteger();
  }
  bool EvalBool() override {
    if constexpr (std::is_same_v<R, bool>) return Compute();
    return Eval().AsBoolean();
  }
  std::string EvalStr() override {
    if constexpr (std::is_same_v<R, std::string>) return Compute();
    return rtl::VarToStr(Eval());
  }
  TExpr* Optimize() override { return this; }

 private:
  R Compute() {
    R result = Apply();
    if constexpr (std::is_same_v<R, std::string>) CheckStringSize(Prog(), result.size());
    return result;
  }
  R Apply() {
    if constexpr (std::is_same_v<A, double>) return Fn(Expr->EvalFloat());
    if constexpr (std::is_same_v<A, int32_t>) return Fn(Expr->EvalInt());
    if constexpr (std::is_same_v<A, std::string_view>) return Fn(Expr->EvalStr());
  }
};

// Replaces a call of Fn: with a constant argument by the constant it gives
// (a failure stops the compilation with its text), otherwise by the unary
// node.
template <auto Fn>
TExpr* FoldOrUnary(TExpr* call_expr) {
  auto& call = static_cast<TFuncExpr&>(*call_expr);
  // A call made a statement keeps its node, which counts the step and
  // names its place when an argument fails.
  if (call.Args.size() != 1 || call.IsInstruction) return call_expr;
  TProgram& prog = call.Prog();
  if (!call.Args[0]->IsConstant()) return new (prog.Arena()) TUnaryFuncExpr<Fn>(call, std::move(call.Args[0]));
  using R = typename TCore<Fn>::Result;
  using A = typename TCore<Fn>::template Arg<0>;
  rtl::Variant value;
  try {
    const rtl::Variant arg = call.Args[0]->Eval();
    if constexpr (std::is_same_v<A, std::string_view>) {
      value = ToVariant(Fn(rtl::VarToStr(arg)));
    } else {
      value = ToVariant(Fn(FromVariant<A>(arg)));
    }
    if (value.Type() == rtl::VarType::String) CheckStringSize(prog, value.StringValue().size());
  } catch (const rtl::Exception& e) {
    call.Msgs().RecordCompileStop(call.Pos, e.Message());
  }
  // A date-time constant is typed Float, as stored scripts declare them,
  // but holds the date-time value the call gives.
  TSymbol* type = std::is_same_v<R, TDateValue> ? prog.TypeFloat : call.TypeSym;
  return new (prog.Arena()) TConstExpr(prog, call.Pos, type, std::move(value));
}

// A one-argument built-in with its folded and unary forms.
template <auto Fn>
class TUnaryFunc : public TPlainFunc<Fn> {
 public:
  TExpr* Optimize(TExpr* call) override { return FoldOrUnary<Fn>(call); }
};

// The node that replaces a call without arguments: computes Fn at each
// evaluation (never a constant).
template <auto Fn>
class TOperandFreeExpr : public TExpr {
  using R = typename TCore<Fn>::Result;

 public:
  explicit TOperandFreeExpr(TFuncExpr& call) : TExpr(call.Prog(), call.Pos, call.TypeSym) {
    Kind = KindOf(TypeSym);
    Height = call.Height;
  }
  rtl::Variant Eval() override {
    if constexpr (std::is_void_v<R>) {
      Fn(Prog());
      return {};
    } else {
      return ToVariant(Fn(Prog()));
    }
  }
  double EvalFloat() override {
    if constexpr (std::is_same_v<R, double>) return Fn(Prog());
    return Eval().AsFloat();
  }
  TCompletion Exec() override {
    StepCheck();
    Eval();
    return TCompletion::Normal;
  }
};

// A built-in without arguments whose Fn reads the running program; its
// optimised form is TOperandFreeExpr.
template <auto Fn>
class TOperandFreeFunc : public TPlainFunc<Fn> {
 public:
  TExpr* Optimize(TExpr* call) override {
    return new (call->Prog().Arena()) TOperandFreeExpr<Fn>(static_cast<TFuncExpr&>(*call));
  }
};

}  // namespace cs::builtins
