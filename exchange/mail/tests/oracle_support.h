// Runs the Python reference script beside the tests and reads its answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/mail/testing/process.h"

namespace mail::testing {

// The lines printed by `mail_oracle.py <arguments>`; "{file}" in the
// arguments is replaced by a temporary file holding `input`.
std::vector<std::string> RunOracle(const std::string& arguments, std::string_view input = {});

// Blank-separated fields of a line.
std::vector<std::string> Fields(std::string_view line);

// Hexadecimal text ("-" for empty) to bytes and back.
std::string Unhex(std::string_view hex);
std::string Hex(std::string_view bytes);

}  // namespace mail::testing
