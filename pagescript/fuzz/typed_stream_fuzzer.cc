// Typed stream reader: the input's first byte picks the kinds of up to four
// reads (two bits each), the rest is the file they read. Every outcome is a
// value or a script error, never a crash, an over-read or a huge allocation.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "pagescript/pgfileslib.h"
#include "pagescript/pgscript.h"

namespace {

// The fuzzer's directory, removed at exit.
struct TempDirectory {
  TempDirectory() {
    char pattern[] = "/tmp/typed_stream_fuzzXXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDirectory() { std::filesystem::remove_all(path); }
  std::string path;
};

const std::string& Directory() {
  static const TempDirectory dir;
  return dir.path;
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
