// Random well-formed pages of the shapes page authors write: HTML with
// script sections and output expressions (or plain script), variables of
// each type, integer, float, text and boolean arrays (a 2-D integer and a
// 2-D text one among them), FOR, WHILE and REPEAT loops left by break,
// continue and exit, nested ifs and else-if chains over one value, texts
// built by appends and walked from the front with Pos, Copy and Delete,
// writing calls on variables and elements (Delete, Insert, SetLength,
// inc, dec), Format and the other text built-ins, includes used as
// templates and as procedures inside loops, integers at the ends of their
// range, positions in and out of texts, and run-time faults (division by
// zero, indexes out of bounds, a variable that changes its type, a float
// overflow, a format that does not fit its value) now and then in the
// middle of a loop. Byte-level mutation of page texts rarely gets past the
// first syntax error, so it seldom builds such pages.
//
// The choices come from a byte string (a fuzzer's input, or random bytes);
// once it is used up every choice is the first, simplest alternative, so
// every string gives a page that compiles. Loops count their passes with
// counters no other statement writes, and the loops that walk a text
// delete from it before anything else, so a page ends unless a statement
// doubles a text again and again: the step budget ends those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "pagescript/pgtokenizer.h"

namespace pgs::gen {

class TChoices {
 public:
  explicit TChoices(std::string_view bytes) : bytes_(bytes) {}
  // 0 to n - 1.
  int Pick(int n) {
    if (n <= 1 || pos_ >= bytes_.size()) return 0;
    return static_cast<uint8_t>(bytes_[pos_++]) % n;
  }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) {
    return items[Pick(static_cast<int>(N))];
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// An include file the pages name, as written for each scanner mode. Each
// works on the page's variables: escape and money set a text, row sends a
// table row and counts it in rows; next and scan, included only in loop
// bodies, leave the pass or the loop now and then, scan from inside loops
// of its own (one cutting w from its front) and by exit.
struct TInclude {
  const char* name;
  const char* html;    // for pages with script sections
  const char* script;  // for plain script pages
  bool in_loops_only = false;
};

inline constexpr TInclude kIncludes[] = {
    {"escape",
     "<% esc := StringReplace(StringReplace(name, '&', '&amp;', rfReplaceAll), '<', '&lt;', rfReplaceAll) %>",
     "esc := StringReplace(StringReplace(name, '&', '&amp;', rfReplaceAll), '<', '&lt;', rfReplaceAll)"},
    {"money", "<%= Format('%.2f', amount) %> EUR", "Send(Format('%.2f', amount), ' EUR')"},
    {"row", "<tr><td><% inc(rows) %><%= rows %></td><td><%= name %></td></tr>\r\n",
     "inc(rows); SendLn('<tr><td>', rows, '</td><td>', name, '</td></tr>')"},
    {"next", "<% inc(rows); if rows mod 5 = 0 then continue; if rows > 40 then break %><b><%= rows %></b>",
     "inc(rows); if rows mod 5 = 0 then continue; if rows > 40 then break; Send('<b>', rows, '</b>')", true},
    {"scan",
     "<% for q := 1 to 4 do begin inc(rows); if rows mod 3 = 0 then continue; if q = 3 then break; "
     "while Pos(',', w) > 0 do begin Delete(w, 1, Pos(',', w)); if Length(w) < 8 then break end end; "
     "if rows mod 7 = 0 then continue; if rows > 90 then exit; if rows > 60 then break %><i><%= q %></i>",
     "for q := 1 to 4 do begin inc(rows); if rows mod 3 = 0 then continue; if q = 3 then break; "
     "while Pos(',', w) > 0 do begin Delete(w, 1, Pos(',', w)); if Length(w) < 8 then break end end; "
     "if rows mod 7 = 0 then continue; if rows > 90 then exit; if rows > 60 then break; Send('<i>', q, '</i>')",
     true},
};

// A generated page and how it runs.
struct TGeneratedPage {
  std::string text;
  TTokenizerMode mode = tmHtmlASP;
  int memory_choice = 0;  // which of the fuzzers' memory budgets
};

class TPageGenerator {
 public:
  explicit TPageGenerator(std::string_view bytes) : c_(bytes) {}

  TGeneratedPage Generate() {
    TGeneratedPage page;
    const int first = c_.Pick(256);
    html_ = first % 4 != 3;
    page.mode = html_ ? tmHtmlASP : tmNormal;
    page.memory_choice = first / 4 % 4;
    max_depth_ = first / 16 >= 13 ? kDeepDepth : kUsualDepth;
    if (html_) {
      out_ = "<html><body>\r\n<h1>Offer</h1>\r\n<% ";
      Prelude();
      out_ += " %>\r\n";
      const int sections = 1 + c_.Pick(6);
      for (int i = 0; i < sections; ++i) Section();
      out_ += "<p><%= total %>;<%= line %>;<%= amount %></p>\r\n</body></html>\r\n";
    } else {
      Prelude();
      out_ += ";\r\n";
      List(0, 0, 1 + c_.Pick(8), ";\r\n");
      out_ += ";\r\nSend(total, ';', line, ';', amount)";
    }
    page.text = std::move(out_);
    return page;
  }

 private:
  // Statements nest this deep on most pages, and deeper on some (past
  // the levels whose inner loops the engine collects).
  static constexpr int kUsualDepth = 4;
  static constexpr int kDeepDepth = 7;
  static constexpr const char* kInts[] = {"n", "total", "cnt", "x"};
  static constexpr const char* kFloats[] = {"amount", "rate"};
  static constexpr const char* kTexts[] = {"s", "line", "name", "w"};
  static constexpr const char* kBools[] = {"found", "done"};
  static constexpr const char* kCompare[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};

  // The variables' first values; the integers may start at the ends of
  // their range.
  void Prelude() {
    static const char* const kIntStarts[] = {"0", "7", "2147483647", "-2147483647 - 1", "-1", "65536"};
    for (const char* v : kInts) out_ += std::string(v) + " := " + c_.OneOf(kIntStarts) + "; ";
    out_ += "rows := 0; amount := 12.5; rate := 0.19; s := 'alpha,beta,gamma'; line := ''; ";
    out_ += "name := 'Holder & <Sons>'; w := ''; esc := ''; found := false; done := false;\r\n";
    out_ += "SetArray(nums, INTEGER, 8); SetArray(grid, INTEGER, 3, 4); SetArray(names, STRING, 5); ";
    out_ += "SetArray(cells, STRING, 3, 3); SetArray(vals, FLOAT, 6); SetArray(flags, BOOLEAN, 5);\r\n";
    out_ += "names[0] := 'Ann'; names[1] := 'bob'; names[3] := 'Ann Lee'; cells[1, 1] := 'x,y'; vals[2] := 0.5";
    for (int level = 0; level < kDeepDepth; ++level) {
      out_ += "; rest" + std::to_string(level) + " := ''; p" + std::to_string(level) + " := 0";
    }
  }

  // A part of an HTML page: text, an output expression, or a script
  // section.
  void Section() {
    switch (c_.Pick(4)) {
      case 0: out_ += "<p>Terms &amp; conditions</p>\r\n"; break;
      case 1:
        out_ += "<p>Sum: <%= ";
        AnyExpr(1, 0);
        out_ += " %></p>\r\n";
        break;
      default:
        out_ += "<% ";
        List(0, 0, 1 + c_.Pick(6), "; ");
        out_ += " %>\r\n";
        break;
    }
  }

  // count statements joined by separator; on HTML pages a piece of HTML
  // (with an output expression now and then) may stand between two.
  void List(int depth, int loops, int count, const char* separator) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) out_ += separator;
      if (html_ && c_.Chance(25)) {
        Html(depth, loops);
        out_ += " ";
      }
      Statement(depth, loops);
    }
  }

  // Leaves the script for HTML and comes back.
  void Html(int depth, int loops) {
    static const char* const kPieces[] = {"<td>", "</td></tr>\r\n<tr>", "\r\n  <li>", ""};
    out_ += "%>";
    out_ += c_.OneOf(kPieces);
    if (c_.Chance(60)) {
      out_ += "<%= ";
      AnyExpr(2, loops);
      out_ += " %>";
    }
    out_ += depth == 0 ? "\r\n<%" : "<%";
  }

  // A block of statements: the body of a loop or a branch.
  void Block(int depth, int loops) {
    out_ += "begin ";
    List(depth, loops, 1 + c_.Pick(3), "; ");
    out_ += " end";
  }

  // The counter of the loop at this many loops around.
  static std::string Counter(int loops) { return "k" + std::to_string(loops); }

  void Statement(int depth, int loops) {
    if (depth >= max_depth_) {
      Simple(loops);
      return;
    }
    const int n = depth + 1;
    switch (c_.Pick(20)) {
      case 0:
      case 1:
      case 2: Simple(loops); break;
      case 3: TextBuild(loops); break;
      case 4: WritingCall(loops); break;
      case 5: If(n, loops); break;
      case 6: Choice(n, loops); break;
      case 7: For(n, loops); break;
      case 8: While(n, loops); break;
      case 9: Repeat(n, loops); break;
      case 10: Walk(n, loops); break;
      case 11: Leave(n, loops); break;
      case 12: Include(loops); break;
      case 13: Output(loops); break;
      case 14: Element(loops); break;
      case 15: Fault(loops); break;
      case 16: Block(n, loops); break;
      case 17: Disturb(loops); break;
      case 18: Many(loops); break;
      default: Fill(n, loops); break;
    }
  }

  // An assignment of each type, inc or dec.
  void Simple(int loops) {
    switch (c_.Pick(7)) {
      case 0:
      case 1:
        out_ += std::string(c_.OneOf(kInts)) + " := ";
        IntExpr(0, loops);
        break;
      case 2: {
        const std::string target = c_.OneOf(kInts);
        out_ += target + " := " + target + (c_.Chance(50) ? " + " : " - ");
        IntExpr(1, loops);
        break;
      }
      case 3:
        out_ += std::string(c_.OneOf(kFloats)) + " := ";
        FloatExpr(0, loops);
        break;
      case 4:
        out_ += std::string(c_.OneOf(kBools)) + " := ";
        Condition(1, loops);
        break;
      case 5:
        out_ += std::string(c_.Chance(50) ? "inc(" : "dec(") + c_.OneOf(kInts);
        if (c_.Chance(50)) {
          out_ += ", ";
          IntExpr(2, loops);
        }
        out_ += ")";
        break;
      default:
        out_ += std::string(c_.OneOf(kTexts)) + " := ";
        TextPart(1, loops);
        break;
    }
  }

  // A text built by appends (the forms a loop appends in place among them)
  // or set to one piece.
  void TextBuild(int loops) {
    const std::string target = c_.OneOf(kTexts);
    switch (c_.Pick(4)) {
      case 0:
        out_ += target + " := ";
        TextPart(1, loops);
        break;
      case 1:
        out_ += "line := line + Format('%d;', ";
        IntExpr(2, loops);
        out_ += ")";
        break;
      default: {
        out_ += target + " := " + target;
        const int parts = 1 + c_.Pick(3);
        for (int i = 0; i < parts; ++i) {
          out_ += " + ";
          TextPart(2, loops);
        }
        break;
      }
    }
  }

  // A position in a text or around it: 0, negative, at and past the end,
  // the ends of the integers, a counter.
  void Position(const std::string& text, int loops) {
    switch (c_.Pick(8)) {
      case 0: out_ += "1"; break;
      case 1: out_ += std::to_string(c_.Pick(6)); break;
      case 2: out_ += "-1"; break;
      case 3: out_ += "Length(" + text + ")"; break;
      case 4: out_ += "Length(" + text + ") + 1"; break;
      case 5: out_ += c_.Chance(50) ? "2147483647" : "(-2147483647 - 1)"; break;
      case 6: out_ += loops > 0 ? Counter(loops - 1) : "2"; break;
      default: IntExpr(2, loops); break;
    }
  }

  // Calls that write a text variable or element.
  void WritingCall(int loops) {
    WriteText(c_.Chance(80) ? std::string(c_.OneOf(kTexts)) : "names[" + Index(5, loops) + "]", loops);
  }

  // Writes what an enclosing loop reads: its counter, the text it walks,
  // the flag its condition tests, or the arrays its statements index,
  // resized or given another element type.
  void Disturb(int loops) {
    if (loops == 0) {
      WritingCall(loops);
      return;
    }
    const int level = c_.Pick(loops);
    const std::string counter = Counter(level);
    static const char* const kRetyped[] = {"nums, STRING, 8", "names, INTEGER, 5", "vals, INTEGER, 6",
                                           "nums, FLOAT, 3",  "grid, INTEGER, 2, 2", "cells, STRING, 4, 1"};
    switch (c_.Pick(7)) {
      case 0: out_ += "inc(" + counter + (c_.Chance(50) ? ")" : ", 2)"); break;
      case 1: out_ += "dec(" + counter + ")"; break;
      case 2: out_ += counter + " := " + counter + (c_.Chance(50) ? " * 2" : " - 1"); break;
      case 3:
      case 4: WriteText("rest" + std::to_string(level), loops); break;
      case 5: out_ += std::string(c_.Chance(50) ? "SetArray(nums, " : "SetArray(names, ") + counter + " mod 9)"; break;
      default: out_ += "SetArray(" + std::string(c_.OneOf(kRetyped)) + ")"; break;
    }
  }

  // A long run of small statements: more statements, calls or appends
  // than one loop program holds.
  void Many(int loops) {
    out_ += "begin ";
    const int count = 20 + c_.Pick(80);
    for (int i = 0; i < count; ++i) {
      if (i > 0) out_ += "; ";
      switch (c_.Pick(4)) {
        case 0: Simple(loops); break;
        case 1: TextBuild(loops); break;
        case 2: WritingCall(loops); break;
        default: Element(loops); break;
      }
    }
    out_ += " end";
  }

  // Delete, Insert, SetLength or a capital first letter on target.
  void WriteText(const std::string& target, int loops) {
    switch (c_.Pick(5)) {
      case 0:
        // At the front, as a text walked from its start is cut.
        out_ += "Delete(" + target + ", 1, ";
        Position(target, loops);
        out_ += ")";
        break;
      case 1:
        out_ += "Delete(" + target + ", ";
        Position(target, loops);
        out_ += ", ";
        Position(target, loops);
        out_ += ")";
        break;
      case 2:
        out_ += "Insert(";
        TextPart(3, loops);
        out_ += ", " + target + ", ";
        Position(target, loops);
        out_ += ")";
        break;
      case 3: out_ += "SetLength(" + target + ", " + std::to_string(c_.Pick(20)) + ")"; break;
      default:
        out_ += target + " := UpperCase(Copy(" + target + ", 1, 1)) + Copy(" + target + ", 2, Length(" + target + "))";
        break;
    }
  }

  // An index of an array with size elements, now and then out of bounds.
  std::string Index(int size, int loops) {
    const std::string base = loops > 0 && c_.Chance(60) ? Counter(loops - 1) : std::string(c_.OneOf(kInts));
    if (c_.Chance(10)) return base;
    return "(" + base + ") mod " + std::to_string(c_.Chance(10) ? size + 1 : size);
  }

  // Elements written: of each array, from expressions of their type (now
  // and then of another), and arrays resized.
  void Element(int loops) {
    switch (c_.Pick(8)) {
      case 0:
      case 1:
        out_ += "nums[" + Index(8, loops) + "] := ";
        IntExpr(1, loops);
        break;
      case 2:
        out_ += "grid[" + Index(3, loops) + ", " + Index(4, loops) + "] := ";
        IntExpr(1, loops);
        break;
      case 3:
        out_ += "names[" + Index(5, loops) + "] := ";
        TextPart(1, loops);
        break;
      case 4:
        out_ += "cells[" + Index(3, loops) + ", " + Index(3, loops) + "] := ";
        TextPart(2, loops);
        break;
      case 5:
        out_ += "vals[" + Index(6, loops) + "] := ";
        FloatExpr(1, loops);
        break;
      case 6:
        out_ += "flags[" + Index(5, loops) + "] := ";
        Condition(1, loops);
        break;
      default: {
        static const char* const kResized[] = {"nums, 10", "nums, 8", "names, 6", "names, 5", "vals, 3", "flags, 7"};
        out_ += "SetArray(" + std::string(c_.OneOf(kResized)) + ")";
        break;
      }
    }
  }

  // A text of many pieces built by a loop, walked by a later statement.
  void Fill(int depth, int loops) {
    const std::string counter = Counter(loops);
    if (loops >= max_depth_ - 1) {
      Simple(loops);
      return;
    }
    out_ += "begin w := ''; for " + counter + " := 1 to " + std::to_string(c_.Pick(4) * 40) + " do ";
    if (c_.Chance(50)) {
      out_ += "w := w + IntToStr(" + counter + " * 37) + ','";
    } else {
      out_ += "begin w := w + Copy(name, " + counter + " mod 7, 3) + ' '; ";
      Statement(depth, loops + 1);
      out_ += " end";
    }
    out_ += " end";
  }

  void If(int depth, int loops) {
    out_ += "if ";
    Condition(1, loops);
    out_ += " then ";
    Branch(depth, loops);
    if (c_.Chance(50)) {
      out_ += " else ";
      Branch(depth, loops);
    }
  }

  // A then or else part: one statement or a block.
  void Branch(int depth, int loops) {
    if (c_.Chance(50)) {
      Statement(depth, loops);
    } else {
      Block(depth, loops);
    }
  }

  // The language has no case statement: authors chain ifs on one value.
  void Choice(int depth, int loops) {
    const bool of_text = c_.Chance(40);
    std::string value;
    if (of_text) {
      value = c_.OneOf(kTexts);
    } else {
      value = "(" + std::string(loops > 0 && c_.Chance(50) ? Counter(loops - 1) : c_.OneOf(kInts)) + ") mod 4";
    }
    static const char* const kLabels[] = {"'Ann'", "'alpha'", "''", "'x,y'"};
    const int branches = 2 + c_.Pick(3);
    for (int i = 0; i < branches; ++i) {
      if (i > 0) out_ += " else ";
      out_ += "if " + value + " = " + (of_text ? kLabels[i % 4] : std::to_string(i)) + " then ";
      Branch(depth, loops);
    }
    if (c_.Chance(50)) {
      out_ += " else ";
      Branch(depth, loops);
    }
  }

  // The bounds of a FOR: a few passes, none, or at the ends of the
  // integers.
  void ForBounds() {
    switch (c_.Pick(6)) {
      case 0: out_ += " := 2147483645 to 2147483647"; break;
      case 1: out_ += " := -2147483647 + 1 downto -2147483647 - 1"; break;
      case 2: out_ += " := " + std::to_string(c_.Pick(12)) + " downto 1"; break;
      case 3: out_ += " := 1 to 0"; break;
      default: out_ += " := 1 to " + std::to_string(c_.Pick(30)); break;
    }
  }

  void For(int depth, int loops) {
    if (loops >= max_depth_ - 1) {
      Simple(loops);
      return;
    }
    out_ += "for " + Counter(loops);
    ForBounds();
    out_ += " do ";
    Branch(depth, loops + 1);
  }

  // The counter steps first, so a continue cannot make the loop endless.
  void While(int depth, int loops) {
    if (loops >= max_depth_ - 1) {
      Simple(loops);
      return;
    }
    const std::string counter = Counter(loops);
    const std::string passes = std::to_string(c_.Pick(25));
    out_ += "begin " + counter + " := 0; while ";
    switch (c_.Pick(3)) {
      case 0:
        out_ += "(" + counter + " < " + passes + ") and (";
        Condition(2, loops);
        out_ += ")";
        break;
      case 1: out_ += "(" + counter + " < " + passes + ") and not done"; break;
      default: out_ += counter + " < " + passes; break;
    }
    out_ += " do begin inc(" + counter + "); ";
    List(depth, loops + 1, 1 + c_.Pick(3), "; ");
    out_ += " end end";
  }

  void Repeat(int depth, int loops) {
    if (loops >= max_depth_ - 1) {
      Simple(loops);
      return;
    }
    const std::string counter = Counter(loops);
    out_ += "begin " + counter + " := 0; repeat inc(" + counter + ")";
    // The statements of a REPEAT are separated by semicolons only, so one
    // that ends in an include (whose closing brace separates) goes in a
    // block, and no HTML stands between them.
    const int count = 1 + c_.Pick(3);
    for (int i = 0; i < count; ++i) {
      out_ += "; ";
      const size_t start = out_.size();
      Statement(depth, loops + 1);
      if (out_.back() == '}') {
        out_.insert(start, "begin ");
        out_ += " end";
      }
    }
    out_ += " ";
    out_ += "until (" + counter + " >= " + std::to_string(c_.Pick(20)) + ")";
    if (c_.Chance(40)) {
      out_ += " or (";
      Condition(2, loops + 1);
      out_ += ")";
    }
    out_ += " end";
  }

  // A text walked from its front: each pass finds a separator, copies the
  // piece before it and deletes through it before anything else.
  void Walk(int depth, int loops) {
    if (loops >= max_depth_ - 1) {
      Simple(loops);
      return;
    }
    const std::string rest = "rest" + std::to_string(loops);
    const std::string p = "p" + std::to_string(loops);
    const std::string counter = Counter(loops);
    const char* separator = c_.Chance(50) ? "','" : "' '";
    out_ += "begin " + counter + " := 0; " + rest + " := ";
    TextPart(2, loops);
    out_ += std::string(" + ") + separator + " + w + s; ";
    switch (c_.Pick(3)) {
      case 0:
        out_ += "while Pos(" + std::string(separator) + ", " + rest + ") > 0 do begin " + p + " := Pos(" + separator +
                ", " + rest + "); name := Copy(" + rest + ", 1, " + p + " - 1); Delete(" + rest + ", 1, " + p + "); ";
        break;
      case 1:
        out_ += "while Length(" + rest + ") > 0 do begin " + p + " := Pos(" + separator + ", " + rest + "); if " + p +
                " = 0 then " + p + " := Length(" + rest + ") + 1; name := Copy(" + rest + ", 1, " + p +
                " - 1); Delete(" + rest + ", 1, " + p + "); ";
        break;
      default:
        // Word wrap: the rest copied past the word into itself.
        out_ += "while Pos(" + std::string(separator) + ", " + rest + ") > 0 do begin " + p + " := Pos(" + separator +
                ", " + rest + "); name := UpperCase(Copy(" + rest + ", 1, " + p + " - 1)); " + rest + " := Copy(" +
                rest + ", " + p + " + 1, 2147483647); if Length(line) + Length(name) > 30 then line := name else " +
                "line := line + ' ' + name; ";
        break;
    }
    out_ += "inc(" + counter + "); ";
    List(depth, loops + 1, 1 + c_.Pick(2), "; ");
    out_ += " end end";
  }

  // break, continue or exit, alone or behind a condition; outside loops
  // only exit.
  void Leave(int depth, int loops) {
    static const char* const kInLoops[] = {"break", "continue", "break", "continue", "exit"};
    const char* jump = loops > 0 ? c_.OneOf(kInLoops) : "exit";
    if (loops == 0 && c_.Chance(80)) {
      Simple(loops);
      return;
    }
    switch (c_.Pick(3)) {
      case 0: out_ += jump; break;
      case 1:
        out_ += "if ";
        Condition(1, loops);
        out_ += std::string(" then ") + jump;
        break;
      default:
        out_ += "if ";
        Condition(1, loops);
        out_ += " then begin ";
        Statement(depth, loops);
        out_ += std::string("; ") + jump + " end";
        break;
    }
  }

  // An include: a template or procedure anywhere, the ones that leave
  // passes only inside loops.
  void Include(int loops) {
    const TInclude* allowed[std::size(kIncludes)];
    int count = 0;
    for (const TInclude& include : kIncludes) {
      if (loops > 0 || !include.in_loops_only) allowed[count++] = &include;
    }
    out_ += "{$I '" + std::string(allowed[c_.Pick(count)]->name) + "'}";
  }

  // Output by Send, SendLn and Format.
  void Output(int loops) {
    switch (c_.Pick(4)) {
      case 0:
        out_ += "Send(";
        AnyExpr(1, loops);
        out_ += ")";
        break;
      case 1:
        out_ += "SendLn('<td>', ";
        TextPart(1, loops);
        out_ += ", '</td>')";
        break;
      case 2:
        out_ += "Send(Format('%5d|%-6s|%.3f', ";
        IntExpr(2, loops);
        out_ += ", ";
        TextPart(2, loops);
        out_ += ", ";
        FloatExpr(2, loops);
        out_ += "))";
        break;
      default:
        out_ += "Send(IntToStr(";
        IntExpr(1, loops);
        out_ += "), ' ', StrToIntDef(";
        TextPart(2, loops);
        out_ += ", -1))";
        break;
    }
  }

  // What ends a run with a message: division by zero, an index out of
  // bounds, a variable given another type, a float overflow, a format
  // that does not fit its value, a text or array past its limit or the
  // memory budget, a writing call on an integer.
  void Fault(int loops) {
    const std::string counter = loops > 0 ? Counter(loops - 1) : "cnt";
    switch (c_.Pick(11)) {
      case 7: out_ += "w := w + w + s"; break;
      case 8: out_ += c_.Chance(50) ? "SetArray(nums, INTEGER, 70000)" : "SetArray(names, STRING, 2000, 20)"; break;
      case 9: out_ += "SetLength(" + std::string(c_.OneOf(kTexts)) + ", " + (c_.Chance(50) ? "2000000)" : "-1)"); break;
      case 10: out_ += std::string(c_.Chance(50) ? "Delete(" : "Insert('a', ") + c_.OneOf(kInts) + ", 1, 1)"; break;
      case 0: out_ += std::string(c_.OneOf(kInts)) + " := total div (" + counter + " - 3)"; break;
      case 1: out_ += "nums[" + counter + " + 5] := 1"; break;
      case 2: out_ += std::string(c_.OneOf(kInts)) + " := 'ten'"; break;
      case 3: out_ += std::string(c_.OneOf(kTexts)) + " := " + counter; break;
      case 4: out_ += "amount := amount * 1e300"; break;
      case 5: out_ += "Send(Format('%d', " + std::string(c_.OneOf(kTexts)) + "))"; break;
      default: out_ += std::string(c_.OneOf(kFloats)) + " := " + counter + " / (" + counter + " - 2)"; break;
    }
  }

  void IntLeaf(int loops) {
    static const char* const kLiterals[] = {"0", "1", "2", "3", "7", "10", "100", "2147483647", "-1", "65536"};
    switch (c_.Pick(5)) {
      case 0: out_ += c_.OneOf(kLiterals); break;
      case 1:
      case 2: out_ += loops > 0 && c_.Chance(60) ? Counter(loops - 1) : std::string(c_.OneOf(kInts)); break;
      case 3: out_ += "Length(" + std::string(c_.OneOf(kTexts)) + ")"; break;
      default: out_ += "rows"; break;
    }
  }

  void IntExpr(int depth, int loops) {
    if (depth >= 3) {
      IntLeaf(loops);
      return;
    }
    const int n = depth + 1;
    static const char* const kOps[] = {" + ", " - ", " * ", " + ", " - "};
    switch (c_.Pick(12)) {
      case 0:
      case 1: IntLeaf(loops); break;
      case 2:
        out_ += "(";
        IntExpr(n, loops);
        out_ += c_.OneOf(kOps);
        IntExpr(n, loops);
        out_ += ")";
        break;
      case 3:
        out_ += "(";
        IntExpr(n, loops);
        out_ += c_.Chance(50) ? " div " : " mod ";
        out_ += c_.Chance(80) ? std::to_string(1 + c_.Pick(9)) : std::string(c_.OneOf(kInts));
        out_ += ")";
        break;
      case 4: out_ += "nums[" + Index(8, loops) + "]"; break;
      case 5: out_ += "grid[" + Index(3, loops) + ", " + Index(4, loops) + "]"; break;
      case 6:
        out_ += "Pos(";
        out_ += c_.Chance(50) ? "','" : "'a'";
        out_ += ", ";
        TextPart(n, loops);
        out_ += ")";
        break;
      case 7:
        out_ += "StrToIntDef(";
        TextPart(n, loops);
        out_ += ", ";
        IntLeaf(loops);
        out_ += ")";
        break;
      case 8:
        out_ += c_.Chance(50) ? "Round(" : "Trunc(";
        FloatExpr(n, loops);
        out_ += ")";
        break;
      case 9:
        out_ += "-(";
        IntLeaf(loops);
        out_ += ")";
        break;
      case 10: out_ += "Length(" + std::string(c_.Chance(50) ? "nums" : "names") + ")"; break;
      default:
        out_ += "CompareText(";
        TextPart(n, loops);
        out_ += ", ";
        TextPart(n, loops);
        out_ += ")";
        break;
    }
  }

  void FloatExpr(int depth, int loops) {
    static const char* const kLiterals[] = {"0.5", "1.25", "100.0", "-2.5", "1e-3", "3.0e10"};
    if (depth >= 3) {
      out_ += c_.Chance(50) ? c_.OneOf(kFloats) : c_.OneOf(kLiterals);
      return;
    }
    const int n = depth + 1;
    static const char* const kOps[] = {" + ", " - ", " * ", " / "};
    // Opening and closing around the argument.
    static const char* const kFunctions[][2] = {
        {"Sqrt(Abs(", "))"}, {"Sin((", "))"},       {"Int((", "))"},           {"Frac((", "))"},
        {"Sqr((", "))"},     {"Ln(Abs(", "))"},     {"Ln((", "))"},            {"Tan((", "))"},
        {"Exp((", "))"},     {"Cos((", "))"},       {"Power(1.5, (", "))"},    {"Power((", "), 0.5)"},
        {"LogN(10, (", "))"}, {"LogN(Abs(", "), 8)"}};
    switch (c_.Pick(7)) {
      case 0: out_ += c_.OneOf(kFloats); break;
      case 1: out_ += c_.OneOf(kLiterals); break;
      case 2: IntExpr(n, loops); break;
      case 3:
        out_ += "(";
        FloatExpr(n, loops);
        out_ += c_.OneOf(kOps);
        FloatExpr(n, loops);
        out_ += ")";
        break;
      case 4: out_ += "vals[" + Index(6, loops) + "]"; break;
      case 5: {
        const auto& function = kFunctions[c_.Pick(static_cast<int>(std::size(kFunctions)))];
        out_ += function[0];
        FloatExpr(n, loops);
        out_ += function[1];
        break;
      }
      default:
        out_ += "(";
        IntExpr(n, loops);
        out_ += " / ";
        out_ += c_.Chance(80) ? "4" : c_.OneOf(kInts);
        out_ += ")";
        break;
    }
  }

  // A piece of text: variables, elements, constants, and the text
  // built-ins at positions in and out of their texts.
  void TextPart(int depth, int loops) {
    static const char* const kLiterals[] = {"'a'",        "''",    "'x,y,z'", "'one two three'", "' pad '",
                                            "'\xc0\xe1\xe2'", "'it''s'", "'<b>'",   "'&'",             "'Ann'"};
    if (depth >= 3) {
      out_ += c_.Chance(50) ? c_.OneOf(kTexts) : c_.OneOf(kLiterals);
      return;
    }
    const int n = depth + 1;
    switch (c_.Pick(12)) {
      case 0:
      case 1: out_ += c_.OneOf(kTexts); break;
      case 2: out_ += c_.OneOf(kLiterals); break;
      case 3:
        out_ += "IntToStr(";
        IntExpr(n, loops);
        out_ += ")";
        break;
      case 4: {
        const std::string text = c_.OneOf(kTexts);
        out_ += "Copy(" + text + ", ";
        Position(text, loops);
        out_ += ", ";
        Position(text, loops);
        out_ += ")";
        break;
      }
      case 5:
        out_ += c_.Chance(50) ? "UpperCase(" : "AnsiLowerCase(";
        TextPart(n, loops);
        out_ += ")";
        break;
      case 6: out_ += "names[" + Index(5, loops) + "]"; break;
      case 7: out_ += "cells[" + Index(3, loops) + ", " + Index(3, loops) + "]"; break;
      case 8:
        out_ += "Format('%d;', ";
        IntExpr(n, loops);
        out_ += ")";
        break;
      case 9:
        out_ += "Format('%.2f', ";
        FloatExpr(n, loops);
        out_ += ")";
        break;
      case 10:
        out_ += "StringReplace(";
        TextPart(n, loops);
        out_ += ", ',', '; ', rfReplaceAll)";
        break;
      default:
        out_ += "(";
        TextPart(n, loops);
        out_ += " + ";
        TextPart(n, loops);
        out_ += ")";
        break;
    }
  }

  void Condition(int depth, int loops) {
    if (depth >= 3) {
      out_ += c_.OneOf(kBools);
      return;
    }
    const int n = depth + 1;
    switch (c_.Pick(9)) {
      case 0:
      case 1:
        IntExpr(n, loops);
        out_ += c_.OneOf(kCompare);
        IntExpr(n, loops);
        break;
      case 2:
        TextPart(n, loops);
        out_ += c_.OneOf(kCompare);
        TextPart(n, loops);
        break;
      case 3:
        FloatExpr(n, loops);
        out_ += c_.OneOf(kCompare);
        FloatExpr(n, loops);
        break;
      case 4: out_ += c_.OneOf(kBools); break;
      case 5: out_ += "flags[" + Index(5, loops) + "]"; break;
      case 6:
        out_ += "not (";
        Condition(n, loops);
        out_ += ")";
        break;
      case 7:
        out_ += "Pos(',', ";
        TextPart(n, loops);
        out_ += ") > 0";
        break;
      default:
        out_ += "(";
        Condition(n, loops);
        out_ += c_.Chance(50) ? ") and (" : c_.Chance(50) ? ") or (" : ") xor (";
        Condition(n, loops);
        out_ += ")";
        break;
    }
  }

  void AnyExpr(int depth, int loops) {
    switch (c_.Pick(4)) {
      case 0: IntExpr(depth, loops); break;
      case 1: FloatExpr(depth, loops); break;
      case 2: TextPart(depth, loops); break;
      default: Condition(depth, loops); break;
    }
  }

  TChoices c_;
  bool html_ = true;
  int max_depth_ = kUsualDepth;
  std::string out_;
};

}  // namespace pgs::gen
