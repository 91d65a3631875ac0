// Cipher throughput over 64 KiB buffers in CBC (our mode 1): Blowfish beside
// OpenSSL's BF-CBC and GOST beside libgcrypt's GOST 28147-89 CBC.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/gost.h"

namespace {

// 64 KiB is a whole number of 8-byte cipher blocks (65536 / 8 = 8192), so CBC without padding
// consumes every byte of the buffer on each call.
constexpr size_t kBufferSize = 64 * 1024;
const std::string kKey(32, '\x5A');
// One 8-byte block, used as the CBC starting vector by every implementation here.
const std::string kIV(8, '\x11');

// One buffer is shared by every benchmark and built on first call. Each benchmark encrypts it in
// place, so its contents change from iteration to iteration; only the timing is kept.
std::string& Buffer() {
  static std::string buffer(kBufferSize, '\x42');
  return buffer;
}

// The span views the string's own bytes without copying. It is valid only while s lives: the
// substr temporary passed at Init dies at the end of that statement.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Creates an instance of the given cipher class, switches it to CBC, keys it with the first
// key_size bytes of kKey, then enciphers the shared buffer in place on each iteration.
void Ours(benchmark::State& state, const crypto::TCipherClass* cls, size_t key_size) {
  std::string& data = Buffer();
  crypto::RefPtr<crypto::TCipher> cipher = cls->Create();
  cipher->SetMode(crypto::TChainingMode::modeCBC);
  cipher->Init(Bytes(kKey.substr(0, key_size)), Bytes(kIV));
  auto p = reinterpret_cast<uint8_t*>(data.data());
  for (auto _ : state) {
    cipher->EncipherBuffer(p, p, data.size());
    benchmark::DoNotOptimize(p);
  }
  // Iterations times buffer size gives the byte rate; for example, 1000 iterations × 65536 =
  // 65,536,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void OpenSSLBlowfish(benchmark::State& state) {
  // Function-local static, so both providers load once on the first run and unload at program
  // exit. Blowfish is served by OpenSSL's legacy provider, and loading any provider by hand stops
  // the default one from loading on its own, hence both are loaded.
  static const struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
      OSSL_PROVIDER_unload(legacy);
      OSSL_PROVIDER_unload(standard);
    }
  } providers;
  std::string& data = Buffer();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
  // fetch yields null when no loaded provider offers BF-CBC; the benchmark is then reported as
  // skipped.
  if (cipher == nullptr) {
    state.SkipWithError("BF-CBC not available");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                     reinterpret_cast<const unsigned char*>(kIV.data()));
  // With padding off and no Final call, each Update over whole blocks writes exactly data.size()
  // bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  auto p = reinterpret_cast<unsigned char*>(data.data());
  int n = 0;
  for (auto _ : state) {
    // Input and output share one pointer. The context keeps the chain, so each iteration continues
    // CBC from the previous iteration's last block.
    EVP_EncryptUpdate(ctx, p, &n, p, static_cast<int>(data.size()));
    benchmark::DoNotOptimize(p);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void LibgcryptGost(benchmark::State& state) {
  // Initialises libgcrypt before any other gcry call.
  gcry_check_version(nullptr);
  std::string& data = Buffer();
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CBC, 0);
  gcry_cipher_setkey(h, kKey.data(), 32);
  char oid[] = "1.2.643.2.2.30.0";
  // The control call takes a writable buffer, hence the char array rather than a literal.
  gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, oid, 0);
  gcry_cipher_setiv(h, kIV.data(), 8);
  for (auto _ : state) {
    // A null input with zero length tells libgcrypt to encrypt the output buffer in place.
    gcry_cipher_encrypt(h, data.data(), data.size(), nullptr, 0);
    benchmark::DoNotOptimize(data.data());
  }
  gcry_cipher_close(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Each of our ciphers is registered next to its library counterpart, so the pairs sit together in
// the report.
BENCHMARK_CAPTURE(Ours, BlowfishCBC, &crypto::TCipher_Blowfish::Class(), 32);
BENCHMARK(OpenSSLBlowfish);
BENCHMARK_CAPTURE(Ours, GostCBC, &crypto::TCipher_Gost::Class(), 32);
BENCHMARK(LibgcryptGost);

}  // namespace

BENCHMARK_MAIN();
