// The calculation scanner over arbitrary bytes, through the compiler's token
// access with a look-ahead now and then. A switch handler that knows I and A
// stands in for the compiler's. Checks that token positions only advance and
// stay inside the text, and that no message carries a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calcscript/cstokenizer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cs::TMsgs msgs;
  cs::TTokenizer scanner(text, cs::kMainModuleName, msgs);
  scanner.SetSwitchHandler([](cs::TTokenizer&, const std::string& name) { return name == "I" || name == "A"; });
  const int64_t end = static_cast<int64_t>(size) + 3;  // the appended CR LF NUL
  cs::TScriptPos last{0, 1, 0, 0};
  try {
    for (size_t n = 0; scanner.HasToken(); ++n) {
      const cs::TScriptPos pos = scanner.CurrentToken()->Pos;
      Check(pos.Pos > last.Pos && pos.Pos <= end && pos.Line >= last.Line && pos.Col >= 1);
      Check(pos.SourceFile == 0);
      last = pos;
      // A look-ahead every third token: it must leave the current one.
      if (n % 3 == 0) {
        scanner.IsNextToken(cs::ttName);
        Check(scanner.CurrentToken() != nullptr && scanner.CurrentToken()->Pos.Pos == pos.Pos);
      }
      scanner.DropToken();
    }
  } catch (const cs::EScriptError&) {
  }
  for (int i = 0; i < msgs.Count(); ++i)
    for (unsigned char c : msgs.Msgs(i).AsInfo()) Check(c >= 32 && c != 127);
  return 0;
}
