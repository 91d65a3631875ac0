/*
 * Reads a whole file in binary mode into a string, so CR LF bytes come back unchanged.
 */
#include "webapp/tests/file_support.h"

#include <fstream>
#include <sstream>

namespace webapp::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace webapp::testing
