// Digest throughput over 64 KiB buffers: our hashes and OpenSSL's EVP
// digests of the same algorithms, side by side in one run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

#include "crypto/hash/md5.h"
#include "crypto/hash/ripemd.h"
#include "crypto/hash/sha1.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

const std::string& Buffer() {
  static const std::string buffer = [] {
    std::string b(kBufferSize, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 31 + 7);
    return b;
  }();
  return buffer;
}

void Ours(benchmark::State& state, const crypto::THashClass* cls) {
  const std::string& data = Buffer();
  crypto::RefPtr<crypto::THash> hash = cls->Create();
  for (auto _ : state) {
    hash->Init();
    hash->Calc(data.data(), data.size());
    hash->Done();
    benchmark::DoNotOptimize(hash->DigestBytes());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void OpenSSL(benchmark::State& state, const char* name) {
  // MD4 lives in the legacy provider; both are unloaded at exit.
  static const struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
      OSSL_PROVIDER_unload(legacy);
      OSSL_PROVIDER_unload(standard);
    }
  } providers;
  const std::string& data = Buffer();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) {
    state.SkipWithError("digest not available");
    return;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(Ours, MD5, &crypto::THash_MD5::Class());
BENCHMARK_CAPTURE(OpenSSL, MD5, "MD5");
BENCHMARK_CAPTURE(Ours, SHA1, &crypto::THash_SHA1::Class());
BENCHMARK_CAPTURE(OpenSSL, SHA1, "SHA1");
BENCHMARK_CAPTURE(Ours, RIPEMD160, &crypto::THash_RipeMD160::Class());
BENCHMARK_CAPTURE(OpenSSL, RIPEMD160, "RIPEMD160");

}  // namespace

BENCHMARK_MAIN();
