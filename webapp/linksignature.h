// Signatures for values a page hands to the browser and reads back, such as
// the premium a redirect carries to the result page: HMAC-SHA1 under the
// link secret, so that an edited address is told from one the server made.
#pragma once

#include <string>
#include <string_view>

namespace webapp {

// Where the secret is configured (HKEY_LOCAL_MACHINE, a string value). The
// run command writes a random one; web servers that share a database share
// it, so a link one of them made holds on another. Without it each process
// makes a random secret of its own at its first signature.
inline constexpr char kLinkSecretKey[] = "Software\\KELVRATH\\Orvanta\\Constructor";
inline constexpr char kLinkSecretValue[] = "LinkSecret";

// HMAC-SHA1 of text under key, as 40 lower-case hexadecimal digits.
std::string HmacSha1Hex(std::string_view key, std::string_view text);

// text's signature under the link secret.
std::string LinkSignature(std::string_view text);

// Whether signature is text's signature, compared in constant time.
bool LinkSignatureValid(std::string_view text, std::string_view signature);

}  // namespace webapp
