// The chaining modes against a model written from their formulas over each
// reference library's one-block function, in both directions, in pieces and
// through streams; key set-up; the keyed check; the cipher as a coder.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/gost.h"
#include "crypto/cipher/idea.h"
#include "crypto/cipher/twofish.h"
#include "crypto/hash/checksum.h"
#include "crypto/hash/md4.h"
#include "crypto/hash/ripemd.h"
#include "crypto/tests/cipher_oracle_support.h"
#include "crypto/tests/oracle_support.h"
#include "platform/rtl/streams.h"

namespace crypto {
namespace {

using testing::GcryptBlock;
using testing::Hex;
using testing::RandomBytes;
using testing::RefCipher;

// Views the string's bytes without copying, so the span is valid only while s lives. Each caller
// passes it straight into Init within the same expression.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The modes as their formulas give them, over a reference block function.
class ModeModel {
 public:
  // The model keeps its own feedback register, which starts as the vector, and shares the caller's
  // block object, which must outlive it. The vector's length becomes the block length n_ used to
  // split every input.
  ModeModel(GcryptBlock& block, const std::string& iv) : block_(block), f_(iv), n_(iv.size()) {}

  // Codes s as one call of the mode and updates f_, so several calls chain as one; the output has
  // s's length. Modes 0 and 1 chain whole blocks, 2, 3 and 7 move one byte at a time through an
  // n_-byte shift register, 4 codes each block alone, and 5 and 6 only fold the input into f_ and
  // return nothing.
  std::string Code(int mode, bool encrypt, const std::string& s) {
    std::string d = s;
    // For an 8-byte block and 20 bytes, full is 16 and tail is 4: two blocks go through the block
    // loop and bytes 16 to 19 go through Tail.
    const size_t full = s.size() - s.size() % n_, tail = s.size() % n_;
    // Modes 5 and up have no decipher direction; the input is always folded in the same way.
    if (mode >= 5) encrypt = true;
    switch (mode) {
      case 0:
      case 1:
        for (size_t at = 0; at < full; at += n_) {
          std::string c = s.substr(at, n_);
          if (encrypt) {
            // Both modes encrypt P xor F. Mode 1 keeps the cipher block as F and mode 0 keeps C
            // xor F, so for one block from vector V the outputs agree and the feedbacks differ by
            // V.
            c = Xor(c, f_);
            Enc(c);
            f_ = mode == 0 ? Xor(c, f_) : c;
          } else {
            // The next register is taken from the cipher block before Dec overwrites it in place,
            // which mirrors what encryption stored.
            const std::string next = mode == 0 ? Xor(c, f_) : c;
            Dec(c);
            c = Xor(c, f_);
            f_ = next;
          }
          d.replace(at, n_, c);
        }
        // Encryption and decryption reach the same F before the tail, so the same xor with Enc(F)
        // restores the tail bytes.
        if (tail > 0) Tail(d, full, true);
        break;
      case 2:
      case 3:
      case 7:
        // Each byte costs one block encryption of the whole register, and only the first output
        // byte is used.
        for (size_t i = 0; i < s.size(); ++i) {
          std::string w = f_;
          Enc(w);
          const char out = static_cast<char>(s[i] ^ w[0]);
          d[i] = out;
          // The register then drops its first byte and takes in one byte at the end: mode 3 takes
          // the key byte w[0], mode 7 the output byte in either direction, and mode 2 the cipher
          // byte, which is the output when encrypting and the input when decrypting.
          char last = mode == 3 ? w[0] : mode == 7 ? out : encrypt ? out : s[i];
          f_ = f_.substr(1) + last;
        }
        break;
      case 4:
        for (size_t at = 0; at < full; at += n_) {
          std::string c = s.substr(at, n_);
          // Mode 4 leaves f_ alone in the block loop; its tail is xored with Enc(F), but F is not
          // chained.
          encrypt ? Enc(c) : Dec(c);
          d.replace(at, n_, c);
        }
        if (tail > 0) Tail(d, full, false);
        break;
      case 5:
      case 6:
        for (size_t at = 0; at < full; at += n_) {
          // Modes 5 and 6 run the mode-0 and mode-1 chaining over the input but keep no output.
          std::string w = Xor(s.substr(at, n_), f_);
          Enc(w);
          f_ = mode == 5 ? Xor(w, f_) : w;
        }
        // The tail bytes are never read: F goes through one more Enc(F) xor F step, so any tail
        // length gives the same feedback.
        if (tail > 0) {
          std::string w = f_;
          Enc(w);
          f_ = Xor(w, f_);
        }
        break;
    }
    // The cipher's string call is expected to return an empty string in these modes as well.
    return mode >= 5 ? std::string() : d;
  }

