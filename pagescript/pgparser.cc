/*
 * Builds a page's expression tree by recursive descent with one token of lookahead. Every
 * statement, block and operator becomes a call node (SCRIPT, BEGIN, IF, SET, SEND and so on) whose
 * children are appended in source order. Parse installs the scanner through ScannerScope and
 * points arena_ at the root's arena, so every later node comes from that one arena. Depth guards
 * count recursion and Append checks subtree heights, both against ctx_.MaxDepth. Stop reports and
 * ends the compile, while Error records and lets it go on; includes read a nested file with a
 * scanner of its own and keep a stack of open identities.
 */
#include "pagescript/pgparser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pgs {
namespace {

// Appended to an include's name unless the name already ends in exactly this extension; the
// comparison is byte for byte, so case matters.
constexpr std::string_view kIncludeExtension = ".pgs";

class TPageParser {
 public:
  explicit TPageParser(TScriptContext& ctx) : ctx_(ctx) {}

  std::unique_ptr<TFuncExpr> Parse(std::string_view text, std::string_view source_name) {
    // Limits are reset first so that each compile starts its counts afresh in the shared context.
    ctx_.ResetLimits();
    TTokenizer scanner(text, source_name, ctx_.Msgs, ctx_.Mode);
    ScannerScope scope(*this, scanner);
    // The root is built before arena_ is set, so it is the one node not made by Make; every node
    // made afterwards lives in the root's own arena and goes with it.
    auto root = std::make_unique<TFuncExpr>(ctx_, scanner.BasePos(), "SCRIPT");
    arena_ = &root->OwnArena();
    ReadScript(*root);
    return root;
  }

 private:
  // Counts one level of nesting; past MaxDepth the compilation stops.
  class Depth {
   public:
    // The level is counted before it is checked, so the guard that reaches MaxDepth + 1 stops; the
    // destructor undoes the count even when a stop unwinds through this frame.
    explicit Depth(TPageParser& p) : p_(p) {
      if (++p_.depth_ > p_.ctx_.MaxDepth) p_.TooDeep();
    }
    ~Depth() { --p_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    TPageParser& p_;
  };

  // Makes scanner the one the parser and the engine read, until the end of
  // the scope.
  class ScannerScope {
   public:
    // Saves the previous scanner (null for the outermost parse) and restores it on exit, so after
    // an include both the parser and ctx_.Scanner read the including file again.
    ScannerScope(TPageParser& p, TTokenizer& scanner) : p_(p), saved_(p.scanner_) {
      p_.scanner_ = &scanner;
      p_.ctx_.Scanner = &scanner;
    }
    ~ScannerScope() {
      p_.scanner_ = saved_;
      p_.ctx_.Scanner = saved_;
    }
    ScannerScope(const ScannerScope&) = delete;
    ScannerScope& operator=(const ScannerScope&) = delete;

   private:
    TPageParser& p_;
    TTokenizer* saved_;
  };

  TTokenizer& S() { return *scanner_; }
  TToken& Current() { return scanner_->CurrentToken(); }
  // Marked noreturn: AddStop ends the compile instead of returning, so the callers need no code
  // after a Stop.
  [[noreturn, gnu::noinline, gnu::cold]] void Stop(const std::string& text) { ctx_.Msgs.AddStop(S().LastPos(), text); }
  // Fixed texts build their string in the cold path, keeping it off the
  // frames of the recursive readers.
  [[noreturn, gnu::noinline, gnu::cold]] void Stop(const char* text) { Stop(std::string(text)); }
  // Unlike Stop, Error records the message and returns, so the parse goes on and the tree is still
  // returned with errors noted.
  [[gnu::noinline, gnu::cold]] void Error(const std::string& text) { ctx_.Msgs.AddError(S().LastPos(), text); }
  [[gnu::noinline, gnu::cold]] void Error(const char* text) { Error(std::string(text)); }
  // Reported at the token that crossed the limit.
  [[noreturn, gnu::noinline, gnu::cold]] void TooDeep() {
    // Asks the scanner about the current token so that LastPos is taken at the token that crossed
    // the limit.
    if (S().HasToken()) S().IsToken(Current().Type);
    // The empty text before an included file's first "<%" has no place of
    // its own: the scanner's is the nearest.
    const TScriptPos pos = S().LastPos().Pos == -1 ? S().CurrentPos() : S().LastPos();
    ctx_.Msgs.AddStop(pos, "Nesting too deep (more than " + IntText(ctx_.MaxDepth) + " levels)");
  }

