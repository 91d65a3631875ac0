/*
 * Signs texts with HMAC-SHA1 and checks such signatures. Both LinkSignature and LinkSignatureValid
 * ask LinkSecret for the key on every call; it reads the registry and falls back to a random
 * secret made once per process. HmacSha1Hex chains two passes of Sha1 and renders the 20-byte
 * digest as 40 hexadecimal digits.
 */
#include "webapp/linksignature.h"

#include <array>
#include <cstdint>
#include <random>

#include "crypto/hash/sha1.h"
#include "platform/registry/registry.h"
#include "platform/rtl/strings.h"

namespace webapp {
namespace {

constexpr size_t kShaBlock = 64;

std::string Sha1(std::string_view first, std::string_view second) {
  crypto::RefPtr<crypto::THash> sha1 = crypto::THash_SHA1::Class().Create();
  sha1->Init();
  sha1->Calc(first.data(), first.size());
  sha1->Calc(second.data(), second.size());
  sha1->Done();
  return std::string(reinterpret_cast<const char*>(sha1->DigestBytes()), 20);
}

// The process's own secret, for a registry that names none.
const std::string& ProcessSecret() {
  // Made once, at the first call that needs it, from eight 32-bit random words (32 bytes);
  // signatures made under it do not check in another process.
  static const std::string secret = [] {
    std::random_device device;
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
      const uint32_t word = device();
      bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
    return bytes;
  }();
  return secret;
}

std::string LinkSecret() {
  registry::TRegistry reg(registry::HKEY_LOCAL_MACHINE);
  reg.OpenKeyReadOnly(kLinkSecretKey);  // a missing key reads as an empty value
  std::string secret = reg.ReadString(kLinkSecretValue);
  return secret.empty() ? ProcessSecret() : secret;
}

}  // namespace

std::string HmacSha1Hex(std::string_view key, std::string_view text) {
  // A key longer than the 64-byte block is replaced by its digest, so a 100-byte key becomes 20
  // digest bytes followed by 44 zero bytes.
  std::string block = key.size() > kShaBlock ? Sha1(key, {}) : std::string(key);
  block.resize(kShaBlock, '\0');
  std::string inner_pad(kShaBlock, '\0');
  std::string outer_pad(kShaBlock, '\0');
  for (size_t i = 0; i < kShaBlock; ++i) {
    inner_pad[i] = static_cast<char>(block[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  const std::string digest = Sha1(outer_pad, Sha1(inner_pad, text));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : digest) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string LinkSignature(std::string_view text) { return HmacSha1Hex(LinkSecret(), text); }

bool LinkSignatureValid(std::string_view text, std::string_view signature) {
  const std::string expected = LinkSignature(text);
  if (signature.size() != expected.size()) return false;
  // Differences are ORed over every byte, so the time taken does not show where the first mismatch
  // lies; only a length mismatch ends the check early.
  unsigned char difference = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ signature[i]);
  return difference == 0;
}

}  // namespace webapp
