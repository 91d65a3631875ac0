/*
 * Compiles script text into a TProgram. CompileText copies the configured limits into the program,
 * orders and builds the unit tables under the root table, and passes the text through the adapter.
 * A TParser then reads the text, and the program is prepared only when no error was recorded.
 * TParser is a recursive-descent reader: it pulls tokens through scanner_, adds symbols to
 * prog_->Table and builds nodes with NewExpr. It swaps and restores three pieces of state around
 * nested work: scanner_ for an include file, prog_ for a routine's body and prog_->Table for a
 * block that declares names. A stop does not return: the try blocks that restore this state
 * rethrow, CompileText catches what ends the compilation, and every nesting level passes through
 * TDepth, which also triggers the periodic time and size checks.
 */
#include "calcscript/csparser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>

#include "calcscript/csarrays.h"
#include "calcscript/csconstpool.h"
#include "calcscript/csexprs.h"
#include "calcscript/csstatements.h"
#include "calcscript/cstokenizer.h"
#include "platform/rtl/format.h"
#include "platform/rtl/stack.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace cs {

namespace {

// Fixed message texts used by several readers; as char arrays they reach the out-of-line
// Stop(const char*) overload, so no std::string is built in the recursive frames.
constexpr const char kSemicolonText[] = "\";\" expected.";
constexpr const char kColonText[] = "Colon \":\" expected";
constexpr const char kCloseParenText[] = "\")\" expected.";
constexpr const char kNameExpectedText[] = "Name expected";
// Filled by rtl::Format with the type's name or caption and its 64-bit size, as CheckTypeSize
// passes them.
constexpr const char kTypeTooLargeText[] = "Type \"%s\" too large (%d slots)";

// The names of one declaration group ("a, b, c: Integer"): a few, so they
// live on the native stack unless there are more. Only functions out of
// line hold one: the room must not widen the frames of the functions that
// recurse as statements nest, whose depth the native stack bounds.
struct TNameRoom {
  // Eight names fit the inline room; a ninth makes the vector reallocate, and the monotonic
  // resource then takes memory from its upstream default resource, leaving the first block unused
  // until the group is destroyed.
  static constexpr size_t kFew = 8;
  // Raw bytes aligned for std::string and sized for exactly kFew of them, so the first reserve
  // lands at their start.
  alignas(std::string) std::array<std::byte, kFew * sizeof(std::string)> Room;
  // Declared after Room, so Room exists when the resource is built over it; deallocation is a
  // no-op here, and everything is released when the TNames is destroyed.
  std::pmr::monotonic_buffer_resource Memory{Room.data(), Room.size()};
};

// TNameRoom is the first base, so Room and Memory are constructed before the vector that allocates
// from Memory and destroyed after it; with the bases reversed the vector would get a resource not
// yet built.
class TNames : private TNameRoom, public std::pmr::vector<std::string> {
 public:
  // Reserving kFew at once takes the whole room in one allocation; growing one element at a time
  // would leave each smaller block behind in the monotonic buffer.
  TNames() : std::pmr::vector<std::string>(&Memory) { reserve(kFew); }
};

// A token paired with the binary operator it stands for; ReadLevel scans one level's table for the
// current token.
struct TOperatorToken {
  TTokenType Token;
  TBinaryOp Op;
};

// Each token appears once across the three tables, so a level's linear scan finds at most one
// match; equality, the comparisons and IS share the loosest level.
constexpr TOperatorToken kRelational[] = {
    {ttEqual, TBinaryOp::Equal},     {ttNotEqual, TBinaryOp::NotEqual},         {ttLess, TBinaryOp::Less},
    {ttLessEqual, TBinaryOp::LessEqual}, {ttGreater, TBinaryOp::Greater}, {ttGreaterEqual, TBinaryOp::GreaterEqual},
    {ttIs, TBinaryOp::Is}};
constexpr TOperatorToken kAdditive[] = {
    {ttPlus, TBinaryOp::Add}, {ttMinus, TBinaryOp::Sub}, {ttOr, TBinaryOp::Or}, {ttXor, TBinaryOp::Xor}};
constexpr TOperatorToken kMultiplicative[] = {{ttStar, TBinaryOp::Mult}, {ttSlash, TBinaryOp::Divide},
                                              {ttDiv, TBinaryOp::Div},   {ttMod, TBinaryOp::Mod},
                                              {ttAnd, TBinaryOp::And},   {ttAs, TBinaryOp::As}};
// The binary operators from the loosest binding to the tightest.
constexpr std::span<const TOperatorToken> kLevels[] = {kRelational, kAdditive, kMultiplicative};

// The switch names the tokenizer accepts, compared exactly: the long and short include forms and
// the long and short adapter forms, which ReadInclude tells apart by name to run the included text
// through the configured adapter.
bool IsSwitchAccepted(const std::string& name) {
  return name == "INCLUDE" || name == "I" || name == "ADAPTER" || name == "A";
}

// Orders the units so that each comes after the units it depends on,
// stable by list order.
std::vector<const TUnitEntry*> OrderUnits(const std::vector<TUnitEntry>& units, TMsgs& msgs) {
  // Each unit's dependency list is fetched once and kept, because the ordering passes below walk
  // these lists repeatedly.
  std::vector<std::vector<std::string>> deps(units.size());
  std::vector<int> remaining(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    deps[i] = units[i].Unit->GetDependencies();
    for (const std::string& dep : deps[i]) {
      // Unit names match case-insensitively; a dependency that names no listed unit stops the
      // compilation here, before any ordering.
      const bool known = std::any_of(units.begin(), units.end(),
                                     [&](const TUnitEntry& u) { return rtl::AnsiSameText(u.Name, dep); });
      if (!known) {
        msgs.RecordCompileStop(NullPos, rtl::Format("Unit \"%s\" referenced in unit \"%s\" not found", {dep, units[i].Name}));
      }
    }
    // The number of dependency entries not yet satisfied; a name listed twice counts twice and is
    // also decremented twice below, once per entry.
    remaining[i] = static_cast<int>(deps[i].size());
  }
  std::vector<const TUnitEntry*> ordered;
  // Passes repeat until one emits nothing. Example: A depends on B, and B depends on nothing. Pass
  // one skips A (count 1), emits B and drops A to 0. A is already behind the scan, so pass two
  // emits it, giving B, A. Each pass scans in list order, which keeps the result stable.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < units.size(); ++i) {
      if (remaining[i] != 0) continue;
      ordered.push_back(&units[i]);
      // -1 marks an emitted unit, so it is never pushed twice and the > 0 test below leaves it
      // alone.
      remaining[i] = -1;
      changed = true;
      for (size_t j = 0; j < units.size(); ++j) {
        for (const std::string& dep : deps[j]) {
          // Every unit whose list names the emitted unit loses one count per matching entry;
          // counts at 0 or -1 stay as they are.
          if (rtl::AnsiSameText(dep, units[i].Name) && remaining[j] > 0) --remaining[j];
        }
      }
    }
  }
  // Units still above zero lie on a cycle or depend on one; a unit that lists itself never reaches
  // zero and lands here too.
  if (ordered.size() < units.size()) msgs.RecordCompileStop(NullPos, "Circular referencing units detected!");
  return ordered;
}

// Native stack an evaluation takes per node it goes down through, with room
// for the calls a node makes on the way.
constexpr size_t kStackPerHeight = 512 * rtl::kFrameScale;

// The height of the trees a program may have: what the stack of this
// thread, the one that compiles and (in the site, as alike) runs it, holds.
int32_t MaxHeight(const TConfiguration& config) {
  // At least one height even when the room left is smaller than one step; for instance, 1 MiB of
  // room at a frame scale of 1 gives 1048576 / 512 = 2048.
  const size_t fits = std::max<size_t>(rtl::StackRoom() / kStackPerHeight, 1);
  // Clamped to fit the int32_t heights that the nodes carry.
  const int32_t height = static_cast<int32_t>(std::min<size_t>(fits, INT32_MAX));
  // A positive MaxDepth can only lower the limit; zero or less keeps the height derived from the
  // stack.
  return config.MaxDepth > 0 ? std::min(height, config.MaxDepth) : height;
}

// One parser per CompileText call, fed the main text by CompileMain, with all parse state in the
// members at the end of the class.
class TParser {
 public:
  // max_data_size_ is initialised before max_code_size_ only because it is declared first; a
  // non-positive MaxDataSize takes the stack's default.
  TParser(const TConfiguration& config, TProgram& program)
      : config_(config),
        msgs_(program.Msgs()),
        prog_(&program),
        optimize_((config.CompilerOptions & coOptimize) != 0),
        max_height_(MaxHeight(config)),
        max_data_size_(static_cast<size_t>(config.MaxDataSize > 0 ? config.MaxDataSize : TStack::kDefaultMaxDataSize)),
        max_code_size_(max_data_size_ * kCodePerDataByte) {}

  // The nanoseconds the compilation took since its first limit check.
  int64_t Elapsed() const { return started_ns_ ? prog_->NowNs() - *started_ns_ : 0; }

  // The main text is a statement list in which declarations are allowed. A forward routine still
  // flagged afterwards gets a recorded error rather than a stop, and that error later keeps
  // CompileText from preparing the program.
  void CompileMain(std::string&& text) {
    TTokenizer scanner(std::move(text), kMainModuleName, msgs_);
    InstallSwitchHandler(scanner);
    // scanner_ points at this local tokenizer, which is valid only for the rest of this call;
    // every reader reaches tokens through scanner_.
    scanner_ = &scanner;
    TExprPtr block = ReadStatementList();
    for (const auto& [func, pos] : forwards_) {
      if (func->IsForwarded) msgs_.RecordCompileError(pos, rtl::Format("Function \"%s\" not implemented", {func->Name}));
    }
    // Only coOptimize optimizes the whole tree; array bounds and constants are folded regardless,
    // in ReadBound and ReadConstDecl.
    if (optimize_) OptimizeExpr(block);
    prog_->Expr = std::move(block);
  }

 private:
  // --- helpers ---

  // One level of real nesting: a statement in a statement, a block, an
  // expression in parentheses, arguments or indexes, an operand of a unary
  // operator, a type in a type. Its limit is the native stack left (and a
  // configured MaxDepth), met at the token being read.
  struct TDepth {
    // Every 1024th level entered runs CheckLimits. A configured MaxDepth is checked first and
    // reports its own value; the stack check reports the levels already entered, depth - 1,
    // because this level is not reached.
    explicit TDepth(TParser& parser) : parser_(parser) {
      if (++parser_.ticks_ % kStepsPerLimitCheck == 0) parser_.CheckLimits();
      const int32_t depth = ++parser_.depth_;
      const int32_t max_depth = parser_.config_.MaxDepth;
      if (max_depth > 0 && depth > max_depth) parser_.StopNesting(max_depth);
      if (rtl::StackLow()) parser_.StopNesting(depth - 1);
    }
    // Also runs while a stop unwinds through the frames, so depth_ falls back level by level.
    ~TDepth() { --parser_.depth_; }
    TParser& parser_;
  };

  // The time limit of a run covers its compilation, and a multiple of the
  // data limit what the compiler builds: a huge script stops here, not the
  // server, while a big script that holds little data still compiles. The
  // message names the data limit, the one figure its author configures.
  // The clock starts at the first check: a small script reads it never.
  void CheckLimits() {
    if (!started_ns_) started_ns_ = prog_->NowNs();
    // Timeout is in seconds and is widened to 64 bits before scaling to nanoseconds, so 5 becomes
    // 5000000000 without int32 overflow; zero or less means no time limit.
    if (config_.Timeout > 0 && Elapsed() > int64_t{config_.Timeout} * 1000000000) {
      Stop(kScriptStoppedText);
    }
    // The arena's bytes measure the code built so far; with a data limit of 1048576 bytes the stop
    // comes above 16777216 arena bytes.
    if (prog_->Arena().Bytes() > max_code_size_) {
      Stop(rtl::Format(kMaxDataSizeText, {static_cast<int64_t>(max_data_size_ / 16)}));
    }
  }

  // Records the stop at the current token's position, with the number of levels allowed or
  // reached.
  [[noreturn]] void StopNesting(int32_t levels) {
    msgs_.RecordCompileStop(Pos(), rtl::Format(kNestingText, {int64_t{levels}}));
  }
  // The stop is recorded at the scanner's error position.
  [[noreturn]] void Stop(const std::string& text) { msgs_.RecordCompileStop(scanner_->ErrorPos(), text); }
  // For a fixed text, out of line: the string is then made in this frame,
  // not in every frame of the nesting functions that may stop.
  [[noreturn, gnu::noinline, gnu::cold]] void Stop(const char* text) { Stop(std::string(text)); }
  // Consumes the expected token or stops with text, so a caller never goes on without the token
  // taken.
  void Expect(TTokenType type, const char* text) {
    if (!scanner_->TakeToken(type)) Stop(text);
  }
  const TScriptPos& Pos() {
    scanner_->IsToken(ttNone);
    return scanner_->ErrorPos();
  }
  // The text is copied before DropToken moves the scanner on, so the name stays valid afterwards;
  // a token that is not a name stops.
  std::string TakeName() {
    if (!scanner_->IsToken(ttName)) Stop(kNameExpectedText);
    std::string name = scanner_->CurrentToken()->Text;
    scanner_->DropToken();
    return name;
  }
  // A node that evaluation reaches through more nodes than the stack of a
  // thread like this one holds (member and index chains grow a tree
  // without nesting in the text).
  void CheckHeight(const TExpr& e) {
    // The readers keep Height themselves, one above the highest child; a node above max_height_
    // stops the compilation and reports that limit.
    if (e.Height > max_height_) StopNesting(max_height_);
  }
  // Checks a node when it is complete.
  TExprPtr Checked(TExprPtr e) {
    // Type checking needs every child attached, which is why readers call this on the finished
    // node.
    e->TypeCheck();
    return e;
  }

