/*
 * Test helpers. RunPython writes the given input and script to two mkstemp files under /tmp, runs
 * python3 through a shell pipe with the input file as stdin, and returns everything it printed.
 * RandomBytes draws repeatable bytes from a caller-seeded mt19937. Hex and Unhex convert between
 * raw bytes and lowercase hex text.
 */
#include "crypto/tests/oracle_support.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace crypto::testing {

std::string RunPython(const std::string& script, std::string_view input) {
  char in_name[] = "/tmp/crypto-oracle-in-XXXXXX";
  const int fd = mkstemp(in_name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // mkstemp is used only to reserve a unique name, so its descriptor is closed at once and the
  // file is reopened by name below.
  close(fd);
  {
    // The inner scope closes the stream, which flushes every byte before python3 reads the file.
    std::ofstream in(in_name, std::ios::binary);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  char script_name[] = "/tmp/crypto-oracle-py-XXXXXX";
  const int sfd = mkstemp(script_name);
  if (sfd < 0) throw std::runtime_error("mkstemp failed");
  close(sfd);
  {
    std::ofstream s(script_name, std::ios::binary);
    s << script;
  }
  // Both stdin and the script come from files, so the input bytes never pass through the command
  // line. The mkstemp names hold no spaces that the shell would split.
  const std::string command = std::string("python3 ") + script_name + " < " + in_name;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string output;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  // pclose waits for the shell and returns its wait status. The temp files are unlinked before
  // that status is checked, so a failing run also removes them.
  const int status = pclose(pipe);
  unlink(in_name);
  unlink(script_name);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("python oracle failed");
  return output;
}

std::string RandomBytes(std::mt19937& rng, size_t size) {
  std::string bytes(size, '\0');
  // Each byte keeps the low 8 bits of one draw, so the same seed and the same sizes always give
  // the same bytes.
  for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
  return bytes;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high nibble goes first, so 0xAB becomes "ab".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  // Pairs are read while a whole pair remains, so an odd trailing digit is ignored, as in "abc"
  // giving one byte.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

}  // namespace crypto::testing
