/*
 * Implements construction, runs, run limits, the object table and procedure bodies. A root program
 * holds the arenas, messages, data stack and object table through owned_; a procedure, built from
 * its parent, copies the pointers to the stack, messages and objects and reaches the rest through
 * Root. A run is BeginRun (reset the run state, create the output, run InitExpr), then
 * RunMainBlock (execute Expr), then EndRun (ready the program again and release leftover objects).
 * Each step catches its failures and turns them into messages through RecordFailure. A procedure
 * call pushes a frame of locals on the shared stack and pops it again, also when the body throws.
 */
#include "calcscript/csprogram.h"

#include <time.h>

#include <algorithm>
#include <new>
#include <typeinfo>
#include <utility>

#include "calcscript/csconstpool.h"
#include "calcscript/csexprs.h"
#include "calcscript/csfunctions.h"
#include "calcscript/csstatements.h"
#include "platform/rtl/format.h"

namespace cs {

namespace {

// Shared by the output size check and by a caught std::bad_alloc, so both read the same.
constexpr const char kOutOfMemoryText[] = "Out of memory";

TSymbol* FindType(TSymbolTable& table, const char* name) { return table.FindLocal(name); }

TFieldSymbol* FindField(TClassSymbol& cls, std::string_view name) {
  // Null when the class has no member of that name or the member is not a field.
  return dynamic_cast<TFieldSymbol*>(cls.Members->FindSymbol(name));
}

}  // namespace

void TStringResult::AddString(std::string_view s) {
  // The first test keeps max_size_ - s.size() from wrapping. Example: max 10, Text 8 chars, s 3
  // chars: 3 <= 10, but 8 > 7, so it throws and Text is unchanged.
  if (s.size() > max_size_ || Text.size() > max_size_ - s.size()) throw rtl::EOutOfMemory(kOutOfMemoryText);
  Text += s;
}

// --- construction ---

TProgram::TProgram(std::shared_ptr<TSymbolTable> system_table, std::shared_ptr<IAdapter> adapter,
                   int32_t max_data_size, int32_t stack_chunk_size)
    : arena_(std::make_unique<rtl::TNodeArena>()),
      symbol_arena_(std::make_unique<rtl::TNodeArena>(false)),
      AddrGenerator(std::make_unique<TAddrGenerator>(0, false)),
      RootTable(std::make_unique<TSymbolTable>(system_table.get(), AddrGenerator.get())),
      Table(RootTable.get()),
      Root(this),
      owned_(std::make_unique<TRootOwned>()) {
  // Only the root fills owned_; the raw pointers cached below are what the parent constructor
  // copies into each procedure.
  owned_->SystemTable = std::move(system_table);
  owned_->Adapter = std::move(adapter);
  owned_->Msgs = std::make_unique<TMsgs>();
  owned_->Stack = std::make_unique<TStack>(stack_chunk_size, max_data_size, *owned_->Msgs);
  owned_->Objects = std::make_unique<TIntegerHashTable>(256, 75);
  owned_->NilType = std::make_unique<TNilSymbol>();
  msgs_ = owned_->Msgs.get();
  stack_ = owned_->Stack.get();
  objects_ = owned_->Objects.get();
  HostCallbacks = std::make_shared<THostCallbacks>();
  InitExpr = std::make_unique<TBlockExpr>(*this, NullPos);
  TSymbolTable& types = *owned_->SystemTable;
  // Looked up once here; procedures copy these pointers from their parent instead of searching
  // again.
  TypeBoolean = FindType(types, "Boolean");
  TypeDateTime = FindType(types, "DateTime");
  TypeFloat = FindType(types, "Float");
  TypeInteger = FindType(types, "Integer");
  TypeString = FindType(types, "String");
  TypeVariant = FindType(types, "Variant");
  TypeObject = FindType(types, "TObject");
  TypeNil = owned_->NilType.get();
  // Entry 0 holds null: ids start at 1, the release walk skips null values, and ReleaseObjects
  // puts this entry back after clearing.
  objects_->Put(0, nullptr);
}

// One address level deeper than the parent, with a table chained to the parent's current one;
// owned_ and the arenas stay null, so root-only state goes through Root.
TProgram::TProgram(TProgram& parent)
    : AddrGenerator(std::make_unique<TAddrGenerator>(parent.GetLevel() + 1, false)),
      RootTable(std::make_unique<TSymbolTable>(parent.Table, AddrGenerator.get())),
      Table(RootTable.get()),
      Root(parent.Root),
      Parent(&parent),
      // Never drawn from (a run draws from the root's): no clock or kernel
      // bytes for each routine of a big script.
      RandomGenerator(0),
      TypeBoolean(parent.TypeBoolean),
      TypeDateTime(parent.TypeDateTime),
      TypeFloat(parent.TypeFloat),
      TypeInteger(parent.TypeInteger),
      TypeString(parent.TypeString),
      TypeVariant(parent.TypeVariant),
      TypeObject(parent.TypeObject),
      TypeNil(parent.TypeNil),
      msgs_(parent.msgs_),
      stack_(parent.stack_),
      objects_(parent.objects_) {
  HostCallbacks = parent.HostCallbacks;
  InitExpr = std::make_unique<TBlockExpr>(*this, NullPos);
  stack_->NextLevel(parent.GetLevel());
}

TProgram::~TProgram() {
  // The tree goes as a whole, without handing its nodes' memory round.
  if (Root == this) arena_->Close();
  // The tree goes before the tables its nodes name.
  Expr.reset();
  // The root frees what is left without running destructors; procedures share the root's table and
  // free nothing.
  InitExpr.reset();
  if (Root == this) ReleaseObjects(false);
}

TConstPool& TProgram::Constants() {
  // Made on the root at the first request, so every procedure gets the same pool.
  if (Root->constants_ == nullptr) Root->constants_ = std::make_unique<TConstPool>();
  return *Root->constants_;
}

// --- runs ---

void TProgram::Prepare() {
  // Preparing a program that is already ready throws: Prepare twice in a row fails the second
  // time.
  if (state_ != psUnprepared && state_ != psStopped) throw rtl::Exception("Invalid program state for .Prepare");
  state_ = psReady;
}

void TProgram::Execute(int32_t timeout_seconds) {
  // The time limit covers the whole run: initialisation, main block and
  // the release of the objects left.
  const bool armed = ArmDeadline(timeout_seconds);
  // BeginRun leaves psInitialized on success and psStopped on failure; when it refuses to start it
  // changes no state, so neither of the next steps runs.
  BeginRun();
  if (state_ == psInitialized) RunMainBlock(timeout_seconds);
  if (state_ == psStopped) EndRun();
  // Only the call that armed disarms: RunMainBlock's own ArmDeadline finds deadline_active_ set
  // and returns false.
  if (armed) DisarmDeadline();
}

bool TProgram::ArmDeadline(int32_t timeout_seconds) {
  // A running program keeps its own deadline.
  if (deadline_active_ || state_ == psRunning) return false;
  // Compile time is consumed once: the exchange zeroes it, so only the first armed run subtracts
  // it.
  const int64_t compiling = std::exchange(owned_->CompileNs, 0);
  // A positive argument overrides Limits.Timeout. Example: argument 0, Timeout 5, compile 2e8 ns:
  // the deadline is now + 5e9 - 2e8, leaving 4.8 s.
  const int64_t timeout = timeout_seconds > 0 ? timeout_seconds : Limits.Timeout;
  if (timeout <= 0) return false;
  owned_->DeadlineNs = NowNs() + timeout * 1000000000 - compiling;
  deadline_active_ = true;
  limits_active_ = true;
  return true;
}

void TProgram::DisarmDeadline() {
  deadline_active_ = false;
  // A step budget alone still needs the closer check.
  limits_active_ = Limits.MaxSteps != 0;
}

void TProgram::RecordFailure() {
  try {
    // Must be called inside a catch handler: rethrows the current exception so it can be sorted by
    // type.
    throw;
  } catch (const EScriptError&) {
    // Recorded where it was raised.
  } catch (const EScriptException& e) {
    // The script's own text plus the raised object's Message, e.g. " bad input".
    msgs_->RecordRunError(e.Pos(), e.Message() + RaisedMessage(e.Value()));
  } catch (const std::bad_alloc&) {
    RecordStepFailure(kOutOfMemoryText);
  } catch (const rtl::Exception& e) {
    RecordStepFailure(e.Message());
  } catch (const std::exception& e) {
    RecordStepFailure(e.what());
  }
}

void TProgram::RecordStepFailure(std::string text) {
  // step_pos_ is reset at BeginRun, so a failure before any statement gives a null position and a
  // message without one.
  const TScriptPos pos = msgs_->ScriptPos(step_pos_);
  if (pos.IsNull()) {
    msgs_->RecordRunError(std::move(text));
  } else {
    msgs_->RecordRunError(pos, std::move(text));
  }
}

std::string TProgram::RaisedMessage(int32_t id) const {
  TScriptObj* object = GetObject(id);
  TFieldSymbol* field = object != nullptr ? FindField(object->ClassSym(), "Message") : nullptr;
  // The offset is checked against the object's data before it is read.
  if (field == nullptr || static_cast<size_t>(field->Offset) >= object->Data().size()) return "";
  const rtl::Variant& message = object->Data()[static_cast<size_t>(field->Offset)];
  if (message.Type() != rtl::VarType::String || message.StringValue().empty()) return "";
  return " " + message.StringValue();
}

void TProgram::ThrowRaised() {
  const TRaised raised = TakeRaised();
  // Taking the raise clears the pending flag; the exception carries the object's id and the raise
  // position.
  throw EScriptException(kUserExceptionText, msgs_->ScriptPos(raised.Pos), raised.Object);
}

void TProgram::BeginRun() {
  // A start while running is refused before anything of the run changes.
  if (state_ == psRunning) {
    // Returns before anything of the run is reset, so the running run keeps its state.
    msgs_->AddError("Script is already running!");
    return;
  }
  if (state_ != psReady) {
    msgs_->AddError("Script compiled with errors. Can't execute!");
    return;
  }
  state_ = psRunning;
  // A Stop sent while the program was not running is dropped here.
  stop_.store(false, std::memory_order_relaxed);
  stop_recorded_ = false;
  steps_ = 0;
  step_pos_ = TNodePos();
  raise_pending_ = false;
  limits_active_ = Limits.MaxSteps != 0 || deadline_active_;
  RandomGenerator.Randomize();
  // Messages hold only the current run's.
  msgs_->Clear();
  owned_->Result.reset();
  try {
    if (!owned_->Adapter) throw rtl::Exception("No adapter to create the output");
    owned_->Result = owned_->Adapter->CreateResult();
    stack_->Reset();
    // The root frame holds the program's global data; its base pointer is saved as that of level
    // 0.
    stack_->Push(AddrGenerator->DataSize());
    stack_->SetSavedBp(0, stack_->BasePointer());
    // A raise in the initialisation becomes an exception so it is recorded like any failure.
    if (InitExpr->Exec() == TCompletion::Raise) ThrowRaised();
    state_ = psInitialized;
  } catch (...) {
    // A failed start is a failed run: recorded, and the program is ready
    // again.
    RecordFailure();
    // psStopped lets Execute call EndRun, which makes the program ready again.
    state_ = psStopped;
  }
}

void TProgram::RunMainBlock(int32_t timeout_seconds) {
  // Misuse by the caller throws rather than being recorded.
  if (state_ != psInitialized) throw rtl::Exception("ProgramState \"psInitialized\" expected.");
  const bool armed = ArmDeadline(timeout_seconds);
  state_ = psRunning;
  try {
    // A program without a main block completes normally.
    const TCompletion completion = Expr != nullptr ? Expr->Exec() : TCompletion::Normal;
    if (completion == TCompletion::Raise) ThrowRaised();
    // A stray break or continue is only noted as information, not as an error.
    if (completion == TCompletion::Break) msgs_->AddInfo("break without for/while/repeat or case");
    if (completion == TCompletion::Continue) msgs_->AddInfo("continue without for/while/repeat or case");
  } catch (...) {
    RecordFailure();
  }
  if (armed) DisarmDeadline();
  // Stopped after success and failure alike, so EndRun always follows.
  state_ = psStopped;
}

void TProgram::EndRun() {
  if (state_ != psStopped) return;
  // Ready before the release, so a failing destructor does not leave the program unusable.
  Prepare();
  try {
    ReleaseObjects(true);
    stack_->Reset();
  } catch (...) {
    RecordFailure();
  }
}

void TProgram::Stop() { Root->stop_.store(true, std::memory_order_relaxed); }

int64_t TProgram::NowNs() const {
  // A clock in the root's limits replaces the system clock.
  if (Root->Limits.Clock) return Root->Limits.Clock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Example: 3 s and 5 ns give 3000000005.
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void TProgram::CheckStep(const TExpr& expr) {
  // Checked in this order: stop request, step budget, deadline.
  if (stop_.load(std::memory_order_relaxed)) LimitPassed(expr, kScriptStoppedText);
  // Counts only when a budget is set. With MaxSteps 100 the 101st check fails.
  if (Limits.MaxSteps != 0 && ++steps_ > Limits.MaxSteps) {
    LimitPassed(expr, rtl::Format(kStepLimitText, {static_cast<int64_t>(Limits.MaxSteps)}));
  }
  if (deadline_active_ && NowNs() > owned_->DeadlineNs) {
    // The stop flag is set too, so later checks end on the first test without reading the clock.
    stop_.store(true, std::memory_order_relaxed);
    LimitPassed(expr, kScriptStoppedText);
  }
}

void TProgram::LimitPassed(const TExpr& expr, const std::string& text) {
  // Recorded once; script code that catches the stop meets it again at its
  // next statement.
  if (!stop_recorded_) {
    stop_recorded_ = true;
    stop_.store(true, std::memory_order_relaxed);
    msgs_->RecordRunStop(expr.Pos, text);
  }
  // The empty EScriptError tells RecordFailure the stop is recorded already.
  throw EScriptError("");
}

// --- objects ---

int32_t TProgram::NextObjectId() {
  if (Root->object_counter_ == INT32_MAX) Root->msgs_->RecordRunStop(NullPos, "Too many objects");
  return ++Root->object_counter_;
}

int32_t TProgram::RegisterObject(std::unique_ptr<TScriptObj> object) {
  const int32_t id = NextObjectId();
  // Object data counts against the data size limit with the stack.
  stack_->Reserve(static_cast<int64_t>(object->Data().size()));
  object->Id = id;
  // The table now owns the raw pointer; DestroyObject or UnpinObject deletes it.
  objects_->Put(id, object.release());
  return id;
}

TScriptObj* TProgram::GetObject(int32_t id) const {
  TProgram& root = *Root;
  // A method's field accesses look up the same object one after another.
  if (id == root.cached_id_) return root.cached_object_;
  // Ids are handed out from 1 upwards: others name no object.
  if (id <= 0 || id > root.object_counter_) return nullptr;
  auto* object = static_cast<TScriptObj*>(objects_->Get(id));
  if (object != nullptr) {
    root.cached_id_ = id;
    root.cached_object_ = object;
  }
  return object;
}

void TProgram::DestroyObject(int32_t id) {
  if (id <= 0 || id > Root->object_counter_) return;
  // The cache is cleared first so it never points to freed memory.
  if (id == Root->cached_id_) {
    Root->cached_id_ = 0;
    Root->cached_object_ = nullptr;
  }
  auto* object = static_cast<TScriptObj*>(objects_->Remove(id));
  if (object == nullptr) return;
  // The data budget is given back even while pins keep the memory.
  stack_->Release(static_cast<int64_t>(object->Data().size()));
  if (object->Pins > 0) {
    // The last UnpinObject deletes it.
    object->Freed = true;
    return;
  }
  delete object;
}

void TProgram::UnpinObject(TScriptObj& object) {
  // A pinned object still in the table is only unpinned, not deleted.
  if (--object.Pins == 0 && object.Freed) delete &object;
}

// Enter appends ever larger epochs, so live_ stays sorted for binary search.
bool THostCallbacks::IsLive(uint64_t epoch) const { return std::binary_search(live_.begin(), live_.end(), epoch); }

void THostCallbacks::LeaveOlder(uint64_t epoch) {
  const auto it = std::lower_bound(live_.begin(), live_.end(), epoch);
  // An out-of-order leave; an epoch not found is ignored.
  if (it != live_.end() && *it == epoch) live_.erase(it);
}

int32_t TProgram::CreateNativeException(const std::string& class_name, const std::string& message) {
  auto* cls = dynamic_cast<TClassSymbol*>(Root->owned_->SystemTable->FindLocal("ENative"));
  // Without an ENative class no object is made; 0 names no object.
  if (cls == nullptr) return 0;
  auto object = std::make_unique<TScriptObj>(*cls);
  // Each field is filled only when the class declares it.
  if (TFieldSymbol* field = FindField(*cls, "Message")) object->Data()[static_cast<size_t>(field->Offset)] = message;
  if (TFieldSymbol* field = FindField(*cls, "ExceptionClass")) {
    object->Data()[static_cast<size_t>(field->Offset)] = class_name;
  }
  return Root->RegisterObject(std::move(object));
}

void TProgram::ReleaseObjects(bool run_destructors) {
  // In walk order; objects a destructor creates meanwhile are freed by the
  // last pass without running script code, so the release ends.
  for (int pass = 0; pass < 2; ++pass) {
    // Ids are collected first, because destructors and DestroyObject change the table during the
    // walk.
    std::vector<int32_t> ids;
    {
      auto walk = objects_->StartEnumeration();
      while (walk->Next()) {
        if (walk->Value() != nullptr) ids.push_back(walk->Key());
      }
    }
    for (int32_t id : ids) {
      TScriptObj* object = GetObject(id);
      // An earlier destructor may have freed this object already.
      if (object == nullptr) continue;
      if (run_destructors && MemoryleakWarning) {
        msgs_->RecordCompileWarning(NullPos, rtl::Format("Memoryleak detected (instance of class %s)",
                                                         {object->ClassSym().Name}));
      }
      // Freed directly unless a destructor ran on pass 0, which ends the object itself.
      if (!(run_destructors && pass == 0 && ReleaseObject(*object))) DestroyObject(id);
    }
  }
  // Ids start at 1 again; entry 0 is restored as the constructor made it.
  objects_->Remove(0);
  objects_->Put(0, nullptr);
  object_counter_ = 0;
  cached_id_ = 0;
  cached_object_ = nullptr;
  for (const auto& released : ObjectsReleased) released();
}

bool TProgram::ReleaseObject(TScriptObj& object) {
  try {
    // The destructor is called from this program's level.
    return RunDestructor(object, GetLevel());
  } catch (const EScriptError&) {
    // Recorded where it was raised.
  } catch (const rtl::Exception& e) {
    // The destructor's failure becomes a message; returning false has the caller free the object
    // directly.
    msgs_->AddError(e.Message());
  }
  return false;
}

bool TProgram::RunDestructor(TScriptObj& object, int32_t frame_level) {
  auto* destroy = dynamic_cast<TMethodSymbol*>(object.ClassSym().DestroySymbol());
  // Only a parameterless member of destructor kind counts as Destroy.
  if (destroy == nullptr || destroy->Kind != TFuncKind::fkDestructor || destroy->Params->Count() != 0) return false;
  // TObject's own destructor does nothing: it is not run, so freeing an
  // object needs no frame, not even when the objects fill the data.
  if (destroy->ClassSym == TypeObject) return false;
  TFuncExpr call(*this, NullPos, *destroy, false);
  call.CallerLevel = frame_level;
  // The call's base is a constant holding the object's id, typed as its class.
  call.BaseExpr = std::make_unique<TConstExpr>(*this, NullPos, &object.ClassSym(), rtl::Variant(object.Id));
  call.Initialize();
  // The completion is ignored: a raise or a normal end both count as run.
  call.Exec();
  return true;
}

// --- procedures ---

TProcedure::TProcedure(TProgram& parent) : TProgram(parent) {}

void TProcedure::AssignTo(TFuncSymbol& func_sym) {
  // Puts the function's parameter table first among the parents of the body's table.
  RootTable->InsertParent(0, func_sym.Params.get());
  Func = &func_sym;
}

void TProcedure::InitSymbol(TSymbol&) {
  RootTable->Initialize();
  if (Expr != nullptr) Expr->Initialize();
  InitExpr->Initialize();
  // The locals' count is known only once the table is initialised.
  locals_ = AddrGenerator->DataSize();
  body_ = Expr.get();
  // An exact type match, so only a plain block with one statement is unwrapped.
  if (body_ != nullptr && typeid(*body_) == typeid(TBlockExpr)) {
    const auto& statements = static_cast<TBlockExpr*>(body_)->Statements;
    if (statements.size() == 1) body_ = statements.front().get();
  }
  base_locals_.clear();
  std::vector<std::pair<int32_t, const rtl::Variant*>> defaults;
  for (const TExprPtr& statement : InitExpr->Statements) {
    const auto* init = dynamic_cast<const TInitDataExpr*>(statement.get());
    // Any statement that is not such an initialisation leaves base_locals_ empty and RunWithLocals
    // runs InitExpr.
    if (init == nullptr || !init->FrameDefaults(defaults)) return;
  }
  for (const auto& [addr, value] : defaults) {
    // InitBaseLocals writes the frame unchecked.
    if (addr < 0 || addr >= locals_) {
      base_locals_.clear();
      return;
    }
    using TKind = TLocalStart::TKind;
    const TKind kind = value->Type() == rtl::VarType::Integer ? TKind::Integer
                       : value->Type() == rtl::VarType::Float ? TKind::Float
                                                               : TKind::Other;
    base_locals_.push_back({addr, kind, value});
  }
}

inline void TProcedure::InitBaseLocals(TStack& stack) const {
  // The frame RunWithLocals just pushed starts at the base pointer.
  rtl::Variant* frame = &stack.FrameSlot(stack.BasePointer());
  for (const TLocalStart& local : base_locals_) {
    rtl::Variant& slot = frame[local.Addr];
    switch (local.Kind) {
      case TLocalStart::TKind::Integer: slot.SetInteger(local.Value->IntegerValue()); break;
      case TLocalStart::TKind::Float: slot.SetFloat(local.Value->FloatValue()); break;
      case TLocalStart::TKind::Other: slot = *local.Value; break;
    }
  }
}

void TProcedure::Call(TProgram&, TFuncSymbol&) {
  // Used where the completion cannot travel up, so a raise is thrown.
  if (Run() == TCompletion::Raise) ThrowRaised();
}

TCompletion TProcedure::Run() {
  // Without locals no frame is pushed; Exit ends only this routine, so it becomes Normal.
  if (locals_ != 0) return RunWithLocals();
  const TCompletion completion = body_ != nullptr ? body_->Exec() : TCompletion::Normal;
  return completion == TCompletion::Exit ? TCompletion::Normal : completion;
}

TCompletion TProcedure::RunWithLocals() {
  TStack& stack = Stack();
  const int32_t locals = locals_;
  // Pushed before the try so both paths below pop it and the shared stack stays balanced.
  stack.Push(locals);
  TCompletion completion;
  try {
    if (!base_locals_.empty()) {
      InitBaseLocals(stack);
    } else if (InitExpr->Exec() == TCompletion::Raise) {
      ThrowRaised();
    }
    completion = body_ != nullptr ? body_->Exec() : TCompletion::Normal;
  } catch (...) {
    stack.Pop(locals);
    throw;
  }
  stack.Pop(locals);
  return completion == TCompletion::Exit ? TCompletion::Normal : completion;
}

}  // namespace cs
