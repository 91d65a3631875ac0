// Random well-formed calculation scripts from the grammar: declarations of
// records, arrays (a nested one of Float among them), classes with virtual
// methods and an exception class, recursive functions and a procedure with
// var parameters, every statement kind (case labels as ranges, break,
// continue, exit and raise in except and finally parts among them), Float
// built-ins, string built-ins and string indexes at positions in and out of
// their strings, texts read as numbers, integers at the ends of their range,
// dates from parts at and past their ends, and expressions of each base
// type, nested or in long flat chains. Byte-level
// mutation of script texts rarely gets past the first syntax error, so it
// never builds thousands of nested statements; this does, from any bytes.
//
// The choices come from a byte string (a fuzzer's input, or random bytes);
// once it is used up every choice is the first, simplest alternative, so
// every string gives a script that compiles and ends: loops count to at
// most three, recursion goes down a small argument, strings stay short.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace cs::gen {

class TChoices {
 public:
  explicit TChoices(std::string_view bytes) : bytes_(bytes) {}
  // 0 to n - 1.
  int Pick(int n) {
    if (n <= 1 || pos_ >= bytes_.size()) return 0;
    return static_cast<uint8_t>(bytes_[pos_++]) % n;
  }
  bool Chance(int percent) { return Pick(100) < percent; }
  // Two bytes as a number up to 65535.
  int Wide() { return Pick(256) * 256 + Pick(256); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// How a script is shaped; the first byte decides, the next two how far.
enum class TShape : uint8_t { Plain, DeepStatements, DeepExpression, FlatChain };

class TScriptGenerator {
 public:
  // Real nesting up to this many levels: beyond what any stack holds.
  static constexpr int kMaxDeep = 100000;

  explicit TScriptGenerator(std::string_view bytes) : c_(bytes) {}

  std::string Generate() {
    const int shape_byte = c_.Pick(256);
    shape_ = shape_byte < 200 ? TShape::Plain
             : shape_byte < 220 ? TShape::DeepStatements
             : shape_byte < 240 ? TShape::DeepExpression
                                : TShape::FlatChain;
    extent_ = c_.Wide();
    out_ = kPrelude;
    const int functions = c_.Pick(4);
    for (int i = 0; i < functions; ++i) Function(i);
    functions_ = functions;
    in_function_ = false;
    switch (shape_) {
      case TShape::Plain: break;
      case TShape::DeepStatements: DeepStatements(); break;
      case TShape::DeepExpression: DeepExpression(); break;
      case TShape::FlatChain: FlatChain(); break;
    }
    const int statements = 1 + c_.Pick(12);
    for (int i = 0; i < statements; ++i) {
      Statement(0, 0);
      out_ += ";\n";
    }
    out_ += "PrintLn(IntToStr(i0) + ' ' + IntToStr(i1) + ' ' + s0 + ' ' + FloatToStr(f0) + ' ' + "
            "IntToStr(ar[1] + ar[4] + dy[2]) + ' ' + IntToStr(pr.A) + ' ' + IntToStr(ob.N));\nPrint(b0);\nob.Free\n";
    return out_;
  }

 private:
  static constexpr const char* kPrelude =
      "type TPair = record A: Integer; S: String; end;\n"
      "type TBase = class\n"
      "  N: Integer;\n"
      "  function Value(k: Integer): Integer; virtual;\n"
      "end;\n"
      "type TDerived = class(TBase)\n"
      "  function Value(k: Integer): Integer; override;\n"
      "end;\n"
      "type EGen = class(Exception) Code: Integer; end;\n"
      "function TBase.Value(k: Integer): Integer; begin Result := N + k; end;\n"
      "function TDerived.Value(k: Integer): Integer; begin Result := inherited Value(k) * 2; end;\n"
      "procedure Scale(var x: Float; const k: Float); begin x := x * k + 0.5; if x > 1000 then x := x / 8; end;\n"
      "var i0, i1, i2, k0, k1, k2, k3: Integer;\n"
      "var f0, f1: Float;\n"
      "var s0, s1: String;\n"
      "var b0, b1: Boolean;\n"
      "var ar: array[1..4] of Integer;\n"
      "var fm: array[0..3] of array[1..2] of Float;\n"
      "var dy: array of Integer;\n"
      "var pr: TPair;\n"
      "var ob: TBase;\n"
      // Locals read before they are written, so each call must start them
      // afresh, recursion among the calls.
      "function Acc(n: Integer): String;\n"
      "var t: Float; u: String; v: Integer; w: array[1..3] of Integer; q: TPair;\n"
      "begin\n"
      "  u := u + IntToStr(n); v := v + n; t := t + n / 2; w[1 + (n and 1)] := w[1] + n; q.A := q.A + 1;\n"
      "  q.S := q.S + 'x'; if n > 0 then u := u + Acc(n - 1);\n"
      "  Result := u + ' ' + IntToStr(v) + ' ' + FloatToStr(t) + ' ' + IntToStr(w[1] + w[2]) + ' ' + q.S;\n"
      "end;\n"
      // A raise inside nested finally parts, another raised by a finally
      // part, and an exit from one.
      "function Risky(n: Integer): Integer;\n"
      "var t: Integer;\n"
      "begin\n"
      "  t := n; Result := -1;\n"
      "  try\n"
      "    try\n"
      "      if n mod 3 = 1 then raise EGen.Create('r' + IntToStr(n));\n"
      "      if n mod 11 = 10 then raise Exception.Create('plain');\n"
      "      t := t + 1;\n"
      "    finally\n"
      "      Print('f1 ' + IntToStr(t));\n"
      "      if n mod 5 = 4 then raise EGen.Create('again');\n"
      "    end;\n"
      "    Result := t;\n"
      "  finally\n"
      "    PrintLn(' f2');\n"
      "    if n mod 7 = 6 then exit;\n"
      "  end;\n"
      "  Result := Result * 2;\n"
      "end;\n"
      // Parameters that may name the globals the bodies write.
      "procedure Alias(var x: Integer; var y: Integer);\n"
      "begin x := x + 1; i0 := (i0 and 65535) * 2 + 1; y := y - x; ar[1] := x + y; end;\n"
      "procedure Mix(var x: Float; var y: Integer);\n"
      "begin x := x + y; y := y + 1; x := x * 2 + y; f0 := f0 + 1; if x > 10000 then x := x / 1000; end;\n"
      "ob := TDerived.Create;\n"
      "dy := [0, 0, 0, 0];\n";
  static constexpr int kMaxExprDepth = 4;
  static constexpr int kMaxStatementDepth = 4;
  static constexpr int kLoopCounters = 4;

  // function Fn<n>(a: Integer; var r: Integer): Integer, recursing on a
  // smaller a, calling only the functions declared before it.
  void Function(int n) {
    in_function_ = true;
    functions_ = n;
    const std::string name = "Fn" + std::to_string(n);
    out_ += "function " + name + "(a: Integer; var r: Integer): Integer;\nvar j0, j1, j2, j3: Integer;\nbegin\n";
    const int statements = c_.Pick(4);
    for (int i = 0; i < statements; ++i) {
      Statement(0, 0);
      out_ += ";\n";
    }
    out_ += "  if a > 0 then Result := " + name + "(a - 1, r) + ";
    IntExpr(1);
    out_ += " else begin r := r + 1; Result := ";
    IntExpr(1);
    out_ += "; end;\nend;\n";
  }

  // A count a recursion or loop may take: 0 to 3.
  void Small() { Masked(kMaxExprDepth - 1, " and 3)"); }

  // "((e)" and the rest: e as an operand of an operator binding tighter
  // than its own.
  void Masked(int depth, const char* rest) {
    out_ += "((";
    IntExpr(depth);
    out_ += ")";
    out_ += rest;
  }

  void Call() {
    out_ += "Fn" + std::to_string(c_.Pick(functions_)) + "(";
    Small();
    out_ += c_.Chance(50) ? ", i1)" : ", i2)";
  }

  void IntExpr(int depth) {
    if (depth >= kMaxExprDepth) {
      switch (c_.Pick(3)) {
        case 0: out_ += std::to_string(c_.Pick(200) - 100); break;
        case 1: out_ += "i" + std::to_string(c_.Pick(3)); break;
        default: out_ += "pr.A"; break;
      }
      return;
    }
    const int n = depth + 1;
    switch (c_.Pick(functions_ > 0 ? 15 : 14)) {
      case 13: StrInt(n); break;
      case 0: out_ += std::to_string(c_.Pick(1000)); break;
      case 1: out_ += "i" + std::to_string(c_.Pick(3)); break;
      case 2: out_ += "ar[1 + "; Masked(n, " and 3)]"); break;
      case 3: out_ += "dy["; Masked(n, " and 3)]"); break;
      case 4: out_ += "ob.Value("; IntExpr(n); out_ += ")"; break;
      case 5: out_ += "Length("; StrExpr(n); out_ += ")"; break;
      case 6: Binary(n, &TScriptGenerator::IntExpr, c_.Pick(3) == 0 ? " * " : c_.Chance(50) ? " + " : " - "); break;
      case 7: out_ += "("; IntExpr(n); out_ += c_.Chance(50) ? " div " : " mod "; Masked(n, " or 1))"); break;
      case 8: out_ += "-"; IntExpr(n); break;
      case 9: out_ += "("; IntExpr(n); out_ += ")"; break;
      case 10: out_ += "pr.A"; break;
      case 11: out_ += "ob.N"; break;
      case 12:
        if (in_function_) {
          out_ += c_.Chance(50) ? "a" : "r";
        } else {
          out_ += "k" + std::to_string(c_.Pick(kLoopCounters));
        }
        break;
      default: Call(); break;
    }
  }

  void FloatExpr(int depth) {
    if (depth >= kMaxExprDepth) {
      out_ += c_.Chance(50) ? "f0" : "1.25";
      return;
    }
    const int n = depth + 1;
    switch (c_.Pick(12)) {
      case 10: out_ += c_.Chance(50) ? "Exp(" : "Sqrt("; Masked(n, " and 7)"); out_ += ")"; break;
      case 11: FloatOfNumber(n); break;
      case 0: out_ += std::to_string(c_.Pick(100)) + ".5"; break;
      case 1: out_ += c_.Chance(50) ? "f0" : "f1"; break;
      case 2: IntExpr(n); break;
      case 3: Binary(n, &TScriptGenerator::FloatExpr, c_.Chance(50) ? " + " : " * "); break;
      case 4: out_ += "("; FloatExpr(n); out_ += " / 4)"; break;
      case 5: Element(n); break;
      case 6: out_ += c_.Chance(50) ? "Max(" : "Min("; FloatExpr(n); out_ += ", "; FloatExpr(n); out_ += ")"; break;
      case 7: out_ += "Power(1.25, "; Masked(n, " and 3))"); break;
      case 8: out_ += "Sqrt(Abs("; FloatExpr(n); out_ += "))"; break;
      default: out_ += "-"; FloatExpr(n); break;
    }
  }

  // The Float built-ins given Integer and Float arguments, some outside
  // their domain. The argument holds a variable: the optimiser stops the
  // compilation at a constant argument outside the domain, where the plain
  // run fails only when it gets there.
  void FloatOfNumber(int depth) {
    static constexpr const char* kOpenings[] = {"Ln(", "Ln(1 + Abs(", "Power(", "LogN(2, ", "ArcTan(", "Cos(", "Frac("};
    const char* opening = kOpenings[c_.Pick(static_cast<int>(std::size(kOpenings)))];
    out_ += opening;
    out_ += "i2 - i2 + ";
    if (c_.Chance(50)) {
      IntExpr(depth);
    } else {
      FloatExpr(depth);
    }
    if (std::string_view(opening) == "Power(") out_ += c_.Chance(50) ? ", 0.5" : ", i1 and 3";
    out_ += std::string_view(opening).ends_with("Abs(") ? "))" : ")";
  }

  // An element of the nested Float array.
  void Element(int depth) {
    out_ += "fm[";
    Masked(depth, " and 3)][1 + ");
    Masked(depth, " and 1)]");
  }

  void StrExpr(int depth) {
    if (depth >= kMaxExprDepth) {
      out_ += c_.Chance(50) ? "s0" : "'z'";
      return;
    }
    const int n = depth + 1;
    switch (c_.Pick(8)) {
      case 7: StrStr(n); break;
      case 0: out_ += "'" + std::string(1, static_cast<char>('a' + c_.Pick(26))) + "'"; break;
      case 1: out_ += c_.Chance(50) ? "s0" : "s1"; break;
      case 2: out_ += "IntToStr("; IntExpr(n); out_ += ")"; break;
      // Concatenations that cannot grow a string from run to run.
      case 3: out_ += "IntToStr(Length("; StrExpr(n); out_ += " + "; StrExpr(n); out_ += "))"; break;
      case 4: out_ += "UpperCase('q' + "; StrExpr(kMaxExprDepth); out_ += ")"; break;
      case 5: out_ += "pr.S"; break;
      default: out_ += "FloatToStr("; FloatExpr(n); out_ += ")"; break;
    }
  }

  // A position in a string, or around it: 0, negative, past the end, or
  // the ends of Integer.
  void Position(int depth) {
    switch (c_.Pick(5)) {
      case 0: out_ += std::to_string(c_.Pick(5)); break;
      case 1: out_ += c_.Chance(50) ? "2147483647" : "(-2147483647 - 1)"; break;
      case 2: out_ += "-" + std::to_string(c_.Pick(3)); break;
      case 3: out_ += "Length(s" + std::to_string(c_.Pick(2)) + ") + " + std::to_string(c_.Pick(3) - 1); break;
      default: IntExpr(depth); break;
    }
  }

  // The text of a variable, so the optimiser cannot fold it: a text that
  // is no number then fails at run time either way.
  void NumberText() {
    static constexpr const char* kTexts[] = {"'12'", "'$1F'", "'-0'", "''", "' 7'", "'2147483648'", "'1.5'", "'x'",
                                             "'$FFFFFFFF'", "'-2147483648'"};
    out_ += "s" + std::to_string(c_.Pick(2)) + " + ";
    out_ += kTexts[c_.Pick(10)];
  }

  // String built-ins that give an Integer, at edge positions.
  void StrInt(int depth) {
    switch (c_.Pick(6)) {
      case 0: out_ += "Pos("; StrExpr(depth); out_ += ", "; StrExpr(depth); out_ += ")"; break;
      case 1: out_ += "StrToIntDef("; NumberText(); out_ += ", "; IntExpr(depth); out_ += ")"; break;
      case 2: out_ += "LastDelimiter('ab', "; StrExpr(depth); out_ += ")"; break;
      case 3: out_ += "CompareText("; StrExpr(depth); out_ += ", "; StrExpr(depth); out_ += ")"; break;
      case 4: out_ += "Ord("; StrExpr(depth); out_ += " + 'e')"; break;
      default: out_ += "Trunc(StrToFloatDef("; NumberText(); out_ += ", 0.5))"; break;
    }
  }

  // String built-ins that give a String, at edge positions; each result is
  // at most a few characters longer than its argument.
  void StrStr(int depth) {
    switch (c_.Pick(6)) {
      case 0: out_ += "CharAt(s0 + 'abc', 1 + "; Masked(depth, " and 3)"); out_ += ")"; break;
      case 1: out_ += "IntToHex("; IntExpr(depth); out_ += ", "; Masked(depth, " and 15)"); out_ += ")"; break;
      case 2: out_ += "Chr("; IntExpr(depth); out_ += ")"; break;
      case 3: out_ += "Trim(' ' + "; StrExpr(kMaxExprDepth); out_ += " + ' ')"; break;
      case 4: out_ += "QuotedStr("; StrExpr(kMaxExprDepth); out_ += ")"; break;
      default: out_ += "s" + std::to_string(c_.Pick(2)) + "["; Masked(depth, " and 3) + 1]"); break;
    }
  }

  // A change of s0 or s1 in place, at any position; the ones that may fail
  // (a position outside the string, a text that is no number) run inside a
  // handler, so the script goes on. Strings grow only while short.
  void StringChange() {
    const std::string s = "s" + std::to_string(c_.Pick(2));
    out_ += "try ";
    switch (c_.Pick(6)) {
      case 0: out_ += "Delete(" + s + ", "; Position(2); out_ += ", "; Position(2); out_ += ")"; break;
      case 1:
        out_ += "if Length(" + s + ") < 40 then Insert(";
        StrExpr(kMaxExprDepth);
        out_ += ", " + s + ", ";
        Position(2);
        out_ += ")";
        break;
      case 2: out_ += "SetCharAt(" + s + ", "; Position(2); out_ += ", "; StrExpr(2); out_ += ")"; break;
      case 3: out_ += s + "["; Position(2); out_ += "] := "; StrExpr(2); break;
      case 4: out_ += "i" + std::to_string(c_.Pick(3)) + " := StrToInt("; NumberText(); out_ += ")"; break;
      default: out_ += "f" + std::to_string(c_.Pick(2)) + " := StrToFloat("; NumberText(); out_ += ")"; break;
    }
    out_ += " except on E: Exception do PrintLn('failed: ' + E.Message) end";
  }

  // Case labels as ranges: overlapping, empty (the start above the stop),
  // negative, and of texts.
  void CaseOfRanges(int depth, int loops) {
    out_ += "case ";
    if (c_.Chance(50)) {
      const char* first = c_.Chance(50) ? "-1..0" : "3..1";
      Small();
      CaseBranches({first, "1, 2..3", "3..3, 0"}, depth, loops);
    } else {
      out_ += "s" + std::to_string(c_.Pick(2));
      CaseBranches({"'a'..'m'", "'', 'n'..'z', 'zz'"}, depth, loops);
    }
  }

  // The rest of a case after its value: each list of labels with a
  // statement, then an else part.
  void CaseBranches(std::initializer_list<const char*> labels, int depth, int loops) {
    const char* separator = " of ";
    for (const char* label : labels) {
      out_ += separator;
      out_ += label;
      out_ += ": ";
      Statement(depth, loops);
      separator = "; ";
    }
    out_ += " else ";
    Statement(depth, loops);
    out_ += " end";
  }

  // Integer variables at the ends of their range, divided and negated
  // there: the results wrap or fail alike in every form, as the operands
  // are variables no optimiser folds.
  void IntegerEdge() {
    const std::string target = "i" + std::to_string(c_.Pick(3));
    const std::string source = "i" + std::to_string(c_.Pick(3));
    switch (c_.Pick(3)) {
      case 0: out_ += target + (c_.Chance(50) ? " := 2147483647" : " := -2147483647 - 1"); break;
      case 1: out_ += target + " := -" + source + " + " + (c_.Chance(50) ? "1" : "-1"); break;
      default:
        out_ += "try " + target + " := " + source + (c_.Chance(50) ? " div " : " mod ") +
                (c_.Chance(50) ? "-1" : "i" + std::to_string(c_.Pick(3))) +
                " except on E: Exception do PrintLn('failed: ' + E.Message) end";
        break;
    }
  }

  // Leaving a handler or a finally part: break or continue from an except
  // part inside a loop, exit from one inside a function, and a raise or
  // an exit in a finally part that an exception passes.
  void FlowInHandlers(int depth, int loops) {
    std::string leave = "PrintLn('h')";
    if (loops > 0) leave = c_.Chance(50) ? "break" : "continue";
    if (in_function_ && c_.Chance(50)) leave = "exit";
    out_ += "try try ";
    Statement(depth, loops);
    out_ += "; if ";
    BoolExpr(2);
    out_ += " then raise EGen.Create('in try') ";
    if (c_.Chance(50)) {
      out_ += "except on E: EGen do begin PrintLn(E.Message); if ";
      BoolExpr(2);
      out_ += " then " + leave + "; end; end";
    } else {
      out_ += "finally PrintLn('finally'); if ";
      BoolExpr(2);
      out_ += c_.Chance(50) ? " then raise EGen.Create('in finally')" : " then " + leave;
      out_ += " end";
    }
    out_ += " except on E: Exception do PrintLn('passed ' + E.Message) end";
  }

  // A call of a helper the prelude declares: fresh locals, a raise through
  // finally parts, var parameters naming the globals the body writes.
  void Helper() {
    static constexpr const char* kIntegers[] = {"i0", "i1", "ar[1]", "pr.A", "dy[0]"};
    static constexpr const char* kFloats[] = {"f0", "f1", "fm[0][1]"};
    const auto one_of = [this](const auto& items) { return items[c_.Pick(static_cast<int>(std::size(items)))]; };
    switch (c_.Pick(4)) {
      case 0: out_ += "PrintLn(Acc("; Small(); out_ += "))"; break;
      case 1:
        out_ += "try i1 := Risky(";
        IntExpr(2);
        out_ += c_.Chance(70) ? ") except on E: EGen do PrintLn('risky ' + E.Message) end"
                              : ") except on E: Exception do PrintLn('any ' + E.Message) end";
        break;
      case 2: out_ += std::string("Alias(") + one_of(kIntegers) + ", " + one_of(kIntegers) + ")"; break;
      default: out_ += std::string("Mix(") + one_of(kFloats) + ", " + one_of(kIntegers) + ")"; break;
    }
  }

  // Dates from parts at and past their ends, inside a handler.
  void Dates() {
    const auto part = [this](const char* mask) {
      out_ += "(";
      IntExpr(2);
      out_ += mask;
    };
    out_ += "try ";
    switch (c_.Pick(4)) {
      case 0:
        out_ += "PrintLn(FormatDateTime('yyyy-mm-dd dddd', EncodeDate(1996 + ";
        part(" and 7), ");
        part(" and 15), ");
        part(" and 31))))");
        break;
      case 1:
        out_ += "PrintLn(DayOfWeek(EncodeDate(2000, 2, 28 + ";
        part(" and 3))))");
        break;
      case 2:
        out_ += "DecodeDate(EncodeDate(1899 + ";
        part(" and 3), 12, 31), i0, i1, i2)");
        break;
      default:
        out_ += "PrintLn(TimeToStr(EncodeTime(";
        part(" and 31), 59, 59, 999 + ");
        part(" and 1))))");
        break;
    }
    out_ += " except on E: Exception do PrintLn('failed: ' + E.Message) end";
  }

  void BoolExpr(int depth) {
    if (depth >= kMaxExprDepth) {
      out_ += c_.Chance(50) ? "b0" : "false";
      return;
    }
    const int n = depth + 1;
    static constexpr const char* kCompare[] = {" < ", " <= ", " = ", " <> ", " > ", " >= "};
    switch (c_.Pick(7)) {
      case 0: out_ += c_.Chance(50) ? "true" : "b1"; break;
      case 1: out_ += "("; IntExpr(n); out_ += kCompare[c_.Pick(6)]; IntExpr(n); out_ += ")"; break;
      case 2: out_ += "("; StrExpr(n); out_ += c_.Chance(50) ? " = " : " < "; StrExpr(n); out_ += ")"; break;
      case 3: out_ += "not "; BoolExpr(n); break;
      case 4: Binary(n, &TScriptGenerator::BoolExpr, c_.Chance(50) ? " and " : " or "); break;
      case 5: out_ += "("; FloatExpr(n); out_ += kCompare[c_.Pick(6)]; FloatExpr(n); out_ += ")"; break;
      default: out_ += "b0"; break;
    }
  }

  void Binary(int depth, void (TScriptGenerator::*operand)(int), const char* op) {
    out_ += "(";
    (this->*operand)(depth);
    out_ += op;
    (this->*operand)(depth);
    out_ += ")";
  }

  // loops: the loops around (their counters are k<loops> or j<loops>).
  void Statement(int depth, int loops) {
    if (depth >= kMaxStatementDepth) {
      Assignment();
      return;
    }
    const int n = depth + 1;
    const std::string counter = std::string(in_function_ ? "j" : "k") + std::to_string(loops);
    const bool can_loop = loops < kLoopCounters - 1;
    switch (c_.Pick(22)) {
      case 21: Helper(); break;
      case 16: StringChange(); break;
      case 17: CaseOfRanges(n, loops); break;
      case 18: IntegerEdge(); break;
      case 19: FlowInHandlers(n, loops); break;
      case 20: Dates(); break;
      case 0:
      case 1:
      case 2: Assignment(); break;
      case 3: out_ += c_.Chance(50) ? "Print(" : "PrintLn("; AnyExpr(1); out_ += ")"; break;
      case 4:
        out_ += "if ";
        BoolExpr(1);
        out_ += " then ";
        Statement(n, loops);
        if (c_.Chance(50)) {
          out_ += " else ";
          Statement(n, loops);
        }
        break;
      case 5:
        out_ += "case ";
        Small();
        CaseBranches({"0", "1, 2"}, n, loops);
        break;
      case 6:
        if (!can_loop) break;
        out_ += "for " + counter + (c_.Chance(50) ? " := 1 to " : " := 3 downto ");
        Small();
        out_ += " do ";
        Statement(n, loops + 1);
        break;
      case 7:
        if (!can_loop) break;
        out_ += "begin " + counter + " := 0; while (" + counter + " < 3) and ";
        BoolExpr(2);
        out_ += " do begin " + counter + " := " + counter + " + 1; ";
        Statement(n, loops + 1);
        out_ += " end end";
        break;
      case 8:
        if (!can_loop) break;
        out_ += "begin " + counter + " := 0; repeat " + counter + " := " + counter + " + 1; ";
        Statement(n, loops + 1);
        out_ += " until (" + counter + " >= 3) or ";
        BoolExpr(2);
        out_ += " end";
        break;
      case 9:
        out_ += "begin ";
        Statement(n, loops);
        out_ += "; ";
        Statement(n, loops);
        out_ += " end";
        break;
      case 10:
        out_ += "try ";
        Statement(n, loops);
        out_ += "; if ";
        BoolExpr(2);
        out_ += " then raise EGen.Create(";
        StrExpr(2);
        out_ += ") except on E: EGen do PrintLn('caught ' + E.Message); end";
        break;
      case 11:
        out_ += "try ";
        Statement(n, loops);
        out_ += " finally ";
        Statement(n, loops);
        out_ += " end";
        break;
      case 12:
        if (loops == 0) break;
        out_ += "if ";
        BoolExpr(2);
        out_ += c_.Chance(50) ? " then break" : " then continue";
        break;
      case 13:
        if (!in_function_) break;
        out_ += "if ";
        BoolExpr(2);
        out_ += " then exit";
        break;
      case 14:
        if (functions_ == 0) break;
        Call();
        break;
      default:
        out_ += "i" + std::to_string(c_.Pick(3)) + " := ";
        IntExpr(0);
        break;
    }
  }

  void Assignment() {
    switch (c_.Pick(11)) {
      case 0: out_ += "i" + std::to_string(c_.Pick(3)) + " := "; IntExpr(1); break;
      case 8: Element(2); out_ += " := "; FloatExpr(1); break;
      case 9:
        out_ += "Scale(";
        if (c_.Chance(50)) {
          Element(2);
        } else {
          out_ += c_.Chance(50) ? "f0" : "f1";
        }
        out_ += ", ";
        FloatExpr(2);
        out_ += ")";
        break;
      case 1: out_ += (c_.Chance(50) ? "f0" : "f1") + std::string(" := "); FloatExpr(1); break;
      case 2: out_ += (c_.Chance(50) ? "s0" : "s1") + std::string(" := "); StrExpr(1); break;
      case 3: out_ += (c_.Chance(50) ? "b0" : "b1") + std::string(" := "); BoolExpr(1); break;
      case 4: out_ += "ar[1 + "; Masked(2, " and 3)] := "); IntExpr(1); break;
      case 5: out_ += "pr.A := "; IntExpr(1); break;
      case 6: out_ += "pr.S := "; StrExpr(1); break;
      case 7: out_ += "dy["; Masked(2, " and 3)] := "); IntExpr(1); break;
      default: out_ += "ob.N := "; IntExpr(1); break;
    }
  }

  void AnyExpr(int depth) {
    switch (c_.Pick(4)) {
      case 0: IntExpr(depth); break;
      case 1: FloatExpr(depth); break;
      case 2: StrExpr(depth); break;
      default: BoolExpr(depth); break;
    }
  }

  int DeepLevels() const { return 1 + static_cast<int>(int64_t{extent_} * kMaxDeep / 65536); }

  // One statement nested in levels statements of the kinds the compiler
  // recurses on.
  void DeepStatements() {
    const int levels = DeepLevels();
    std::vector<const char*> closers;
    for (int i = 0; i < levels; ++i) {
      switch (c_.Pick(6)) {
        case 0: out_ += "if b1 then "; break;
        case 1: out_ += "if b0 then i0 := 1 else "; break;
        case 2: out_ += "while b0 do "; break;
        case 3: out_ += "for k0 := 1 to 0 do "; break;
        case 4: out_ += "case i0 of 1: "; closers.push_back(" end"); break;
        default: out_ += "begin "; closers.push_back(" end"); break;
      }
    }
    out_ += "PrintLn('deep')";
    Close(closers);
  }

  // The innermost construct closes first.
  void Close(const std::vector<const char*>& closers) {
    for (auto it = closers.rbegin(); it != closers.rend(); ++it) out_ += *it;
    out_ += ";\n";
  }

  // An expression nested in levels parentheses, calls or unary operators.
  void DeepExpression() {
    const int levels = DeepLevels();
    std::vector<const char*> closers;
    out_ += "i0 := ";
    for (int i = 0; i < levels; ++i) {
      switch (c_.Pick(4)) {
        case 0: out_ += "("; closers.push_back(")"); break;
        case 1: out_ += "ob.Value("; closers.push_back(")"); break;
        case 2: out_ += "-"; break;
        default: out_ += "ar[1 + (("; closers.push_back(") and 3)]"); break;
      }
    }
    out_ += "1";
    Close(closers);
  }

  // A long left-associated sum: flat, however long.
  void FlatChain() {
    const int terms = 1 + extent_ % 20000;
    out_ += "i1 := ";
    IntExpr(kMaxExprDepth - 1);
    for (int i = 1; i < terms; ++i) {
      out_ += c_.Chance(50) ? " + " : " - ";
      IntExpr(kMaxExprDepth - 1);
    }
    out_ += ";\n";
  }

  TChoices c_;
  TShape shape_ = TShape::Plain;
  // The second and third bytes: how deep or long a deep or flat shape is.
  int extent_ = 0;
  std::string out_;
  int functions_ = 0;
  bool in_function_ = false;
};

}  // namespace cs::gen