  // Nodes of the tree come from its root's arena.
  template <typename Node, typename... Args>
  std::unique_ptr<Node> Make(Args&&... args) {
    // Placement into the arena set by Parse; every node of one compile therefore shares the root's
    // arena.
    return std::unique_ptr<Node>(new (*arena_) Node(std::forward<Args>(args)...));
  }

  std::unique_ptr<TFuncExpr> NewCall(std::string_view name, const TScriptPos& pos) {
    return Make<TFuncExpr>(ctx_, pos, name);
  }

  // Every child joins its parent here, so no subtree grows past MaxDepth:
  // a long operator chain builds a deep tree without deep recursion.
  void Append(TFuncExpr& parent, std::unique_ptr<TExpr> child) {
    // With a long chain such as a+b+c+..., ReadBinary nests each new operator over the previous
    // one in a loop, so it is this Height check, not the recursion depth, that stops the chain
    // once it passes MaxDepth.
    if (child && child->Height() > ctx_.MaxDepth) TooDeep();
    parent.AddArg(std::move(child));
  }

  // Runs e at compile time. Control flow has no meaning there.
  [[gnu::noinline]] Value EvalConstant(TExpr& e) {
    Value v;
    // BREAK, CONTINUE, EXIT and FORWARD have no meaning at compile time, so each becomes a stop at
    // e's position; any other exception passes on to the caller.
    try {
      e.Eval(v);
    } catch (const EBreak&) {
      ctx_.Msgs.AddStop(e.Pos, "Constant expression expected.");
    } catch (const EContinue&) {
      ctx_.Msgs.AddStop(e.Pos, "Constant expression expected.");
    } catch (const EExit&) {
      ctx_.Msgs.AddStop(e.Pos, "Constant expression expected.");
    } catch (const EForward&) {
      ctx_.Msgs.AddStop(e.Pos, "Constant expression expected.");
    }
    return v;
  }

  [[gnu::noinline]] std::unique_ptr<TExpr> Fold(std::unique_ptr<TFuncExpr> node) {
    // A single argument that is not a constant keeps the node as it is. Example: 2*3 is evaluated
    // now and becomes the constant 6 at the operator's position, while x*3 stays a call.
    for (int i = 0; i < node->ArgCount(); ++i)
      if (node->Arg(i).kind() != TExpr::kConst) return node;
    Value v = EvalConstant(*node);
    return Make<TConstExpr>(std::move(v), node->Pos);
  }

  // After each statement, HTML text starts the next statement directly, a separator token is
  // dropped, and otherwise a ';' is required while tokens remain. ReadSend and CloseSwitch leave
  // those separators in place of the tokens they used.
  void ReadScript(TFuncExpr& node) {
    while (S().HasToken()) {
      ReadStatement(node);
      if (S().IsToken(ttHtml)) continue;
      if (S().IsToken(ttSeparator)) {
        S().DropToken();
        continue;
      }
      if (S().TakeToken(ttSemicolon)) continue;
      if (S().HasToken()) Stop("\";\" expected.");
    }
  }

  void ReadStatement(TFuncExpr& node) {
    // Each statement counts one level, which bounds nested BEGIN, IF and loops. A lone ';' becomes
    // an empty SCRIPT call and is left for the caller to take, so an empty statement still keeps
    // its place.
    Depth depth(*this);
    if (S().TakeToken(ttBegin))
      ReadBegin(node);
    else if (S().IsToken(ttSemicolon))
      Append(node, NewCall("SCRIPT", S().LastPos()));
    else if (S().HasToken())
      ReadInstruction(node);
  }

