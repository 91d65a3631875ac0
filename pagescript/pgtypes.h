// Functions, type sets and argument binding: the function object every
// statement, operator and host function is, its parameter patterns, the
// argument list a function receives, and how a call's actual argument types
// pick a pattern.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pagescript/pgvalue.h"

namespace pgs {

class TExpr;
class TScriptContext;
class TpgLib;

// "VAR VOID/INTEGER/FLOAT/STRING/BOOLEAN", "INTEGER OPEN" and the like.
std::string TypeName(TTypeSet t);

// A short list kept inside its owner: a call's arguments and their types
// take no allocation of their own up to kInside items (most calls have
// that few); a longer list moves to the heap.
template <typename T, size_t kInside>
class TShortList {
 public:
  TShortList() = default;
  TShortList(size_t count, T fill) { resize(count, fill); }
  TShortList(std::initializer_list<T> items) {
    for (const T& t : items) push_back(t);
  }
  TShortList(const TShortList&) = default;
  TShortList& operator=(const TShortList&) = default;
  // A list moved from is left empty.
  TShortList(TShortList&& other) noexcept { *this = std::move(other); }
  TShortList& operator=(TShortList&& other) noexcept {
    if (this == &other) return *this;
    std::copy(other.inside_, other.inside_ + kInside, inside_);
    outside_ = std::move(other.outside_);
    size_ = std::exchange(other.size_, 0);
    other.outside_.clear();
    return *this;
  }

  size_t size() const { return size_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t index) { return data()[index]; }
  const T& operator[](size_t index) const { return data()[index]; }
  bool operator==(const TShortList& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
  }

  void push_back(T t) { insert(size_, t); }
  void insert(size_t index, T t) {
    Reserve(size_ + 1);
    T* at = data();
    std::copy_backward(at + index, at + size_, at + size_ + 1);
    at[index] = t;
    ++size_;
  }
  void resize(size_t count, T fill) {
    Reserve(count);
    std::fill(data() + std::min(count, size_), data() + count, fill);
    size_ = count;
  }
  void clear() { size_ = 0; }

 private:
  T* data() { return outside_.empty() ? inside_ : outside_.data(); }
  const T* data() const { return outside_.empty() ? inside_ : outside_.data(); }
  void Reserve(size_t count) {
    if (count <= kInside || count <= outside_.size()) return;
    std::vector<T> grown(std::max(count, 2 * std::max(size_, kInside)));
    std::copy(begin(), end(), grown.begin());
    outside_ = std::move(grown);
  }

  T inside_[kInside] = {};
  std::vector<T> outside_;  // the items, once they outgrew inside_
  size_t size_ = 0;
};

// A list of type sets: one parameter pattern, or the actual types of a call.
class TTypes {
 public:
  TTypes() = default;
  explicit TTypes(int count) : items_(static_cast<size_t>(count), tsVoid) {}
  TTypes(std::initializer_list<TTypeSet> items) : items_(items) {}

  int Count() const { return static_cast<int>(items_.size()); }
  void SetCount(int count) { items_.resize(static_cast<size_t>(count), tsVoid); }
  // VOID outside 0..Count-1.
  TTypeSet Get(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : tsVoid;
  }
  // Ignored outside 0..Count-1.
  void Set(int index, TTypeSet t) {
    if (index >= 0 && index < Count()) items_[static_cast<size_t>(index)] = t;
  }
  void Add(TTypeSet t) { items_.push_back(t); }
  bool operator==(const TTypes&) const = default;

  // "(INTEGER, STRING)"; "()" when empty.
  std::string AsString() const;

  // Tests this pattern against the actual type sets; chosen (resized to the
  // actual count) gets the type each argument is bound with. Match raises
  // the failure as ERTE, TryMatch only answers.
  void Match(const std::string& function_name, const TTypes& actual, TTypes& chosen) const;
  bool TryMatch(const std::string& function_name, const TTypes& actual, TTypes& chosen) const;

