// A compiled calculation script and its runs: the program with its blocks,
// tables, data stack, live objects, messages and output; the procedure, the
// body of a script-declared function that shares its root program's run
// state; the output objects; and the limits a run is held to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calcscript/cserrors.h"
#include "calcscript/csstack.h"
#include "calcscript/cssymbols.h"
#include "platform/rtl/arena.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/random.h"

namespace cs {

class TBlockExpr;
class TConstPool;
class TExpr;
enum class TCompletion : uint8_t;

// The text output of a run.
class TResult {
 public:
  virtual ~TResult() = default;
  virtual std::string GetText() const = 0;
};

// Output kept as one string. Growing it past max_size raises
// rtl::EOutOfMemory.
class TStringResult : public TResult {
 public:
  explicit TStringResult(size_t max_size = rtl::kMaxScriptSize) : max_size_(max_size) {}
  void AddString(std::string_view s);
  std::string GetText() const override { return Text; }

  std::string Text;

 private:
  size_t max_size_;
};

// Makes each run's output object and may rewrite script texts before they
// are compiled.
class IAdapter {
 public:
  virtual ~IAdapter() = default;
  virtual std::unique_ptr<TResult> CreateResult() = 0;
  virtual std::string Transform(std::string text, TMsgs& msgs) = 0;
};

enum TProgramState : uint8_t { psUnprepared, psReady, psInitialized, psRunning, psStopped };

// 0: nesting and call depth are bounded by the native stack left (and
// recursion by the data size), not by counts.
inline constexpr int32_t kDefaultMaxDepth = 0;
inline constexpr int32_t kDefaultMaxCallDepth = 0;
inline constexpr int32_t kDefaultMaxIncludes = 256;

inline constexpr const char kScriptStoppedText[] = "Script was stopped.";
inline constexpr const char kStepLimitText[] = "Step limit exceeded (%d)";
inline constexpr const char kCallDepthText[] = "Maximal call depth exceeded (%d)";

// What one run may spend. Timeout and MaxSteps of 0 mean no limit.
struct TRunLimits {
  int32_t Timeout = 0;  // seconds
  uint64_t MaxSteps = 0;  // statements per run
  int32_t MaxCallDepth = kDefaultMaxCallDepth;
  size_t MaxStringSize = rtl::kMaxScriptSize;
  // Nanoseconds of a monotonic clock; empty: CLOCK_MONOTONIC_COARSE. Tests
  // put a fake clock here.
  std::function<int64_t()> Clock;
};

class TProcedure;

// The host callbacks running in one program. Each call of a host body is an
// epoch; what the host obtains during it (accessors) names that epoch and
// is refused once the call returned. Accessors hold this by a weak handle,
// so one that outlives the program is refused too.
class THostCallbacks {
 public:
  uint64_t Enter() {
    live_.push_back(++last_);
    return last_;
  }
  // Callbacks nest, so the one leaving is the newest, unless a host keeps a
  // view of its own beyond its call.
  void Leave(uint64_t epoch) {
    if (!live_.empty() && live_.back() == epoch) {
      live_.pop_back();
    } else {
      LeaveOlder(epoch);
    }
  }
  bool IsLive(uint64_t epoch) const;

 private:
  void LeaveOlder(uint64_t epoch);

  std::vector<uint64_t> live_;  // ascending
  uint64_t last_ = 0;
};

// A compiled program. Only the thread that runs it touches it, except Stop,
// which any thread may call.
class TProgram {
  // The memory of the compiled tree, the root's only (procedures use their
  // root's): declared first, so it goes after every node.
  std::unique_ptr<rtl::TNodeArena> arena_;
  // The memory of the symbols the compilation declares, the root's only:
  // apart from the nodes', whose size alone the code size limit counts. Its
  // blocks are of one size: the symbols take a small part of a program.
  std::unique_ptr<rtl::TNodeArena> symbol_arena_;
  // The root's shared constants, made at the first: after every tree that
  // names them, before the arena they lie in.
  std::unique_ptr<TConstPool> constants_;

 public:
  // The program shares the system table and the adapter with the
  // configuration that compiled it, so either may go first.
  TProgram(std::shared_ptr<TSymbolTable> system_table, std::shared_ptr<IAdapter> adapter, int32_t max_data_size,
           int32_t stack_chunk_size);
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  // Frees the objects still alive without running script code.
  virtual ~TProgram();

