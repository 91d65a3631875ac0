// Helpers the crypto tests share: running a Python model as an oracle and
// making reproducible random bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace crypto::testing {

// Runs python3 with the script, feeding stdin; returns stdout. Fails the
// calling test (through an exception) when python exits non-zero.
std::string RunPython(const std::string& script, std::string_view input);

std::string RandomBytes(std::mt19937& rng, size_t size);

std::string Hex(std::string_view bytes);
std::string Unhex(std::string_view hex);

}  // namespace crypto::testing
