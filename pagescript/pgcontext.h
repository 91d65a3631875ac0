// What the parser and the running tree need of their engine: the message
// list, the variable list, the function table, the binding pools, the run
// position, the stop flag, the deadline and step budget, the limits, and the
// include and plugin hooks. The page engine component builds on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pgerrors.h"
#include "pagescript/pgtokenizer.h"
#include "pagescript/pgtypes.h"

namespace pgs {

// Parser recursion and tree height allowed by default.
inline constexpr int kDefaultMaxDepth = 256;
// Include switches allowed per compilation by default.
inline constexpr int kDefaultMaxIncludes = 256;
// Longest string a script may build and longest output by default.
inline constexpr size_t kDefaultMaxStringSize = size_t{256} * 1024 * 1024;

class TScriptContext;

// The deadline of the run going on in the calling thread, in nanoseconds of
// CLOCK_MONOTONIC, 0 when it has none: what the host's waits on other
// services (a database statement) must end by.
int64_t CurrentRunDeadlineNs();

// Host components that name an engine (libraries, host functions) and must
// forget it before it dies.
class TScriptObserver {
 public:
  virtual void ScriptDestroying(TScriptContext& script) = 0;

 protected:
  ~TScriptObserver() = default;
};

class TScriptContext {
 public:
  TScriptContext() = default;
  virtual ~TScriptContext();
  TScriptContext(const TScriptContext&) = delete;
  TScriptContext& operator=(const TScriptContext&) = delete;

  TMsgs Msgs;

  // Settings.
  TTokenizerMode Mode = tmHtmlASP;
  std::string IncludePath;
  int MaxDepth = kDefaultMaxDepth;
  int MaxIncludes = kDefaultMaxIncludes;
  uint32_t Timeout = 0;   // seconds; 0 = no limit
  uint64_t MaxSteps = 0;  // call nodes per run; 0 = no limit
  uint64_t MaxMemory = 0;  // bytes a run's strings, arrays and outputs may hold; 0 = no limit
  size_t MaxStringSize = kDefaultMaxStringSize;
  std::function<void(TScriptContext&, TExpr&)> OnDebug;
  std::function<void(TScriptContext&, TDataItem&, const Value& old_value, const Value& new_value)> OnVarChange;
  // Heap bytes the host keeps for the run beside its variables (the rows of
  // a page's query), which it charges as they grow: the budget counts them
  // too when it counts anew.
  std::function<uint64_t()> HostHeldMemory;

  // Run state. RunPos is the node running now; Scanner is the scanner of
  // the compilation in progress (none outside Compile).
  TScriptPos RunPos;
  TTokenizer* Scanner = nullptr;

  // Control flow a statement ended with, returned rather than thrown
  // where the statement's runner takes it: the runners of statement lists
  // (the page, blocks, if branches, loop bodies) name the statement they
  // run (Announce), and a break, continue or exit that finds itself named
  // (Announced) leaves its signal for them and returns; run from anywhere
  // else, it throws.
  enum class TSignal : uint8_t { kNone, kBreak, kContinue, kExit };
  TSignal Signal = TSignal::kNone;
  void Announce(const TExpr* statement) { signal_taker_ = statement; }
  // Whether the statement e starting now was named by its runner; asked
  // once, as it starts, so that no later run of e meets a stale name.
  bool Announced(const TExpr& e) {
    const bool named = signal_taker_ == &e;
    signal_taker_ = nullptr;
    return named;
  }

  // The only operation meant for another thread.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  void ClearStop() { stop_.store(false, std::memory_order_relaxed); }