  // The register left by the last call, compared with the cipher's FeedbackBlock.
  const std::string& Feedback() const { return f_; }

 private:
  // The result takes its length from a, so b must be at least as long.
  static std::string Xor(const std::string& a, const std::string& b) {
    std::string r = a;
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(r[i] ^ b[i]);
    return r;
  }
  // Both code exactly one block in place, as many bytes as the reference's block size.
  void Enc(std::string& b) { block_.Encrypt(reinterpret_cast<unsigned char*>(b.data())); }
  void Dec(std::string& b) { block_.Decrypt(reinterpret_cast<unsigned char*>(b.data())); }
  // D := D xor Enc(F) over the tail; the chaining modes fold Enc(F) into F.
  void Tail(std::string& d, size_t at, bool chain) {
    std::string w = f_;
    Enc(w);
    // w[i - at] stays within the block because a tail is always shorter than n_.
    for (size_t i = at; i < d.size(); ++i) d[i] = static_cast<char>(d[i] ^ w[i - at]);
    if (chain) f_ = Xor(w, f_);
  }

  GcryptBlock& block_;
  std::string f_;
  size_t n_;
};

// Pairs a cipher class with the libgcrypt reference for the same algorithm.
struct CipherUnderTest {
  const TCipherClass& cls;
  RefCipher ref;
  size_t key_size;  // what the reference takes
};

// Twofish gets a 32-byte key here, so the reference takes the GCRY_CIPHER_TWOFISH branch rather
// than TWOFISH128.
const CipherUnderTest kCiphers[] = {
    {TCipher_Blowfish::Class(), RefCipher::kBlowfish, 16},
    {TCipher_Gost::Class(), RefCipher::kGost, 32},
    {TCipher_IDEA::Class(), RefCipher::kIDEA, 16},
    {TCipher_Twofish::Class(), RefCipher::kTwofish, 32},
};

// Gives 47 lengths. 0 to 40 cover empty input, partial blocks, exact multiples and tails for both
// 8- and 16-byte blocks; 4095 to 4100 straddle 4096.
std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n = 4095; n <= 4100; ++n) lengths.push_back(n);
  return lengths;
}

// Cuts a length into pieces: block multiples for the block modes.
std::vector<size_t> Pieces(std::mt19937& rng, size_t size, size_t unit) {
  std::vector<size_t> pieces;
  while (size > 0) {
    // Block modes take one to five blocks at a time. Only the final piece, cut by min to what is
    // left, may be shorter or carry a tail; for example, 4100 bytes with a 16-byte block end on a
    // piece holding the 4-byte tail.
    size_t p = (rng() % 5 + 1) * unit;
    if (unit == 1) p = rng() % 3 == 0 ? 7 : rng() % 2 + 2;  // any split in 2, 3 and 7
    p = std::min(p, size);
    if (unit > 1 && p < size && p % unit != 0) p = size;
    pieces.push_back(p);
    size -= p;
  }
  return pieces;
}

