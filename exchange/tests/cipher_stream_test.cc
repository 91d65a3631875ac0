#include "exchange/cipher_stream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>

#include "crypto/cipher/gost.h"
#include "crypto/hash/checksum.h"
#include "crypto/string_format.h"
#include "platform/rtl/streams.h"

namespace exchange {
namespace {

const std::string kParams = "\"procedure CipherStream\"  - неверные параметры";
const std::string kCipherParams = "\"procedure CipherStream\"  - неверные параметры шифра";
const std::string kDecipherParams = "\"procedure DeCipherStream\" - неверные параметры";
const std::string kNotCiphered = "\"procedure DeCipherStream\" - поток не зашифрован или испорчен";
const std::string kMismatch = "Неверен контроль на расшифрованных данных - возможна ошибка пароля";

struct Providers {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  ~Providers() {
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(standard);
  }
};

std::string OpenSSLMD4(const std::string& data) {
  static const Providers providers;
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD4", nullptr);
  unsigned char out[16];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  EVP_MD_free(md);
  return std::string(reinterpret_cast<char*>(out), 16);
}

// One Blowfish block through OpenSSL.
std::string BlowfishBlock(const std::string& key, std::string block) {
  static const Providers providers;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  int n = 0;
  auto p = reinterpret_cast<unsigned char*>(block.data());
  EVP_EncryptUpdate(ctx, p, &n, p, 8);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return block;
}

std::string Xor(std::string a, const std::string& b) {
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// What a peer writes by default: the MD4 of the password as Blowfish key,
// the vector Enc(FF..FF), mode 0 in 4096-byte pieces with its tail rule, and
// the base-64 MD4 digest of the plaintext cut to 19 characters.
std::string ExpectedStream(const std::string& password, const std::string& plain) {
  const std::string key = OpenSSLMD4(password);
  const std::string iv = BlowfishBlock(key, std::string(8, '\xFF'));
  std::string out = std::string("SH1fr0V4no zdEs") + '\0' + '\0' + '\0' + '\0';
  const std::string digest = crypto::BinaryToFormat(OpenSSLMD4(plain), 4196).substr(0, 19);
  out += digest;
  out.resize(39, '\0');
  std::string f = iv;
  for (size_t piece = 0; piece < plain.size(); piece += 4096) {
    const std::string s = plain.substr(piece, 4096);
    size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) {
      const std::string d = BlowfishBlock(key, Xor(s.substr(at, 8), f));
      f = Xor(d, f);
      out += d;
    }
    if (at < s.size()) {
      const std::string w = BlowfishBlock(key, f);
      out += Xor(s.substr(at), w);
      f = Xor(w, f);
    }
  }
  return out;
}

std::string RandomText(std::mt19937& rng, size_t size) {
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string Cipher(const std::string& plain, const std::string& password, uint8_t cipher = 0,
                   uint8_t mode = 0, uint8_t hash = 0) {
  rtl::TStringStream source(plain), dest;
  CipherStream(&source, &dest, password, cipher, mode, hash);
  return dest.DataString();
}

std::string Decipher(const std::string& stream, const std::string& password) {
  rtl::TStringStream source(stream), dest;
  DeCipherStream(&source, &dest, password);
  return dest.DataString();
}

TEST(CipherStream, BytesAsPeersWriteThem) {
  std::mt19937 rng(1);
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 4096u, 4097u, 10000u}) {
    const std::string plain = RandomText(rng, len);
    const std::string written = Cipher(plain, "пароль");
    EXPECT_EQ(written, ExpectedStream("пароль", plain)) << len;
    EXPECT_EQ(Decipher(written, "пароль"), plain) << len;
  }
}

TEST(CipherStream, RoundTripsEveryCipherHashAndMode) {
  std::mt19937 rng(2);
  for (uint8_t cipher = 0; cipher <= 2; ++cipher)
    for (uint8_t hash = 0; hash <= 1; ++hash)
      for (uint8_t mode = 0; mode <= 4; ++mode)
        for (size_t len : {0u, 13u, 5000u}) {
          const std::string plain = RandomText(rng, len);
          const std::string written = Cipher(plain, "pw", cipher, mode, hash);
          ASSERT_EQ(written.size(), 39 + len);
          EXPECT_EQ(written[16], cipher);
          EXPECT_EQ(written[17], mode);
          EXPECT_EQ(written[18], hash);
          EXPECT_EQ(Decipher(written, "pw"), plain);
        }
  // Cipher indexes 1 and 2 both mean GOST.
  EXPECT_EQ(Cipher("same", "pw", 1).substr(39), Cipher("same", "pw", 2).substr(39));
}

// Streams with the CRC-16 hash (index 2) still come from peers.
TEST(CipherStream, ReadsCRC16Streams) {
  const std::string plain = "data keyed with sixteen bits";
  std::string stream = std::string("SH1fr0V4no zdEs") + '\0' + '\1' + '\0' + '\2';
  const std::string text = crypto::Thash_CRC16_Standard::Class().HashString(plain, nullptr, 4196);
  EXPECT_EQ(text.size(), 4u);
  stream += text;
  stream.resize(39, '\0');
  crypto::RefPtr<crypto::TCipher> gost = crypto::TCipher_Gost::Class().Create();
  gost->SetKeyHashClass(&crypto::Thash_CRC16_Standard::Class());
  gost->InitKey("pw");
  stream += gost->EncipherString(plain);
  EXPECT_TRUE(rtl::TStringStream(stream).Size() == 39 + static_cast<int64_t>(plain.size()));
  EXPECT_EQ(Decipher(stream, "pw"), plain);
  rtl::TStringStream source(plain), dest;
  try {
    CipherStream(&source, &dest, "pw", 1, 0, 2);
    ADD_FAILURE() << "wrote a CRC-16 stream";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), kCipherParams);
  }
}

