#include "calcscript/csprogram.h"

#include <time.h>

#include <new>

#include "calcscript/csexprs.h"
#include "calcscript/csfunctions.h"
#include "calcscript/csstatements.h"
#include "platform/rtl/format.h"

namespace cs {

namespace {

constexpr const char kOutOfMemoryText[] = "Out of memory";

TSymbol* FindType(TSymbolTable& table, const char* name) { return table.FindLocal(name); }

TFieldSymbol* FindField(TClassSymbol& cls, std::string_view name) {
  return dynamic_cast<TFieldSymbol*>(cls.Members->FindSymbol(name));
}

}  // namespace

void TStringResult::AddString(std::string_view s) {
  if (s.size() > max_size_ || Text.size() > max_size_ - s.size()) throw rtl::EOutOfMemory(kOutOfMemoryText);
  Text += s;
}

// --- construction ---

TProgram::TProgram(std::shared_ptr<TSymbolTable> system_table, std::shared_ptr<IAdapter> adapter,
                   int32_t max_data_size, int32_t stack_chunk_size)
    : AddrGenerator(std::make_unique<TAddrGenerator>(0, false)),
      RootTable(std::make_unique<TSymbolTable>(system_table.get(), AddrGenerator.get())),
      Table(RootTable.get()),
      Root(this),
      system_table_(std::move(system_table)),
      adapter_(std::move(adapter)),
      owned_msgs_(std::make_unique<TMsgs>()),
      owned_stack_(std::make_unique<TStack>(stack_chunk_size, max_data_size, *owned_msgs_)),
      owned_objects_(std::make_unique<TIntegerHashTable>(256, 75)),
      nil_type_(std::make_unique<TNilSymbol>()),
      msgs_(owned_msgs_.get()),
      stack_(owned_stack_.get()),
      objects_(owned_objects_.get()) {
  InitExpr = std::make_unique<TBlockExpr>(*this, NullPos, RootTable.get());
  TSymbolTable& types = *system_table_;
  TypeBoolean = FindType(types, "Boolean");
  TypeDateTime = FindType(types, "DateTime");
  TypeFloat = FindType(types, "Float");
  TypeInteger = FindType(types, "Integer");
  TypeString = FindType(types, "String");
  TypeVariant = FindType(types, "Variant");
  TypeObject = FindType(types, "TObject");
  TypeNil = nil_type_.get();
  objects_->Put(0, nullptr);
}

TProgram::TProgram(TProgram& parent)
    : AddrGenerator(std::make_unique<TAddrGenerator>(parent.GetLevel() + 1, false)),
      RootTable(std::make_unique<TSymbolTable>(parent.Table, AddrGenerator.get())),
      Table(RootTable.get()),
      Root(parent.Root),
      Parent(&parent),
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
  InitExpr = std::make_unique<TBlockExpr>(*this, NullPos, RootTable.get());
  stack_->NextLevel(parent.GetLevel());
}

TProgram::~TProgram() {
  // The tree goes before the tables its nodes name.
  Expr.reset();
  InitExpr.reset();
  if (Root == this) ReleaseObjects(false);
}

// --- runs ---

void TProgram::Prepare() {
  if (state_ != psUnprepared && state_ != psStopped) throw rtl::Exception("Invalid program state for .Prepare");
  state_ = psReady;
}

void TProgram::Execute(int32_t timeout_seconds) {
  BeginRun();
  if (state_ == psInitialized) RunMainBlock(timeout_seconds);
  if (state_ == psStopped) EndRun();
}

void TProgram::RecordFailure() {
  try {
    throw;
  } catch (const EScriptError&) {
    // Recorded where it was raised.
  } catch (const EScriptException& e) {
    msgs_->RecordRunError(e.Pos(), e.Message());
  } catch (const std::bad_alloc&) {
    msgs_->RecordRunError(kOutOfMemoryText);
  } catch (const rtl::Exception& e) {
    msgs_->RecordRunError(e.Message());
  } catch (const std::exception& e) {
    msgs_->RecordRunError(e.what());
  }
}