  void InstallSwitchHandler(TTokenizer& scanner) {
    // The handler captures nothing: whether a switch is accepted depends on its name alone.
    scanner.SetSwitchHandler([](TTokenizer&, const std::string& name) { return IsSwitchAccepted(name); });
  }

  // The table a declaration goes to: the block being read gets its own at
  // its first declaration, a child of the table in scope sharing its
  // generator; until then its statements look names up outside.
  TSymbolTable& Scope() {
    // The table is created lazily: in "begin x := 1; var y: Integer; end" the assignment is read
    // with the outer table, and only y's declaration opens a new one. The new table's parent is
    // the current table and it shares the address generator, so slot numbers continue from the
    // outer ones; LeaveBlock switches back.
    if (!open_blocks_.empty() && open_blocks_.back()->Table == nullptr) {
      TBlockExpr& block = *open_blocks_.back();
      block.Table = std::make_shared<TSymbolTable>(prog_->Table, prog_->Table->AddrGenerator);
      prog_->Table = block.Table.get();
    }
    return *prog_->Table;
  }

  // The name must be new in the current scope (and among the parameters
  // of the procedure being compiled).
  void CheckName(const std::string& name) {
    // Called first for its side effect: the block being read gets its table, so FindLocal below
    // searches the scope the name will join.
    Scope();
    bool exists = prog_->Table->FindLocal(name) != nullptr;
    // Parameters are checked only at a procedure's top table and only when nothing has clashed
    // yet, so a name declared in a nested block of the body may reuse a parameter's name.
    if (auto* proc = exists || prog_->Table != prog_->RootTable.get() ? nullptr : dynamic_cast<TProcedure*>(prog_);
        proc != nullptr && proc->Func != nullptr) {
      exists = proc->Func->Params->FindLocal(name) != nullptr;
    }
    if (exists) Stop(rtl::Format("Name \"%s\" already exists", {name}));
  }

  // The symbol of a name in scope; a unit name takes "." and a name of the
  // unit, which then becomes name.
  TSymbol* LookUp(std::string& name) {
    // For "U.X" with U a unit, the dot is required and X is searched in U's table alone. name is
    // rewritten to X, so callers report the name that is actually missing; a null result is left
    // to the caller to report.
    TSymbol* sym = prog_->Table->FindSymbol(name);
    if (auto* unit = sym != nullptr ? sym->AsUnit() : nullptr) {
      Expect(ttDot, "Dot \".\" expected");
      name = TakeName();
      sym = unit->Table->FindLocal(name);
    }
    return sym;
  }

  // "name := value" of a host variable: a call of its write function.
  TExprPtr ReadExternalWrite(TExternalVarSymbol& external, const TScriptPos& pos) {
    // A host variable without a write function can't be assigned.
    TFuncSymbol* write = external.GetWriteFunc();
    if (write == nullptr) Stop("Can't assign a value to the left-side argument!");
    // Drops the ":=" that the caller saw as the current token.
    scanner_->DropToken();
    auto call = NewExpr<TFuncExpr>(*prog_, pos, *write, true);
    TExprPtr value = ReadExpression();
    // One level above its only argument, the value.
    call->Height = value->Height + 1;
    call->AddArg(std::move(value));
    CheckHeight(*call);
    return Checked(std::move(call));
  }

  // A type as a declaration names it: a new type symbol (owned) or an
  // existing one.
  struct TTypeRead {
    TSymbol* Sym = nullptr;
    // Set only for a type made by this read; a Sym with a null Owned is an existing type, or a
    // completed forward class, owned elsewhere.
    std::unique_ptr<TSymbol> Owned;
  };

  // A type for a variable, parameter, field or member; a new one without a
  // name lives with the current table, unlisted.
  TSymbol* ReadType() {
    // An unnamed new type goes to the current table's destroy list, so it lives as long as the
    // table without being found by name.
    TTypeRead type = ReadTypeDef("");
    if (type.Owned != nullptr) prog_->Table->AddToDestroyList(std::move(type.Owned));
    return type.Sym;
  }

  TTypeRead ReadTypeDef(const std::string& name) {
    // Counted as nesting, since in ARRAY OF ARRAY OF RECORD ... each element type enters here
    // again.
    TDepth depth(*this);
    if (scanner_->IsToken(ttRecord)) return Owned(ReadRecord(name));
    if (scanner_->IsToken(ttArray)) return Owned(ReadArray(name));
    if (scanner_->IsToken(ttClass)) return ReadClass(name);
    TTypeRead result;
    result.Sym = ReadTypeName();
    // A named plain type, as in "TYPE T = Integer", becomes an alias T of the resolved type; an
    // unnamed one is the existing symbol itself.
    if (!name.empty()) return Owned(std::make_unique<TAliasSymbol>(name, result.Sym));
    return result;
  }

  // Moves ownership into the result and keeps the raw pointer as Sym.
  static TTypeRead Owned(std::unique_ptr<TSymbol> sym) {
    TTypeRead result;
    result.Sym = sym.get();
    result.Owned = std::move(sym);
    return result;
  }

  // Only a name token is accepted, so a property's type can't be an inline RECORD, ARRAY or CLASS.
  TSymbol* ReadTypeName() {
    if (!scanner_->IsToken(ttName)) Stop("Type expected");
    std::string name = TakeName();
    TSymbol* sym = LookUp(name);
    if (sym == nullptr) Stop(rtl::Format("Type \"%s\" not found", {name}));
    // Base types are returned as found. Other symbols must be type symbols, and aliases are
    // followed down to a type that is not an alias, so T2 = T1 = Integer yields Integer.
    if (AsBase(sym) != nullptr) return sym;
    if (dynamic_cast<TTypeSymbol*>(sym) == nullptr) Stop(rtl::Format("%s is not a Type!", {name}));
    while (auto* alias = dynamic_cast<TAliasSymbol*>(sym)) sym = alias->TypeSym;
    return sym;
  }

  // Sizes are summed in 64 bits; a type over the slot limit stops here
  // rather than at the first run.
  void CheckTypeSize(const std::string& name, int64_t size) {
    // Callers add sizes as int64_t, so a sum beyond the int32 range still compares correctly with
    // kMaxTypeSize.
    if (size > kMaxTypeSize) Stop(rtl::Format(kTypeTooLargeText, {name, size}));
  }

  // RECORD field groups separated by ";" END. A doubled name is recorded
  // and the member added all the same.
  std::unique_ptr<TSymbol> ReadRecord(const std::string& name) {
    // Drops RECORD, which ReadTypeDef saw as the current token.
    scanner_->DropToken();
    auto record = std::make_unique<TRecordSymbol>(name);
    // Example: RECORD a, b: Integer; c: Float END. A group not followed by ";" must be followed by
    // END; a group followed by ";" loops back, where END is then taken.
    while (!scanner_->TakeToken(ttEnd)) {
      std::vector<std::pair<std::string, TScriptPos>> names;
      do {
        const TScriptPos pos = Pos();
        names.emplace_back(TakeName(), pos);
      } while (scanner_->TakeToken(ttComma));
      Expect(ttColon, kColonText);
      TSymbol* type = ReadType();
      for (auto& [member, pos] : names) {
        if (record->Members->FindLocal(member) != nullptr) {
          msgs_.RecordCompileError(pos, rtl::Format("Name \"%s\" already exists", {member}));
        }
        // The size is checked before each member is added, so the running Size already includes
        // the members before it.
        CheckTypeSize(name.empty() ? std::string("record") : name, int64_t{record->Size} + SizeOf(type));
        // A doubled name is still added after its error is recorded; the recorded error keeps the
        // program from being prepared.
        record->AddMember(std::make_unique<TMemberSymbol>(member, type));
      }
      if (!scanner_->TakeToken(ttSemicolon)) {
        Expect(ttEnd, "END expected");
        break;
      }
    }
    return record;
  }

  // ARRAY OF type (dynamic) or ARRAY [low..high, ...] OF type, the last
  // dimension innermost.
  std::unique_ptr<TSymbol> ReadArray(const std::string& name) {
    scanner_->DropToken();
    // Without "[" after ARRAY, the dynamic form ARRAY OF type is read.
    if (!scanner_->TakeToken(ttOpenBracket)) {
      Expect(ttOf, "OF expected");
      TSymbol* element = ReadType();
      return std::make_unique<TDynamicArraySymbol>(name, element);
    }
    std::vector<std::pair<int32_t, int32_t>> bounds;
    do {
      const TScriptPos low_pos = Pos();
      // Each bound is a constant integer expression folded by ReadBound; equal bounds give one
      // element.
      const int32_t low = ReadBound();
      Expect(ttDotDot, "\"..\" expected");
      const int32_t high = ReadBound();
      if (high < low) msgs_.RecordCompileStop(low_pos, "Lower bound is bigger than upper bound!");
      bounds.emplace_back(low, high);
    } while (scanner_->TakeToken(ttComma));
    Expect(ttCloseBracket, "\"]\" expected");
    Expect(ttOf, "OF expected");
    TSymbol* element = ReadType();
    // Built from the last dimension outwards: for ARRAY [1..2, 0..9] OF Integer, k = 1 makes
    // [0..9] OF Integer and k = 0 wraps it in [1..2]. Each inner array goes to the table's destroy
    // list, and the outer one is returned.
    for (size_t k = bounds.size(); k-- > 0;) {
      const auto [low, high] = bounds[k];
      // The caption only for the message: made at every level of a deeply
      // nested type it would cost the cube of the depth.
      if (const int64_t size = (int64_t{high} - low + 1) * SizeOf(element) + 3; size > kMaxTypeSize) {
        CheckTypeSize(name.empty() ? "array of " + element->GetCaption() : name, size);
      }
      // Only the outermost array carries the declared name; the inner ones are unnamed.
      auto array = std::make_unique<TArraySymbol>(k == 0 ? name : std::string(), element, low, high);
      if (k == 0) return array;
      element = array.get();
      prog_->Table->AddToDestroyList(std::move(array));
    }
    return nullptr;  // not reached: there is at least one dimension
  }

  // CLASS OF name, CLASS; (forward) or CLASS [(ancestor)] members END.
  TTypeRead ReadClass(const std::string& name) {
    scanner_->DropToken();
    // In CLASS OF name, the class must already be declared, fully or as a forward.
    if (scanner_->TakeToken(ttOf)) {
      const std::string class_name = TakeName();
      TSymbol* sym = prog_->Table->FindSymbol(class_name);
      if (sym == nullptr) Stop(rtl::Format("Class \"%s\" not found", {class_name}));
      auto* cls = dynamic_cast<TClassSymbol*>(sym);
      if (cls == nullptr) Stop(rtl::Format("\"%s\" is not a class", {class_name}));
      // Unnamed, the class's own ClassOf symbol is reused and nothing is owned; named, a new
      // TClassOfSymbol is made.
      if (name.empty()) return TTypeRead{cls->ClassOf.get(), nullptr};
      return Owned(std::make_unique<TClassOfSymbol>(name, cls));
    }
    // Only a forward class declared in the current table itself can be completed.
    TSymbol* existing = name.empty() ? nullptr : prog_->Table->FindLocal(name);
    auto* forward = dynamic_cast<TClassSymbol*>(existing);
    if (existing != nullptr && forward == nullptr) Stop(rtl::Format("Name \"%s\" already exists", {name}));
    if (forward != nullptr && !forward->IsForward) Stop(rtl::Format("Name \"%s\" already exists", {name}));
    // CLASS followed by ";" is a forward declaration, and the ";" is left for the caller; a second
    // forward of the same name stops.
    if (scanner_->IsToken(ttSemicolon)) {
      if (forward != nullptr) Stop("There is already a forward declaration of this class!");
      auto cls = std::make_unique<TClassSymbol>(name);
      cls->IsForward = true;
      return Owned(std::move(cls));
    }
    std::unique_ptr<TClassSymbol> owned;
    TClassSymbol* cls = forward;
    // A new class is owned here. A completed forward already lives in its table and is returned
    // unowned, which ReadTypeDecl takes as nothing to add.
    if (cls == nullptr) {
      owned = std::make_unique<TClassSymbol>(name);
      cls = owned.get();
    }
    // The ancestor is read while a forward class still counts as forward:
    // a class can never become its own ancestor.
    cls->InheritFrom(ReadAncestor());
    cls->IsForward = false;
    ReadClassBody(*cls);
    if (owned == nullptr) return TTypeRead{cls, nullptr};
    return Owned(std::move(owned));
  }

