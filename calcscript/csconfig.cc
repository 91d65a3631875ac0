/*
 * Builds the system table that programs compiled from a configuration share, and reads included
 * script files. The host-side bodies implement IExecutable: the field-setting constructors,
 * TObject.Free and the Param functions. They reach their arguments and result through TFrame,
 * which finds a symbol's slot at the caller's base pointer plus the symbol's stack address. The
 * configuration copies its settings, normalises search paths and resolves includes, trying the
 * hook first and then files.
 */
#include "calcscript/csconfig.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/paths/paths.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/format.h"

namespace cs {

namespace {

// The running call's frame as a host-side body sees it.
struct TFrame {
  TProgram& Caller;
  TFuncSymbol& Func;

  // Returns the stack's own slot, so a write through it lands in the caller's frame.
  rtl::Variant& Slot(const TDataSymbol& symbol) const {
    TStack& stack = Caller.Stack();
    return stack.At(int64_t{stack.BasePointer()} + symbol.StackAddr);
  }
  rtl::Variant& Param(int index) const { return Slot(*static_cast<TDataSymbol*>(Func.Params->Symbols(index))); }
  TScriptObj* Self() const {
    auto& method = static_cast<TMethodSymbol&>(Func);
    // Self is stored as an object id in the method's self slot and looked up among the caller's
    // objects; callers treat a null result as nil.
    return Caller.GetObject(Slot(*method.SelfSym).AsInteger());
  }
};

// Writes the constructor's parameters into fields of the new object, in
// order: Exception.Create(Msg) and ENative.Create(Cls, Msg).
class TFieldsCreateMethod : public IExecutable {
 public:
  explicit TFieldsCreateMethod(std::vector<TFieldSymbol*> fields) : fields_(std::move(fields)) {}
  void InitSymbol(TSymbol&) override {}
  TExpr* InitExpression(TExpr* call) override { return call; }
  void Call(TProgram& caller, TFuncSymbol& func) override {
    const TFrame frame{caller, func};
    TScriptObj* self = frame.Self();
    // A nil Self leaves nothing to fill.
    if (self == nullptr) return;
    for (size_t i = 0; i < fields_.size(); ++i) {
      // Field i takes parameter i at its field's Offset in the object's data: for ENative, Cls
      // goes to ExceptionClass and Msg goes to Message.
      self->Data()[static_cast<size_t>(fields_[i]->Offset)] = frame.Param(static_cast<int>(i));
    }
  }

 private:
  std::vector<TFieldSymbol*> fields_;
};

// TObject.Free: destroys Self through its destructor Destroy; nothing on
// nil. The destructor is called from Free's own frame, as a host callback
// is, so the frame of Free's caller stays the one its level is found in.
class TObjectFreeMethod : public IExecutable {
 public:
  void InitSymbol(TSymbol&) override {}
  TExpr* InitExpression(TExpr* call) override { return call; }
  void Call(TProgram& caller, TFuncSymbol& func) override {
    const TFrame frame{caller, func};
    TScriptObj* self = frame.Self();
    // When RunDestructor returns false, the object is destroyed here by its id.
    if (self != nullptr && !caller.RunDestructor(*self, func.AddrGenerator.Level)) caller.DestroyObject(self->Id);
  }
};

enum class TParamKind { Value, Text, Count };

// Param, ParamStr and ParamCount over the program's Parameters.
class TParamFunc : public IExecutable {
 public:
  explicit TParamFunc(TParamKind kind) : kind_(kind) {}
  void InitSymbol(TSymbol&) override {}
  TExpr* InitExpression(TExpr* call) override { return call; }
  void Call(TProgram& caller, TFuncSymbol& func) override {
    const TFrame frame{caller, func};
    const TData& parameters = caller.Root->Parameters;
    // The result is written into its own slot in the frame.
    rtl::Variant& result = frame.Slot(*func.Result);
    if (kind_ == TParamKind::Count) {
      // ParamCount reads no argument.
      result = rtl::Variant(static_cast<int32_t>(parameters.size()));
      return;
    }
    const int32_t index = frame.Param(0).AsInteger();
    // Valid indexes run from 0 to size-1: with 3 parameters, Param(3) raises "List index out of
    // bounds (3)" and Param(-1) raises it with (-1).
    if (index < 0 || static_cast<size_t>(index) >= parameters.size()) {
      throw rtl::EStringListError(rtl::Format("List index out of bounds (%d)", {int64_t{index}}));
    }
    const rtl::Variant& value = parameters[static_cast<size_t>(index)];
    // ParamStr converts the stored value to text; Param returns the value unchanged, whatever its
    // type.
    result = kind_ == TParamKind::Text ? rtl::Variant(rtl::VarToStr(value)) : value;
  }

