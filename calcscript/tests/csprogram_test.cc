#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunScript;

TEST(CsSmoke, PrintsAndLoops) {
  auto r = RunScript("var i: Integer; var s: String; for i := 1 to 3 do s := s + 'x'; Print(s)");
  EXPECT_EQ(r.Messages(), "");
  EXPECT_EQ(r.output, "xxx");
  r = RunScript("var i: Integer; for i := 1 to 3 do Print(i); PrintLn('a'); Print(1.5)");
  EXPECT_EQ(r.Messages(), "");
  EXPECT_EQ(r.output, "123a\r\n1,5");
  r = RunScript("function F(n: Integer): Integer; begin if n < 2 then Result := n else Result := F(n-1) + F(n-2); end; Print(F(10))");
  EXPECT_EQ(r.Messages(), "");
  EXPECT_EQ(r.output, "55");
}

}  // namespace
}  // namespace cs
