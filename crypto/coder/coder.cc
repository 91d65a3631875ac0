// coder: the hashes and string formats from the command line, for scripts,
// tests and benchmarks of other programs.
//   coder hash CLASS          digest of standard input, upper-case hex
//   coder format ID to        standard input as text of format ID
//   coder format ID from      text of format ID (a final newline ignored) as bytes
// Exit status: 0 done, 1 an error (its message on standard error), 2 an
// unknown class, format id or command.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "crypto/hash.h"
#include "crypto/string_format.h"

namespace {

constexpr int kExitError = 1;
constexpr int kExitUnknown = 2;

std::string ReadAll() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

void WriteAll(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

int Usage() {
  std::fputs("usage: coder hash CLASS | coder format ID to|from\n", stderr);
  return kExitUnknown;
}

int Hash(std::string_view class_name) {
  for (const auto& entry : crypto::RegisteredHashes()) {
    if (class_name == entry.hash_class->ClassName()) {
      const std::string input = ReadAll();
      WriteAll(entry.hash_class->HashString(input, nullptr, crypto::kHexFormatId) + "\n");
      return 0;
    }
  }
  std::fprintf(stderr, "unknown hash class %.*s\n", static_cast<int>(class_name.size()),
               class_name.data());
  return kExitUnknown;
}

int Format(std::string_view id_text, std::string_view direction) {
  int id = 0;
  const auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  if (error != std::errc() || end != id_text.data() + id_text.size() ||
      (id != crypto::kNoFormatId && crypto::FindStringFormat(id) == nullptr)) {
    std::fprintf(stderr, "unknown string format %.*s\n", static_cast<int>(id_text.size()),
                 id_text.data());
    return kExitUnknown;
  }
  std::string input = ReadAll();
  if (direction == "to") {
    WriteAll(crypto::BinaryToFormat(input, id) + "\n");
  } else if (direction == "from") {
    if (!input.empty() && input.back() == '\n') input.pop_back();
    WriteAll(crypto::FormatToBinary(input, id));
  } else {
    return Usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  try {
    if (command == "hash" && argc == 3) return Hash(argv[2]);
    if (command == "format" && argc == 4) return Format(argv[2], argv[3]);
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitError;
  }
}