  TClassSymbol* ReadAncestor() {
    // Without "(ancestor)" the class descends from the program's TypeObject class.
    if (!scanner_->TakeToken(ttOpenParen)) return static_cast<TClassSymbol*>(prog_->TypeObject);
    const std::string name = TakeName();
    // The ancestor is looked up in scope; a name that isn't a class, or is only forward-declared,
    // stops.
    auto* parent = dynamic_cast<TClassSymbol*>(prog_->Table->FindSymbol(name));
    if (parent == nullptr) Stop(rtl::Format("\"%s\" is not a class", {name}));
    if (parent->IsForward) Stop(rtl::Format("Class \"%s\" not fully implemented.", {name}));
    Expect(ttCloseParen, kCloseParenText);
    return parent;
  }

  static bool IsSectionToken(TTokenType type) {
    return type == ttPrivate || type == ttProtected || type == ttPublic || type == ttPublished;
  }

  // Within each section the fields come first. Once a method or property has been read, a name
  // token stops with the declaration-expected message until a section keyword starts a new round
  // of fields.
  void ReadClassBody(TClassSymbol& cls) {
    for (;;) {
      while (scanner_->IsToken(ttName)) ReadFields(cls);
      for (;;) {
        if (!scanner_->HasToken()) Stop("END expected");
        const TTokenType type = scanner_->CurrentToken()->Type;
        if (type == ttEnd) {
          scanner_->DropToken();
          return;
        }
        // A section keyword ends the inner loop so that the outer loop reads the next fields;
        // which section it was is not kept here.
        if (IsSectionToken(type)) {
          scanner_->DropToken();
          break;
        }
        switch (type) {
          case ttFunction:
          case ttProcedure:
          case ttConstructor:
          case ttDestructor:
          case ttClass: ReadMethodDecl(cls); break;
          case ttProperty: ReadProperty(cls); break;
          default: Stop("Method or property declaration Expected");
        }
      }
    }
  }

  // names {"," name} ":" type, as variables, parameters and fields are
  // declared; returns the type.
  TSymbol* ReadNameGroup(TNames& names) {
    // Example: "a, b: Integer" fills names with a and b and returns Integer's symbol; at least one
    // name is required.
    do {
      names.push_back(TakeName());
    } while (scanner_->TakeToken(ttComma));
    Expect(ttColon, kColonText);
    return ReadType();
  }

  [[gnu::noinline]] void ReadFields(TClassSymbol& cls) {
    TNames names;
    TSymbol* type = ReadNameGroup(names);
    for (const std::string& name : names) {
      if (cls.Members->FindLocal(name) != nullptr) Stop(rtl::Format("Name \"%s\" already exists", {name}));
      // The instance size grows as fields are added, so each check includes the fields added
      // before it.
      CheckTypeSize(cls.Name, int64_t{cls.InstanceSize} + SizeOf(type));
      cls.AddField(std::make_unique<TFieldSymbol>(name, type));
    }
    Expect(ttSemicolon, kSemicolonText);
  }

  // FUNCTION, PROCEDURE, CONSTRUCTOR, DESTRUCTOR or CLASS PROCEDURE/FUNCTION:
  // the kind and whether it is a class method.
  TFuncKind ReadRoutineKind(bool& is_class_method) {
    // CLASS is taken first, and after it only PROCEDURE or FUNCTION may follow. The kind token is
    // dropped whatever it is, and anything but FUNCTION, CONSTRUCTOR or DESTRUCTOR counts as a
    // procedure.
    is_class_method = scanner_->TakeToken(ttClass);
    const TTokenType type = scanner_->HasToken() ? scanner_->CurrentToken()->Type : ttNone;
    if (is_class_method && type != ttProcedure && type != ttFunction) Stop("PROCEDURE or FUNCTION expected");
    scanner_->DropToken();
    switch (type) {
      case ttFunction: return TFuncKind::fkFunction;
      case ttConstructor: return TFuncKind::fkConstructor;
      case ttDestructor: return TFuncKind::fkDestructor;
      default: return TFuncKind::fkProcedure;
    }
  }

  void ReadMethodDecl(TClassSymbol& cls) {
    bool is_class_method = false;
    const TFuncKind kind = ReadRoutineKind(is_class_method);
    const TScriptPos pos = Pos();
    const std::string name = TakeName();
    // FindSymbol may return a member of an ancestor, which the checks below tell apart through
    // ClassSym.
    TSymbol* existing = cls.Members->FindSymbol(name);
    if (dynamic_cast<TFieldSymbol*>(existing) != nullptr) {
      msgs_.RecordCompileStop(pos, rtl::Format("There is already a field with name \"%s\"", {name}));
    }
    if (dynamic_cast<TPropertySymbol*>(existing) != nullptr) {
      msgs_.RecordCompileStop(pos, rtl::Format("There is already a property with name \"%s\"", {name}));
    }
    auto* inherited = dynamic_cast<TMethodSymbol*>(existing);
    // A method of the same name in this class stops; one inherited from an ancestor is allowed and
    // governs the directives below.
    if (inherited != nullptr && inherited->ClassSym == &cls) {
      msgs_.RecordCompileStop(pos, rtl::Format("There is already a method with name \"%s\"", {name}));
    }
    // A class method belongs to the class's metaclass symbol; the level is one deeper than that of
    // the program or procedure being read.
    TSymbol* owner = is_class_method ? static_cast<TSymbol*>(cls.ClassOf.get()) : &cls;
    auto method = std::make_unique<TMethodSymbol>(name, kind, owner, prog_->GetLevel() + 1);
    method->IsClassMethod = is_class_method;
    ReadParams(*method);
    if (kind == TFuncKind::fkFunction) {
      Expect(ttColon, "Function type expected");
      method->SetType(ReadType());
    }
    Expect(ttSemicolon, kSemicolonText);
    // An inherited method counts as virtual when it was declared virtual or is itself an override.
    const bool inherited_virtual = inherited != nullptr && (inherited->IsVirtual || inherited->IsOverride);
    // Directives follow the heading's ";", each with its own ";": VIRTUAL [ABSTRACT], OVERRIDE or
    // REINTRODUCE. VIRTUAL over an inherited virtual method starts a new virtual method that
    // overlaps the old one, with a warning.
    if (scanner_->TakeToken(ttVirtual)) {
      if (inherited_virtual) {
        msgs_.RecordCompileWarning(pos, rtl::Format("Method \"%s\" overlaps a virtual method", {name}));
        method->IsOverlap = true;
        method->ParentMeth = inherited;
      }
      method->IsVirtual = true;
      Expect(ttSemicolon, kSemicolonText);
      // ABSTRACT is looked for only after VIRTUAL.
      if (scanner_->TakeToken(ttAbstract)) {
        method->IsAbstract = true;
        Expect(ttSemicolon, kSemicolonText);
      }
    } else if (scanner_->TakeToken(ttOverride)) {
      // OVERRIDE needs an inherited virtual method whose kind, parameters and result match.
      if (inherited == nullptr) {
        msgs_.RecordCompileStop(pos, rtl::Format("No method \"%s\" found in class: \"override\" not applicable", {name}));
      }
      if (!inherited_virtual) {
        msgs_.RecordCompileStop(
            pos, rtl::Format("Inherited method \"%s\" isn't virtual. \"override\" not applicable", {name}));
      }
      if (!SameParams(*inherited, *method)) msgs_.RecordCompileStop(pos, "Parameter list doesn't match the inherited method");
      method->IsOverride = true;
      method->ParentMeth = inherited;
      Expect(ttSemicolon, kSemicolonText);
    } else if (scanner_->TakeToken(ttReintroduce)) {
      // REINTRODUCE overlaps an inherited virtual method on purpose, so no warning is given.
      if (!inherited_virtual) {
        msgs_.RecordCompileStop(pos, rtl::Format("Method \"%s\" isn't overlapping a virtual method", {name}));
      }
      method->IsOverlap = true;
      method->ParentMeth = inherited;
      Expect(ttSemicolon, kSemicolonText);
    } else if (inherited_virtual) {
      msgs_.RecordCompileWarning(pos, rtl::Format("Method \"%s\" overlaps a virtual method", {name}));
      method->IsOverlap = true;
      method->ParentMeth = inherited;
    }
    cls.AddMethod(std::move(method));
  }

  // Same count, each parameter's type compatible, the same passing.
  static bool SameParams(const TFuncSymbol& a, const TFuncSymbol& b) {
    // VAR and CONST parameters are both TVarParamSymbol, so they count as the same passing here.
    // The result type is compared only when a has one, and compatibility is asked of a's types
    // toward b's.
    if (a.Kind != b.Kind || a.Params->Count() != b.Params->Count()) return false;
    if (a.TypeSym != nullptr && !a.TypeSym->IsCompatible(b.TypeSym)) return false;
    for (int i = 0; i < a.Params->Count(); ++i) {
      const TSymbol* x = a.Params->Symbols(i);
      const TSymbol* y = b.Params->Symbols(i);
      if (x->TypeSym == nullptr || !x->TypeSym->IsCompatible(y->TypeSym)) return false;
      if ((dynamic_cast<const TVarParamSymbol*>(x) != nullptr) != (dynamic_cast<const TVarParamSymbol*>(y) != nullptr)) {
        return false;
      }
    }
    return true;
  }

  // PROPERTY name ["[" index groups "]"] ":" type READ member WRITE member;
  // [DEFAULT;]. Accessors are fields or methods of the class; a method's
  // parameters are the index parameters (a write method's last one the
  // value).
  [[gnu::noinline]] void ReadProperty(TClassSymbol& cls) {
    // Drops PROPERTY. A name may be reused only by redeclaring an ancestor's property; any member
    // of this class, or an inherited member that is not a property, stops.
    scanner_->DropToken();
    const std::string name = TakeName();
    auto* existing_property = dynamic_cast<TPropertySymbol*>(cls.Members->FindSymbol(name));
    if (cls.Members->FindSymbol(name) != nullptr && (existing_property == nullptr || existing_property->ClassSym == &cls)) {
      Stop(rtl::Format("Name \"%s\" already exists", {name}));
    }
    std::vector<TSymbol*> index_types;
    if (scanner_->TakeToken(ttOpenBracket)) {
      do {
        // VAR or CONST before an index group is accepted and has no effect.
        if (!scanner_->TakeToken(ttVar)) scanner_->TakeToken(ttConst);
        TNames names;
        TSymbol* type = ReadNameGroup(names);
        // One entry per index name: [i, j: Integer; s: String] gives Integer, Integer, String.
        index_types.insert(index_types.end(), names.size(), type);
      } while (scanner_->TakeToken(ttSemicolon));
      Expect(ttCloseBracket, "\"]\" expected");
    }
    Expect(ttColon, kColonText);
    if (!scanner_->IsToken(ttName)) Stop("Type expected");
    TSymbol* type = ReadTypeName();
    auto property = std::make_unique<TPropertySymbol>(name, type);
    if (scanner_->TakeToken(ttRead)) {
      // READ and WRITE are each optional, but at least one must be present; each accessor is
      // checked against the index types and the property's type.
      property->ReadSym = ReadAccessor(cls, index_types, type, false);
    }
    if (scanner_->TakeToken(ttWrite)) {
      property->WriteSym = ReadAccessor(cls, index_types, type, true);
    }
    if (property->ReadSym == nullptr && property->WriteSym == nullptr) Stop("Neither READ nor WRITE directive found");
    Expect(ttSemicolon, kSemicolonText);
    TPropertySymbol* added = cls.AddProperty(std::move(property));
    // DEFAULT is taken only after an indexed property, and a class may have one; ancestors'
    // defaults are found later by ReadDefaultPropertyAt.
    if (!index_types.empty() && scanner_->TakeToken(ttDefault)) {
      Expect(ttSemicolon, kSemicolonText);
      if (cls.DefaultProperty != nullptr) Stop(rtl::Format("Class \"%s\" already has a default property", {cls.Name}));
      cls.DefaultProperty = added;
    }
  }

  // The READ or WRITE member of a property, checked against the index
  // types and the property's type.
  TSymbol* ReadAccessor(TClassSymbol& cls, const std::vector<TSymbol*>& index_types, TSymbol* type, bool write) {
    // The accessor may be any member of the class or its ancestors except a property;
    // PropertyAccessorFault returns an empty text when the member fits.
    const std::string name = TakeName();
    TSymbol* member = cls.Members->FindSymbol(name);
    if (member == nullptr || dynamic_cast<TPropertySymbol*>(member) != nullptr) {
      Stop(rtl::Format("Field/method \"%s\" not found!", {name}));
    }
    const std::string fault = PropertyAccessorFault(*member, name, write, type, index_types, "Function expected");
    if (!fault.empty()) Stop(fault);
    return member;
  }

