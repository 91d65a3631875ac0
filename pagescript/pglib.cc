/*
 * Lets host code register functions with a script engine and withdraw them when the engine changes
 * or dies. TpgLib keeps a non-owning list of the functions its subclass hands to RegisterFunction.
 * TpgFunc parses a declaration text into an upper-cased name, argument patterns and a result type
 * set, then registers one function that forwards evaluation to its handler. Both observe the
 * engine: SetScript drops their functions and observer entry from the old engine before joining
 * the new one, and ScriptDestroying only forgets the pointers.
 */
#include "pagescript/pglib.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "pagescript/pgerrors.h"
#include "pagescript/pgtokenizer.h"

namespace pgs {

int64_t MaxLibraryString(const TScriptContext& script) {
  constexpr auto kWidest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // MaxStringSize is unsigned, so it is clamped to the int64 maximum before the cast; a cap of
  // UINT64_MAX becomes INT64_MAX instead of a negative number.
  return static_cast<int64_t>(std::min<uint64_t>(script.MaxStringSize, kWidest));
}

void CheckLibraryString(const TScriptContext& script, int64_t length) {
  // The comparison is signed, so a negative length never throws.
  if (length > MaxLibraryString(script)) throw ERTE("String too long.");
}

// ---- TpgLib ----

TpgLib::~TpgLib() { SetScript(nullptr); }

void TpgLib::SetScript(TScriptContext* script) {
  if (script_ != nullptr) {
    // Runs before script_ changes, because UnregisterFunctions drops through script_ from the
    // engine that adopted the functions.
    UnregisterFunctions();
    script_->RemoveObserver(this);
  }
  script_ = script;
  if (script_ != nullptr) {
    script_->AddObserver(this);
    // Comes after script_ is set, because RegisterFunction adopts through script_; a subclass's
    // RegisterFunctions therefore always sees the new engine.
    RegisterFunctions();
  }
}

void TpgLib::RegisterFunction(std::unique_ptr<TFunction> fn) {
  fn->Library = this;
  // Requires a current engine. The engine takes ownership and the list keeps only the address it
  // returns.
  functions_.push_back(&script_->AdoptFunction(std::move(fn)));
}

void TpgLib::UnregisterFunctions() {
  for (TFunction* fn : functions_) script_->DropFunction(fn);
  functions_.clear();
}

void TpgLib::SetHostVariable(std::string_view name, Value value) { script_->SetLibraryVariable(name, std::move(value)); }

void TpgLib::ScriptDestroying(TScriptContext& script) {
  // The engine frees the functions itself.
  if (&script != script_) return;
  functions_.clear();
  // With script_ null, the destructor's SetScript(nullptr) touches nothing of the dead engine.
  script_ = nullptr;
}

// ---- TpgFunc ----

// The registered form of a declaration: runs the component's handler.
class TpgFunc::TCompFunction : public TFunction {
 public:
  TCompFunction(TpgFunc& owner, std::string name, TTypeSet result)
      : TFunction(std::move(name), result), owner_(owner) {}
  void Eval(int pattern, TArgList& args, Value& result) override {
    if (!owner_.on_eval_)
      throw Exception("Can't evaluate function " + Name() + ". Event OnEval/OnExEval not defined!");
    // The handler gets the 0-based pattern index that the engine matched, along with the bound
    // arguments.
    owner_.on_eval_(owner_, *Script, pattern, args, result);
  }