// For each cipher, mode and length, with a fresh random key, vector and text, the cipher must
// match the model byte for byte and leave the same feedback. Modes below 5 then decipher, must
// match the model's decipher and must give the text back.
TEST(CipherModes, AgainstTheModel) {
  std::mt19937 rng(21);
  for (const auto& c : kCiphers) {
    for (int mode = 0; mode < kModeCount; ++mode) {
      for (size_t len : Lengths()) {
        const std::string key = RandomBytes(rng, c.key_size);
        const std::string iv = RandomBytes(rng, c.cls.BlockSize());
        const std::string plain = RandomBytes(rng, len);
        GcryptBlock block(c.ref, key);
        RefPtr<TCipher> cipher = c.cls.Create();
        cipher->SetMode(mode);
        cipher->Init(Bytes(key), Bytes(iv));

        ModeModel model(block, iv);
        const std::string expected = model.Code(mode, true, plain);
        const std::string coded = cipher->EncipherString(plain);
        // Hex makes a failing comparison print readable bytes.
        ASSERT_EQ(Hex(coded), Hex(expected)) << c.cls.ClassName() << " mode " << mode << " length " << len;
        ASSERT_EQ(Hex(std::string(cipher->FeedbackBlock().begin(), cipher->FeedbackBlock().end())),
                  Hex(model.Feedback()));
        if (mode >= 5) continue;

        ModeModel back(block, iv);
        // back starts from the vector again, so this decipher can match only if Done returns the
        // cipher to its initial feedback.
        cipher->Done();
        const std::string decoded = cipher->DecipherString(coded);
        ASSERT_EQ(Hex(decoded), Hex(back.Code(mode, false, coded))) << c.cls.ClassName() << " mode " << mode;
        ASSERT_EQ(decoded, plain) << c.cls.ClassName() << " mode " << mode << " length " << len;
      }
    }
  }
}

// Pieces of block multiples in the block modes, any pieces in the byte
// modes, give the result of one call.
TEST(CipherModes, Piecing) {
  std::mt19937 rng(22);
  for (const auto& c : kCiphers) {
    for (int mode = 0; mode < kModeCount; ++mode) {
      // Byte modes may be split anywhere. Block modes are cut in block multiples because the tail
      // rule applies to each call.
      const bool byte_mode = mode == 2 || mode == 3 || mode == 7;
      for (size_t len : {40u, 4100u}) {
        const std::string key = RandomBytes(rng, c.key_size);
        const std::string plain = RandomBytes(rng, len);
        RefPtr<TCipher> whole = c.cls.Create(), pieces = c.cls.Create();
        for (auto& cipher : {whole, pieces}) {
          cipher->SetMode(mode);
          // Both ciphers use the same key and the default vector.
          cipher->Init(Bytes(key));
        }
        std::string expected(len, '\0');
        whole->EncipherBuffer(reinterpret_cast<const uint8_t*>(plain.data()),
                              reinterpret_cast<uint8_t*>(expected.data()), len);
        std::string got(len, '\0');
        size_t at = 0;
        for (size_t p : Pieces(rng, len, byte_mode ? 1 : c.cls.BlockSize())) {
          pieces->EncipherBuffer(reinterpret_cast<const uint8_t*>(plain.data()) + at,
                                 reinterpret_cast<uint8_t*>(got.data()) + at, p);
          at += p;
        }
        EXPECT_EQ(got, expected) << c.cls.ClassName() << " mode " << mode;
        // The feedback must also agree, so pieced calls leave the cipher ready to go on as one
        // call would.
        EXPECT_TRUE(std::equal(whole->FeedbackBlock().begin(), whole->FeedbackBlock().end(),
                               pieces->FeedbackBlock().begin()));
      }
    }
  }
}

