// The two ways host code hands functions to a page engine: TpgLib, the base
// of the function libraries, registers a whole set while its Script names an
// engine; TpgFunc declares one function by a declaration text such as
// 'sql(string,ADD open):ALL;' and calls a handler for it. The engine owns the
// functions; both components keep only non-owning lists and forget them when
// the engine dies first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagescript/pgcontext.h"
#include "pagescript/pgtypes.h"

namespace pgs {

// The longest string a library function may build on an engine: the
// engine's string cap (MaxStringSize), so an owner's smaller cap bounds the
// libraries' allocations too.
int64_t MaxLibraryString(const TScriptContext& script);
// Raises ERTE "String too long." when a library result of length bytes
// would pass that cap; called before allocating.
void CheckLibraryString(const TScriptContext& script, int64_t length);

class TpgLib : public TScriptObserver {
 public:
  TpgLib() = default;
  virtual ~TpgLib();
  TpgLib(const TpgLib&) = delete;
  TpgLib& operator=(const TpgLib&) = delete;

  TScriptContext* Script() const { return script_; }
  // Unregisters from the old engine, then registers with the new one.
  void SetScript(TScriptContext* script);

  const std::vector<TFunction*>& Functions() const { return functions_; }

 protected:
  // Creates the library's functions, each handed to RegisterFunction, and
  // defines its constants with SetHostVariable.
  virtual void RegisterFunctions() = 0;
  void UnregisterFunctions();
  void RegisterFunction(std::unique_ptr<TFunction> fn);
  void SetHostVariable(std::string_view name, Value value);

 private:
  void ScriptDestroying(TScriptContext& script) override;

  TScriptContext* script_ = nullptr;
  std::vector<TFunction*> functions_;
};

class TpgFunc;
// Sender, engine, 0-based pattern index, the bound arguments, the result
// (empty on entry).
using TOnEvalEvent = std::function<void(TpgFunc& sender, TScriptContext& script, int pattern, TArgList& args,
                                        Value& result)>;

class TpgFunc : public TScriptObserver {
 public:
  // name: the component's name, used in declaration messages.
  explicit TpgFunc(std::string name) : name_(std::move(name)) {}
  virtual ~TpgFunc();
  TpgFunc(const TpgFunc&) = delete;
  TpgFunc& operator=(const TpgFunc&) = delete;

  const std::string& Name() const { return name_; }

  // Parses the text; a malformed one raises EScriptError (the message list
  // of the parse is gone by then, its text is the exception's), and what was
  // parsed up to the fault stays.
  void SetDeclaration(const std::string& text);
  const std::string& Declaration() const { return declaration_; }
  std::string Description;

  // Registers a fresh function built from the parsed declaration.
  void SetScript(TScriptContext* script);
  TScriptContext* Script() const { return script_; }

  void SetOnEval(TOnEvalEvent handler);
  const TOnEvalEvent& OnEval() const { return on_eval_; }

  // The parsed declaration.
  const std::string& FunctionName() const { return function_name_; }
  const std::vector<TTypes>& Patterns() const { return patterns_; }
  TTypeSet ResultType() const { return result_type_; }
  // The function registered now, or none.
  TFunction* Registered() const { return registered_; }

 private:
  class TCompFunction;
  void ScriptDestroying(TScriptContext& script) override;
  void ParseDeclaration(TTokenizer& scanner);
  void ParseParameter(TTokenizer& scanner, TTypes& pattern);

  std::string name_;
  std::string declaration_;
  std::string function_name_;
  std::vector<TTypes> patterns_;
  TTypeSet result_type_ = tsVoid;
  TScriptContext* script_ = nullptr;
  TFunction* registered_ = nullptr;
  TOnEvalEvent on_eval_;
};

}  // namespace pgs