 private:
  TpgFunc& owner_;
};

TpgFunc::~TpgFunc() { SetScript(nullptr); }

void TpgFunc::SetScript(TScriptContext* script) {
  if (script_ != nullptr) {
    if (registered_ != nullptr) script_->DropFunction(registered_);
    registered_ = nullptr;
    script_->RemoveObserver(this);
  }
  script_ = script;
  if (script_ == nullptr) return;
  script_->AddObserver(this);
  // The function is built from the declaration parsed so far, so a later SetDeclaration changes
  // nothing registered until SetScript is called again.
  auto fn = std::make_unique<TCompFunction>(*this, function_name_, result_type_);
  for (const TTypes& p : patterns_) fn->AddPattern(p);
  registered_ = &script_->AdoptFunction(std::move(fn));
}

void TpgFunc::SetOnEval(TOnEvalEvent handler) { on_eval_ = std::move(handler); }

void TpgFunc::ScriptDestroying(TScriptContext& script) {
  if (&script != script_) return;
  registered_ = nullptr;
  script_ = nullptr;
}

void TpgFunc::SetDeclaration(const std::string& text) {
  // Throws before any state changes, so an empty text keeps the previous declaration.
  if (text.empty()) throw Exception(name_ + ".Declaration mustn't be empty!");
  declaration_ = text;
  // The parsed parts are reset before parsing, so a failed parse leaves only what this text
  // produced up to the fault.
  function_name_.clear();
  patterns_.clear();
  result_type_ = tsVoid;
  TMsgs msgs;
  try {
    TTokenizer scanner(text, name_ + ".Declaration", msgs, tmNormal);
    // An AddStop during parsing ends the parse with EScriptError, which is caught below.
    ParseDeclaration(scanner);
  } catch (const EScriptError&) {
    // The list dies here; the stop message travels in the exception.
    throw EScriptError(msgs.Count() > 0 ? msgs.Msgs(msgs.Count() - 1).AsInfo() : "Bad declaration");
  }
}

namespace {

// The bits of a type name token, 0 for any other token.
TTypeSet TypeBits(TTokenType type) {
  switch (type) {
    case ttIntegerType: return tsInteger;
    case ttFloatType: return tsFloat;
    case ttStringType: return tsString;
    case ttBooleanType: return tsBoolean;
    case ttMult: return tsMult;
    case ttAdd: return tsAdd;
    case ttAll: return tsAll;
    case ttVoid: return tsVoid;
    default: return 0;
  }
}

constexpr char kTypeExpected[] = "Name of a type or \")\" expected";

}  // namespace

void TpgFunc::ParseDeclaration(TTokenizer& scanner) {
  if (!scanner.IsToken(ttName)) scanner.Msgs().AddStop(scanner.LastPos(), "Name expected");
  // Upper-cases the name even when the token was not a name, since AddStop is expected to have
  // thrown by then.
  function_name_ = UpperName(scanner.CurrentToken().Text);
  scanner.DropToken();
  // Each pass parses one parenthesised list into a new pattern. Only the first list may be absent:
  // 'now:integer' breaks at once and keeps one empty pattern, with result tsInteger.
  for (bool first = true;; first = false) {
    patterns_.emplace_back();
    TTypes& pattern = patterns_.back();
    if (!scanner.TakeToken(ttOpenParen)) {
      if (first) break;
      scanner.Msgs().AddStop(scanner.LastPos(), "\"(\" expected.");
    }
    if (!scanner.TakeToken(ttCloseParen)) {
      for (;;) {
        ParseParameter(scanner, pattern);
        if (scanner.TakeToken(ttCloseParen)) break;
        if (!scanner.TakeToken(ttComma)) scanner.Msgs().AddStop(scanner.LastPos(), "\")\" expected.");
      }
    }
    // A comma after ')' starts another pattern, so 'f(string),(integer,integer)' yields two
    // patterns.
    if (!scanner.TakeToken(ttComma)) break;
  }
  // Without a colon, the result stays tsVoid from the reset.
  if (!scanner.TakeToken(ttColon)) return;
  result_type_ = 0;
  // Type names after the colon OR together, stopping at a non-type token or after a semicolon.
  // ':ARRAY string' gives tsArray|tsString.
  if (scanner.TakeToken(ttArray)) result_type_ |= tsArray;
  while (scanner.HasToken()) {
    const TTypeSet bits = TypeBits(scanner.CurrentToken().Type);
    if (bits == 0) break;
    result_type_ |= bits;
    scanner.DropToken();
    if (scanner.TakeToken(ttSemicolon)) break;
  }
}

// A parameter is an optional VAR or FUNC, an optional ARRAY, then one or more type names ORed
// together, ended by ')', ',' or OPEN. 'ADD open' gives tsAdd|tsOpen.
void TpgFunc::ParseParameter(TTokenizer& scanner, TTypes& pattern) {
  TTypeSet t = 0;
  if (scanner.TakeToken(ttVar))
    t |= tsVar;
  else if (scanner.TakeToken(ttFunc))
    t |= tsFunc;
  if (scanner.TakeToken(ttArray)) t |= tsArray;
  bool any_type = false;
  for (;;) {
    // Only after at least one type name can ')' or ',' end the parameter, so '()' is taken by the
    // caller, but '(,' is an error.
    if (any_type && (scanner.IsToken(ttCloseParen) || scanner.IsToken(ttComma))) break;
    if (any_type && scanner.TakeToken(ttOpen)) {
      t |= tsOpen;
      break;
    }
    const TTypeSet bits = scanner.HasToken() ? TypeBits(scanner.CurrentToken().Type) : 0;
    // A missing token also yields 0 and reports the stop.
    if (bits == 0) scanner.Msgs().AddStop(scanner.LastPos(), kTypeExpected);
    t |= bits;
    any_type = true;
    scanner.DropToken();
  }
  pattern.Add(t);
}

}  // namespace pgs
