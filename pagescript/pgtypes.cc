/*
 * Checks a call's actual argument types against a function's parameter patterns and reports any
 * mismatch as ERTE. MatchPattern walks the actual types and the formals together, and an OPEN
 * formal may take any number of arguments, none included. Match raises the failure it finds,
 * TryMatch only answers, and BindPattern tries a function's patterns in order. TypeName spells out
 * type sets for the error texts. TBindPools hands out type lists and argument lists for reuse,
 * sorting the type lists by their count.
 */
#include "pagescript/pgtypes.h"

#include "pagescript/pgerrors.h"

namespace pgs {
namespace {

constexpr struct {
  TTypeSet bit;
  const char* name;
} kBasicNames[] = {{tsVoid, "VOID"}, {tsInteger, "INTEGER"}, {tsFloat, "FLOAT"}, {tsString, "STRING"},
                   {tsBoolean, "BOOLEAN"}};

// The two must share a basic type, and every modifier bit of the formal must also be set in the
// actual. Extra modifiers on the actual are allowed.
bool Accepts(TTypeSet formal, TTypeSet actual) {
  return (formal & actual & tsBasic) != 0 && (formal & tsModifiers & ~actual) == 0;
}

// Why a pattern failed, kept cheap so that trying several patterns builds
// no text.
struct MatchFailure {
  enum Kind { kNone, kTooMany, kWrongType, kTooFew } kind = kNone;
  int argument = 0;
  TTypeSet formal = 0;
};

// chosen is resized before matching starts, so after a failure it holds a partial binding.
MatchFailure MatchPattern(const TTypes& pattern, const TTypes& actual, TTypes& chosen) {
  chosen.SetCount(actual.Count());
  const int formals = pattern.Count();
  int i = 0;
  for (int j = 0; j < actual.Count(); ++j) {
    if (i >= formals) return {MatchFailure::kTooMany, j, 0};
    const TTypeSet a = actual.Get(j);
    for (;;) {
      const TTypeSet f = pattern.Get(i);
      if (Accepts(f, a)) {
        // Keeps all of the actual's basic bits, but only those modifier bits that the formal also
        // has.
        chosen.Set(j, a & ((f & tsModifiers) | tsBasic));
        // An OPEN formal stays the current one, so it goes on taking the arguments that follow.
        if (!(f & tsOpen)) ++i;
        break;
      }
      // An OPEN formal may take no argument at all: try the next one.
      if (!(f & tsOpen) || i + 1 >= formals) return {MatchFailure::kWrongType, j, f};
      ++i;
    }
  }
  // Formals left over are fine only if they are OPEN, which covers a call with no arguments for an
  // OPEN formal.
  for (; i < formals; ++i)
    if (!(pattern.Get(i) & tsOpen)) return {MatchFailure::kTooFew, 0, 0};
  return {};
}

[[noreturn]] void RaiseFailure(const MatchFailure& f, const std::string& name, const TTypes& pattern,
                               const TTypes& actual) {
  switch (f.kind) {
    case MatchFailure::kTooMany:
      throw ERTE("Too many arguments for function " + name + "!");
    case MatchFailure::kWrongType:
      throw ERTE("Function " + name + " expects type " + TypeName(f.formal) + " instead of type " +
                 TypeName(actual.Get(f.argument)) + " at argument " + IntText(f.argument + 1));
    // Reached only for kTooFew, so the message compares the argument count with the pattern
    // length.
    default:
      throw ERTE("Not enough arguments for function " + name + " (" + IntText(actual.Count()) + " instead of " +
                 IntText(pattern.Count()) + ").");
  }
}

}  // namespace

std::string TypeName(TTypeSet t) {
  std::string out;
  for (const auto& b : kBasicNames) {
    if (!(t & b.bit)) continue;
    if (!out.empty()) out += "/";
    out += b.name;
  }
  // Prefixes are applied in this order, so FUNC ends up innermost and ARRAY outermost, and OPEN is
  // appended at the end.
  if (t & tsFunc) out = "FUNC " + out;
  if (t & tsVar) out = "VAR " + out;
  if (t & tsArray) out = "ARRAY " + out;
  if (t & tsOpen) out += " OPEN";
  return out;
}

std::string TTypes::AsString() const {
  std::string out = "(";
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += ", ";
    out += TypeName(Get(i));
  }
  return out + ")";
}

void TTypes::Match(const std::string& function_name, const TTypes& actual, TTypes& chosen) const {
  MatchFailure f = MatchPattern(*this, actual, chosen);
  if (f.kind != MatchFailure::kNone) RaiseFailure(f, function_name, *this, actual);
}

bool TTypes::TryMatch(const std::string&, const TTypes& actual, TTypes& chosen) const {
  return MatchPattern(*this, actual, chosen).kind == MatchFailure::kNone;
}

void TArgList::OutOfRange(int index) const {
  throw ERTE("Argument index " + IntText(index) + " out of bounds (" + IntText(Count()) + " arguments)");
}

TFunction::TFunction(std::string name, TTypeSet result_type)
    : name_(UpperName(name)), result_type_(result_type) {}

TFunction::TFunction(std::string name, TTypeSet result_type, std::initializer_list<TTypeSet> pattern)
    : TFunction(std::move(name), result_type) {
  AddPattern(pattern);
}

int BindPattern(const TFunction& fn, const TTypes& actual, TTypes& chosen) {
  const auto& patterns = fn.Patterns();
  // With a single pattern, its specific failure is raised. With several, each try overwrites
  // chosen, and the first pattern that matches wins.
  if (patterns.size() == 1) {
    patterns[0].Match(fn.Name(), actual, chosen);
    return 0;
  }
  for (size_t p = 0; p < patterns.size(); ++p)
    if (patterns[p].TryMatch(fn.Name(), actual, chosen)) return static_cast<int>(p);
  std::string all;
  for (const TTypes& p : patterns) {
    if (!all.empty()) all += " ";
    all += p.AsString();
  }
  throw ERTE("Bad arguments for function \"" + fn.Name() + "\": Arguments: " + actual.AsString() +
             " Parameter patterns: " + all);
}

void CheckResultType(const TFunction& fn, const Value& result) {
  const TTypeSet t = TypeOf(result);
  // The result passes if it shares any basic bit with the declared result type.
  if (!(t & fn.ResultType() & tsBasic))
    throw ERTE("Function " + fn.Name() + " returns type " + TypeName(t) + " instead of " +
               TypeName(fn.ResultType()));
}

std::unique_ptr<TTypes> TBindPools::GetTypes(int count) {
  // Counts above kMaxPooledCount are never pooled: they are allocated fresh here and discarded by
  // PutTypes.
  if (count <= kMaxPooledCount) {
    auto& spare = types_[static_cast<size_t>(count)];
    if (!spare.empty()) {
      auto t = std::move(spare.back());
      spare.pop_back();
      return t;
    }
  }
  return std::make_unique<TTypes>(count);
}

void TBindPools::PutTypes(std::unique_ptr<TTypes> types) {
  const int count = types->Count();
  if (count <= kMaxPooledCount) types_[static_cast<size_t>(count)].push_back(std::move(types));
}

std::unique_ptr<TArgList> TBindPools::GetArgList() {
  if (lists_.empty()) return std::make_unique<TArgList>();
  auto l = std::move(lists_.back());
  lists_.pop_back();
  return l;
}

void TBindPools::PutArgList(std::unique_ptr<TArgList> list) {
  // The list is cleared so that a reused list carries no expressions from the previous call.
  list->Clear();
  lists_.push_back(std::move(list));
}

}  // namespace pgs