  // BeginRun, RunMainBlock and EndRun. Failures end up in Msgs().
  void Execute(int32_t timeout_seconds = 0);
  void BeginRun();
  void RunMainBlock(int32_t timeout_seconds);
  void EndRun();
  // Asks the running program to stop at its next statement; a program that
  // is not running ignores it. Any thread may call it.
  void Stop();
  // Allowed in psUnprepared and psStopped.
  void Prepare();
  // Before every statement: a stop request, a passed deadline or the step
  // budget end the run with a run-time error at expr.
  void StepCheck(const TExpr& expr);
  // Where the run is: the statement that last passed StepCheck. A failure
  // that carries no position of its own (a native error, a host's) is
  // recorded there. A call of a script routine puts its caller's back as
  // it returns; a failure leaves the innermost one.
  TNodePos StepPos() const { return Root->step_pos_; }
  void SetStepPos(TNodePos pos) { Root->step_pos_ = pos; }
  // The clock of the deadline, in nanoseconds.
  virtual int64_t NowNs() const;
  // What the compilation took: the time limit of the first run covers it,
  // since the caller waited for both.
  void SetCompileTime(int64_t ns) { Root->owned_->CompileNs = ns; }

  TProgramState ProgramState() const { return Root->state_; }
  TMsgs& Msgs() const { return *msgs_; }
  // The output of the current or last run, none before the first.
  TResult* GetResult() const { return Root->owned_->Result.get(); }

  // Objects.
  int32_t NextObjectId();
  int32_t RegisterObject(std::unique_ptr<TScriptObj> object);
  TScriptObj* GetObject(int32_t id) const;
  // Takes the object out of the table; its memory goes now, or when the
  // last host call that pinned it returns.
  void DestroyObject(int32_t id);
  // Runs the object's destructor Destroy (virtual, no parameters), which
  // ends the object whether it completes or raises; false, doing nothing,
  // when the class has no such destructor. frame_level is the level of
  // the frame the destructor is called from (a built-in's own, for Free),
  // so that the destructor reaches the variables of the levels around it.
  bool RunDestructor(TScriptObj& object, int32_t frame_level);
  // A host call keeps its object's memory (and host object) for its length.
  static void PinObject(TScriptObj& object) { ++object.Pins; }
  static void UnpinObject(TScriptObj& object);
  // A new ENative object for a failure of the engine or the host, by the
  // failure's class name and message; its id.
  int32_t CreateNativeException(const std::string& class_name, const std::string& message);

  // A raise statement hands its object on as the completion Raise, not as
  // a C++ exception: statements pass it up, try parts take it, and calls
  // whose parent checks for it return as usual. The object and position
  // wait here, the root's, until taken; where the completion cannot go on
  // (a call inside an expression, the main block) it is thrown as the
  // EScriptException the raise made before.
  struct TRaised {
    int32_t Object = 0;
    TNodePos Pos;
  };
  void SetRaised(const TRaised& raised) {
    Root->raised_ = raised;
    Root->raise_pending_ = true;
  }
  bool RaisePending() const { return Root->raise_pending_; }
  TRaised TakeRaised() {
    Root->raise_pending_ = false;
    return Root->raised_;
  }
  [[noreturn]] void ThrowRaised();

  int32_t GetLevel() const { return AddrGenerator->Level; }
  rtl::TNodeArena& Arena() const { return *Root->arena_; }
  rtl::TNodeArena& SymbolArena() const { return *Root->symbol_arena_; }
  TConstPool& Constants();
  TStack& Stack() const { return *stack_; }

  std::unique_ptr<TAddrGenerator> AddrGenerator;
  std::unique_ptr<TExpr> Expr;
  std::unique_ptr<TBlockExpr> InitExpr;
  std::unique_ptr<TSymbolTable> RootTable;
  TSymbolTable* Table;
  TProgram* Root;
  TProgram* Parent = nullptr;
  TRunLimits Limits;
  bool MemoryleakWarning = false;
  // Called after a run's objects are released (ids start at 1 again).
  std::vector<std::function<void()>> ObjectsReleased;
  void* UserObject = nullptr;
  TData Parameters;
  // The run's own random numbers, seeded from the clock as the run starts,
  // so scripts on other threads neither share nor steer them.
  rtl::TRandom RandomGenerator;
  // The root's; procedures share it.
  std::shared_ptr<THostCallbacks> HostCallbacks;

