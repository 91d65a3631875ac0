// Feeds arbitrary page files to the include expander. The input is split at
// "\n--\n" into up to four files a.htm, b.htm, c.htm, d.htm of one site
// directory (a.htm is the page); the expansion must end in text or in its
// own error, never read past a file or grow past the page limit, and never
// take in a file outside the site by a relative name (out.htm beside it
// holds a marker; its directory's random name is never in the input).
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

constexpr std::string_view kMarker = "OUTSIDE-MARKER";

std::string g_base;

void RemoveBase() { std::filesystem::remove_all(g_base); }

const std::string& SiteDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/include-fuzz-XXXXXX";
    const std::string base = ::mkdtemp(pattern);
    g_base = base;
    std::atexit(RemoveBase);
    std::filesystem::create_directories(base + "/site");
    std::ofstream(base + "/out.htm") << kMarker;
    return base + "/site";
  }();
  return dir;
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
  webapp::TpgPageProducer producer;
  producer.SetRoots({site});
  try {
    const std::string text = producer.LoadScriptFile("", site + "/a.htm", "");
    if (text.size() > webapp::kMaxPageText + webapp::kMaxPageText / 4) std::abort();
    if (text.find(kMarker) != std::string::npos) std::abort();
  } catch (const webapp::EPageFileError&) {
  }
  return 0;
}
