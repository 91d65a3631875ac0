// Typed stream reader: the input's first byte picks the kinds of up to four
// reads (two bits each), the rest is the file they read. Every outcome is a
// value or a script error, never a crash, an over-read or a huge allocation.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pagescript/pgfileslib.h"
#include "pagescript/pgscript.h"

namespace {

const std::string& Directory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/typed_stream_fuzzXXXXXX";
    std::string made = mkdtemp(pattern);
    std::atexit([] { std::filesystem::remove_all(Directory()); });
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  {
    std::ofstream out(Directory() + "/f.bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  static const char* const kReads[] = {"sReadString(h)", "sReadInteger(h)", "sReadFloat(h)", "sReadBoolean(h)"};
  std::string page = "<%h := sOpen('f.bin');";
  for (int i = 0; i < 4; ++i) page += std::string("send(") + kReads[(data[0] >> (2 * i)) & 3] + ");";
  page += "send(sEof(h))%>";
  pgs::TPageScript engine;
  engine.SetIncludePath(Directory());
  pgs::TpgFilesLib lib;
  lib.SetScript(&engine);
  engine.SetText(page);
  engine.Execute();
  return 0;
}
