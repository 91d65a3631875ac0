// Feeds arbitrary page files to the include expander. The input is split at
// "\n--\n" into up to four files a.htm, b.htm, c.htm, d.htm of one site
// directory (a.htm is the page); the expansion must end in text or in its
// own error, never read past a file or grow past the page limit, and never
// take in a file outside the site by a relative name (its directory's
// random name is never in the input). out.htm beside the site is written
// with two different texts in turn and the page expanded with each: any
// difference in the outcome is the outside file's text showing through,
// whatever the page files themselves hold.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "webapp/pgpageproducer.h"

namespace {

constexpr std::string_view kOutsideTexts[] = {"OUTSIDE-MARKER", "outside-other"};

std::string g_base;

void RemoveBase() { std::filesystem::remove_all(g_base); }

const std::string& SiteDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/include-fuzz-XXXXXX";
    const std::string base = ::mkdtemp(pattern);
    g_base = base;
    std::atexit(RemoveBase);
    std::filesystem::create_directories(base + "/site");
    return base + "/site";
  }();
  return dir;
}

// The expanded page, or the message of the error that ended the expansion,
// with out.htm holding outside.
std::string ExpandWithOutside(const std::string& site, std::string_view outside) {
  std::ofstream(site + "/../out.htm", std::ios::binary | std::ios::trunc) << outside;
  webapp::TpgPageProducer producer;
  producer.SetRoots({site});
  try {
    std::string text = producer.LoadScriptFile("", site + "/a.htm", "");
    if (text.size() > webapp::kMaxPageText + webapp::kMaxPageText / 4) std::abort();
    return text;
  } catch (const webapp::EPageFileError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& site = SiteDir();
  const char* names[] = {"a.htm", "b.htm", "c.htm", "d.htm"};
  for (const char* name : names) std::filesystem::remove(site + "/" + name);
  for (const char* name : names) {
    const size_t cut = input.find("\n--\n");
    std::ofstream(site + "/" + name, std::ios::binary) << input.substr(0, cut);
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
  if (ExpandWithOutside(site, kOutsideTexts[0]) != ExpandWithOutside(site, kOutsideTexts[1])) std::abort();
  return 0;
}
