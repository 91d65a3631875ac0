// Reading back what a test's code under test wrote to disk.
#pragma once

#include <string>

namespace webapp::testing {

// The whole file as bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace webapp::testing