  // The block is appended only once END is taken, so its height is checked as a whole. END may
  // follow a statement without ';'. When the tokens run out before END, the ';' check stops the
  // compile.
  [[gnu::noinline]] void ReadBegin(TFuncExpr& node) {
    auto block = NewCall("BEGIN", S().LastPos());
    for (;;) {
      if (S().TakeToken(ttEnd)) break;
      ReadStatement(*block);
      if (S().IsToken(ttHtml)) continue;
      if (S().IsToken(ttSeparator)) {
        S().DropToken();
        continue;
      }
      if (!S().TakeToken(ttSemicolon) && !S().IsToken(ttHtml) && !S().IsToken(ttEnd)) Stop("\";\" expected.");
    }
    Append(node, std::move(block));
  }

  void ReadInstruction(TFuncExpr& node) {
    // Keywords are taken first. A name followed by ':=' is always read as a variable assignment,
    // even when the name is also a function's. Any other token is left for the caller's ';' check.
    if (S().TakeToken(ttSwitch)) return ReadSwitch(node);
    if (S().TakeToken(ttIf)) return ReadIf(node);
    if (S().TakeToken(ttWhile)) return ReadWhile(node);
    if (S().TakeToken(ttRepeat)) return ReadRepeat(node);
    if (S().TakeToken(ttFor)) return ReadFor(node);
    if (S().IsToken(ttHtml) || S().IsToken(ttOutput)) return ReadSend(node);
    if (S().TakeToken(ttConst)) return ReadConst();
    if (S().IsNextToken(ttAssign)) return Append(node, ReadSet(ReadVariable()));
    if (S().IsToken(ttName)) ReadNameStatement(node);
  }

  // HTML text, or an output expression.
  [[gnu::noinline]] void ReadSend(TFuncExpr& node) {
    // The HTML text is moved out of its token, and the token is turned into a separator rather
    // than dropped, so the statement loop sees a separator and ends the statement without a ';'.
    auto send = NewCall("SEND", S().LastPos());
    if (S().TakeToken(ttOutput)) {
      Append(*send, ReadExpression());
    } else {
      send->AddArg(Make<TConstExpr>(Value(std::move(Current().Text)), S().LastPos()));
      Current().Type = ttSeparator;
    }
    Append(node, std::move(send));
  }

  [[gnu::noinline]] void ReadNameStatement(TFuncExpr& node) {
    // A known function wins over a variable of the same name.
    if (TFunction* fn = ctx_.FindFunction(Current().Text)) return Append(node, ReadFunctionCall(*fn));
    const TScriptPos at = S().LastPos();
    const std::string name = Current().Text;
    auto v = ReadVariable();
    if (S().IsToken(ttMember)) return Append(node, ReadMemberCall(std::move(v)));
    // When a name is followed by '(' but no such function exists, the error is recorded and the
    // tokens up to and including the first ')' are skipped, whatever their nesting, so that
    // parsing resumes after the supposed call.
    if (S().IsToken(ttOpenParen)) {
      v.reset();
      ctx_.Msgs.AddError(at, "Function " + name + " not found");
      while (S().HasToken()) {
        const bool close = S().IsToken(ttCloseParen);
        S().DropToken();
        if (close) break;
      }
      return;
    }
    if (S().IsToken(ttAssign)) return Append(node, ReadSet(std::move(v)));
    // A bare variable is not a statement: the node is freed and an error is recorded.
    v.reset();
    ctx_.Msgs.AddError(at, "Invalid Instruction.");
  }

  void CloseSwitch() {
    if (!S().IsToken(ttCloseBrace)) Stop("\"}\" expected");
    // The '}' becomes a separator instead of being dropped, for the same reason as the HTML token
    // in ReadSend.
    Current().Type = ttSeparator;
  }

  [[gnu::noinline]] void ReadSwitch(TFuncExpr& node) {
    if (!S().IsToken(ttName)) Stop("Name expected");
    const std::string name = Current().Text;
    S().DropToken();
    // Each switch has a short and a long spelling: I/INCLUDE, L/LOAD and U/UNLOAD. The plugin is
    // loaded or unloaded while parsing, only after the closing brace has been checked.
    if (name == "I" || name == "INCLUDE") return ReadInclude(node);
    const bool load = name == "L" || name == "LOAD";
    if (!load && name != "U" && name != "UNLOAD") Stop("Unknown compiler switch: \"" + name + "\"");
    if (!S().IsToken(ttString)) Stop("String expected.");
    const std::string plugin = Current().Text;
    S().DropToken();
    CloseSwitch();
    if (load)
      ctx_.LoadPlugin(plugin);
    else
      ctx_.UnloadPlugin(plugin);
  }

