// Argument parsing and input reading shared by the command-line runners.
#pragma once

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace tools {

// Options start with "--"; anything else is an operand.
inline bool IsOption(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

// The whole text as a number of T; false on any other character or overflow.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The bytes of a regular file; false for anything else or a failed read
// (a directory would make the stream throw).
inline bool ReadFile(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    // The size the file has now, read at once (a big script is not copied
    // as the text grows); whatever it gained meanwhile is read on after.
    const std::streamoff size = in.seekg(0, std::ios::end).tellg();
    in.seekg(0);
    out.clear();
    if (size > 0) {
      out.resize(static_cast<size_t>(size));
      in.read(out.data(), size);
      out.resize(static_cast<size_t>(in.gcount()));
    }
    if (in) out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;
  }
  return !in.bad();
}

}  // namespace tools
