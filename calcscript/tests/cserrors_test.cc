/*
 * Tests the message list that gathers notes, warnings and errors from compiling and running
 * scripts, and the exception classes used for script stops and flow control. The fixture registers
 * two source texts, so positions can name a file by the index that registration returns. Each test
 * adds messages through the list's adders, then checks the shown text, the raw text and the error
 * flags. Other tests check how source names are normalized and matched. Clear resets messages and
 * flags between cases, while registered sources stay.
 */
#include "calcscript/cserrors.h"

#include <gtest/gtest.h>

#include "platform/paths/paths.h"
#include "platform/rtl/text.h"

namespace cs {
namespace {

class CsMessages : public ::testing::Test {
 protected:
  // The first field is fixed at 10 and no check reads it; only line, column and source index vary
  // between positions.
  TScriptPos At(int32_t line, int32_t col, int32_t file) const { return TScriptPos{10, line, col, file}; }

  TMsgs msgs_;
  // Members initialize in declaration order, so msgs_ exists before these registrations run; main_
  // and include_ keep the indices used as the file field of positions.
  int32_t main_ = msgs_.RegisterSourceFile(kMainModuleName, "begin end.");
  int32_t include_ = msgs_.RegisterSourceFile("/Scripts/Tarif.CS", "x := 1;");
};

// Every kind at every sort of position; the texts hold "%" and control
// characters that must show unchanged.
TEST_F(CsMessages, ShownTextPerKindAndPosition) {
  struct Case {
    const char* position;
    TScriptPos pos;
    const char* bracket;
  };
  // The include row shows the stored, lower-cased name, not the spelling passed in. Index -1 or 99
  // names no source, so only line and column appear. A position shows no bracket only when line
  // and column are both -1: line -1 with column 5 still prints.
  const Case positions[] = {
      {"null", NullPos, ""},
      {"null line and column, any Pos", TScriptPos{7, -1, -1, 0}, ""},
      {"main script", At(3, 7, main_), " [line: 3, column: 7]"},
      {"include", At(2, 1, include_), " [line: 2, column: 1, file: /scripts/tarif.cs]"},
      {"no source", At(4, 2, -1), " [line: 4, column: 2]"},
      {"unknown source", At(4, 2, 99), " [line: 4, column: 2]"},
      {"line -1 is not null alone", At(-1, 5, main_), " [line: -1, column: 5]"},
  };
  const std::string text = "100% %s %d\t";
  for (const Case& c : positions) {
    SCOPED_TRACE(c.position);
    // Clearing per row keeps indices 0 to 4 pointing at this row's messages.
    msgs_.Clear();
    msgs_.RecordCompileWarning(c.pos, text);
    msgs_.RecordCompileError(c.pos, text);
    msgs_.RecordRunError(c.pos, text);
    // The stop adders record their message before throwing, which is why five messages are
    // counted.
    EXPECT_THROW(msgs_.RecordCompileStop(c.pos, text), EScriptError);
    EXPECT_THROW(msgs_.RecordRunStop(c.pos, text), EScriptError);
    const std::string tail = text + c.bracket;
    const std::string shown[] = {"Warning: " + tail, "Syntax Error: " + tail, "Runtime Error: " + tail,
                                 "Syntax Error: " + tail, "Runtime Error: " + tail};
    ASSERT_EQ(msgs_.Count(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(msgs_.Msgs(i).AsInfo(), shown[i]);
      // AsText keeps the raw text, with no prefix and no position bracket.
      EXPECT_EQ(msgs_.Msgs(i).AsText(), text);
      EXPECT_EQ(dynamic_cast<const TScriptMsg&>(msgs_.Msgs(i)).Pos().Line, c.pos.Line);
    }
  }
}

// Adders without a position use only the "Info: " or "Error: " prefix. The messages they make are
// not TScriptMsg, and each refers back to the list that owns it.
TEST_F(CsMessages, PositionlessKinds) {
  msgs_.AddInfo("note %s");
  msgs_.AddError("");
  EXPECT_THROW(msgs_.RecordErrorStop("refused"), EScriptError);
  msgs_.RecordCompileError("compile %d");
  msgs_.RecordRunError("run");
  const char* shown[] = {"Info: note %s", "Error: ", "Error: refused", "Error: compile %d", "Error: run"};
  ASSERT_EQ(msgs_.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(msgs_.Msgs(i).AsInfo(), shown[i]);
    EXPECT_EQ(dynamic_cast<const TScriptMsg*>(&msgs_.Msgs(i)), nullptr);
    EXPECT_EQ(&msgs_.Msgs(i).Msgs(), &msgs_);
  }
  // Reading at Count, one past the last message, throws instead of returning an entry.
  EXPECT_THROW(msgs_.Msgs(5), std::out_of_range);
}

// Which flags each adder sets, from a cleared list.
TEST_F(CsMessages, FlagsPerAdder) {
  struct Case {
    const char* adder;
    void (*add)(TMsgs&);
    bool errors, compiler, execution;
  };
  // The positioned compile and run errors set only their own flag and leave HasErrors false. The
  // positionless overloads also set HasErrors, and warnings set no flag.
  const Case cases[] = {
      {"AddInfo", [](TMsgs& m) { m.AddInfo("i"); }, false, false, false},
      {"AddError", [](TMsgs& m) { m.AddError("e"); }, true, false, false},
      {"RecordErrorStop", [](TMsgs& m) { m.RecordErrorStop("e"); }, true, false, false},
      {"RecordCompileWarning", [](TMsgs& m) { m.RecordCompileWarning(NullPos, "w"); }, false, false, false},
      {"RecordCompileError at", [](TMsgs& m) { m.RecordCompileError(NullPos, "c"); }, false, true, false},
      {"RecordCompileError", [](TMsgs& m) { m.RecordCompileError("c"); }, true, true, false},
      {"RecordCompileStop", [](TMsgs& m) { m.RecordCompileStop(NullPos, "c"); }, false, true, false},
      {"RecordRunError at", [](TMsgs& m) { m.RecordRunError(NullPos, "r"); }, false, false, true},
      {"RecordRunError", [](TMsgs& m) { m.RecordRunError("r"); }, true, false, true},
      {"RecordRunStop", [](TMsgs& m) { m.RecordRunStop(NullPos, "r"); }, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adder);
    msgs_.Clear();
    // The catch lets the flag checks also run for the throwing adders; the thrown error carries an
    // empty message, and the text is kept only in the list.
    try {
      c.add(msgs_);
    } catch (const EScriptError& e) {
      EXPECT_EQ(e.Message(), "");
    }
    EXPECT_EQ(msgs_.Count(), 1);
    EXPECT_EQ(msgs_.HasErrors(), c.errors);
    EXPECT_EQ(msgs_.HasCompilerErrors(), c.compiler);
    EXPECT_EQ(msgs_.HasExecutionErrors(), c.execution);
  }
}

TEST_F(CsMessages, ClearResetsFlagsAndKeepsSources) {
  msgs_.RecordCompileError("c");
  msgs_.RecordRunError("r");
  msgs_.Clear();
  EXPECT_EQ(msgs_.Count(), 0);
  EXPECT_FALSE(msgs_.HasErrors() || msgs_.HasCompilerErrors() || msgs_.HasExecutionErrors());
  // An index taken before Clear still finds its source and is still shown by name in a later
  // message.
  ASSERT_NE(msgs_.SourceFile(include_), nullptr);
  EXPECT_EQ(msgs_.SourceFile(include_)->SourceCode, "x := 1;");
  msgs_.RecordCompileWarning(At(1, 1, include_), "w");
  EXPECT_EQ(msgs_.Msgs(0).AsInfo(), "Warning: w [line: 1, column: 1, file: /scripts/tarif.cs]");
}

TEST_F(CsMessages, SourceRegistration) {
  EXPECT_EQ(msgs_.SourceFile(main_)->Name, kMainModuleName);
  // Same name (any spelling) and text: the same entry.
  EXPECT_EQ(msgs_.RegisterSourceFile("\\scripts\\TARIF.cs", "x := 1;"), include_);
  // A different text gets a new entry; the name still finds the first.
  const int32_t second = msgs_.RegisterSourceFile("/Scripts/Tarif.CS", "x := 2;");
  EXPECT_NE(second, include_);
  EXPECT_EQ(msgs_.SourceFile(second)->Name, "/scripts/tarif.cs");
  // Lookup by name alone, with the "." segment dropped, returns the first entry for that name,
  // include_, not second.
  EXPECT_EQ(msgs_.GetSourceFile("/SCRIPTS/./tarif.cs"), include_);
  EXPECT_EQ(msgs_.RegisterSourceFile(kMainModuleName, "begin end."), main_);
  EXPECT_EQ(msgs_.GetSourceFile("missing.cs"), -1);
  EXPECT_EQ(msgs_.SourceFile(-1), nullptr);
  // SourceFileCount is one past the last valid index, so it gives nullptr, as -1 does.
  EXPECT_EQ(msgs_.SourceFile(msgs_.SourceFileCount()), nullptr);
  // A relative name is made absolute against the current directory, and
  // lower-cased with the code page's Cyrillic pairs.
  const int32_t relative = msgs_.RegisterSourceFile("Расчёт.CS", "");
  EXPECT_EQ(msgs_.SourceFile(relative)->Name, rtl::AnsiLowerCase(paths::CurrentDirectory()) + "/расчёт.cs");
  // Entries stay in place while more are registered.
  const std::string* text = &msgs_.SourceFile(main_)->SourceCode;
  for (int i = 0; i < 100; ++i) msgs_.RegisterSourceFile("/f" + std::to_string(i), "t");
  EXPECT_EQ(text, &msgs_.SourceFile(main_)->SourceCode);
}

TEST(CsExceptions, ClassesAndFields) {
  try {
    // Besides the message, the exception carries a position and an integer value, both read back
    // below.
    throw EScriptException(kUserExceptionText, TScriptPos{4, 2, 3, 0}, 17);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EScriptException");
    EXPECT_EQ(e.Message(), "User defined exception!");
    const auto& s = dynamic_cast<const EScriptException&>(e);
    EXPECT_EQ(s.Value(), 17);
    EXPECT_EQ(s.Pos().Col, 3);
  }
  // EBreak, EContinue and EExit can each be caught as EFlowControl.
  EXPECT_THROW(throw EBreak(""), EFlowControl);
  EXPECT_THROW(throw EContinue(""), EFlowControl);
  EXPECT_THROW(throw EExit(""), EFlowControl);
  EXPECT_STREQ(EExit("").ClassName(), "EExit");
  EXPECT_STREQ(EScriptError("").ClassName(), "EScriptError");
  EXPECT_TRUE(NullPos.IsNull());
  EXPECT_EQ(NullPos.Pos, -1);
}

}  // namespace
}  // namespace cs