  int32_t ReadBound() {
    const TScriptPos pos = Pos();
    TExprPtr bound = ReadExpression();
    // Folded even without coOptimize, because a bound must be known now.
    OptimizeExpr(bound);
    if (!bound->IsConstant()) msgs_.RecordCompileStop(pos, "Bound isn't a constant expression");
    // Operators on Integer constants are typed Variant (as -2 is): their
    // folded value decides.
    const auto* base = dynamic_cast<const TBaseSymbol*>(bound->TypeSym);
    const rtl::Variant value = bound->Eval();
    const bool integer = base != nullptr && (base->Id == kTypeInteger || base->Id == kTypeVariant) &&
                         value.Type() == rtl::VarType::Integer;
    if (!integer) msgs_.RecordCompileStop(pos, "Bound isn't of type integer");
    // Example: -2 is typed Variant but folds to an Integer and passes; 1.5 folds to a Float and
    // stops.
    return value.IntegerValue();
  }

  // --- statement lists ---

  // Statements separated by ";" until the tokens end.
  TExprPtr ReadStatementList() {
    // Serves the main text and each include file: declarations are allowed, and ";" separates
    // statements and may be left out after the last one.
    auto block = NewExpr<TBlockExpr>(*prog_, scanner_->ResetPos());
    while (scanner_->HasToken()) {
      // Declarations return no node, so only statements are added.
      if (TExprPtr statement = ReadStatement(true)) block->AddStatement(std::move(statement));
      if (scanner_->HasToken()) Expect(ttSemicolon, kSemicolonText);
    }
    return block;
  }

  // Statements until one of the end keywords; returns the one that ended
  // the block. The block's names are its own.
  std::unique_ptr<TBlockExpr> ReadBlock(std::initializer_list<TTokenType> ends, TTokenType* ended) {
    // Each nested block costs one level, and its declarations get their own table through
    // EnterBlock and Scope.
    TDepth depth(*this);
    auto block = NewExpr<TBlockExpr>(*prog_, Pos());
    EnterBlock(*block);
    try {
      for (;;) {
        if (!scanner_->HasToken()) Stop("End of block expected");
        const TTokenType type = scanner_->CurrentToken()->Type;
        // The end keyword is consumed and reported through ended, so that ReadTry can tell EXCEPT
        // from FINALLY.
        if (std::find(ends.begin(), ends.end(), type) != ends.end()) {
          scanner_->IsToken(type);
          scanner_->DropToken();
          if (ended != nullptr) *ended = type;
          break;
        }
        if (TExprPtr statement = ReadStatement(false)) block->AddStatement(std::move(statement));
        // When the tokens run out, the top of the loop stops with the end-of-block message.
        if (!scanner_->HasToken()) continue;
        const TTokenType next = scanner_->CurrentToken()->Type;
        // A ";" is needed between statements but not before the end keyword.
        if (std::find(ends.begin(), ends.end(), next) == ends.end()) Expect(ttSemicolon, kSemicolonText);
      }
    } catch (...) {
      // On a stop the block is left as well, so prog_->Table points back at the outer scope while
      // the stop unwinds.
      LeaveBlock();
      throw;
    }
    LeaveBlock();
    return block;
  }

  // Opening and closing a block, out of line: every nesting level of
  // blocks has ReadBlock's frame. Closing goes back to the scope around.
  [[gnu::noinline]] void EnterBlock(TBlockExpr& block) { open_blocks_.push_back(&block); }
  [[gnu::noinline]] void LeaveBlock() {
    // Only a block that declared something has switched the table, and only such a block switches
    // back, to its table's first parent, which was the current table when Scope created it.
    if (const TBlockExpr& block = *open_blocks_.back(); block.Table != nullptr) {
      prog_->Table = block.Table->Parents().front();
    }
    open_blocks_.pop_back();
  }

  // declarations is true at the top of the main text, an include and a routine's body. In nested
  // blocks TYPE and routine headings fall through to ReadInstruction, which reads them as an empty
  // statement, and the following ";" check then stops. VAR and CONST are accepted everywhere.
  TExprPtr ReadStatement(bool declarations) {
    if (!scanner_->HasToken()) return nullptr;
    switch (scanner_->CurrentToken()->Type) {
      case ttVar: return ReadVarDecl();
      case ttConst: ReadConstDecl(); return nullptr;
      case ttType:
        if (!declarations) break;
        ReadTypeDecl();
        return nullptr;
      case ttProcedure:
      case ttFunction:
      case ttConstructor:
      case ttDestructor:
      case ttClass:
        if (!declarations) break;
        ReadProcedure();
        return nullptr;
      default: break;
    }
    return ReadInstruction();
  }

  // --- declarations ---

  [[gnu::noinline]] TExprPtr ReadVarDecl() {
    // Declares the names in the current scope, which is the block's own table when inside a block.
    scanner_->TakeToken(ttVar);
    TNames names;
    do {
      names.push_back(TakeName());
    } while (scanner_->TakeToken(ttComma));
    if (!scanner_->IsToken(ttColon)) Stop(kColonText);
    // The position of the ":" is kept for the init data and for the initializer's assignment.
    const TScriptPos pos = scanner_->ErrorPos();
    scanner_->DropToken();
    TSymbol* type = ReadType();
    std::vector<TDataSymbol*> vars;
    for (const std::string& name : names) {
      // Names are checked as they are added, so "var a, a: Integer" stops on the second a.
      CheckName(name);
      vars.push_back(prog_->Table->AddSymbol(NewSymbol<TDataSymbol>(prog_->SymbolArena(), name, type)));
    }
    for (TDataSymbol* var : vars) AddInitData(*prog_, pos, *var);
    // An initializer is allowed only for a single name: "var n: Integer = 3" becomes the statement
    // n := 3, returned to the block. With several names the "=" stays unread and the separator
    // check stops.
    if (names.size() == 1 && scanner_->IsToken(ttEqual)) {
      scanner_->DropToken();
      TExprPtr value = ReadExpression();
      std::unique_ptr<TDataExpr> target = NewExpr<TVarExpr>(*prog_, pos, *vars[0]);
      if (TExprPtr composite = MakeCompositeAssign(pos, target, value)) return composite;
      return Checked(NewExpr<TAssignExpr>(*prog_, pos, std::move(target), std::move(value)));
    }
    return nullptr;
  }

  void ReadConstDecl() {
    scanner_->TakeToken(ttConst);
    const std::string name = TakeName();
    CheckName(name);
    TSymbol* declared = nullptr;
    if (scanner_->TakeToken(ttColon)) declared = ReadType();
    Expect(ttEqual, "\"=\" expected");
    const TScriptPos pos = Pos();
    TExprPtr value = ReadExpression();
    // Constants are folded whatever the options. When folding failed, the value is evaluated again
    // so that the evaluation's own message becomes the stop text.
    OptimizeExpr(value);
    if (!value->IsConstant()) {
      if (value->FoldFailed) {
        try {
          value->Eval();
        } catch (const rtl::Exception& e) {
          msgs_.RecordCompileStop(pos, e.Message());
        }
      }
      msgs_.RecordCompileStop(pos, "Constant value expected");
    }
    TSymbol* type = value->TypeSym;
    rtl::Variant data = value->Eval();
    if (declared != nullptr) {
      if (!declared->IsCompatible(type)) {
        Stop(rtl::Format("Incompatible types: Cannot assign \"%s\" to \"%s\"",
                         {type != nullptr ? type->Name : "Void", declared->Name}));
      }
      // A declared Float that is not a Variant stores an integer value as a double: "const f:
      // Float = 2" keeps 2.0.
      if (IsBaseOf(declared, kTypeFloat) && !IsBaseOf(declared, kTypeVariant) && data.Type() == rtl::VarType::Integer) {
        data = rtl::Variant(static_cast<double>(data.IntegerValue()));
      }
      type = declared;
    }
    prog_->Table->AddSymbol(std::make_unique<TConstSymbol>(name, type, std::move(data)));
  }

  void ReadTypeDecl() {
    scanner_->TakeToken(ttType);
    const std::string name = TakeName();
    Expect(ttEqual, "\"=\" expected");
    // The name is checked only after the definition is read, so a definition can't refer to its
    // own name, except for a forward class, which is completed in place and needs no adding.
    TTypeRead type = ReadTypeDef(name);
    if (type.Owned == nullptr) return;  // a forward class completed
    CheckName(name);
    prog_->Table->AddSymbol(std::move(type.Owned));
  }

  // Parameters: "(" [VAR|CONST] names ":" type {";" ...} ")".
  [[gnu::noinline]] void ReadParams(TFuncSymbol& func) {
    // Without "(" the routine has no parameters; "()" is accepted too.
    if (!scanner_->TakeToken(ttOpenParen)) return;
    if (scanner_->TakeToken(ttCloseParen)) return;
    do {
      const bool is_var = scanner_->TakeToken(ttVar);
      const bool is_const = !is_var && scanner_->TakeToken(ttConst);
      TNames names;
      TSymbol* type = ReadNameGroup(names);
      for (const std::string& name : names) {
        if (func.Params->FindLocal(name) != nullptr) Stop(rtl::Format("Name \"%s\" already exists", {name}));
        // VAR and CONST both make a TVarParamSymbol, told apart by is_var; a plain parameter
        // becomes a TParamSymbol.
        if (is_var || is_const) {
          func.AddParam(NewSymbol<TVarParamSymbol>(prog_->SymbolArena(), name, type, is_var));
        } else {
          func.AddParam(NewSymbol<TParamSymbol>(prog_->SymbolArena(), name, type));
        }
      }
    } while (scanner_->TakeToken(ttSemicolon));
    Expect(ttCloseParen, kCloseParenText);
  }

  // The later heading of a forward declaration against the declared one.
  void CompareHeadings(TFuncSymbol& declared, TFuncSymbol& now) {
    // A kind mismatch stops at once; the other differences are recorded as errors and reading goes
    // on.
    if (declared.Kind != now.Kind) Stop(KindText(declared.Kind));
    const TScriptPos pos = scanner_->ErrorPos();
    if (declared.TypeSym != nullptr && !declared.TypeSym->IsCompatible(now.TypeSym)) {
      msgs_.RecordCompileError(pos, rtl::Format("Result type should be \"%s\"", {declared.TypeSym->Name}));
    }
    const int count = declared.Params->Count();
    // With different counts the parameters can't be paired, so the comparison ends here.
    if (count != now.Params->Count()) {
      msgs_.RecordCompileError(pos, rtl::Format("Expected %d parameters (instead of %d)",
                                                {int64_t{count}, int64_t{now.Params->Count()}}));
      return;
    }
    // Names match case-insensitively and types by identity, unlike the compatibility test in
    // SameParams; parameter numbers in the messages count from 0.
    for (int i = 0; i < count; ++i) {
      const TSymbol* a = declared.Params->Symbols(i);
      const TSymbol* b = now.Params->Symbols(i);
      if (!rtl::AnsiSameText(a->Name, b->Name)) {
        msgs_.RecordCompileError(pos, rtl::Format("Parameter %d - Name \"%s\" expected", {int64_t{i}, a->Name}));
      }
      if (a->TypeSym != b->TypeSym) {
        msgs_.RecordCompileError(pos, rtl::Format("Parameter %d - Type \"%s\" expected (instead of \"%s\")",
                                                  {int64_t{i}, a->TypeSym->Name, b->TypeSym->Name}));
      }
      const bool a_ref = dynamic_cast<const TVarParamSymbol*>(a) != nullptr;
      const bool b_ref = dynamic_cast<const TVarParamSymbol*>(b) != nullptr;
      if (a_ref && !b_ref) msgs_.RecordCompileError(pos, rtl::Format("Parameter %d - Var-parameter expected", {int64_t{i}}));
      if (!a_ref && b_ref) msgs_.RecordCompileError(pos, rtl::Format("Parameter %d - Value-parameter expected", {int64_t{i}}));
    }
  }

  void ReadProcedure() {
    bool is_class_method = false;
    const TFuncKind kind = ReadRoutineKind(is_class_method);
    const TScriptPos pos = Pos();
    const std::string name = TakeName();
    // A name that is a class starts a method body, TC.M.
    if (auto* cls = dynamic_cast<TClassSymbol*>(prog_->Table->FindSymbol(name))) {
      ReadMethodImplementation(*cls, kind, is_class_method);
      return;
    }
    if (is_class_method || kind == TFuncKind::fkConstructor || kind == TFuncKind::fkDestructor) {
      Stop("Class name expected");
    }
    // A forward routine is completed only when it is still flagged and was declared in the current
    // table itself; otherwise the name must be new here.
    auto* forwarded = dynamic_cast<TFuncSymbol*>(prog_->Table->FindSymbol(name));
    if (forwarded != nullptr && (!forwarded->IsForwarded || prog_->Table->FindLocal(name) != forwarded)) forwarded = nullptr;
    if (forwarded == nullptr) CheckName(name);
    // The heading is always read into a new symbol; when a forward is being completed, it serves
    // only to compare against the first heading.
    auto func = NewSymbol<TFuncSymbol>(prog_->SymbolArena(), name, kind, prog_->GetLevel() + 1);
    ReadParams(*func);
    if (kind == TFuncKind::fkFunction) {
      Expect(ttColon, "Function type expected");
      func->SetType(ReadType());
    }
    if (forwarded != nullptr) CompareHeadings(*forwarded, *func);
    if (!scanner_->IsToken(ttSemicolon)) Stop(kSemicolonText);
    // A ";" followed by FORWARD declares the routine without a body, and it is listed so
    // CompileMain can report it if it is never completed.
    if (forwarded == nullptr && scanner_->IsNextToken(ttForward)) {
      scanner_->DropToken();
      scanner_->TakeToken(ttForward);
      func->IsForwarded = true;
      forwards_.emplace_back(prog_->Table->AddSymbol(std::move(func)), pos);
      return;
    }
    scanner_->DropToken();
    TFuncSymbol* symbol = forwarded;
    if (symbol != nullptr) {
      // The completed forward keeps its first symbol, whose parameters the body then uses.
      symbol->IsForwarded = false;
    } else {
      symbol = prog_->Table->AddSymbol(std::move(func));
    }
    ReadBody(*symbol);
  }

