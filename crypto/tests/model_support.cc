#include "crypto/tests/model_support.h"

#include <sstream>

#include "crypto/tests/oracle_support.h"

namespace crypto::testing {

std::vector<std::string> RunModel(const std::string& script,
                                  const std::vector<std::string>& lines) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  // The models sit beside this file; the build gives its directory as an
  // absolute path, since the file's own name may be relative to the build
  // directory (a compiler cache shortens it) and tests run elsewhere.
  const std::string runner = "import runpy\nrunpy.run_path('" + std::string(CRYPTO_MODELS_DIR) + "/" + script +
                             "', run_name='__main__')\n";
  std::istringstream output(RunPython(runner, input));
  std::vector<std::string> result;
  for (std::string line; std::getline(output, line);) result.push_back(line);
  return result;
}

std::string DigestInPieces(THash& hash, const std::string& data, std::mt19937* rng) {
  hash.Init();
  size_t pos = 0;
  while (pos < data.size()) {
    size_t n = data.size() - pos;
    if (rng != nullptr) n = std::uniform_int_distribution<size_t>(0, n)(*rng);
    hash.Calc(data.data() + pos, n);
    pos += n;
  }
  hash.Done();
  return std::string(reinterpret_cast<const char*>(hash.DigestBytes()),
                     static_cast<size_t>(hash.DigestByteCount()));
}

}  // namespace crypto::testing