  static std::string WithIncludeExtension(std::string name) {
    // An extension counts only when its dot comes after the last '\\', '/' or ':'. Examples: "a"
    // gives "a.pgs", "a.pgs" stays as it is, "a.txt" gives "a.txt.pgs", and "dir.v1/a" gives
    // "dir.v1/a.pgs".
    const size_t dir = name.find_last_of("\\/:");
    const size_t dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && (dir == std::string::npos || dot > dir);
    if (!has_ext || std::string_view(name).substr(dot) != kIncludeExtension) name += kIncludeExtension;
    return name;
  }

  [[gnu::noinline]] void ReadInclude(TFuncExpr& node) {
    if (!S().IsToken(ttString)) Stop("String expected.");
    const std::string literal = Current().Text;
    try {
      // The literal is checked before the include path is put in front of it; a rejected name
      // becomes a stop carrying the check's own message.
      TScriptContext::CheckFileName(literal);
    } catch (const ERTE& e) {
      Stop(e.Message());
    }
    S().DropToken();
    const std::string full = WithIncludeExtension(ctx_.IncludePath + literal);
    CloseSwitch();
    // includes_ counts every include of this parse, not only the nested ones, so MaxIncludes
    // bounds the total number of files read.
    if (++includes_ > ctx_.MaxIncludes) Stop("Too many includes (more than " + IntText(ctx_.MaxIncludes) + ")");
    std::string identity;
    std::optional<std::string> text = ctx_.ReadIncludeFile(full, identity);
    // A missing file is only an error: the switch adds nothing and parsing goes on.
    if (!text) return Error("Include file \"" + full + "\" not found!");
    // Recursion is detected by the identity ReadIncludeFile reports rather than by the name, so
    // two spellings of one file are caught as the same file.
    if (std::find(open_includes_.begin(), open_includes_.end(), identity) != open_includes_.end())
      Stop("Recursive include of \"" + full + "\"");
    // Each nested include counts as one nesting level; its statements are gathered under a SCRIPT
    // node of their own, which is then appended to node.
    Depth depth(*this);
    TTokenizer scanner(*text, full, ctx_.Msgs, ctx_.Mode);
    open_includes_.push_back(identity);
    auto script = NewCall("SCRIPT", scanner.BasePos());
    {
      ScannerScope scope(*this, scanner);
      ReadScript(*script);
    }
    open_includes_.pop_back();
    Append(node, std::move(script));
  }

  [[gnu::noinline]] void ReadDo() {
    // When a name stands where DO should be, it is dropped and an error is recorded, so parsing
    // goes on; any other token stops the compile.
    if (S().TakeToken(ttDo)) return;
    if (!S().IsToken(ttName)) Stop("DO expected.");
    S().DropToken();
    Error("DO expected.");
  }

  [[gnu::noinline]] void ReadIf(TFuncExpr& node) {
    // The IF node's children are the condition, then the then-part, then the else-part when there
    // is one.
    auto n = NewCall("IF", S().LastPos());
    Append(*n, ReadExpression());
    if (!S().TakeToken(ttThen)) Stop("THEN expected.");
    ReadStatement(*n);
    // A separator left by HTML or a switch just before ELSE is dropped, so that ELSE still belongs
    // to this IF.
    if (S().IsToken(ttSeparator) && S().IsNextToken(ttElse)) S().DropToken();
    if (S().TakeToken(ttElse)) {
      // Keep the else-part in its slot when the then-part added nothing.
      if (n->ArgCount() == 1) Append(*n, NewCall("SCRIPT", S().LastPos()));
      ReadStatement(*n);
    }
    Append(node, std::move(n));
  }

  [[gnu::noinline]] void ReadWhile(TFuncExpr& node) {
    auto n = NewCall("WHILE", S().LastPos());
    Append(*n, ReadExpression());
    ReadDo();
    ReadStatement(*n);
    Append(node, std::move(n));
  }

