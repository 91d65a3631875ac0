// Argument parsing shared by the command-line runners.
#pragma once

#include <charconv>
#include <string_view>

namespace tools {

// Options start with "--"; anything else is an operand.
inline bool IsOption(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

// The whole text as a number of T; false on any other character or overflow.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace tools
