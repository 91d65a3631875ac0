// One-block reference encryptions for the cipher tests: libgcrypt, OpenSSL
// (Blowfish through the legacy provider) and Crypto++.
#pragma once

#include <string>

namespace crypto::testing {

enum class RefCipher { kBlowfish, kGost, kIDEA, kTwofish };

// Encrypts (or decrypts) whole blocks in ECB with libgcrypt; GOST uses the
// S-boxes of the hash test parameter set. The key is used as given.
std::string GcryptECB(RefCipher cipher, const std::string& key, const std::string& data, bool encrypt = true);
std::string OpenSSLBlowfish(const char* mode, const std::string& key, const std::string& iv,
                            const std::string& data);
std::string BotanGost(const std::string& key, const std::string& data);
std::string CryptoPPTwofish(const std::string& key, const std::string& block);
// libgcrypt CFB with 8-bit feedback over Blowfish.
std::string GcryptBlowfishCFB8(const std::string& key, const std::string& iv, const std::string& data);

// A libgcrypt cipher kept open for one-block operations.
class GcryptBlock {
 public:
  GcryptBlock(RefCipher cipher, const std::string& key);
  ~GcryptBlock();
  GcryptBlock(const GcryptBlock&) = delete;
  GcryptBlock& operator=(const GcryptBlock&) = delete;
  size_t BlockSize() const { return block_size_; }
  void Encrypt(unsigned char* block);
  void Decrypt(unsigned char* block);

 private:
  void* handle_;
  size_t block_size_;
};

}  // namespace crypto::testing