// Streams go in 4096-byte pieces, one coder call each, so the tail rule
// applies per piece; deciphering pieces the same way restores the data.
TEST(CipherModes, StreamsCodeInPieces) {
  std::mt19937 rng(23);
  const std::string key = RandomBytes(rng, 16);
  const std::string plain = RandomBytes(rng, 10000);
  for (int mode = 0; mode < kModeCount; ++mode) {
    RefPtr<TCipher> a = TCipher_Twofish::Class().Create(), b = TCipher_Twofish::Class().Create();
    for (auto& cipher : {a, b}) {
      cipher->SetMode(mode);
      cipher->Init(Bytes(key));
    }
    std::string expected;
    // The 10000 bytes are coded as 4096, 4096 and 1808 in separate string calls on a, the pieces
    // the stream is expected to use.
    for (size_t at = 0; at < plain.size(); at += 4096) expected += a->EncipherString(plain.substr(at, 4096));
    rtl::TStringStream source(plain);
    rtl::TStringStream dest("untouched");
    // With size -1 the expected output covers the whole text from byte 0. The stream call must
    // therefore ignore position 777 and code all of source, and its output must replace dest's
    // earlier contents.
    source.SetPosition(777);
    b->EncipherStream(&source, &dest, -1);
    // Modes 5 and up write nothing, so dest keeps its old contents and only the feedback is
    // compared.
    if (mode >= 5) {
      EXPECT_EQ(dest.DataString(), "untouched");
      EXPECT_TRUE(std::equal(a->FeedbackBlock().begin(), a->FeedbackBlock().end(), b->FeedbackBlock().begin()));
      continue;
    }
    ASSERT_EQ(dest.DataString(), expected) << mode;
    b->Done();
    // Rewinds dest; the explicit size reads exactly the 10000 coded bytes.
    dest.SetPosition(0);
    rtl::TStringStream restored;
    b->DecipherStream(&dest, &restored, static_cast<int64_t>(plain.size()));
    EXPECT_EQ(restored.DataString(), plain) << mode;
    // In place, and with size 0 nothing is written.
    b->Done();
    // After Done the decipher starts from the vector again, and size -1 is expected to take the
    // whole of dest once more.
    b->DecipherStream(&dest, nullptr, -1);
    EXPECT_EQ(dest.DataString(), plain);
    rtl::TStringStream empty;
    b->EncipherStream(&source, &empty, 0);
    EXPECT_EQ(empty.Size(), 0);
  }
}

// Uses Blowfish with a 16-byte key and an 8-byte vector over 64 bytes, which is eight whole
// blocks, so no tail rule comes in.
TEST(CipherModes, AgreeWithLibraryModes) {
  std::mt19937 rng(24);
  const std::string key = RandomBytes(rng, 16), iv = RandomBytes(rng, 8);
  const std::string plain = RandomBytes(rng, 64);
  auto keyed = [&](int mode) {
    RefPtr<TCipher> cipher = TCipher_Blowfish::Class().Create();
    cipher->SetMode(mode);
    cipher->Init(Bytes(key), Bytes(iv));
    return cipher;
  };
  const std::string cbc = testing::OpenSSLBlowfish("BF-CBC", key, iv, plain);
  // Mode 1 must equal OpenSSL CBC with padding off, and mode 2 must equal libgcrypt's CFB with
  // 8-bit feedback.
  EXPECT_EQ(keyed(1)->EncipherString(plain), cbc);
  EXPECT_EQ(keyed(2)->EncipherString(plain), testing::GcryptBlowfishCFB8(key, iv, plain));
  RefPtr<TCipher> mac = keyed(6);
  EXPECT_EQ(mac->EncipherString(plain), "");
  // Mode 6 leaves the last CBC block as feedback, which is bytes 56 to 63 of the 64-byte CBC
  // output.
  EXPECT_EQ(std::string(mac->FeedbackBlock().begin(), mac->FeedbackBlock().end()), cbc.substr(56));
}

// For one block from vector V, both modes output Enc(P xor V). Mode 1 keeps that block as feedback
// and mode 0 keeps it xored with V.
TEST(CipherModes, OneBlockInModesZeroAndOne) {
  const std::string key = "0123456789abcdef", iv = "ivivivi!", block = "8 bytes.";
  RefPtr<TCipher> xor_chain = TCipher_Blowfish::Class().Create(), cbc = TCipher_Blowfish::Class().Create();
  xor_chain->SetMode(0);
  cbc->SetMode(1);
  xor_chain->Init(Bytes(key), Bytes(iv));
  cbc->Init(Bytes(key), Bytes(iv));
  const std::string out = cbc->EncipherString(block);
  EXPECT_EQ(xor_chain->EncipherString(block), out);
  EXPECT_EQ(std::string(cbc->FeedbackBlock().begin(), cbc->FeedbackBlock().end()), out);
  std::string out_xor_iv = out;
  for (size_t i = 0; i < 8; ++i) out_xor_iv[i] = static_cast<char>(out[i] ^ iv[i]);
  EXPECT_EQ(std::string(xor_chain->FeedbackBlock().begin(), xor_chain->FeedbackBlock().end()), out_xor_iv);
}