  [[gnu::noinline]] void ReadRepeat(TFuncExpr& node) {
    // Body statements are appended as they are read; the condition comes last in the text but is
    // inserted at slot 0. InsertArg bypasses Append, so the height check is made here by hand.
    auto n = NewCall("REPEAT", S().LastPos());
    for (;;) {
      if (S().TakeToken(ttUntil)) {
        auto condition = ReadExpression();
        if (condition->Height() > ctx_.MaxDepth) TooDeep();
        n->InsertArg(0, std::move(condition));
        break;
      }
      ReadStatement(*n);
      if (!S().TakeToken(ttSemicolon) && !S().IsToken(ttUntil)) Stop("\";\" expected.");
    }
    Append(node, std::move(n));
  }

  [[gnu::noinline]] void ReadFor(TFuncExpr& node) {
    // The FOR node's children are the variable, the start, the end, a constant step of 1 for TO or
    // -1 for DOWNTO, and the body. Example: FOR i := 1 DOWNTO 0 gets a step of -1.
    auto n = NewCall("FOR", S().LastPos());
    Append(*n, ReadVariable());
    if (!S().TakeToken(ttAssign)) Stop("\":=\" expected.");
    Append(*n, ReadExpression());
    int32_t step = 1;
    if (!S().TakeToken(ttTo)) {
      if (!S().TakeToken(ttDownto)) Stop("TO expected.");
      step = -1;
    }
    Append(*n, ReadExpression());
    Append(*n, Make<TConstExpr>(Value(step), S().LastPos()));
    ReadDo();
    ReadStatement(*n);
    Append(node, std::move(n));
  }

  [[gnu::noinline]] void ReadConst() {
    // CONST without a name adds nothing and leaves the token for the caller's ';' check.
    if (!S().IsToken(ttName)) return;
    const std::string name = Current().Text;
    S().DropToken();
    if (!S().TakeToken(ttEqual)) Stop("\"=\" expected.");
    if (!S().HasToken()) Stop("Name expected");
    auto e = ReadExpression();
    // The value is computed now and stored as a TConstant; later uses of the name are turned into
    // constant nodes by ReadVariable, and the expression's own nodes are discarded.
    Value v = EvalConstant(*e);
    ctx_.AddVariable(std::make_unique<TConstant>(name, std::move(v)));
  }

  // The call of fn, the function the current name was found to be.
  [[gnu::noinline]] std::unique_ptr<TFuncExpr> ReadFunctionCall(TFunction& fn) {
    // The scanner is asked about the name first so that the node's position is the name's own.
    S().IsToken(ttName);
    auto n = Make<TFuncExpr>(ctx_, S().LastPos(), fn);
    S().DropToken();
    // For fn.Member, the member's name becomes a constant first argument; then either ':='
    // supplies the value as the second argument, or a parenthesised argument list follows.
    if (S().IsToken(ttMember)) {
      n->AddArg(Make<TConstExpr>(Value(Current().Text), S().LastPos()));
      S().DropToken();
      if (S().TakeToken(ttAssign)) {
        Append(*n, ReadExpression());
        return n;
      }
    }
    ReadArgs(*n);
    return n;
  }

  [[gnu::noinline]] std::unique_ptr<TExpr> ReadMemberCall(std::unique_ptr<TExpr> object) {
    // Each member counts one level of nesting. The chain read so far becomes the first argument of
    // the member's call, so a.b.c is read as c(b(a)).
    Depth depth(*this);
    S().IsToken(ttMember);
    auto n = NewCall(Current().Text, S().LastPos());
    Append(*n, std::move(object));
    S().DropToken();
    if (S().IsToken(ttMember)) return ReadMemberCall(std::move(n));
    if (S().TakeToken(ttAssign)) {
      Append(*n, ReadExpression());
      return n;
    }
    ReadArgs(*n);
    if (S().TakeToken(ttMember)) {
      if (!S().IsToken(ttMember)) Stop("Name expected");
      return ReadMemberCall(std::move(n));
    }
    return n;
  }