  // Arms the deadline (when Timeout is set) and the step budget for a run.
  void StartRun();
  // No deadline, a fresh step budget: for compiling, which runs constants.
  void ResetLimits() {
    EndRun();
    steps_ = 0;
    grown_ = 0;
    recount_at_ = MaxMemory != 0 ? MaxMemory : UINT64_MAX;
  }
  void EndRun();
  // Raises the run-time error of a passed deadline or an exhausted step
  // budget at pos.
  void CheckLimits(const TScriptPos& pos) {
    if (deadline_active_ && NowNs() > deadline_ns_) TimeoutElapsed(pos);
    if (MaxSteps != 0 && ++steps_ > MaxSteps) StepsExceeded(pos);
  }
  // Whether the run's deadline has passed, by the precise clock: a host
  // function whose wait (a statement) was cancelled at the deadline asks,
  // and the run clock may not show it passed yet.
  bool DeadlinePassed() const;
  // Raises the run-time error of the deadline at pos when it has passed.
  void CheckDeadline(const TScriptPos& pos) {
    if (DeadlinePassed()) TimeoutElapsed(pos);
  }
  // Nothing counts, watches or ends the nodes now: no step budget, no
  // debugger, no stop request, no passed deadline. Fused kernels then may
  // run a tree without a call node's checks on each of its nodes.
  bool Unwatched() const { return Uncounted() && Unstopped(); }
  // No step budget and no debugger: only a node can change that, so loops
  // of kernels ask once, and again after a node ran.
  bool Uncounted() const { return MaxSteps == 0 && !OnDebug; }
  // No stop request and no passed deadline.
  bool Unstopped() const { return !StopRequested() && !(deadline_active_ && NowNs() > deadline_ns_); }
  // Monotonic coarse clock in nanoseconds (tests put a fake one in). While
  // a run has a deadline it is read from the run clock (see pgcontext.cc),
  // as every call node reads it.
  virtual int64_t NowNs() const;

  // The memory budget. Where a run's strings, arrays or outputs grow, the
  // growth is charged here before it is made. Charges only add up (what a
  // run frees is not told), so once they pass what the budget leaves, what
  // the run holds is counted anew: past the budget with the growth, ERTE
  // "Out of memory".
  void ChargeMemory(size_t size) {
    grown_ += size;
    if (grown_ > recount_at_) RecountMemory(size);
  }
  // Charges size when that brings no recount; false, charging nothing,
  // when it would: then ChargeMemory is for the caller to run.
  bool ChargeWithoutRecount(size_t size) {
    if (grown_ + size > recount_at_) return false;
    grown_ += size;
    return true;
  }
  // Bytes charged since the run began, with or without a budget.
  uint64_t MemoryGrown() const { return grown_; }
  // Heap bytes the variables hold; an engine adds its outputs.
  virtual uint64_t HeldMemory() const;

  // The function table (not owning). Register refuses a second function of
  // one name and returns false.
  bool RegisterFunction(TFunction* fn);
  bool UnregisterFunction(TFunction* fn);
  TFunction* FindFunction(std::string_view upper_name) const;
  // Host functions the engine owns: AdoptFunction registers one and keeps
  // it (a name already registered raises an exception and frees it);
  // DropFunction unregisters and frees one, true when it was registered.
  // Whatever is still adopted dies with the engine. A tree that names a
  // function must go before the function is dropped.
  // An engine with a function table of its own overrides both.
  virtual TFunction& AdoptFunction(std::unique_ptr<TFunction> fn);
  virtual bool DropFunction(TFunction* fn);
  // Observers hear of the engine's destruction before anything is freed.
  void AddObserver(TScriptObserver* observer);
  void RemoveObserver(TScriptObserver* observer);
  const std::vector<TFunction*>& Functions() const { return functions_; }
  // Counts the changes a compiled tree depends on besides the page text:
  // functions registered or unregistered, library constants added or
  // given another value. Equal counts: a tree parsed earlier still binds
  // the same functions and holds the same constants.
  uint64_t BindingsVersion() const { return bindings_version_; }

  // The variable list: items in order, found by upper-cased name (the first
  // of a name wins).
  TDataItem* FindVariable(std::string_view upper_name) const;
  TDataItem& AddVariable(std::unique_ptr<TDataItem> item);  // owned
  void AddVariable(TDataItem* item);                         // the caller keeps it
  // Leaves only the library constants (below).
  void ClearVariables();
  // A constant a library defines for every page of this engine: it stays
  // through ClearVariables; a second call with the name updates it.
  void SetLibraryVariable(std::string_view name, Value value);
  // Takes an item the caller keeps out of the list.
  void RemoveVariable(TDataItem* item);
  const std::vector<TDataItem*>& Variables() const { return variables_; }
  // Puts back a variable list taken from Variables() earlier: items taken
  // off since (while their owners kept them) return, in the same order.
  void RestoreVariables(const std::vector<TDataItem*>& items);