void TProgram::BeginRun() {
  // A start while running is refused before anything of the run changes.
  if (state_ == psRunning) {
    msgs_->AddError("Script is already running!");
    return;
  }
  if (state_ != psReady) {
    msgs_->AddError("Script compiled with errors. Can't execute!");
    return;
  }
  state_ = psRunning;
  stop_.store(false, std::memory_order_relaxed);
  stop_recorded_ = false;
  steps_ = 0;
  deadline_active_ = false;
  limits_active_ = Limits.MaxSteps != 0;
  RandomGenerator.Randomize();
  msgs_->Clear();
  result_.reset();
  try {
    if (!adapter_) throw rtl::Exception("No adapter to create the output");
    result_ = adapter_->CreateResult();
    stack_->Reset();
    stack_->Push(AddrGenerator->DataSize());
    stack_->SetSavedBp(0, stack_->BasePointer());
    const TCompletion completion = InitExpr->Exec();
    (void)completion;
    state_ = psInitialized;
  } catch (...) {
    // A failed start is a failed run: recorded, and the program is ready
    // again.
    RecordFailure();
    state_ = psStopped;
  }
}

void TProgram::RunMainBlock(int32_t timeout_seconds) {
  if (state_ != psInitialized) throw rtl::Exception("ProgramState \"psInitialized\" expected.");
  const int64_t timeout = timeout_seconds > 0 ? timeout_seconds : Limits.Timeout;
  if (timeout > 0) {
    deadline_ns_ = NowNs() + timeout * 1000000000;
    deadline_active_ = true;
  }
  limits_active_ = Limits.MaxSteps != 0 || deadline_active_;
  state_ = psRunning;
  try {
    const TCompletion completion = Expr != nullptr ? Expr->Exec() : TCompletion::Normal;
    if (completion == TCompletion::Break) msgs_->AddInfo("break without for/while/repeat or case");
    if (completion == TCompletion::Continue) msgs_->AddInfo("continue without for/while/repeat or case");
  } catch (...) {
    RecordFailure();
  }
  deadline_active_ = false;
  limits_active_ = Limits.MaxSteps != 0;
  state_ = psStopped;
}