  [[gnu::noinline]] void ReadArgs(TFuncExpr& node) {
    // Without '(' or with "()" the call gets no arguments; a missing ')' is only an error, not a
    // stop.
    if (!S().TakeToken(ttOpenParen) || S().TakeToken(ttCloseParen)) return;
    do {
      Append(node, ReadExpression());
    } while (S().TakeToken(ttComma));
    if (!S().TakeToken(ttCloseParen)) Error("\")\" expected.");
  }

  [[gnu::noinline]] std::unique_ptr<TExpr> ReadSet(std::unique_ptr<TExpr> target) {
    S().IsToken(ttAssign);
    // The node's position is taken at the ':=' token.
    auto n = NewCall("SET", S().LastPos());
    Append(*n, std::move(target));
    if (S().TakeToken(ttAssign)) Append(*n, ReadExpression());
    return n;
  }

  // The variable (or constant) the current name is; item, when given, is
  // what looking the name up has found already.
  [[gnu::noinline]] std::unique_ptr<TExpr> ReadVariable(TDataItem* item = nullptr) {
    // The first use of an unknown name declares it as a variable. A constant's value is copied
    // into a literal node, and '[' starts an element with one index expression per comma.
    if (!S().IsToken(ttName)) Stop("Name expected");
    const TScriptPos at = S().LastPos();
    const std::string name = Current().Text;
    S().DropToken();
    if (item == nullptr) item = ctx_.FindVariable(name);
    if (item == nullptr) item = &ctx_.AddVariable(std::make_unique<TVariable>(name));
    if (item->IsConstant()) return Make<TConstExpr>(item->value, at);
    if (!S().TakeToken(ttOpenBracket)) return Make<TVarExpr>(ctx_, at, *item);
    auto element = Make<TArrayExpr>(ctx_, at, *item);
    do {
      // An empty index list, or an index missing after a comma, stops the compile.
      if (!S().HasToken() || S().IsToken(ttCloseBracket)) Stop("Array index expected");
      element->AddIndex(ReadExpression());
    } while (S().TakeToken(ttComma));
    if (!S().TakeToken(ttCloseBracket)) Stop("Closing bracket \"]\" expected");
    return element;
  }

  // The binary operator at the current token and its level (0 relational,
  // 1 additive, 2 multiplicative), or null.
  const char* OperatorAt(int& level) {
    if (!S().HasToken()) return nullptr;
    level = 0;
    switch (Current().Type) {
      case ttEqual: return "=";
      case ttNotEqual: return "<>";
      case ttLess: return "<";
      case ttLessEqual: return "<=";
      case ttGreater: return ">";
      case ttGreaterEqual: return ">=";
      default: break;
    }
    level = 1;
    switch (Current().Type) {
      case ttPlus: return "+";
      case ttMinus: return "-";
      case ttOr: return "OR";
      case ttXor: return "XOR";
      default: break;
    }
    level = 2;
    switch (Current().Type) {
      case ttStar: return "*";
      case ttSlash: return "/";
      case ttDiv: return "DIV";
      case ttMod: return "MOD";
      case ttAnd: return "AND";
      default: return nullptr;
    }
  }

  // Operators of min_level and above, each level left-associative
  // (precedence climbing keeps the recursion per parenthesis short).
  std::unique_ptr<TExpr> ReadBinary(int min_level) {
    // Example: in a - b * c, '-' (level 1) reads its right side with ReadBinary(2), which takes b
    // * c; in a - b - c, that inner call stops at the second '-' (1 < 2), so the tree is (a - b) -
    // c. Each node is folded as soon as it is complete.
    auto left = ReadUnary();
    int level;
    while (const char* op = OperatorAt(level)) {
      if (level < min_level) break;
      // Asked again so that LastPos, and with it the node's position, is the operator token's.
      S().IsToken(Current().Type);
      auto n = NewCall(op, S().LastPos());
      S().DropToken();
      Append(*n, std::move(left));
      Append(*n, ReadBinary(level + 1));
      left = Fold(std::move(n));
    }
    return left;
  }

  std::unique_ptr<TExpr> ReadExpression() { return ReadBinary(0); }

