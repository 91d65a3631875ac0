// The class functions, the string formats and the registries are used from
// several threads at once; each thread's results match a single thread's.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crypto/cipher/blowfish.h"
#include "crypto/hash/md5.h"
#include "crypto/hash/ripemd.h"
#include "crypto/string_format.h"

namespace crypto {
namespace {

// Each of the 4 threads repeats every check 200 times, so the shared class objects, format
// functions and registries see many overlapping calls.
constexpr int kThreads = 4;
constexpr int kRounds = 200;

TEST(CodersThreads, ClassFunctionsAndFormats) {
  const std::string text(1000, 'm');
  // The expected digests are made once on the main thread before any worker starts, giving the
  // single-thread results each worker must reproduce.
  const std::string md5 = THash_MD5::Class().HashString(text, nullptr, 16);
  const std::string rmd = THash_RipeMD320::Class().HashString(text, nullptr, 4196);
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so the counters need no lock; they are read only after
  // every join.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (THash_MD5::Class().HashString(text, nullptr, 16) != md5) ++failures[t];
        if (THash_RipeMD320::Class().HashString(text, nullptr, 4196) != rmd) ++failures[t];
        if (FormatToBinary(BinaryToFormat(text, 21845), 21845) != text) ++failures[t];
        if (RegisteredHashes().empty() || RegisteredCiphers().empty()) ++failures[t];
        RefPtr<TCipher> cipher = TCipher_Blowfish::Class().Create("pw");
        // One instance enciphers and a second, made from the same password, deciphers, so two
        // instances keyed alike must agree.
        if (cipher->DecipherString(TCipher_Blowfish::Class().Create("pw")->EncipherString(text)) != text)
          ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace crypto