// Each case keys one cipher by password through a chosen hash and another directly with the first
// key_length digest bytes; both must encipher alike. key_length never exceeds the digest: 40 bytes
// fill a RipeMD320 digest, Gost takes only 32 of them, and the CRC16 checksum gives just 2.
TEST(CipherKeys, InitKeyUsesTheDigest) {
  const struct {
    const TCipherClass& cipher;
    const THashClass& hash;
    size_t key_length;
  } cases[] = {
      {TCipher_Blowfish::Class(), THash_MD4::Class(), 16},
      {TCipher_Blowfish::Class(), THash_RipeMD320::Class(), 40},
      {TCipher_Gost::Class(), THash_RipeMD320::Class(), 32},
      {TCipher_Gost::Class(), Thash_CRC16_Standard::Class(), 2},
      {TCipher_Twofish::Class(), THash_RipeMD256::Class(), 32},
  };
  for (const auto& c : cases) {
    RefPtr<TCipher> by_password = c.cipher.Create();
    by_password->SetKeyHashClass(&c.hash);
    by_password->InitKey("password");
    const std::string digest = c.hash.HashString("password", nullptr, 1);
    RefPtr<TCipher> by_key = c.cipher.Create();
    by_key->Init(Bytes(digest.substr(0, c.key_length)));
    const std::string text(50, 'p');
    EXPECT_EQ(by_password->EncipherString(text), by_key->EncipherString(text)) << c.cipher.ClassName();
    // Nothing of the digest stays in the key hash.
    const auto left = by_password->GetHash().Digest();
    // Only the first four digest bytes are searched for in what the key hash reports afterwards.
    EXPECT_EQ(std::string(left.begin(), left.end()).find(digest.substr(0, 4)), std::string::npos);
  }
  // The default vector is Enc(FF..FF); the default key hash RIPEMD-256.
  RefPtr<TCipher> a = TCipher_Gost::Class().Create("secret");
  RefPtr<TCipher> b = TCipher_Gost::Class().Create();
  b->InitKey("secret");
  EXPECT_EQ(&a->KeyHashClass(), &THash_RipeMD256::Class());
  EXPECT_EQ(a->EncipherString("same output"), b->EncipherString("same output"));
  RefPtr<TCipher> ecb = TCipher_Gost::Class().Create();
  ecb->SetMode(TChainingMode::modeECB);
  const std::string key = THash_RipeMD256::Class().HashString("secret", nullptr, 1);
  ecb->Init(Bytes(key));
  // Gost's block is 8 bytes, so the vector must equal one ECB block of eight 0xFF bytes under the
  // key derived by RipeMD256.
  EXPECT_EQ(std::string(a->InitVector().begin(), a->InitVector().end()), ecb->EncipherString(std::string(8, '\xFF')));
}

// Every coding call on an unkeyed cipher must throw error 3 with this message. WipeKeyState
// returns the cipher to that unkeyed state.
TEST(CipherKeys, NotInitialized) {
  RefPtr<TCipher> cipher = TCipher_Blowfish::Class().Create();
  const std::string message = "TCipher_Blowfish is not initialized call Init() or InitKey() before.";
  uint8_t buffer[4] = {1, 2, 3, 4};
  auto expect_error = [&](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ECipherException& e) {
      EXPECT_EQ(e.ErrorNo(), 3);
      EXPECT_EQ(e.Message(), message);
    }
  };
  expect_error([&] { cipher->EncipherBuffer(buffer, buffer, 4); });
  expect_error([&] { cipher->DecipherString(""); });
  expect_error([&] { cipher->StartCoding(actEncode); });
  // The refused call must not have written into buffer.
  EXPECT_EQ(buffer[0], 1);
  rtl::TStringStream empty, dest;
  cipher->EncipherStream(&empty, &dest, -1);  // nothing to code: no error
  rtl::TStringStream one("x");
  expect_error([&] { cipher->EncipherStream(&one, &dest, -1); });
  cipher->InitKey("key");
  EXPECT_EQ(cipher->EncipherString("abc").size(), 3u);
  cipher->WipeKeyState();
  expect_error([&] { cipher->EncipherString("abc"); });
}