 private:
  TShortList<TTypeSet, 3> items_;
};

// The argument expressions handed to a function. It does not own them.
class TArgList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void Add(TExpr* e) { items_.push_back(e); }
  void Insert(int index, TExpr* e) { items_.insert(static_cast<size_t>(index), e); }
  void Clear() { items_.clear(); }
  void Resize(int count) { items_.resize(static_cast<size_t>(count), nullptr); }
  void Set(int index, TExpr* e) { items_[static_cast<size_t>(index)] = e; }
  // Outside 0..Count-1 raises ERTE: a host function that reads past the
  // arguments fails at its call.
  TExpr& Items(int index) const {
    if (static_cast<size_t>(index) >= items_.size()) OutOfRange(index);
    return *items_[static_cast<size_t>(index)];
  }

 private:
  [[noreturn]] void OutOfRange(int index) const;
  TShortList<TExpr*, 3> items_;
};

// The core operators and statements a call node may compute itself when
// its arguments are plain integers (or, for length, a string): the result is
// the one the function's own Eval gives, and anything else goes to Eval.
// kBlock marks begin/script blocks, which loops may look into.
enum class TFastOp : uint8_t {
  kNone, kSet, kAdd, kSub, kMul, kDiv, kMod,
  kLess, kGreater, kEqual, kUnEqual, kLessEqual, kGreaterEqual,
  kInc, kDec, kLength, kBlock
};

// The numeric built-ins that kernels and loop steps compute themselves, as
// the utility library's functions compute them: of one number, and of two
// (from kPower on).
enum class TNumberFunc : uint8_t {
  kNone, kRound, kTrunc, kAbs, kInt, kFrac, kSqr, kSqrt, kSin, kCos, kTan, kExp, kLn,
  kPower, kLogN
};
inline int NumberFuncArity(TNumberFunc f) { return f >= TNumberFunc::kPower ? 2 : 1; }

class TFuncExpr;

// An argument of a built-in's direct form (TDirect): the integer or the
// text it reads where it stands.
union TDirectArg {
  const int32_t* i;
  const std::string* s;
};

// A built-in's direct form, for a loop's compiled call steps: the function
// computed straight from arguments of exactly the types of its last
// pattern (the only one of as many arguments), without slots, binding or a
// result value in between. Such a form raises nothing and changes nothing
// but its result. One of the two is set.
struct TDirect {
  int32_t (*integer)(const TDirectArg* args) = nullptr;
  // Writes the text into out; false, before out changed, when it does not
  // fit out's buffer (the call then runs the general way, which grows it,
  // or raises what the function raises).
  bool (*text)(const TDirectArg* args, std::string& out) = nullptr;
  // The text may be longer than the texts it is made of: out's buffer is
  // then never larger than the engine's string size limit when the form
  // runs, so that a text that fits it is within it.
  bool grows = false;
  explicit operator bool() const { return integer != nullptr || text != nullptr; }
};