  // TC.M: the body of a method declared in class TC.
  void ReadMethodImplementation(TClassSymbol& cls, TFuncKind kind, bool is_class_method) {
    // TC must be followed by "." and the name of a method declared in TC itself, not inherited,
    // that has no body yet.
    Expect(ttDot, "Dot \".\" expected");
    const std::string name = TakeName();
    auto* method = dynamic_cast<TMethodSymbol*>(cls.Members->FindSymbol(name));
    if (method == nullptr) Stop("Member is not a method");
    if (method->ClassSym != &cls) Stop(rtl::Format("\"%s\" is not a method of class \"%s\"", {name, cls.Name}));
    if (method->Executable) Stop(rtl::Format("Name \"%s\" already exists", {name}));
    // A body for an abstract method is an error, recorded while the body is still read.
    if (method->IsAbstract) {
      msgs_.RecordCompileError(scanner_->ErrorPos(), rtl::Format("\"%s.%s\" is declared abstract. No implementation allowed!",
                                                                {cls.Name, name}));
    }
    if (method->IsClassMethod && !is_class_method) Stop("Declaration should start with CLASS!");
    if (!method->IsClassMethod && is_class_method) Stop("Declaration shouldn't start with \"class\"!");
    // The heading may be shortened to "procedure TC.M;", which is checked for its kind only; a
    // full heading is read into a temporary symbol and compared.
    if (scanner_->IsToken(ttSemicolon)) {
      if (method->Kind != kind) Stop(KindText(method->Kind));
    } else {
      TFuncSymbol now(name, kind, prog_->GetLevel() + 1);
      ReadParams(now);
      if (kind == TFuncKind::fkFunction) {
        Expect(ttColon, "Function type expected");
        now.SetType(ReadType());
      }
      CompareHeadings(*method, now);
    }
    Expect(ttSemicolon, kSemicolonText);
    ReadBody(*method);
  }

  // The text naming the expected kind, used on a kind mismatch by CompareHeadings and
  // ReadMethodImplementation.
  static const char* KindText(TFuncKind kind) {
    switch (kind) {
      case TFuncKind::fkFunction: return "Declaration should be FUNCTION!";
      case TFuncKind::fkProcedure: return "Declaration should be PROCEDURE!";
      case TFuncKind::fkConstructor: return "Declaration should be CONSTRUCTOR!";
      case TFuncKind::fkDestructor: return "Declaration should be DESTRUCTOR!";
    }
    return "";
  }

  // A body's VAR sections.
  [[gnu::noinline]] void ReadLocals() {
    // Any number of VAR sections may come before BEGIN, each holding groups ended by ";".
    while (scanner_->TakeToken(ttVar)) {
      while (!scanner_->IsToken(ttBegin)) {
        TNames names;
        TSymbol* type = ReadNameGroup(names);
        Expect(ttSemicolon, kSemicolonText);
        for (const std::string& name : names) {
          CheckName(name);
          TDataSymbol* var = prog_->Table->AddSymbol(NewSymbol<TDataSymbol>(prog_->SymbolArena(), name, type));
          // The init data's position is taken at the token after the group.
          AddInitData(*prog_, Pos(), *var);
        }
      }
    }
  }

  void ReadBody(TFuncSymbol& func) {
    // The body compiles into a TProcedure made from the current program, set as the function's
    // executable before the body is read, so a second implementation of a method finds it set.
    auto proc = std::make_shared<TProcedure>(*prog_);
    proc->AssignTo(func);
    func.Executable = proc;
    TProgram* outer = prog_;
    // While the body is read, prog_ is the procedure, so locals, tables and nodes go into it; it
    // is restored on both the normal and the stopping path.
    prog_ = proc.get();
    try {
      ReadLocals();
      Expect(ttBegin, "BEGIN expected");
      TExprPtr body = ReadBodyStatements();
      if (optimize_) OptimizeExpr(body);
      proc->Expr = std::move(body);
    } catch (...) {
      prog_ = outer;
      throw;
    }
    prog_ = outer;
  }

  // A body's statements until END; declarations may stand among them.
  TExprPtr ReadBodyStatements() {
    // Unlike ReadBlock it opens no block: the body's declarations go straight into the procedure's
    // table, and nested routine declarations are allowed.
    auto block = NewExpr<TBlockExpr>(*prog_, Pos());
    for (;;) {
      if (!scanner_->HasToken()) Stop("End of block expected");
      if (scanner_->TakeToken(ttEnd)) break;
      if (TExprPtr statement = ReadStatement(true)) block->AddStatement(std::move(statement));
      if (!scanner_->IsToken(ttEnd)) Expect(ttSemicolon, kSemicolonText);
    }
    return block;
  }

  // --- instructions ---

  TExprPtr ReadInstruction() {
    // Every instruction, nested or not, counts one level.
    TDepth depth(*this);
    if (!scanner_->HasToken()) return nullptr;
    const TTokenType type = scanner_->CurrentToken()->Type;
    const TScriptPos pos = Pos();
    switch (type) {
      case ttBegin: {
        scanner_->DropToken();
        return ReadBlock({ttEnd}, nullptr);
      }
      case ttIf: return ReadIf();
      case ttCase: return ReadCase();
      case ttFor: return ReadFor();
      case ttWhile: {
        scanner_->DropToken();
        TExprPtr cond = ReadExpression();
        Expect(ttDo, "DO expected");
        TExprPtr body = ReadInstruction();
        return Checked(NewExpr<TWhileExpr>(*prog_, pos, std::move(cond), std::move(body)));
      }
      case ttRepeat: {
        scanner_->DropToken();
        // REPEAT's statements end at UNTIL, which ReadBlock consumes, and the condition follows
        // it.
        TExprPtr body = ReadBlock({ttUntil}, nullptr);
        TExprPtr cond = ReadExpression();
        return Checked(NewExpr<TRepeatExpr>(*prog_, pos, std::move(cond), std::move(body)));
      }
      case ttTry: return ReadTry();
      case ttRaise: {
        scanner_->DropToken();
        // RAISE takes a constructor call such as EError.Create('x'); any other name expression
        // stops.
        TExprPtr e = ReadName(false);
        auto* call = e->AsCall();
        if (call == nullptr || call->NewClass == nullptr) Stop("Constructor expected");
        return NewExpr<TRaiseExpr>(*prog_, pos, std::move(e));
      }
      case ttBreak: scanner_->DropToken(); return NewExpr<TFlowExpr>(*prog_, pos, TCompletion::Break);
      case ttContinue: scanner_->DropToken(); return NewExpr<TFlowExpr>(*prog_, pos, TCompletion::Continue);
      case ttExit: scanner_->DropToken(); return NewExpr<TFlowExpr>(*prog_, pos, TCompletion::Exit);
      case ttSwitch: return ReadInclude();
      case ttName:
      case ttInherited: return ReadAssignOrCall();
      // Any other token is an empty statement and nothing is consumed, as with ";;" in a statement
      // list.
      default: return NewExpr<TNullExpr>(*prog_, pos);
    }
  }

  TExprPtr ReadAssignOrCall() {
    // Read in write position, so nodes that take ":=" themselves (host variables, properties,
    // indexed Variants) are already complete when this returns.
    TExprPtr left = ReadName(true);
    if (scanner_->IsToken(ttAssign)) {
      auto* data = left->AsData();
      if (data == nullptr || !data->IsWritable || data->AsCall() != nullptr) {
        Stop("Can't assign a value to the left-side argument!");
      }
      // Ownership moves from the TExprPtr to a unique_ptr<TDataExpr> of the same node; releasing
      // first keeps the node from being owned twice.
      left.release();
      return ReadAssignment(std::unique_ptr<TDataExpr>(data));
    }
    // Without ":=" the statement must be a call or an assignment that ReadName has already built.
    const bool instruction = left->AsCall() != nullptr ||
                             dynamic_cast<TAssignExpr*>(left.get()) != nullptr ||
                             dynamic_cast<TStringArraySetExpr*>(left.get()) != nullptr;
    if (!instruction) Stop("Invalid Instruction - function or assignment expected");
    if (auto* call = left->AsCall()) call->IsInstruction = true;
    return left;
  }

  // After ":=": the assignment, with "s := s + a + b" of a String variable
  // appending in place.
  TExprPtr ReadAssignment(std::unique_ptr<TDataExpr> left) {
    // The position of the ":=", used in messages about the assignment.
    const TScriptPos pos = scanner_->ErrorPos();
    scanner_->DropToken();
    TExprPtr right = ReadExpression();
    if (right->TypeSym == nullptr) msgs_.RecordCompileStop(pos, "Assignment's right-side-argument has no returntype!");
    if (TExprPtr composite = MakeCompositeAssign(pos, left, right)) return composite;
    auto assign = NewExpr<TAssignExpr>(*prog_, pos, std::move(left), std::move(right));
    assign->TypeCheck();
    prog_->Constants().Share(assign->Right);
    // Tried after TypeCheck; when it applies, the append node replaces the assignment.
    if (TExprPtr append = MakeAppend(*assign)) return append;
    return assign;
  }

  // Records and static arrays are copied slot by slot; a dynamic array
  // takes a reference to the block of the array assigned to it.
  TExprPtr MakeCompositeAssign(const TScriptPos& pos, std::unique_ptr<TDataExpr>& left, TExprPtr& right) {
    // The assignment is composite when the target is a dynamic array (Kind Any) or when either
    // side is more than one slot.
    const bool to_dynamic = left->Kind == TValueKind::Any && dynamic_cast<TDynamicArraySymbol*>(left->TypeSym) != nullptr;
    if (!to_dynamic && SizeOf(left->TypeSym) <= 1 && SizeOf(right->TypeSym) <= 1) return nullptr;
    auto* source = right->AsData();
    // The source must be a data expression to copy from; otherwise the array reference is invalid.
    if (source == nullptr) Stop(kInvalidArrayReferenceText);
    right.release();
    std::unique_ptr<TDataExpr> from(source);
    TExprPtr assign;
    if (to_dynamic) {
      assign = NewExpr<TAssignArrayRefExpr>(*prog_, pos, std::move(left), std::move(from));
    } else {
      assign = NewExpr<TAssignDataExpr>(*prog_, pos, std::move(left), std::move(from));
    }
    return Checked(std::move(assign));
  }

