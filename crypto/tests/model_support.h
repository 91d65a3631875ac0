// Helpers for the tests of the Tiger, HAVAL, Snefru, Sapphire and Square
// classes and the ciphers: the team's Python models as oracles, and
// digesting through random splits of the input.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "crypto/hash.h"

namespace crypto::testing {

// Runs models/<script> beside this file over the request lines; returns
// its output lines.
std::vector<std::string> RunModel(const std::string& script, const std::vector<std::string>& lines);

// Init, Calc over data cut at random points (none when rng is null), Done;
// returns the digest bytes.
std::string DigestInPieces(THash& hash, const std::string& data, std::mt19937* rng);

}  // namespace crypto::testing