// Moves n bytes, sizeof(Word) to twice that, as two words of its head and
// tail, which may overlap, both loaded before either is stored: so an
// overlapping move is right too.
template <typename Word>
[[gnu::always_inline]] inline void MoveHeadAndTail(char* to, const char* from, size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Moves n bytes that may overlap. A short text, the usual one, without a
// library call or a loop.
[[gnu::always_inline]] inline void MoveBytes(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memmove(to, from, n);
  } else if (n >= 8) {
    MoveHeadAndTail<uint64_t>(to, from, n);
  } else if (n >= 4) {
    MoveHeadAndTail<uint32_t>(to, from, n);
  } else if (n > 0) {
    const char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// Points arg at v when v holds the type a direct form takes there (an
// integer or a text); false for any other.
inline bool BindDirectArg(TTypeSet type, const Value& v, TDirectArg& arg) {
  if (type == tsInteger && v.kind() == Value::kInteger) {
    arg.i = v.IntStorage();
    return true;
  }
  if (type == tsString && v.kind() == Value::kString) {
    arg.s = &v.Str();
    return true;
  }
  return false;
}

class TFunction {
 public:
  TFunction(std::string name, TTypeSet result_type);
  TFunction(std::string name, TTypeSet result_type, std::initializer_list<TTypeSet> pattern);
  virtual ~TFunction() = default;
  TFunction(const TFunction&) = delete;
  TFunction& operator=(const TFunction&) = delete;

  // Runs the function with the pattern that bound its arguments; result
  // arrives empty, and a function without result leaves it so.
  virtual void Eval(int pattern_index, TArgList& args, Value& result) = 0;
  // The same run from the call node that binds args: statements that keep
  // what they prepare on their node between runs (the loops) take it here,
  // and set RunsAtNode.
  virtual void EvalAt(TFuncExpr& node, int pattern_index, TArgList& args, Value& result) {
    (void)node;
    Eval(pattern_index, args, result);
  }
  // What a call node runs: one virtual call, to EvalAt only for the
  // functions that take their node.
  void RunAt(TFuncExpr& node, int pattern_index, TArgList& args, Value& result) {
    if (RunsAtNode)
      EvalAt(node, pattern_index, args, result);
    else
      Eval(pattern_index, args, result);
  }

  void AddPattern(std::initializer_list<TTypeSet> pattern) { patterns_.emplace_back(pattern); }
  void AddPattern(const TTypes& pattern) { patterns_.push_back(pattern); }

  const std::string& Name() const { return name_; }
  TTypeSet ResultType() const { return result_type_; }
  const std::vector<TTypes>& Patterns() const { return patterns_; }

  // Who registered the function: the code module (the host or a plugin),
  // the library, and the engine it is registered with.
  const void* Module = nullptr;
  TpgLib* Library = nullptr;
  TScriptContext* Script = nullptr;
  // Call nodes naming this function, finished trees and trees being built
  // alike: while above 0 the function must stay alive.
  int TreeUses = 0;
  TFastOp FastOp = TFastOp::kNone;
  // The function reads its value arguments and, while it runs, changes no
  // variable and runs no script code: a variable passed by value may reach
  // it in place instead of copied (see TConstExpr::InPlace).
  bool ReadsArgumentsOnly = false;
  // One of the engine's own statements and built-ins (control flow, loops,
  // outputs, plugins): a loop's compiled steps call one only when it also
  // reads its arguments only.
  bool Core = false;
  // One of the engine's own that changes only the variables passed to it
  // and runs no script code (SetArray).
  bool WritesVariablesOnly = false;
  // The function overrides EvalAt.
  bool RunsAtNode = false;
  // Set for a built-in that only reads its arguments and has a direct form.
  TDirect Direct;
  // Set for a numeric built-in the kernels compute (see TNumberFunc).
  TNumberFunc NumberFunc = TNumberFunc::kNone;

 private:
  std::string name_;
  TTypeSet result_type_;
  std::vector<TTypes> patterns_;
};

// Picks the pattern for the actual argument types: a single pattern must
// match (its failure is raised), of several the first that matches wins,
// else ERTE "Bad arguments for function ...". Returns the pattern index;
// chosen gets the bound types.
int BindPattern(const TFunction& fn, const TTypes& actual, TTypes& chosen);

// Raises ERTE when a non-empty result shares no basic type with the
// function's result type.
void CheckResultType(const TFunction& fn, const Value& result);
inline void CheckResult(const TFunction& fn, const Value& result) {
  if (!result.IsEmpty() && !(TypeOf(result) & fn.ResultType() & tsBasic)) CheckResultType(fn, result);
}

// Spare type lists (one list per count 0..32) and argument lists of one
// engine, so that calls do not allocate.
class TBindPools {
 public:
  static constexpr int kMaxPooledCount = 32;
  std::unique_ptr<TTypes> GetTypes(int count);
  void PutTypes(std::unique_ptr<TTypes> types);
  std::unique_ptr<TArgList> GetArgList();
  void PutArgList(std::unique_ptr<TArgList> list);

 private:
  std::array<std::vector<std::unique_ptr<TTypes>>, kMaxPooledCount + 1> types_;
  std::vector<std::unique_ptr<TArgList>> lists_;
};

}  // namespace pgs