  // Example: s := s + a + b reads as (s + a) + b. The spine collects the outer and then the inner
  // addition and reaches s, and the parts come out reversed as a, b. Any other operator or
  // non-String addition on the way, or a left end other than the same variable, keeps the plain
  // assignment.
  TExprPtr MakeAppend(TAssignExpr& assign) {
    auto* var = assign.Left->AsVar();
    if (var == nullptr || var->Kind != TValueKind::String) return nullptr;
    // Walk down the left spine of String additions to the variable.
    std::vector<TBinaryOpExpr*> spine;
    TExpr* e = assign.Right.get();
    while (auto* add = dynamic_cast<TBinaryOpExpr*>(e)) {
      if (add->Op != TBinaryOp::Add || add->Kind != TValueKind::String) return nullptr;
      spine.push_back(add);
      e = add->Left.get();
    }
    auto* first = e->AsVar();
    if (spine.empty() || first == nullptr || !first->SameSlot(*var)) return nullptr;
    std::vector<TExprPtr> parts;
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) parts.push_back(std::move((*it)->Right));
    // The target moves from the assignment into the append node; the caller's pointer then
    // destroys what is left of the assignment.
    TExprPtr left(assign.Left.release());
    return NewExpr<TStringAppendExpr>(*prog_, assign.Pos,
                                               std::unique_ptr<TDataExpr>(static_cast<TDataExpr*>(left.release())),
                                               std::move(parts));
  }

  TExprPtr ReadIf() {
    const TScriptPos pos = Pos();
    scanner_->DropToken();
    TExprPtr cond = ReadExpression();
    Expect(ttThen, "Then expected");
    TExprPtr then_expr = ReadInstruction();
    TExprPtr else_expr;
    // ELSE is taken right after the inner instruction, so it binds to the nearest IF.
    if (scanner_->TakeToken(ttElse)) else_expr = ReadInstruction();
    return Checked(NewExpr<TIfExpr>(*prog_, pos, std::move(cond), std::move(then_expr), std::move(else_expr)));
  }

  TExprPtr ReadCase() {
    const TScriptPos pos = Pos();
    scanner_->DropToken();
    // The node collects conditions and branches, and each condition records the index of its
    // branch.
    auto node = NewExpr<TCaseExpr>(*prog_, pos, ReadExpression());
    Expect(ttOf, "OF expected");
    // A case has a few labels and branches: room for them at once.
    node->Conditions.reserve(TBlockExpr::kFewStatements);
    node->Branches.reserve(TBlockExpr::kFewStatements);
    for (;;) {
      if (scanner_->TakeToken(ttEnd)) break;
      // ELSE reads statements up to END and consumes it, so the case ends there.
      if (scanner_->TakeToken(ttElse)) {
        node->ElseExpr = ReadBlock({ttEnd}, nullptr);
        break;
      }
      // All labels before one ":" share a branch: "1, 3..5: x" gives two conditions with the same
      // index.
      const size_t branch = node->Branches.size();
      do {
        TCaseCondition condition;
        condition.From = ReadExpression();
        if (scanner_->TakeToken(ttDotDot)) condition.To = ReadExpression();
        condition.Branch = branch;
        node->CheckLabel(condition);
        prog_->Constants().Share(condition.From);
        if (condition.To != nullptr) prog_->Constants().Share(condition.To);
        node->Conditions.push_back(std::move(condition));
      } while (scanner_->TakeToken(ttComma));
      Expect(ttColon, kColonText);
      node->Branches.push_back(ReadInstruction());
      // A branch needs a ";" after it unless ELSE or END follows.
      if (scanner_->IsToken(ttElse) || scanner_->IsToken(ttEnd)) continue;
      Expect(ttSemicolon, kSemicolonText);
    }
    return node;
  }

  TExprPtr ReadFor() {
    const TScriptPos pos = Pos();
    scanner_->DropToken();
    // The control variable must be writable data and not a call.
    TExprPtr var = ReadName(false);
    auto* data = var->AsData();
    if (data == nullptr || !data->IsWritable || data->AsCall() != nullptr) Stop("Variable expected");
    Expect(ttAssign, "\"=\" expected");
    TExprPtr from = ReadExpression();
    bool upward = true;
    if (scanner_->TakeToken(ttDownto)) {
      upward = false;
    } else if (!scanner_->TakeToken(ttTo)) {
      Stop("TO or DOWNTO expected");
    }
    TExprPtr to = ReadExpression();
    Expect(ttDo, "DO expected");
    TExprPtr body = ReadInstruction();
    // Ownership of the variable node moves to a unique_ptr<TDataExpr>, as in ReadAssignOrCall.
    var.release();
    auto loop = NewExpr<TForExpr>(*prog_, pos, std::unique_ptr<TDataExpr>(data), std::move(from), std::move(to),
                                  upward, std::move(body));
    loop->TypeCheck();
    prog_->Constants().Share(loop->FromExpr);
    prog_->Constants().Share(loop->ToExpr);
    return loop;
  }

  TExprPtr ReadTry() {
    const TScriptPos pos = Pos();
    scanner_->DropToken();
    TTokenType ended = ttNone;
    // The try part ends at EXCEPT or FINALLY, and ended reports which.
    TExprPtr try_part = ReadBlock({ttExcept, ttFinally}, &ended);
    if (ended == ttFinally) {
      TExprPtr handler = ReadBlock({ttEnd}, nullptr);
      return NewExpr<TFinallyExpr>(*prog_, pos, std::move(try_part), std::move(handler));
    }
    auto node = NewExpr<TExceptExpr>(*prog_, pos, std::move(try_part));
    // Without ON the whole except part is one handler block, read up to END.
    if (!scanner_->IsToken(ttOn)) {
      node->HandlerExpr = ReadBlock({ttEnd}, nullptr);
      return node;
    }
    // Each handler is "ON v: TC DO instruction"; handlers are separated by ";", which may be left
    // out before END or ELSE.
    while (scanner_->TakeToken(ttOn)) {
      const std::string name = TakeName();
      Expect(ttColon, kColonText);
      const std::string class_name = TakeName();
      auto* cls = dynamic_cast<TClassSymbol*>(prog_->Table->FindSymbol(class_name));
      if (cls == nullptr) Stop(rtl::Format("Class \"%s\" not found", {class_name}));
      Expect(ttDo, "DO expected");
      TExceptDoExpr handler;
      // The variable lives in the current table only while its handler is
      // read; its slot comes from the current generator.
      auto var = std::make_unique<TDataSymbol>(name, cls);
      // Scope() gives a block its table if needed, so the variable goes into the table that Remove
      // takes it back from.
      TDataSymbol* added = Scope().AddSymbol(std::move(var));
      handler.VarExpr = NewExpr<TVarExpr>(*prog_, pos, *added);
      try {
        handler.DoBlock = ReadInstruction();
      } catch (...) {
        // The variable is removed on the stopping path too, so the name never outlives its
        // handler, which then owns the symbol.
        handler.ExceptionVar.reset(static_cast<TDataSymbol*>(prog_->Table->Remove(added).release()));
        throw;
      }
      handler.ExceptionVar.reset(static_cast<TDataSymbol*>(prog_->Table->Remove(added).release()));
      node->DoExprs.push_back(std::move(handler));
      if (scanner_->IsToken(ttEnd) || scanner_->IsToken(ttElse)) continue;
      Expect(ttSemicolon, kSemicolonText);
      if (scanner_->IsToken(ttEnd) || scanner_->IsToken(ttElse)) continue;
    }
    // An ELSE after the handlers reads a block up to END; otherwise END closes the try.
    if (scanner_->TakeToken(ttElse)) {
      node->ElseExpr = ReadBlock({ttEnd}, nullptr);
    } else {
      Expect(ttEnd, "END expected");
    }
    return node;
  }

  // {$I 'file'}: the file's statements as one block.
  TExprPtr ReadInclude() {
    // The switch name decides below whether the adapter runs.
    const std::string switch_name = scanner_->CurrentToken()->Text;
    scanner_->DropToken();
    if (!scanner_->IsToken(ttString)) Stop("Name of include file expected");
    const std::string file_name = scanner_->CurrentToken()->Text;
    scanner_->DropToken();
    const TScriptPos pos = scanner_->ErrorPos();
    // Counts every include of the compilation, not only nested ones: with MaxIncludes 3 the fourth
    // include stops.
    if (++includes_ > config_.MaxIncludes) {
      msgs_.RecordCompileStop(pos, rtl::Format(kTooManyIncludesText, {int64_t{config_.MaxIncludes}}));
    }
    // Open includes are keyed by their lowercase name, so a file including itself under any letter
    // case stops.
    const std::string key = rtl::AnsiLowerCase(file_name);
    if (std::find(open_includes_.begin(), open_includes_.end(), key) != open_includes_.end()) {
      msgs_.RecordCompileStop(pos, rtl::Format(kRecursiveIncludeText, {file_name}));
    }
    std::string text = config_.ReadInclude(file_name, msgs_, pos);
    if (switch_name == "ADAPTER" || switch_name == "A") {
      if (config_.Adapter) text = config_.Adapter->Transform(std::move(text), msgs_);
    }
    TTokenizer* outer = scanner_;
    TExprPtr block;
    {
      // A new tokenizer for the file takes over scanner_, and the file's statements are read as a
      // list in which declarations are allowed.
      TTokenizer scanner(std::move(text), file_name, msgs_);
      InstallSwitchHandler(scanner);
      scanner_ = &scanner;
      open_includes_.push_back(key);
      try {
        block = ReadStatementList();
      } catch (...) {
        // Restored before the local tokenizer is destroyed, on both paths.
        open_includes_.pop_back();
        scanner_ = outer;
        throw;
      }
      open_includes_.pop_back();
      scanner_ = outer;
    }
    // The switch's "}" ends the statement.
    while (scanner_->HasToken() && !scanner_->IsToken(ttCloseBrace)) scanner_->DropToken();
    // Turning the "}" into ";" lets the caller's separator check take it.
    if (scanner_->HasToken()) scanner_->CurrentToken()->Type = ttSemicolon;
    return block;
  }

  // --- expressions ---

  TExprPtr Binary(const TScriptPos& pos, TBinaryOp op, TExprPtr left, TExprPtr right) {
    // Computed before the children are moved: children of heights 2 and 5 give 6.
    const int32_t height = std::max(left->Height, right->Height) + 1;
    TExprPtr node = MakeBinaryOp(*prog_, pos, op, std::move(left), std::move(right));
    node->Height = height;
    CheckHeight(*node);
    return node;
  }

  TExprPtr ReadExpression() {
    // Every expression, including those in parentheses, arguments and indexes, counts one level.
    TDepth depth(*this);
    return ReadLevel(0);
  }

  // Operands of the next tighter level joined, left to right, by the
  // operators of this one. A long chain is flat, not nested: it is cut into
  // segments (TChainExpr).
  TExprPtr ReadLevel(size_t level) {
    // Level 0 compares, level 1 adds and level 2 multiplies; the tightest level's operands are
    // unary expressions.
    auto operand = [this, level] { return level + 1 < std::size(kLevels) ? ReadLevel(level + 1) : ReadUnary(); };
    TExprPtr left = operand();
    std::unique_ptr<TChainExpr> chain;
    // Operators are left-associative: a - b - c is (a - b) - c, and a = b = c is (a = b) = c.
    for (int terms = 1;; ++terms) {
      const TOperatorToken* found = nullptr;
      for (const TOperatorToken& entry : kLevels[level]) {
        if (scanner_->IsToken(entry.Token)) {
          found = &entry;
          break;
        }
      }
      if (found == nullptr) break;
      // At every kSegmentTerms-th operand, the tree built so far is handed to the chain, and
      // Continue gives the new left, so a long chain's height stays bounded.
      if (terms % TChainExpr::kSegmentTerms == 0) {
        if (chain == nullptr) chain = NewExpr<TChainExpr>(*prog_, left->Pos);
        left = chain->Continue(std::move(left));
      }
      const TScriptPos pos = scanner_->ErrorPos();
      scanner_->DropToken();
      left = Binary(pos, found->Op, std::move(left), operand());
    }
    if (chain == nullptr) return left;
    chain->Finish(std::move(left));
    return chain;
  }

  template <class T>
  TExprPtr Unary(const TScriptPos& pos) {
    // The operand is read by ReadUnary, so -a * b is (-a) * b, and - - x nests.
    TExprPtr operand = ReadUnary();
    const int32_t height = operand->Height + 1;
    TExprPtr node = Checked(NewExpr<T>(*prog_, pos, std::move(operand)));
    node->Height = height;
    CheckHeight(*node);
    return node;
  }

  TExprPtr ReadUnary() {
    TDepth depth(*this);
    if (!scanner_->HasToken()) Stop("Expression expected");
    const TScriptPos pos = Pos();
    TToken& token = *scanner_->CurrentToken();
    switch (token.Type) {
      // Unary plus makes no node.
      case ttPlus: scanner_->DropToken(); return ReadUnary();
      case ttMinus: scanner_->DropToken(); return Unary<TNegExpr>(pos);
      case ttNot: scanner_->DropToken(); return Unary<TNotExpr>(pos);
      // A parenthesised expression counts as nesting through ReadExpression.
      case ttOpenParen: {
        scanner_->DropToken();
        TExprPtr e = ReadExpression();
        Expect(ttCloseParen, kCloseParenText);
        // (c as T).R: members of a parenthesised object, record or array.
        if (scanner_->IsToken(ttDot) || scanner_->IsToken(ttOpenBracket)) return ReadMembers(std::move(e), false);
        return e;
      }
      case ttOpenBracket: return ReadArrayConstructor(pos);
      // nil is the constant 0 of the program's nil type.
      case ttNil: scanner_->DropToken(); return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeNil, rtl::Variant(0));
      case ttTrue: scanner_->DropToken(); return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeBoolean, rtl::Variant(true));
      case ttFalse: scanner_->DropToken(); return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeBoolean, rtl::Variant(false));
      case ttString: {
        // Token values are taken before DropToken moves on.
        rtl::Variant value(token.Text);
        scanner_->DropToken();
        return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeString, std::move(value));
      }
      case ttInteger: {
        const int32_t value = token.Int;
        scanner_->DropToken();
        return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeInteger, rtl::Variant(value));
      }
      case ttFloat: {
        const double value = token.Float;
        scanner_->DropToken();
        return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeFloat, rtl::Variant(value));
      }
      case ttName:
      case ttInherited: return ReadName(false);
      default: Stop("Expression expected");
    }
  }

  // "[" [expression {"," expression}] "]".
  TExprPtr ReadArrayConstructor(const TScriptPos& pos) {
    scanner_->DropToken();
    std::vector<TExprPtr> elements;
    if (!scanner_->TakeToken(ttCloseBracket)) {
      do {
        elements.push_back(ReadExpression());
      } while (scanner_->TakeToken(ttComma));
      Expect(ttCloseBracket, "\"]\" expected");
    }
    auto node = NewExpr<TStaticArrayExpr>(*prog_, pos, std::move(elements));
    CheckHeight(*node);
    return node;
  }

  // Arguments between open and close; none when open is not current.
  void ReadArgs(TFuncExpr& call, TTokenType open, TTokenType close) {
    // When the open token is absent there is no argument list, and the call has no arguments.
    if (!scanner_->TakeToken(open)) return;
    if (scanner_->TakeToken(close)) return;
    do {
      TExprPtr arg = ReadExpression();
      // The call's height grows to one above its highest argument.
      call.Height = std::max(call.Height, arg->Height + 1);
      call.AddArg(std::move(arg));
    } while (scanner_->TakeToken(ttComma));
    Expect(close, kCloseParenText);
  }

  TExprPtr MakeCall(TFuncSymbol& func, const TScriptPos& pos, bool write, TExprPtr base, TClassSymbol* new_class) {
    auto call = NewExpr<TFuncExpr>(*prog_, pos, func, write);
    call->BaseExpr = std::move(base);
    call->NewClass = new_class;
    // A constructor call is typed as the class it creates, with Kind Integer.
    if (new_class != nullptr) {
      call->TypeSym = new_class;
      call->Kind = TValueKind::Integer;
    }
    ReadArgs(*call, ttOpenParen, ttCloseParen);
    CheckHeight(*call);
    return Checked(std::move(call));
  }

  // INHERITED [name]: the ancestor's method called statically on Self.
  TExprPtr ReadInherited(bool write) {
    // Allowed only while a method's body is read, that is, when prog_ is a TProcedure whose Func
    // is a TMethodSymbol.
    const TScriptPos pos = Pos();
    auto* proc = dynamic_cast<TProcedure*>(prog_);
    auto* current = proc != nullptr ? dynamic_cast<TMethodSymbol*>(proc->Func) : nullptr;
    if (current == nullptr) Stop("Inherited only in methods allowed");
    scanner_->DropToken();
    TMethodSymbol* target = nullptr;
    if (scanner_->IsToken(ttName)) {
      const TScriptPos name_pos = Pos();
      const std::string name = TakeName();
      // With a name, the member is looked up starting at the parent class, skipping the current
      // class's own declarations; a property is then read or written on Self.
      TClassSymbol* parent = current->ClassSym->Parent;
      TSymbol* member = parent != nullptr ? parent->Members->FindSymbol(name) : nullptr;
      if (auto* property = dynamic_cast<TPropertySymbol*>(member)) {
        return ReadPropertyAccess(SelfExpr(pos), *property, name_pos, write);
      }
      target = dynamic_cast<TMethodSymbol*>(member);
      if (target == nullptr) Stop(rtl::Format("Method \"%s\" not found in ancestor class", {name}));
    } else {
      // A bare INHERITED is allowed only in an override and calls the method it overrides.
      if (!current->IsOverride || current->ParentMeth == nullptr) Stop("Name expected after INHERITED!");
      target = current->ParentMeth;
    }
    auto call = NewExpr<TFuncExpr>(*prog_, pos, *target, write);
    TExprPtr self = SelfExpr(pos);
    if (dynamic_cast<TClassOfSymbol*>(self->TypeSym) != nullptr) {
      // In a class method Self is the class, named when the call runs.
      call->ClassRefExpr = std::move(self);
      call->ClassTable = prog_->Table;
    } else {
      call->BaseExpr = std::move(self);
    }
    // Marked as an inherited call, made statically on the ancestor's method.
    call->IsInherited = true;
    ReadArgs(*call, ttOpenParen, ttCloseParen);
    CheckHeight(*call);
    return Checked(std::move(call));
  }

  TExprPtr ReadName(bool write) {
    if (!scanner_->HasToken()) Stop(kNameExpectedText);
    // INHERITED can start a chain as well: the result goes on through ReadMembers.
    if (scanner_->IsToken(ttInherited)) return ReadMembers(ReadInherited(write), write);
    const TScriptPos pos = Pos();
    std::string name = scanner_->CurrentToken()->Text;
    scanner_->DropToken();
    // LookUp may rewrite name for a unit-qualified name.
    TSymbol* sym = LookUp(name);
    if (sym == nullptr) Stop(rtl::Format("Unknown name \"%s\"", {name}));
    TExprPtr node;
    if (auto* data = sym->AsData()) {
      // Most names are plain variables, told apart without a cast.
      auto* var_param = typeid(*data) == typeid(TDataSymbol) ? nullptr : dynamic_cast<TVarParamSymbol*>(data);
      if (var_param == nullptr) {
        node = NewExpr<TVarExpr>(*prog_, pos, *data);
      } else if (var_param->IsWritable) {
        // A VAR parameter is a reference, read and written through TVarParamExpr; a CONST
        // parameter is read as a plain variable marked read-only.
        node = NewExpr<TVarParamExpr>(*prog_, pos, *var_param);
      } else {
        // A const parameter holds a copy of the value.
        auto var = NewExpr<TVarExpr>(*prog_, pos, *var_param);
        var->IsWritable = false;
        node = std::move(var);
      }
    } else if (auto* constant = dynamic_cast<TConstSymbol*>(sym)) {
      // A constant becomes a literal node holding its first data value.
      node = NewExpr<TConstExpr>(*prog_, pos, constant->TypeSym, constant->Data[0]);
    } else if (auto* external = dynamic_cast<TExternalVarSymbol*>(sym)) {
      // An assignment to a host variable in write position becomes a call of its write function
      // and returns at once, without members.
      if (write && scanner_->IsToken(ttAssign)) return ReadExternalWrite(*external, pos);
      TFuncSymbol* read = external->GetReadFunc();
      if (read == nullptr) Stop(rtl::Format("Variable \"%s\" is write-only", {external->Name}));
      node = MakeCall(*read, pos, false, nullptr, nullptr);
    } else if (auto* cls = dynamic_cast<TClassSymbol*>(sym)) {
      // A class name becomes a constant class reference whose value is the class's name.
      node = NewExpr<TConstExpr>(*prog_, pos, cls->ClassOf.get(), rtl::Variant(cls->Name));
      if (scanner_->TakeToken(ttOpenParen)) {
        // TC(x): checked as "x as TC" is.
        TExprPtr operand = ReadExpression();
        Expect(ttCloseParen, kCloseParenText);
        // TC(x) is built as x AS TC.
        node = MakeBinaryOp(*prog_, pos, TBinaryOp::As, std::move(operand), std::move(node));
      }
    } else if (dynamic_cast<TFieldSymbol*>(sym) != nullptr || dynamic_cast<TMethodSymbol*>(sym) != nullptr ||
               dynamic_cast<TPropertySymbol*>(sym) != nullptr) {
      // A bare member name inside a method is read through Self.
      node = ReadMember(SelfExpr(pos), name, pos, write);
    } else if (auto* func = dynamic_cast<TFuncSymbol*>(sym)) {
      node = MakeCall(*func, pos, write, nullptr, nullptr);
    } else if (IsConversion(sym)) {
      Expect(ttOpenParen, "\"(\" expected.");
      TExprPtr operand = ReadExpression();
      Expect(ttCloseParen, kCloseParenText);
      // The Float node is chosen for a Float type that is not a String, and the DateTime node
      // otherwise.
      if (IsBaseOf(sym, kTypeFloat) && !IsBaseOf(sym, kTypeString)) {
        node = NewExpr<TFloatExpr>(*prog_, pos, std::move(operand));
      } else {
        node = NewExpr<TDateTimeExpr>(*prog_, pos, std::move(operand));
      }
    } else {
      Stop(rtl::Format("Unknown type \"%s\"", {name}));
    }
    return ReadMembers(std::move(node), write);
  }

  // Self of the method being compiled, for members named without it: an
  // object, or in a class method the class reference.
  TExprPtr SelfExpr(const TScriptPos& pos) {
    // Self is found through the scope and must be typed as an object or a class reference.
    auto* self = dynamic_cast<TDataSymbol*>(prog_->Table->FindSymbol("Self"));
    if (self == nullptr || (dynamic_cast<TClassSymbol*>(self->TypeSym) == nullptr &&
                            dynamic_cast<TClassOfSymbol*>(self->TypeSym) == nullptr)) {
      Stop("Object reference needed to read/write an object field");
    }
    return NewExpr<TVarExpr>(*prog_, pos, *self);
  }

  static bool IsConversion(const TSymbol* sym) {
    const auto* base = dynamic_cast<const TBaseSymbol*>(sym);
    return base != nullptr && (base->Id == kTypeFloat || base->Id == kTypeDateTime);
  }

  TExprPtr ReadMembers(TExprPtr node, bool write) {
    // Follows chains such as a.b[1].c until no "." or "[" continues them.
    for (;;) {
      if (scanner_->IsToken(ttDot)) {
        scanner_->DropToken();
        const TScriptPos pos = Pos();
        const std::string name = TakeName();
        node = ReadMember(std::move(node), name, pos, write);
        continue;
      }
      if (scanner_->IsToken(ttOpenBracket)) {
        // On an object, "[" means the default property: obj[2] reads the default indexed property
        // with index 2.
        if (auto* cls = dynamic_cast<TClassSymbol*>(node->TypeSym)) {
          node = ReadDefaultPropertyAt(std::move(node), *cls, write);
          continue;
        }
      }
      if (scanner_->IsToken(ttOpenBracket) && dynamic_cast<TCustomArraySymbol*>(node->TypeSym) != nullptr) {
        node = ReadIndexes(std::move(node));
        continue;
      }
      // A Variant followed by "[" reads one element; in write position with ":=" the whole
      // assignment node is returned and the chain ends.
      if (scanner_->IsToken(ttOpenBracket) && IsBaseOf(node->TypeSym, kTypeVariant)) {
        const TScriptPos pos = scanner_->ErrorPos();
        scanner_->DropToken();
        TExprPtr index = ReadExpression();
        Expect(ttCloseBracket, "\"]\" expected");
        if (write && scanner_->IsToken(ttAssign)) {
          auto* data = node->AsData();
          if (data == nullptr || !data->IsWritable || data->AsCall() != nullptr) {
            Stop("Can't assign a value to the left-side argument!");
          }
          scanner_->DropToken();
          TExprPtr value = ReadExpression();
          node.release();
          return Checked(NewExpr<TStringArraySetExpr>(*prog_, pos, std::unique_ptr<TDataExpr>(data),
                                                               std::move(index), std::move(value)));
        }
        node = Checked(NewExpr<TStringArrayOpExpr>(*prog_, pos, std::move(node), std::move(index)));
        continue;
      }
      // Parentheses after something that is not a call, as in x(1) for a variable x, stop.
      if (scanner_->IsToken(ttOpenParen) && node->AsCall() == nullptr) Stop("Not a method!");
      return node;
    }
  }

  // "[" index {"," index} "]": one index per dimension.
  TExprPtr ReadIndexes(TExprPtr node) {
    // a[i, j] takes one index per level of array type, stepping the type down to the element type
    // each time, and a[i][j] goes through ReadMembers twice instead; an index beyond the nested
    // array types stops.
    const TScriptPos pos = scanner_->ErrorPos();
    scanner_->DropToken();
    auto* base = node->AsData();
    if (base == nullptr) Stop(kInvalidArrayReferenceText);
    std::vector<TExprPtr> indexes;
    TSymbol* type = node->TypeSym;
    do {
      if (dynamic_cast<TCustomArraySymbol*>(type) == nullptr) Stop("Not an array!");
      indexes.push_back(ReadExpression());
      type = type->TypeSym;
    } while (scanner_->TakeToken(ttComma));
    Expect(ttCloseBracket, "\"]\" expected");
    node.release();
    auto array = NewExpr<TArrayExpr>(*prog_, pos, std::unique_ptr<TDataExpr>(base), std::move(indexes), type);
    CheckHeight(*array);
    return array;
  }

  TExprPtr ReadArrayMember(TExprPtr node, const std::string& name, const TScriptPos& pos) {
    // Low, High and Length are matched case-insensitively.
    const bool low = rtl::AnsiSameText(name, "low");
    const bool high = rtl::AnsiSameText(name, "high");
    const bool length = rtl::AnsiSameText(name, "length");
    if (!low && !high && !length) Stop(rtl::Format("Field/method \"%s\" not found!", {name}));
    // A static array answers with constants: for ARRAY [3..7], Low is 3 and High is 7.
    if (const auto* fixed = dynamic_cast<const TArraySymbol*>(node->TypeSym)) {
      const int32_t value = low ? fixed->LowBound : high ? fixed->HighBound : fixed->ElementCount();
      return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeInteger, rtl::Variant(value));
    }
    // A dynamic array starts at 0, its length is read when the script runs, and High is Length -
    // 1, so an empty array gives -1.
    if (low) return NewExpr<TConstExpr>(*prog_, pos, prog_->TypeInteger, rtl::Variant(int32_t{0}));
    auto* base = node->AsData();
    if (base == nullptr) Stop(kInvalidArrayReferenceText);
    node.release();
    TExprPtr count = NewExpr<TArrayLengthExpr>(*prog_, pos, std::unique_ptr<TDataExpr>(base));
    if (length) return count;
    TExprPtr one = NewExpr<TConstExpr>(*prog_, pos, prog_->TypeInteger, rtl::Variant(int32_t{1}));
    return MakeBinaryOp(*prog_, pos, TBinaryOp::Sub, std::move(count), std::move(one));
  }

  TExprPtr ReadRecordMember(TExprPtr node, const TRecordSymbol& record, const std::string& name) {
    auto* member = dynamic_cast<TMemberSymbol*>(record.Members->FindLocal(name));
    if (member == nullptr) Stop(rtl::Format("There's no member with name \"%s\"!", {name}));
    auto* data = node->AsData();
    if (data == nullptr) Stop("Neither a record nor an object!");
    // No new node is made: the offset and type are added to the data expression itself, so r.a.b
    // folds both offsets into one node.
    data->AddOffset(member->Offset, member->TypeSym);
    return node;
  }

  TExprPtr ReadMember(TExprPtr node, const std::string& name, const TScriptPos& pos, bool write) {
    if (dynamic_cast<TCustomArraySymbol*>(node->TypeSym) != nullptr) return ReadArrayMember(std::move(node), name, pos);
    if (auto* record = dynamic_cast<TRecordSymbol*>(node->TypeSym)) return ReadRecordMember(std::move(node), *record, name);
    // On a class reference only properties, class methods and constructors apply; fields need an
    // object.
    if (auto* class_of = dynamic_cast<TClassOfSymbol*>(node->TypeSym)) {
      auto* cls = static_cast<TClassSymbol*>(class_of->TypeSym);
      TSymbol* member = cls->Members->FindSymbol(name);
      if (auto* property = dynamic_cast<TPropertySymbol*>(member)) return ReadPropertyAccess(std::move(node), *property, pos, write);
      if (dynamic_cast<TFieldSymbol*>(member) != nullptr) Stop("Object reference needed to read/write an object field");
      auto* method = dynamic_cast<TMethodSymbol*>(member);
      if (method != nullptr && method->IsClassMethod) return MakeClassMethodCall(*method, pos, write, std::move(node));
      if (method == nullptr || method->Kind != TFuncKind::fkConstructor) Stop("Classmethod or constructor expected");
      // A class named directly is known now; a class reference is looked
      // up when the call runs.
      const bool named = node->IsConstant();
      // The abstract check needs the class known now, so it applies only to a class named
      // directly.
      if (named && cls->IsAbstract) Stop("Can't call a method of an abstract class!");
      auto call = NewExpr<TFuncExpr>(*prog_, pos, *method, write);
      call->NewClass = cls;
      call->TypeSym = cls;
      call->Kind = TValueKind::Integer;
      if (!named) {
        call->ClassRefExpr = std::move(node);
        call->ClassTable = prog_->Table;
      }
      ReadArgs(*call, ttOpenParen, ttCloseParen);
      CheckHeight(*call);
      return Checked(std::move(call));
    }
    // On an object, a field gives a field node, a method gives a call on the object, and a
    // property gives an access.
    if (auto* cls = dynamic_cast<TClassSymbol*>(node->TypeSym)) {
      TSymbol* member = cls->Members->FindSymbol(name);
      if (auto* field = dynamic_cast<TFieldSymbol*>(member)) {
        return NewExpr<TFieldExpr>(*prog_, pos, std::move(node), *field);
      }
      if (auto* method = dynamic_cast<TMethodSymbol*>(member)) return MakeCall(*method, pos, write, std::move(node), nullptr);
      if (auto* property = dynamic_cast<TPropertySymbol*>(member)) return ReadPropertyAccess(std::move(node), *property, pos, write);
      Stop(rtl::Format("There's no member with name \"%s\"!", {name}));
    }
    Stop("Neither a record nor an object!");
  }

  // A class method called through a class reference: Self is the class the
  // reference names when the call runs.
  TExprPtr MakeClassMethodCall(TMethodSymbol& method, const TScriptPos& pos, bool write, TExprPtr class_ref) {
    auto call = NewExpr<TFuncExpr>(*prog_, pos, method, write);
    call->ClassRefExpr = std::move(class_ref);
    call->ClassTable = prog_->Table;
    ReadArgs(*call, ttOpenParen, ttCloseParen);
    CheckHeight(*call);
    return Checked(std::move(call));
  }

  // The default property of an object's class or its nearest ancestor's.
  TExprPtr ReadDefaultPropertyAt(TExprPtr node, TClassSymbol& cls, bool write) {
    const TScriptPos pos = Pos();
    // Searches from the class up through its parents, and the nearest default property wins.
    for (TClassSymbol* c = &cls; c != nullptr; c = c->Parent) {
      if (c->DefaultProperty != nullptr) return ReadPropertyAccess(std::move(node), *c->DefaultProperty, pos, write);
    }
    Stop(rtl::Format("Class \"%s\" has no default property", {cls.Name}));
  }

  // A property of the object or class reference base: its index arguments
  // in brackets, then a write (":=" in write position) or a read through
  // its accessor. A method accessor on a class reference must be a class
  // method.
  TExprPtr ReadPropertyAccess(TExprPtr base, TPropertySymbol& property, const TScriptPos& pos, bool write) {
    const bool on_class = dynamic_cast<TClassOfSymbol*>(base->TypeSym) != nullptr;
    std::vector<TExprPtr> indexes;
    if (scanner_->TakeToken(ttOpenBracket)) {
      do {
        indexes.push_back(ReadExpression());
      } while (scanner_->TakeToken(ttComma));
      Expect(ttCloseBracket, "\"]\" expected");
    }
    // Writing happens only in write position with ":=" current; otherwise the read accessor is
    // used.
    const bool writing = write && scanner_->IsToken(ttAssign);
    TSymbol* accessor = writing ? property.GetWriteSym() : property.GetReadSym();
    if (accessor == nullptr) {
      Stop(writing ? "Can't set a value for a read-only property!" : "Can't read a write only property!");
    }
    // A field accessor takes no index and needs an object, and its node is writable only when it
    // is written.
    if (auto* field = dynamic_cast<TFieldSymbol*>(accessor)) {
      if (!indexes.empty()) Stop("Member is not a method");
      if (on_class) Stop("Object reference needed to read/write an object field");
      auto node = NewExpr<TFieldExpr>(*prog_, pos, std::move(base), *field);
      node->IsWritable = writing;
      return node;
    }
    auto& method = static_cast<TMethodSymbol&>(*accessor);
    if (on_class && !method.IsClassMethod) {
      Stop(writing ? "Write access of property should be a static method" : "Classmethod or constructor expected");
    }
    auto call = NewExpr<TFuncExpr>(*prog_, pos, method, writing);
    if (on_class) {
      call->ClassRefExpr = std::move(base);
      call->ClassTable = prog_->Table;
    } else {
      call->BaseExpr = std::move(base);
    }
    // The arguments are the indexes in order and then the assigned value: obj.Items[2] := v calls
    // the write method with 2 and v.
    for (TExprPtr& index : indexes) call->AddArg(std::move(index));
    if (writing) {
      scanner_->DropToken();
      TExprPtr value = ReadExpression();
      if (value->TypeSym == nullptr) msgs_.RecordCompileStop(pos, "Assignment's right-side-argument has no returntype!");
      call->AddArg(std::move(value));
    }
    // The height is set from all arguments at once, since they were added without updating it.
    for (const TExprPtr& arg : call->Args) call->Height = std::max(call->Height, arg->Height + 1);
    CheckHeight(*call);
    return Checked(std::move(call));
  }

  // Held by reference, so the configuration must outlive the parser.
  const TConfiguration& config_;
  TMsgs& msgs_;
  // The program being filled: the main TProgram, or a TProcedure while a body is read.
  TProgram* prog_;
  TTokenizer* scanner_ = nullptr;
  bool optimize_;
  // The current nesting, raised and lowered by TDepth.
  int32_t depth_ = 0;
  const int32_t max_height_;
  // Recursive steps taken, for the limit checks every so many of them.
  static constexpr uint32_t kStepsPerLimitCheck = 1024;
  // Wraps at 2^32, which is a multiple of 1024, so the check cadence holds across the wrap.
  uint32_t ticks_ = 0;
  const size_t max_data_size_;  // bytes
  // Compiled code holds no data: bounded by the data limit alone, a script
  // of a few MB that keeps a few variables would be refused.
  static constexpr size_t kCodePerDataByte = 16;
  const size_t max_code_size_;  // bytes
  std::optional<int64_t> started_ns_;
  // Includes read so far, nested or not, counted against MaxIncludes.
  int includes_ = 0;
  // Lowercase names of the include files being read, outermost first.
  std::vector<std::string> open_includes_;
  // The blocks whose statements are being read, innermost last; none at a
  // procedure's or the main program's top. A block there has no table
  // until it declares a name.
  std::vector<TBlockExpr*> open_blocks_;
  // Routines declared FORWARD, with their positions: each needs its body
  // by the end of the main block.
  std::vector<std::pair<TFuncSymbol*, TScriptPos>> forwards_;
};

}  // namespace

