/*
 * Checks the message list that collects a run's information, warnings and errors: how each kind
 * prints, which kinds count as errors, what Clear drops and how a position is turned back into its
 * source line. The fixture registers four sources, two texts and two names, and At builds
 * positions that point at either the page pair or the include pair, so every test reports against
 * known text.
 */
#include "pagescript/pgerrors.h"

#include <gtest/gtest.h>

namespace pgs {
namespace {

class MessagesTest : public ::testing::Test {
 protected:
  TScriptPos At(int32_t pos, int32_t line, int32_t col, bool in_include = false) const {
    return TScriptPos{pos, line, col, in_include ? inc_name_ : page_name_, in_include ? inc_text_ : page_text_};
  }

  TMsgs msgs_;
  // These initializers run in declaration order after msgs_ is built, because msgs_ is declared
  // first; the returned ids are what a TScriptPos carries as its name and its text.
  int32_t page_text_ = msgs_.AddSource("first\r\nsecond\r\nthird");
  int32_t page_name_ = msgs_.AddSource(kMainModuleName);
  int32_t inc_text_ = msgs_.AddSource("\xC0\xC1 line\r\n");
  int32_t inc_name_ = msgs_.AddSource("C:\\pages\\part.pgs");
};

TEST_F(MessagesTest, EachKindShowsItsText) {
  msgs_.AddInfo("Plugin Title: x");
  msgs_.AddWarning(At(10, 3, 5), "careful");
  msgs_.AddError(At(10, 3, 5), "T");
  // Stops, runtime errors and exceptions throw EScriptError yet still leave their message in the
  // list, which is why the count below is six.
  EXPECT_THROW(msgs_.AddStop(At(2, 1, 2, true), "stopped"), EScriptError);
  EXPECT_THROW(msgs_.AddRuntimeError(At(10, 3, 5), "boom"), EScriptError);
  EXPECT_THROW(msgs_.AddException("x"), EScriptError);
  ASSERT_EQ(msgs_.Count(), 6);
  const char* shown[] = {
      "Plugin Title: x",
      "Warning: careful [line: 3, column: 5]",
      "Error: T [line: 3, column: 5]",
      "Error: stopped [line: 1, column: 2, file: C:\\pages\\part.pgs]",
      "RUNTIME ERROR: boom [line: 3, column: 5]",
      "x",
  };
  // Only a position outside the main module gets a file part in its suffix, as the stop raised
  // inside the include shows.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(msgs_.Msgs(i).AsInfo(), shown[i]);
  EXPECT_EQ(msgs_.Msgs(4).AsText(), "boom");
  EXPECT_NE(dynamic_cast<const TScriptMsg*>(&msgs_.Msgs(1)), nullptr);
  // An exception message carries no position, so it is not a TScriptMsg.
  EXPECT_EQ(dynamic_cast<const TScriptMsg*>(&msgs_.Msgs(5)), nullptr);
}

TEST_F(MessagesTest, OnlyErrorKindsCountAndClearForgetsEverything) {
  msgs_.AddInfo("i");
  msgs_.AddWarning(At(1, 1, 1), "w");
  EXPECT_FALSE(msgs_.HasErrors());
  msgs_.AddError(At(1, 1, 1), "e");
  EXPECT_TRUE(msgs_.HasErrors());
  const TScriptPos stale = At(9, 2, 2);
  msgs_.Clear();
  EXPECT_FALSE(msgs_.HasErrors());
  EXPECT_EQ(msgs_.Count(), 0);
  EXPECT_EQ(msgs_.GetSourceLine(stale), "");
  // A position kept from before names no source: an empty file name.
  msgs_.AddError(stale, "e");
  EXPECT_EQ(msgs_.Msgs(0).AsInfo(), "Error: e [line: 2, column: 2, file: ]");
}

TEST_F(MessagesTest, SourceLineOfAPosition) {
  struct {
    int32_t pos;
    const char* line;
  } cases[] = {
      {-1, "first"},          // no position yet: the first line
      {3, "first"},           //
      {6, "\nsecond"},        // on the CR: the line after it, LF included
      {8, "\nsecond"},        //
      {20, "\nthird"},        // the last line runs to the end
      {21, "\nthird"},        // the scanner's appended CR LF NUL
      {23, "\nthird"},        //
      {1000, "\nthird"},      //
      {-5, ""},               //
  };
  // Positions count from 1: offset 20 is the final character of the last line, and anything past
  // it still maps to that line.
  for (const auto& c : cases) EXPECT_EQ(msgs_.GetSourceLine(At(c.pos, 1, 1)), c.line) << c.pos;
  EXPECT_EQ(msgs_.GetSourceLine(At(2, 1, 2, true)), "\xC0\xC1 line");
  // Ids under which no source was registered give an empty line.
  EXPECT_EQ(msgs_.GetSourceLine(TScriptPos{1, 1, 1, 77, 76}), "");
}

TEST(Exceptions, ForwardKeepsTargetAndPosition) {
  try {
    throw EForward("other.html", TScriptPos{5, 1, 5, 1, 0});
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EForward");
    const auto& f = dynamic_cast<const EForward&>(e);
    EXPECT_EQ(f.FileName(), "other.html");
    EXPECT_EQ(f.Position().Col, 5);
  }
}

}  // namespace
}  // namespace pgs