  TBindPools Pools;

  // Records a plugin or include problem where the rule puts it: an error at
  // the scanner's last tested token while compiling, else a run-time error
  // at the run position.
  void ReportError(const std::string& text);

  // The text of an include file read as pages are read (lines joined with
  // CR LF), or nothing when it does not exist. The name is a Windows-world
  // path (separators, drive letters, case-insensitive fallback); identity
  // gets a name that is the same for every spelling of the file.
  virtual std::optional<std::string> ReadIncludeFile(const std::string& name, std::string& identity);
  // The compiler switches {$L} and {$U}; without plugin support the file is
  // never found.
  virtual void LoadPlugin(const std::string& name);
  virtual void UnloadPlugin(const std::string& name);

  // Refuses names that could leave the directory: "..\", "../", a ".."
  // step in either separator, a NUL byte.
  static void CheckFileName(std::string_view name);

 private:
  [[noreturn]] void TimeoutElapsed(const TScriptPos& pos);
  [[noreturn]] void StepsExceeded(const TScriptPos& pos);
  void RecountMemory(size_t size);

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using NameMap = std::unordered_map<std::string, void*, NameHash, std::equal_to<>>;

  std::atomic<bool> stop_{false};
  bool deadline_active_ = false;
  // The run clock's time while this engine's run holds it, else null.
  const std::atomic<int64_t>* run_clock_ = nullptr;
  int64_t deadline_ns_ = 0;
  const TExpr* signal_taker_ = nullptr;
  uint64_t steps_ = 0;
  uint64_t grown_ = 0;
  uint64_t recount_at_ = UINT64_MAX;  // grown_ past which the budget may be spent
  uint64_t bindings_version_ = 0;
  std::vector<TFunction*> functions_;
  std::vector<std::unique_ptr<TFunction>> adopted_;
  std::vector<TScriptObserver*> observers_;
  std::vector<std::unique_ptr<TDataItem>> library_items_;
  NameMap function_index_;
  std::vector<TDataItem*> variables_;
  std::vector<std::unique_ptr<TDataItem>> owned_items_;
  NameMap variable_index_;
};

inline bool TFuncExpr::FusedStatement() {
  if (store_kernel_ == nullptr || !Script->Unwatched() || !store_kernel_(*this)) return false;
  if (fused_pos_ != nullptr) Script->RunPos = *fused_pos_;
  return true;
}

inline bool TFuncExpr::FusedCondition(bool& out) {
  if (compare_kernel_ == nullptr || !Script->Unwatched() || !compare_kernel_(*this, out)) return false;
  Script->RunPos = *fused_pos_;
  return true;
}

// The truth of an if's or a loop's condition, as the nodes take it.
inline bool Truth(TExpr& e, Value& tmp) {
  bool fused;
  if (e.kind() == TExpr::kCall && static_cast<TFuncExpr&>(e).FusedCondition(fused)) return fused;
  e.Eval(tmp);
  return tmp.kind() == Value::kBoolean ? tmp.Bool() : ToBoolean(tmp);
}

// Runs a statement of a block or loop body.
inline void RunStatement(TExpr& e, Value& ignored) {
  if (e.kind() == TExpr::kCall && static_cast<TFuncExpr&>(e).FusedStatement()) return;
  e.Eval(ignored);
}

// Runs a statement whose runner takes the signal it may end with (see
// TScriptContext::Signal), as a block or a loop body runs it (through its
// kernel when it has one), or an if its branch (as its node).
inline void RunTakingSignal(TScriptContext& ctx, TExpr& e, Value& ignored, bool as_node = false) {
  struct Named {
    TScriptContext& ctx;
    ~Named() { ctx.Announce(nullptr); }
  } named{ctx};
  ctx.Announce(&e);
  if (as_node)
    e.Eval(ignored);
  else
    RunStatement(e, ignored);
}

// Lines split at CR LF, CR or LF and each ended with CR LF, as page files
// are read.
std::string JoinLinesCrLf(std::string_view text);

}  // namespace pgs
