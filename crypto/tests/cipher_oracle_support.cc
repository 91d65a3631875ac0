/*
 * Supplies the cipher tests with reference results from outside libraries: libgcrypt whole-buffer
 * and one-block calls, OpenSSL Blowfish modes, Botan GOST and Crypto++ Twofish. Every libgcrypt
 * path first runs the once-only set-up in GcryptReady and turns error codes into exceptions
 * through Check. GcryptBlock opens a keyed ECB handle once and keeps it, so a caller can code one
 * block at a time in place, while GcryptECB opens and closes its own handle on each call. The
 * OpenSSL path loads its providers once for the whole process.
 */
#include "crypto/tests/cipher_oracle_support.h"

#include <botan/block_cipher.h>
#include <cryptopp/twofish.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <stdexcept>

namespace crypto::testing {

namespace {

// The static local runs the lambda once, on the first call only.
void GcryptReady() {
  static const bool ready = [] {
    // libgcrypt requires gcry_check_version before other calls; INITIALIZATION_FINISHED then marks
    // set-up as done.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

// Any non-zero code throws with libgcrypt's text, so a failed open, key or coding call stops the
// test instead of yielding wrong reference bytes.
void Check(gcry_error_t e) {
  if (e != 0) throw std::runtime_error(std::string("libgcrypt: ") + gcry_strerror(e));
}

}  // namespace

std::string GcryptECB(RefCipher cipher, const std::string& key, const std::string& data, bool encrypt) {
  GcryptReady();
  // Twofish with a 16-byte key selects the 128-bit variant, and any other key length goes to
  // GCRY_CIPHER_TWOFISH.
  const int algo = cipher == RefCipher::kBlowfish ? GCRY_CIPHER_BLOWFISH
                   : cipher == RefCipher::kGost   ? GCRY_CIPHER_GOST28147
                   : cipher == RefCipher::kIDEA   ? GCRY_CIPHER_IDEA
                   : key.size() == 16             ? GCRY_CIPHER_TWOFISH128
                                                  : GCRY_CIPHER_TWOFISH;
  gcry_cipher_hd_t h;
  Check(gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_ECB, 0));
  Check(gcry_cipher_setkey(h, key.data(), key.size()));
  // GOST has its S-box set chosen on the open handle after the key. GcryptBlock does the same, so
  // both references agree.
  if (cipher == RefCipher::kGost) {
    char oid[] = "1.2.643.2.2.30.0";
    Check(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, oid, 0));
  }
  // ECB works on whole blocks, so data must be a multiple of the block size; out has the same
  // length.
  std::string out(data.size(), '\0');
  if (encrypt)
    Check(gcry_cipher_encrypt(h, out.data(), out.size(), data.data(), data.size()));
  else
    Check(gcry_cipher_decrypt(h, out.data(), out.size(), data.data(), data.size()));
  gcry_cipher_close(h);
  return out;
}

GcryptBlock::GcryptBlock(RefCipher cipher, const std::string& key) {
  GcryptReady();
  const int algo = cipher == RefCipher::kBlowfish ? GCRY_CIPHER_BLOWFISH
                   : cipher == RefCipher::kGost   ? GCRY_CIPHER_GOST28147
                   : cipher == RefCipher::kIDEA   ? GCRY_CIPHER_IDEA
                   : key.size() == 16             ? GCRY_CIPHER_TWOFISH128
                                                  : GCRY_CIPHER_TWOFISH;
  gcry_cipher_hd_t h;
  Check(gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_ECB, 0));
  Check(gcry_cipher_setkey(h, key.data(), key.size()));
  if (cipher == RefCipher::kGost) {
    char oid[] = "1.2.643.2.2.30.0";
    Check(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, oid, 0));
  }
  // The handle is kept as void*, and each method casts it back to gcry_cipher_hd_t.
  handle_ = h;
  // 8 bytes for Blowfish, GOST and IDEA, 16 for Twofish.
  block_size_ = gcry_cipher_get_algo_blklen(algo);
}

GcryptBlock::~GcryptBlock() { gcry_cipher_close(static_cast<gcry_cipher_hd_t>(handle_)); }

// A null input with length 0 makes libgcrypt code block in place, so the caller must supply
// block_size_ bytes.
void GcryptBlock::Encrypt(unsigned char* block) {
  Check(gcry_cipher_encrypt(static_cast<gcry_cipher_hd_t>(handle_), block, block_size_, nullptr, 0));
}

void GcryptBlock::Decrypt(unsigned char* block) {
  Check(gcry_cipher_decrypt(static_cast<gcry_cipher_hd_t>(handle_), block, block_size_, nullptr, 0));
}

// Opens, keys and closes its own handle, so every call starts from iv.
std::string GcryptBlowfishCFB8(const std::string& key, const std::string& iv, const std::string& data) {
  GcryptReady();
  gcry_cipher_hd_t h;
  Check(gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB8, 0));
  Check(gcry_cipher_setkey(h, key.data(), key.size()));
  Check(gcry_cipher_setiv(h, iv.data(), iv.size()));
  std::string out(data.size(), '\0');
  Check(gcry_cipher_encrypt(h, out.data(), out.size(), data.data(), data.size()));
  gcry_cipher_close(h);
  return out;
}

std::string OpenSSLBlowfish(const char* mode, const std::string& key, const std::string& iv,
                            const std::string& data) {
  // Loads both providers once and unloads them at exit. Blowfish sits in OpenSSL 3's legacy
  // provider, and loading a provider explicitly stops the default one from loading by itself, so
  // both are loaded.
  static const struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
      OSSL_PROVIDER_unload(legacy);
      OSSL_PROVIDER_unload(standard);
    }
  } providers;
  // mode is a cipher name such as BF-CBC; fetch gives null when no loaded provider offers it.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, mode, nullptr);
  if (cipher == nullptr) throw std::runtime_error("no OpenSSL Blowfish");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The first init picks only the cipher, so the key length can be set before the second init
  // gives the key. Blowfish takes keys of varying length.
  EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  // With padding off the output is exactly as long as the input, so whole blocks are needed in
  // CBC.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()));
  // Leaves room for one extra block from the final call.
  std::string out(data.size() + 16, '\0');
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  // Keeps only the n + m bytes the two calls wrote.
  out.resize(static_cast<size_t>(n + m));
  return out;
}

std::string BotanGost(const std::string& key, const std::string& data) {
  // The name picks GOST with the S-boxes of the R3411_94 test parameter set.
  auto cipher = Botan::BlockCipher::create_or_throw("GOST-28147-89(R3411_94_TestParam)");
  cipher->set_key(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  std::string out(data.size(), '\0');
  // encrypt_n counts whole blocks; any bytes past the last whole block stay zero in out.
  cipher->encrypt_n(reinterpret_cast<const uint8_t*>(data.data()), reinterpret_cast<uint8_t*>(out.data()),
                    data.size() / cipher->block_size());
  return out;
}

// Codes one 16-byte block, so block must hold at least 16 bytes.
std::string CryptoPPTwofish(const std::string& key, const std::string& block) {
  CryptoPP::Twofish::Encryption e(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  std::string out(16, '\0');
  e.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(block.data()),
                 reinterpret_cast<CryptoPP::byte*>(out.data()));
  return out;
}

}  // namespace crypto::testing
