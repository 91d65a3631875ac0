// Runs a page on a real engine for the tests and gathers what a user sees:
// the result, output 0 and every message as shown.
#pragma once

#include <string>
#include <string_view>

#include "pagescript/pgscript.h"

namespace pgs::testing {

struct PageResult {
  bool ok = false;
  std::string out;
  std::string msgs;  // every message's AsInfo, joined by " | "
};

inline std::string AllMessages(const TPageScript& e) {
  std::string out;
  for (int i = 0; i < e.Msgs.Count(); ++i) {
    if (i > 0) out += " | ";
    out += e.Msgs.Msgs(i).AsInfo();
  }
  return out;
}

// Script text in normal mode (no HTML around it).
inline PageResult RunScript(TPageScript& e, std::string_view text, TTokenizerMode mode = tmNormal) {
  e.Mode = mode;
  e.SetText(std::string(text));
  PageResult r;
  r.ok = e.Execute();
  r.out = e.GetOutputText(0);
  r.msgs = AllMessages(e);
  return r;
}

inline PageResult RunScript(std::string_view text, TTokenizerMode mode = tmNormal) {
  TPageScript e;
  return RunScript(e, text, mode);
}

}  // namespace pgs::testing