std::unique_ptr<TProgram> TcsCompiler::CreateProgram(std::shared_ptr<TSymbolTable> system_table,
                                                     std::shared_ptr<IAdapter> adapter, int32_t max_data_size,
                                                     int32_t stack_chunk_size) {
  // Builds an empty program over the system table, the adapter and the stack sizes.
  return std::make_unique<TProgram>(std::move(system_table), std::move(adapter), max_data_size, stack_chunk_size);
}

std::unique_ptr<TProgram> TcsCompiler::CompileText(std::string_view text, const TConfiguration& config) {
  // The same default for the data limit as the parser's.
  const int32_t max_data_size = config.MaxDataSize > 0 ? config.MaxDataSize : TStack::kDefaultMaxDataSize;
  // Clamped into 1..kMaxStackChunkSize, so 0 or a negative size becomes 1.
  const int32_t chunk = std::clamp(config.StackChunkSize, 1, kMaxStackChunkSize);
  std::unique_ptr<TProgram> program = CreateProgram(config.SystemTable(), config.Adapter, max_data_size, chunk);
  // The run-time limits are copied onto the program, which carries them when it runs.
  program->Limits.Timeout = config.Timeout;
  program->Limits.MaxSteps = config.MaxSteps;
  program->Limits.MaxCallDepth = config.MaxCallDepth;
  program->Limits.MaxStringSize = config.MaxStringSize;
  program->Limits.Clock = config.Clock;
  program->MemoryleakWarning = config.MemoryleakWarning;
  TMsgs& msgs = program->Msgs();
  try {
    // Unit tables in dependency order; each sees the units built before it.
    TSymbolTable& system = *config.SystemTable();
    std::vector<const TUnitEntry*> units = OrderUnits(config.Units, msgs);
    TSymbolTable built;
    std::vector<std::pair<const TUnitEntry*, std::unique_ptr<TSymbolTable>>> tables;
    for (const TUnitEntry* unit : units) {
      std::unique_ptr<TSymbolTable> table;
      try {
        // Each unit builds its table from the system table and from the units built before it,
        // which are reachable by name in built.
        table = unit->Unit->GetUnitTable(system, built);
      } catch (const rtl::Exception& e) {
        // A unit that fails to build records an error stop with its message.
        msgs.RecordErrorStop(e.Message());
      }
      // built gets a unit symbol over the raw table, while tables keeps the ownership until the
      // loop below.
      built.AddSymbol(std::make_unique<TUnitSymbol>(unit->Name, table.get()));
      tables.emplace_back(unit, std::move(table));
    }
    for (auto& [unit, table] : tables) {
      TSymbolTable* raw = table.get();
      // Ownership moves to a unit symbol in the root table, and the table also becomes a parent of
      // the root table, so its names are found from the root as well as through the unit's name.
      program->RootTable->AddSymbol(std::make_unique<TUnitSymbol>(unit->Name, std::move(table)));
      program->RootTable->AddParent(raw);
    }
    // One copy of the text, with room for the scanner's end, passes through
    // the adapter to the scanner.
    std::string source;
    source.reserve(text.size() + TTokenizer::kPadding);
    source.append(text);
    // The adapter gets the whole text before it is scanned.
    if (config.Adapter) source = config.Adapter->Transform(std::move(source), msgs);
    TParser parser(config, *program);
    parser.CompileMain(std::move(source));
    // Lookups in the constant pool made while parsing end here.
    program->Constants().EndLookUps();
    program->SetCompileTime(parser.Elapsed());
    // After parsing, the root table, the main tree and the init tree are initialized in this
    // order.
    program->RootTable->Initialize();
    program->Expr->Initialize();
    program->InitExpr->Initialize();
    // An error recorded while the compilation went on (an incompatible
    // assignment, an unknown switch) leaves a program that must not run.
    if (!msgs.HasCompilerErrors() && !msgs.HasErrors()) program->Prepare();
  } catch (const EScriptError&) {
    // Recorded where it was raised.
  } catch (const std::bad_alloc&) {
    // Running out of memory during compilation becomes a recorded error, and the partly built
    // program is still returned.
    msgs.RecordCompileError("Out of memory");
  } catch (const rtl::Exception& e) {
    msgs.RecordCompileError(e.Message());
  }
  // The program is returned in every case; whether it may run depends on the recorded messages and
  // on whether Prepare was called.
  return program;
}

}  // namespace cs
