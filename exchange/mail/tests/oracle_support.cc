/*
 * Runs the Python reference script beside this source through a shell pipe and turns what it
 * prints into lines, blank-separated fields and bytes. RunOracle fills the {file} and {dir}
 * placeholders from a fresh TempDir, splits stdout into lines and throws if the script cannot
 * start or exits nonzero; Hex and Unhex use "-" for empty bytes.
 */
#include "exchange/mail/tests/oracle_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "exchange/mail/mailutil.h"

namespace mail::testing {

namespace {

std::string ScriptPath() {
  return (std::filesystem::path(__FILE__).parent_path() / "mail_oracle.py").string();
}

}  // namespace

std::vector<std::string> RunOracle(const std::string& arguments, std::string_view input) {
  // Declared before the pipe, so the directory and its input file outlive the pclose below.
  TempDir dir;
  std::string args = arguments;
  if (const size_t at = args.find("{file}"); at != std::string::npos) {
    const std::string file = dir.Path() + "/input";
    std::ofstream(file, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    // Only the first "{file}" is replaced; 6 is its length, as 5 is that of "{dir}" below.
    args.replace(at, 6, file);
  }
  if (const size_t at = args.find("{dir}"); at != std::string::npos) args.replace(at, 5, dir.Path());
  const std::string command = "python3 " + ScriptPath() + " " + args;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::vector<std::string> lines;
  std::string line;
  // Read byte by byte; only '\n' ends a line, so a '\r' stays inside it.
  for (int c; (c = fgetc(pipe.get())) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // A last line without a newline is kept; an empty one is not.
  if (!line.empty()) lines.push_back(line);
  // Released before pclose to read the exit status; nonzero throws and the collected lines are
  // lost.
  if (pclose(pipe.release()) != 0) throw std::runtime_error("failed: " + command);
  return lines;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    // Repeated blanks give empty fields: "a  b" yields a, empty, b.
    out.emplace_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  if (hex == "-") return {};
  std::string out;
  // An odd last digit is dropped: "abc" gives the single byte 0xab; a non-hex pair makes stoi
  // throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::string Hex(std::string_view bytes) { return bytes.empty() ? "-" : BytesToHexLower(bytes); }

}  // namespace mail::testing
