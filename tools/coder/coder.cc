// coder: the hashes, string formats, ciphers and the cipher stream from the
// command line, for scripts, tests and benchmarks of other programs.
//   coder hash CLASS                 digest of standard input, upper-case hex
//   coder format ID to|from          standard input to text of format ID, or
//                                    such text (a final newline ignored) back
//   coder cipher CLASS KEYHEX encode|decode [MODE [IVHEX]]
//                                    standard input through the cipher keyed
//                                    with exactly those key bytes (mode 4,
//                                    whole-block ECB, by default)
//   coder stream encode|decode PASSWORD
//                                    the cipher stream with its defaults
// Exit status: 0 done, 1 an error (its message on standard error), 2 an
// unknown class, format id, mode or command.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/hash.h"
#include "crypto/string_format.h"
#include "exchange/cipher_stream.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kExitError = 1;
constexpr int kExitUnknown = 2;

std::string ReadAll() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

void WriteAll(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

int Usage() {
  std::fputs(
      "usage: coder hash CLASS | coder format ID to|from |"
      " coder cipher CLASS KEYHEX encode|decode [MODE [IVHEX]] | coder stream encode|decode PASSWORD\n",
      stderr);
  return kExitUnknown;
}

int Unknown(const char* what, std::string_view name) {
  std::fprintf(stderr, "unknown %s %.*s\n", what, static_cast<int>(name.size()), name.data());
  return kExitUnknown;
}

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> ParseHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

int Hash(std::string_view class_name) {
  for (const auto& entry : crypto::RegisteredHashes()) {
    if (class_name == entry.hash_class->ClassName()) {
      const std::string input = ReadAll();
      WriteAll(entry.hash_class->HashString(input, nullptr, crypto::kHexFormatId) + "\n");
      return 0;
    }
  }
  return Unknown("hash class", class_name);
}

int Format(std::string_view id_text, std::string_view direction) {
  const std::optional<int> id = ParseInt(id_text);
  if (!id || (*id != crypto::kNoFormatId && crypto::FindStringFormat(*id) == nullptr))
    return Unknown("string format", id_text);
  if (direction != "to" && direction != "from") return Usage();
  std::string input = ReadAll();
  if (direction == "to") {
    WriteAll(crypto::BinaryToFormat(input, *id) + "\n");
  } else {
    if (!input.empty() && input.back() == '\n') input.pop_back();
    WriteAll(crypto::FormatToBinary(input, *id));
  }
  return 0;
}

int Cipher(const std::vector<std::string_view>& args) {
  // args: CLASS KEYHEX encode|decode [MODE [IVHEX]]
  const crypto::TCipherClass* cls = nullptr;
  for (const auto& entry : crypto::RegisteredCiphers())
    if (args[0] == entry.cipher_class->ClassName()) cls = entry.cipher_class;
  if (cls == nullptr) return Unknown("cipher class", args[0]);
  const std::optional<std::string> key = ParseHex(args[1]);
  const bool encode = args[2] == "encode";
  if (!key || (!encode && args[2] != "decode")) return Usage();
  const std::optional<int> mode = args.size() > 3 ? ParseInt(args[3]) : std::optional<int>(4);
  if (!mode || *mode < 0 || *mode >= crypto::kModeCount) return Unknown("cipher mode", args[3]);
  std::optional<std::string> iv;
  if (args.size() > 4 && !(iv = ParseHex(args[4]))) return Usage();

  crypto::RefPtr<crypto::TCipher> cipher = cls->Create();
  cipher->SetMode(*mode);
  if (iv)
    cipher->Init(Bytes(*key), Bytes(*iv));
  else
    cipher->Init(Bytes(*key));
  const std::string input = ReadAll();
  WriteAll(encode ? cipher->EncipherString(input) : cipher->DecipherString(input));
  return 0;
}

int Stream(std::string_view direction, std::string_view password) {
  if (direction != "encode" && direction != "decode") return Usage();
  rtl::TStringStream source(ReadAll()), dest;
  if (direction == "encode")
    exchange::CipherStream(&source, &dest, password);
  else
    exchange::DeCipherStream(&source, &dest, password);
  WriteAll(dest.DataString());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string_view command = args.empty() ? "" : args[0];
  try {
    if (command == "hash" && args.size() == 2) return Hash(args[1]);
    if (command == "format" && args.size() == 3) return Format(args[1], args[2]);
    if (command == "cipher" && args.size() >= 4 && args.size() <= 6)
      return Cipher({args.begin() + 1, args.end()});
    if (command == "stream" && args.size() == 3) return Stream(args[1], args[2]);
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitError;
  }
}
