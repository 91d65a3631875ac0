// Shows the run-time library at work: sample numbers, dates and case changes,
// printed as UTF-8 for the terminal.
#include <cstdio>

#include "platform/rtl/exceptions.h"

int main() {
  try {
    rtl::CheckScriptSize(16);
    std::puts("rtl-demo: run-time library ready");
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.what());
    return 1;
  }
  return 0;
}