void TProgram::EndRun() {
  if (state_ != psStopped) return;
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
  if (Root->Limits.Clock) return Root->Limits.Clock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void TProgram::CheckStep(const TExpr& expr) {
  if (stop_.load(std::memory_order_relaxed)) LimitPassed(expr, kScriptStoppedText);
  if (Limits.MaxSteps != 0 && ++steps_ > Limits.MaxSteps) {
    LimitPassed(expr, rtl::Format(kStepLimitText, {static_cast<int64_t>(Limits.MaxSteps)}));
  }
  if (deadline_active_ && NowNs() > deadline_ns_) {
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
  throw EScriptError("");
}

// --- objects ---

int32_t TProgram::NextObjectId() {
  if (Root->object_counter_ == INT32_MAX) Root->msgs_->RecordRunStop(NullPos, "Too many objects");
  return ++Root->object_counter_;
}

int32_t TProgram::RegisterObject(std::unique_ptr<TScriptObj> object) {
  const int32_t id = NextObjectId();
  object->Id = id;
  objects_->Put(id, object.release());
  return id;
}

TScriptObj* TProgram::GetObject(int32_t id) const {
  if (id == 0) return nullptr;
  return static_cast<TScriptObj*>(objects_->Get(id));
}

void TProgram::DestroyObject(int32_t id) {
  if (id == 0) return;
  delete static_cast<TScriptObj*>(objects_->Remove(id));
}

int32_t TProgram::CreateNativeException(const std::string& class_name, const std::string& message) {
  auto* cls = dynamic_cast<TClassSymbol*>(system_table_ != nullptr ? system_table_->FindLocal("ENative")
                                                                    : Root->system_table_->FindLocal("ENative"));
  if (cls == nullptr) return 0;
  auto object = std::make_unique<TScriptObj>(*cls);
  if (TFieldSymbol* field = FindField(*cls, "Message")) object->Data()[static_cast<size_t>(field->Offset)] = message;
  if (TFieldSymbol* field = FindField(*cls, "ExceptionClass")) {
    object->Data()[static_cast<size_t>(field->Offset)] = class_name;
  }
  return Root->RegisterObject(std::move(object));
}

void TProgram::ReleaseObjects(bool warn) {
  std::vector<int32_t> ids;
  {
    auto walk = objects_->StartEnumeration();
    while (walk->Next()) {
      if (walk->Value() != nullptr) ids.push_back(walk->Key());
    }
  }
  for (int32_t id : ids) {
    TScriptObj* object = GetObject(id);
    if (object == nullptr) continue;
    if (warn && MemoryleakWarning) {
      msgs_->RecordCompileWarning(NullPos, rtl::Format("Memoryleak detected (instance of class %s)",
                                                       {object->ClassSym().Name}));
    }
    DestroyObject(id);
  }
  objects_->Remove(0);
  objects_->Put(0, nullptr);
  object_counter_ = 0;
}

// --- procedures ---

TProcedure::TProcedure(TProgram& parent) : TProgram(parent) {}

void TProcedure::AssignTo(TFuncSymbol& func_sym) {
  RootTable->InsertParent(0, func_sym.Params.get());
  Func = &func_sym;
}

void TProcedure::InitSymbol(TSymbol&) {
  RootTable->Initialize();
  if (Expr != nullptr) Expr->Initialize();
  InitExpr->Initialize();
}

void TProcedure::Call(TProgram&, TFuncSymbol&) { Run(); }

TCompletion TProcedure::Run() {
  if (AddrGenerator->DataSize() != 0) return RunWithLocals();
  const TCompletion completion = Expr != nullptr ? Expr->Exec() : TCompletion::Normal;
  return completion == TCompletion::Exit ? TCompletion::Normal : completion;
}

TCompletion TProcedure::RunWithLocals() {
  TStack& stack = Stack();
  const int32_t locals = AddrGenerator->DataSize();
  stack.Push(locals);
  TCompletion completion;
  try {
    InitExpr->Exec();
    completion = Expr != nullptr ? Expr->Exec() : TCompletion::Normal;
  } catch (...) {
    stack.Pop(locals);
    throw;
  }
  stack.Pop(locals);
  return completion == TCompletion::Exit ? TCompletion::Normal : completion;
}

// --- the host's view of a call ---

namespace {

// The stack index of a parameter or "Result" of the call running now.
int64_t ValueIndex(const TProgramInfo& info, std::string_view name) {
  auto* data = dynamic_cast<TDataSymbol*>(info.Table.FindSymbol(name));
  if (data == nullptr || info.Caller == nullptr) throw rtl::Exception(rtl::Format("Unknown value \"%s\"", {std::string(name)}));
  TStack& stack = info.Caller->Stack();
  int64_t index = stack.BasePointer() + data->StackAddr;
  auto* var_param = dynamic_cast<TVarParamSymbol*>(data);
  if (var_param != nullptr && var_param->IsWritable) index = stack.At(index).AsInteger();
  return index;
}

}  // namespace

TScriptObj* TProgramInfo::SelfObject() const {
  auto* method = dynamic_cast<TMethodSymbol*>(func_sym_);
  if (method == nullptr || Caller == nullptr) return nullptr;
  TStack& stack = Caller->Stack();
  // A body called outside a script call has no Self slot: no object.
  const int64_t index = int64_t{stack.BasePointer()} + method->SelfSym->StackAddr;
  if (index < 0 || index >= stack.StackPointer()) return nullptr;
  return Caller->GetObject(stack.At(index).AsInteger());
}

void TProgramInfo::SetFuncSym(TFuncSymbol* func_sym) {
  func_sym_ = func_sym;
  Level = func_sym != nullptr ? 1 : 0;
  params_.clear();
  has_result_ = false;
  if (func_sym == nullptr) return;
  for (int i = 0; i < func_sym->Params->Count(); ++i) {
    auto* param = dynamic_cast<TDataSymbol*>(func_sym->Params->Symbols(i));
    if (param == nullptr) continue;
    auto* var_param = dynamic_cast<TVarParamSymbol*>(param);
    params_.push_back({param->StackAddr, var_param != nullptr && var_param->IsWritable});
  }
  if (func_sym->Result != nullptr) {
    has_result_ = true;
    result_addr_ = func_sym->Result->StackAddr;
  }
}

rtl::Variant& TProgramInfo::SlotOf(const TSlot& slot) const {
  TStack& stack = Caller->Stack();
  rtl::Variant& own = stack.At(stack.BasePointer() + slot.StackAddr);
  return slot.Indirect ? stack.At(own.AsInteger()) : own;
}

const rtl::Variant& TProgramInfo::Param(int i) const { return SlotOf(params_.at(static_cast<size_t>(i))); }

void TProgramInfo::SetParam(int i, rtl::Variant value) const {
  SlotOf(params_.at(static_cast<size_t>(i))) = std::move(value);
}

void TProgramInfo::SetResult(rtl::Variant value) const {
  if (!has_result_) throw rtl::Exception("Unknown value \"Result\"");
  SlotOf({result_addr_, false}) = std::move(value);
}

rtl::Variant TProgramInfo::GetValue(std::string_view name) const {
  return Caller->Stack().At(ValueIndex(*this, name));
}

void TProgramInfo::SetValue(std::string_view name, rtl::Variant value) const {
  const int64_t index = ValueIndex(*this, name);
  Caller->Stack().At(index) = std::move(value);
}

}  // namespace cs