void ExpectMessage(const std::function<void()>& call, const std::string& message,
                   const char* class_name = "Exception") {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_STREQ(e.ClassName(), class_name);
  }
}

TEST(CipherStream, HostileHeaders) {
  const std::string good = Cipher("the plain text", "pw");
  auto with = [&](size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  std::string no_zero = good;
  for (size_t i = 19; i < 39; ++i) no_zero[i] = 'A';
  std::string empty_field = good;
  for (size_t i = 19; i < 39; ++i) empty_field[i] = '\0';
  const struct {
    std::string stream, password, message;
    const char* class_name;
  } cases[] = {
      {good.substr(0, 38), "pw", kNotCiphered, "ENotCiphered"},
      {with(3, 'X'), "pw", kNotCiphered, "ENotCiphered"},
      {with(14, '\0'), "pw", kNotCiphered, "ENotCiphered"},  // the signature is all 15 bytes
      {with(16, 3), "pw", kNotCiphered, "ENotCiphered"},
      {with(17, 8), "pw", kNotCiphered, "ENotCiphered"},
      {with(18, 3), "pw", kNotCiphered, "ENotCiphered"},
      {no_zero, "pw", kNotCiphered, "ENotCiphered"},
      {empty_field, "pw", kMismatch, "Exception"},
      {with(20, '\0'), "pw", kMismatch, "Exception"},  // a shortened field is no prefix match
      {good, "wrong", kMismatch, "Exception"},
      {good, "", kDecipherParams, "Exception"},
      {with(17, 5), "pw", kMismatch, "Exception"},  // a MAC-mode header with data
  };
  for (const auto& c : cases) {
    ExpectMessage([&] { Decipher(c.stream, c.password); }, c.message, c.class_name);
    rtl::TStringStream probe(c.stream);
    EXPECT_EQ(IsCipheredStream(probe), std::string(c.class_name) != "ENotCiphered") << c.message;
  }
  EXPECT_EQ(Decipher(good, "pw"), "the plain text");
}

TEST(CipherStream, MACModeHeaderLeavesDestUntouched) {
  std::string stream = Cipher("abc", "pw");
  stream[17] = 6;
  rtl::TStringStream source(stream), dest("keep");
  ExpectMessage([&] { DeCipherStream(&source, &dest, "pw"); }, kMismatch);
  EXPECT_EQ(dest.DataString(), "keep");
}

TEST(CipherStream, ParameterErrors) {
  rtl::TStringStream a("text"), b;
  ExpectMessage([&] { CipherStream(nullptr, &b, "pw"); }, kParams);
  ExpectMessage([&] { CipherStream(&a, nullptr, "pw"); }, kParams);
  ExpectMessage([&] { CipherStream(&a, &a, "pw"); }, kParams);
  ExpectMessage([&] { CipherStream(&a, &b, ""); }, kParams);
  ExpectMessage([&] { CipherStream(&a, &b, "pw", 3, 0, 0); }, kCipherParams);
  ExpectMessage([&] { CipherStream(&a, &b, "pw", 0, 8, 0); }, kCipherParams);
  for (uint8_t mode = 5; mode <= 7; ++mode)
    ExpectMessage([&] { CipherStream(&a, &b, "pw", 0, mode, 0); }, kCipherParams);
  ExpectMessage([&] { CipherStream(&a, &b, "pw", 0, 0, 3); }, kCipherParams);
  EXPECT_EQ(b.Size(), 0);
  ExpectMessage([&] { DeCipherStream(nullptr, &b, "pw"); }, kDecipherParams);
  ExpectMessage([&] { DeCipherStream(&a, nullptr, "pw"); }, kDecipherParams);
}

TEST(CipherStream, PositionsAndSizes) {
  rtl::TStringStream source("payload"), dest("prefix:");
  dest.SetPosition(7);
  source.SetPosition(3);
  CipherStream(&source, &dest, "pw");
  EXPECT_EQ(dest.Size(), 7 + 39 + 7);
  EXPECT_EQ(dest.DataString().substr(0, 7), "prefix:");
  rtl::TStringStream copy(dest.DataString().substr(7)), out("> ");
  out.SetPosition(2);
  DeCipherStream(&copy, &out, "pw");
  EXPECT_EQ(out.DataString(), "> payload");
  EXPECT_EQ(out.Position(), 9);

  rtl::TStringStream sized("12345");
  sized.SetPosition(2);
  EXPECT_EQ(StreamSize(sized), 5);
  EXPECT_EQ(sized.Position(), 2);
  rtl::TStringStream probe(copy.DataString());
  EXPECT_TRUE(IsCipheredStream(probe));
  EXPECT_EQ(probe.Position(), 39);
  // An empty source gives a header only, which deciphers to nothing.
  const std::string empty = Cipher("", "pw");
  EXPECT_EQ(empty.size(), 39u);
  EXPECT_EQ(Decipher(empty, "pw"), "");
}

}  // namespace
}  // namespace exchange