// Refusing mode 8 throws error 4 and leaves the earlier mode 3 in place, which the enum names
// modeOFB8.
TEST(CipherKeys, ModeAbove7IsRefused) {
  RefPtr<TCipher> cipher = TCipher_Blowfish::Class().Create("key");
  cipher->SetMode(3);
  try {
    cipher->SetMode(8);
    FAIL();
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorNo(), 4);
    EXPECT_EQ(e.Message(), "Cipher mode 8 is not valid.");
  }
  EXPECT_EQ(cipher->Mode(), TChainingMode::modeOFB8);
}

// Blowfish accepts an empty key. A 2-byte vector is padded with zero bytes up to the 8-byte block.
TEST(CipherKeys, EmptyBlowfishKeyAndShortIV) {
  RefPtr<TCipher> cipher = TCipher_Blowfish::Class().Create();
  cipher->Init({});
  EXPECT_EQ(cipher->EncipherString("12345678").size(), 8u);
  const std::string iv = "\x01\x02";
  cipher->Init(Bytes("k"), Bytes(iv));
  EXPECT_EQ(std::string(cipher->InitVector().begin(), cipher->InitVector().end()),
            std::string("\x01\x02", 2) + std::string(6, '\0'));
}

// CodeStringData with actEncode and then actDecode on the same cipher must give the text back.
TEST(CipherProtection, CodesInAChain) {
  RefPtr<TCipher> cipher = TCipher_IDEA::Class().Create("pass");
  const std::string coded = cipher->CodeStringData("some text to hide", actEncode, 16);
  EXPECT_EQ(cipher->CodeStringData(coded, actDecode, 16), "some text to hide");
  // A hash carrying the cipher returns the enciphered digest.
  RefPtr<TCipher> twin = TCipher_IDEA::Class().Create("pass");
  const std::string digest = THash_MD4::Class().HashString("abc", nullptr, 1);
  // twin starts fresh, so the hash result must equal one encipher call on the MD4 digest from the
  // initial state.
  EXPECT_EQ(THash_MD4::Class().HashString("abc", cipher, 1), twin->EncipherString(digest));
  RefPtr<TCipher> unkeyed = TCipher_IDEA::Class().Create();
  // Without a key, CodeStringData throws just like the other coding calls.
  EXPECT_THROW(unkeyed->CodeStringData("x", actEncode, 1), ECipherException);
}

// Registration keeps a fixed order of 16 entries, each with a name and a text, and entry 1 must
// point at the Blowfish class object itself.
TEST(CipherRegistry, StartupOrder) {
  // Q128 is missing: the whole of its constant table has no source here.
  const auto entries = RegisteredCiphers();
  const char* const kTexts[] = {
      "3Way=", "Blowfish=", "Gost=", "IDEA=free for non-commercial", "SAFER-K40=",
      "SAFER-SK40=Keyscheduling", "SAFER-K64=", "SAFER-SK64=Keyscheduling", "SAFER-K128=",
      "SAFER-SK128=Keyscheduling", "SCOP=", "Shark=", "Square=", "TEA=", "TEA extended=",
      "Twofish="};
  ASSERT_EQ(entries.size(), std::size(kTexts));
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].text, kTexts[i]);
  EXPECT_EQ(entries[1].cipher_class, &TCipher_Blowfish::Class());
}

}  // namespace
}  // namespace crypto