  std::unique_ptr<TExpr> ReadUnary() {
    // A unary plus adds no node but still counts a level of nesting.
    if (S().TakeToken(ttPlus)) {
      Depth depth(*this);
      return ReadUnary();
    }
    // Unary minus becomes a call of "~", kept apart from the binary "-"; since the result is
    // folded, -5 becomes a single constant.
    const char* op = S().IsToken(ttMinus) ? "~" : S().IsToken(ttNot) ? "NOT" : nullptr;
    if (op == nullptr) return ReadPrimary();
    Depth depth(*this);
    auto n = NewCall(op, S().LastPos());
    S().DropToken();
    Append(*n, ReadUnary());
    return Fold(std::move(n));
  }

  std::unique_ptr<TExpr> Constant(Value v) {
    // The position is taken before the token is dropped.
    auto c = Make<TConstExpr>(std::move(v), S().LastPos());
    S().DropToken();
    return c;
  }

  std::unique_ptr<TExpr> ReadPrimary() {
    if (S().TakeToken(ttOpenParen)) {
      // Each pair of parentheses counts a level of nesting.
      Depth depth(*this);
      auto e = ReadExpression();
      if (!S().TakeToken(ttCloseParen)) {
        // The subtree is freed before the stop.
        e.reset();
        Stop("\")\" expected.");
      }
      return e;
    }
    if (S().IsToken(ttName)) return ReadName();
    return ReadLiteral();
  }

  [[gnu::noinline]] std::unique_ptr<TExpr> ReadName() {
    const std::string name = Current().Text;
    TDataItem* variable = ctx_.FindVariable(name);
    TFunction* fn = nullptr;
    // A known variable not followed by '(' is read as a variable; otherwise a function of that
    // name is looked for, and failing that the name is read as a variable, which creates it when
    // new. Example: if f names both, then f(1) calls the function and f reads the variable.
    if ((variable != nullptr && !S().IsNextToken(ttOpenParen)) || (fn = ctx_.FindFunction(name)) == nullptr) {
      auto v = ReadVariable(variable);
      if (S().IsToken(ttMember)) return ReadMemberCall(std::move(v));
      if (S().IsToken(ttOpenParen)) Stop("Function " + name + " not found");
      return v;
    }
    return ReadFunctionCall(*fn);
  }

  [[gnu::noinline]] std::unique_ptr<TExpr> ReadLiteral() {
    if (!S().HasToken()) Stop("Expression expected.");
    S().IsToken(Current().Type);
    switch (Current().Type) {
      case ttTrue: return Constant(Value(true));
      case ttFalse: return Constant(Value(false));
      // The type keywords become integer constants holding their type codes.
      case ttStringType: return Constant(Value(static_cast<int32_t>(tsString)));
      case ttIntegerType: return Constant(Value(static_cast<int32_t>(tsInteger)));
      case ttFloatType: return Constant(Value(static_cast<int32_t>(tsFloat)));
      case ttBooleanType: return Constant(Value(static_cast<int32_t>(tsBoolean)));
      case ttString: return Constant(Value(Current().Text));
      case ttInteger: return Constant(Value(Current().Int));
      case ttFloat: return Constant(Value(Current().Float));
      default: Stop("Expression expected.");
    }
  }

  TScriptContext& ctx_;
  // The scanner being read; ScannerScope swaps it for the duration of an include.
  TTokenizer* scanner_ = nullptr;
  TNodeArena* arena_ = nullptr;
  // The current nesting, kept by the Depth guards.
  int depth_ = 0;
  // Includes read so far in this parse, checked against MaxIncludes.
  int includes_ = 0;
  // Identities of the files being read right now, innermost last; used to refuse recursive
  // includes.
  std::vector<std::string> open_includes_;
};

}  // namespace

std::unique_ptr<TFuncExpr> ParseScript(TScriptContext& ctx, std::string_view text, std::string_view source_name) {
  try {
    // A new parser for each call, so the depth and include counts start at zero; a stop reaches
    // here as EScriptError and yields null.
    return TPageParser(ctx).Parse(text, source_name);
  } catch (const EScriptError&) {
    return nullptr;
  }
}

}  // namespace pgs
