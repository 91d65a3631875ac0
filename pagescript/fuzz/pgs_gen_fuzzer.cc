// Turns the input into a well-formed page with the structure-aware
// generator (HTML with script sections or plain script, loops, texts,
// arrays, includes, faults) and runs it node by node and through the
// engine's faster forms, under the memory budget the generator chose (see
// form_runs.h for the limits); stops when the two differ, or when the page
// does not compile, which is the generator's fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pagescript/fuzz/form_runs.h"
#include "pagescript/fuzz/page_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pgs::fuzz::GeneratedIncludes includes;
  const pgs::gen::TGeneratedPage page =
      pgs::gen::TPageGenerator(std::string_view(reinterpret_cast<const char*>(data), size)).Generate();
  const pgs::fuzz::RunSettings settings{page.mode, pgs::fuzz::kFuzzMaxMemory[page.memory_choice],
                                        includes.PathFor(page.mode)};
  pgs::testing::RunRecord nodes;
  const std::string difference = pgs::fuzz::CompareForms(page.text, settings, &nodes);
  if (difference.empty() && !pgs::fuzz::HasCompileErrors(nodes)) return 0;
  std::fprintf(stderr, "page (memory budget %llu):\n%s\n%s%s\n",
               static_cast<unsigned long long>(settings.max_memory), page.text.c_str(), difference.c_str(),
               nodes.Show().c_str());
  std::abort();
}