  TSymbol* TypeBoolean = nullptr;
  TSymbol* TypeDateTime = nullptr;
  TSymbol* TypeFloat = nullptr;
  TSymbol* TypeInteger = nullptr;
  TSymbol* TypeString = nullptr;
  TSymbol* TypeVariant = nullptr;
  TSymbol* TypeObject = nullptr;
  TSymbol* TypeNil = nullptr;

 protected:
  // For procedures: shares the parent's root state.
  explicit TProgram(TProgram& parent);

 private:
  void CheckStep(const TExpr& expr);
  [[noreturn]] void LimitPassed(const TExpr& expr, const std::string& text);
  // Frees every object; at the end of a run (run_destructors) each gets
  // its leak warning and its destructor Destroy first.
  void ReleaseObjects(bool run_destructors);
  // Runs the object's destructor Destroy when it has one without
  // parameters; false when the object is left to be freed directly.
  bool ReleaseObject(TScriptObj& object);
  void RecordFailure();
  // A failure without a position of its own, at the run's step position.
  void RecordStepFailure(std::string text);
  // The raised object's own message, behind a space; "" when it has none.
  std::string RaisedMessage(int32_t id) const;

  // What the root alone holds; procedures reach it through Root. Apart,
  // so that each of a big script's many procedures does not carry it.
  struct TRootOwned {
    std::shared_ptr<TSymbolTable> SystemTable;
    std::shared_ptr<IAdapter> Adapter;
    std::unique_ptr<TMsgs> Msgs;
    std::unique_ptr<TStack> Stack;
    std::unique_ptr<TIntegerHashTable> Objects;
    std::unique_ptr<TNilSymbol> NilType;
    // The output of the current or last run.
    std::unique_ptr<TResult> Result;
    // The deadline of a run, armed by whichever of Execute and RunMainBlock
    // starts it first, disarmed by that one.
    int64_t DeadlineNs = 0;
    int64_t CompileNs = 0;
  };
  std::unique_ptr<TRootOwned> owned_;  // the root's only
  TMsgs* msgs_;
  TStack* stack_;
  TIntegerHashTable* objects_;
  TProgramState state_ = psUnprepared;
  std::atomic<bool> stop_{false};
  bool stop_recorded_ = false;
  int32_t object_counter_ = 0;
  // The object GetObject found last (id 0: none).
  int32_t cached_id_ = 0;
  TScriptObj* cached_object_ = nullptr;
  // The deadline of a run (TRootOwned::DeadlineNs).
  bool ArmDeadline(int32_t timeout_seconds);
  void DisarmDeadline();
  bool deadline_active_ = false;
  // A step budget or a deadline applies: StepCheck looks closer.
  bool limits_active_ = false;
  uint64_t steps_ = 0;
  TNodePos step_pos_;
  TRaised raised_;
  bool raise_pending_ = false;
};

// The body of a script-declared function, procedure or method.
class TProcedure : public TProgram, public IExecutable {
 public:
  explicit TProcedure(TProgram& parent);
  // Makes this the body of func_sym; its table reaches the parameters.
  void AssignTo(TFuncSymbol& func_sym);

  void InitSymbol(TSymbol& symbol) override;
  TExpr* InitExpression(TExpr* call) override { return call; }
  void Call(TProgram& caller, TFuncSymbol& func) override;
  // Runs the body in the frame the call entered: pushes the locals, runs
  // the initialisation and the body, pops the locals, also on failure.
  TCompletion Run();

  TFuncSymbol* Func = nullptr;

 private:
  // Run for a body with local variables: they live in a frame of their own.
  TCompletion RunWithLocals();
  // Writes the starting values of the locals when they are all of base or
  // class types (the usual case), sparing the initialisation's nodes.
  void InitBaseLocals(TStack& stack) const;

  // A local's frame address and starting value; a number's kind is told
  // apart once, so the frame is filled without a look at each value.
  struct TLocalStart {
    int32_t Addr;
    enum class TKind : uint8_t { Integer, Float, Other } Kind;
    const rtl::Variant* Value;
  };
  // Each local's start, when every statement of InitExpr initialises such
  // a local within the frame; empty otherwise.
  std::vector<TLocalStart> base_locals_;
  // The slots of the locals, known once the body's table is complete: a
  // call reads it without a look through AddrGenerator.
  int32_t locals_ = 0;
  // What Run executes: Expr, or the only statement of a body block, which
  // spares a node (and a native frame) per call.
  TExpr* body_ = nullptr;
};

}  // namespace cs