 private:
  TParamKind kind_;
};

TMethodSymbol* AddMethod(TClassSymbol& cls, const std::string& name, TFuncKind kind,
                         std::shared_ptr<IExecutable> body, std::vector<std::pair<std::string, TSymbol*>> params) {
  auto method = std::make_unique<TMethodSymbol>(name, kind, &cls);
  // Parameters are added in the order given, which is the order TFrame::Param indexes them by.
  for (auto& [param_name, type] : params) method->AddParam(std::make_unique<TParamSymbol>(param_name, type));
  method->Executable = std::move(body);
  return cls.AddMethod(std::move(method));
}

void AddFunction(TSymbolTable& table, const std::string& name, TSymbol* result, TSymbol* param_type,
                 TParamKind kind) {
  auto func = std::make_unique<TFuncSymbol>(name, TFuncKind::fkFunction, 1);
  // A null param_type makes a function without parameters, as for ParamCount.
  if (param_type != nullptr) func->AddParam(std::make_unique<TParamSymbol>("Index", param_type));
  func->SetType(result);
  func->Executable = std::make_shared<TParamFunc>(kind);
  table.AddSymbol(std::move(func));
}

void BuildSystemTable(TSymbolTable& table) {
  table.AddSymbol(std::make_unique<TBaseSymbol>("Boolean", kTypeBoolean, rtl::Variant(false)));
  table.AddSymbol(std::make_unique<TBaseSymbol>("DateTime", kTypeDateTime, rtl::Variant::FromDateTime(0)));
  auto* float_type = table.AddSymbol(std::make_unique<TBaseSymbol>("Float", kTypeFloat, rtl::Variant(0.0)));
  (void)float_type;
  auto* integer = table.AddSymbol(std::make_unique<TBaseSymbol>("Integer", kTypeInteger, rtl::Variant(0)));
  auto* string = table.AddSymbol(std::make_unique<TBaseSymbol>("String", kTypeString, rtl::Variant("")));
  auto* variant = table.AddSymbol(std::make_unique<TBaseSymbol>("Variant", kTypeVariant, rtl::Variant()));

  auto* object = table.AddSymbol(std::make_unique<TClassSymbol>("TObject"));
  AddMethod(*object, "Create", TFuncKind::fkConstructor, std::make_shared<TEmptyFunc>(), {});
  // Destroy is marked virtual here, before BuildVirtualTable runs further down.
  AddMethod(*object, "Destroy", TFuncKind::fkDestructor, std::make_shared<TEmptyFunc>(), {})->IsVirtual = true;
  AddMethod(*object, "Free", TFuncKind::fkProcedure, std::make_shared<TObjectFreeMethod>(), {});

  auto* exception = table.AddSymbol(std::make_unique<TClassSymbol>("Exception"));
  exception->InheritFrom(object);
  // This same field symbol is passed to ENative.Create, which inherits the field.
  TFieldSymbol* message = exception->AddField(std::make_unique<TFieldSymbol>("Message", string));
  AddMethod(*exception, "Create", TFuncKind::fkConstructor,
            std::make_shared<TFieldsCreateMethod>(std::vector<TFieldSymbol*>{message}), {{"Msg", string}});

  auto* native = table.AddSymbol(std::make_unique<TClassSymbol>("ENative"));
  native->InheritFrom(exception);
  TFieldSymbol* cls = native->AddField(std::make_unique<TFieldSymbol>("ExceptionClass", string));
  AddMethod(*native, "Create", TFuncKind::fkConstructor,
            std::make_shared<TFieldsCreateMethod>(std::vector<TFieldSymbol*>{cls, message}),
            {{"Cls", string}, {"Msg", string}});

  // The tables are built only after every method is added, parent before child.
  for (TClassSymbol* cls : {object, exception, native}) cls->BuildVirtualTable();

  AddFunction(table, "Param", variant, integer, TParamKind::Value);
  AddFunction(table, "ParamStr", string, integer, TParamKind::Text);
  AddFunction(table, "ParamCount", integer, nullptr, TParamKind::Count);
}

bool IsRegularFile(const std::string& windows_path, std::string& host) {
  // FindFile resolves the Windows-style name; when there is no match the result is false and host
  // is left untouched.
  std::optional<std::string> found = paths::FindFile(windows_path);
  if (!found) return false;
  host = paths::ToOs(*found);
  std::error_code ec;
  // The error_code form reports a failed check as false instead of throwing; host keeps the
  // converted path either way.
  return std::filesystem::is_regular_file(host, ec);
}

}  // namespace

TConfiguration::TConfiguration() : system_table_(std::make_shared<TSymbolTable>()) {
  BuildSystemTable(*system_table_);
  // "Internal" is the first unit of every configuration; units added later follow it.
  Units.push_back({"Internal", &InternalUnit()});
}

void TConfiguration::Assign(const TConfiguration& source) {
  CompilerOptions = source.CompilerOptions;
  MaxDataSize = source.MaxDataSize;
  MemoryleakWarning = source.MemoryleakWarning;
  // Only these fields are copied; Clock also keeps its value.
  script_paths_ = source.script_paths_;
  Timeout = source.Timeout;
  MaxSteps = source.MaxSteps;
  MaxDepth = source.MaxDepth;
  MaxCallDepth = source.MaxCallDepth;
  MaxIncludes = source.MaxIncludes;
  MaxStringSize = source.MaxStringSize;
}

void TConfiguration::SetScriptPaths(std::vector<std::string> paths) {
  for (std::string& path : paths) {
    // An empty entry becomes a lone backslash; "C:\lib" becomes "C:\lib\", and "C:\lib\" stays as
    // it is.
    if (path.empty() || path.back() != '\\') path += '\\';
  }
  script_paths_ = std::move(paths);
}

std::string TConfiguration::ReadInclude(const std::string& file_name, TMsgs& msgs, const TScriptPos& pos) const {
  std::string text;
  if (OnInclude) OnInclude(file_name, text);
  // An empty text from the hook counts as none, so the hook cannot supply an empty include and the
  // file search runs instead.
  if (!text.empty()) return text;
  std::string host;
  bool found = IsRegularFile(file_name, host);
  // The name as given is tried first, then each script path in order; the first regular file found
  // is used.
  for (size_t i = 0; !found && i < script_paths_.size(); ++i) found = IsRegularFile(script_paths_[i] + file_name, host);
  if (!found) msgs.RecordCompileStop(pos, rtl::Format("Couldn't find file \"%s\" on input paths", {file_name}));
  std::ifstream in(host, std::ios::binary);
  if (!in) msgs.RecordCompileStop(pos, rtl::Format("Cannot open file \"%s\"", {file_name}));
  // The whole file is read as raw bytes, with no conversion.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace cs
