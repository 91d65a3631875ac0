// Every algorithm against reference libraries and models over random data of
// many lengths, fed in random pieces, plus the published vectors.
#define OPENSSL_SUPPRESS_DEPRECATED
// Crypto++ exposes MD4 in its CryptoPP::Weak namespace only when this macro is set; the MD4 oracle
// below relies on it.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1

#include <cryptopp/md4.h>
#include <cryptopp/ripemd.h>
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <functional>
#include <sstream>

#include "crypto/hash/checksum.h"
#include "crypto/hash/md5.h"
#include "crypto/hash/ripemd.h"
#include "crypto/hash/sha1.h"
#include "crypto/tests/oracle_support.h"
#include "crypto/util.h"

namespace crypto {

// Reaches the frame's byte counter, to test its wrap without 4 GiB of input.
struct HashTestAccess {
  // Writes the counter directly; CounterWraps calls it after Init and before any Calc, so the
  // preset is the count the following input adds to.
  static void SetCount(THash_MD4& hash, uint32_t count) { hash.count_ = count; }
};

namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::RunPython;
using testing::Unhex;

using Oracle = std::function<std::string(std::string_view)>;

// Copies exactly n bytes, zeros included, so binary digests compare byte for byte.
std::string Raw(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string OpenSSL(const char* name, std::string_view data) {
  // MD4 lives in the legacy provider; both are unloaded at exit.
  static const struct Providers {
    // A function-local static loads both providers once, on the first call. OpenSSL 3 stops
    // loading its default provider by itself once any provider is loaded explicitly, so "default"
    // is loaded beside "legacy".
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
      OSSL_PROVIDER_unload(legacy);
      OSSL_PROVIDER_unload(standard);
    }
  } providers;
  // An unknown digest name gives null; throwing makes the test fail loudly instead of comparing an
  // empty result.
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) throw std::runtime_error(std::string("no OpenSSL digest ") + name);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  EVP_MD_free(md);
  return Raw(out, n);
}

std::string Gcrypt(int algo, std::string_view data) {
  // libgcrypt wants the version check and the initialization-finished control before its first
  // use; the immediately run lambda does both exactly once.
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  // The output buffer takes its size from libgcrypt's digest length for the chosen algorithm.
  std::string out(gcry_md_get_algo_dlen(algo), '\0');
  gcry_md_hash_buffer(algo, out.data(), data.data(), data.size());
  return out;
}

// H is any Crypto++ hash with DIGESTSIZE and one-shot CalculateDigest.
template <class H>
std::string CryptoPP(std::string_view data) {
  H h;
  std::string out(H::DIGESTSIZE, '\0');
  h.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(out.data()),
                    reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
  return out;
}

// Digest of data fed to one instance in the given pieces.
std::string Digest(const THashClass& cls, std::string_view data, const std::vector<size_t>& cuts = {}) {
  // Cuts are ascending positions; each piece runs from the previous cut to the next and the rest
  // follows. Example: size 10 with cuts {3, 3, 7} gives Calc lengths 3, 0, 4, 3, so a zero-length
  // Calc is exercised too.
  RefPtr<THash> hash = cls.Create();
  hash->Init();
  size_t at = 0;
  for (size_t cut : cuts) {
    hash->Calc(data.data() + at, cut - at);
    at = cut;
  }
  hash->Calc(data.data() + at, data.size() - at);
  hash->Done();
  return Raw(hash->DigestBytes(), static_cast<size_t>(hash->DigestByteCount()));
}

// Up to 5 cut positions, each in 0..size inclusive, sorted so Digest's differences are never
// negative; repeats are allowed, and empty data gets no cuts.
std::vector<size_t> RandomCuts(std::mt19937& rng, size_t size) {
  std::vector<size_t> cuts;
  if (size == 0) return cuts;
  const size_t pieces = rng() % 6;
  for (size_t i = 0; i < pieces; ++i) cuts.push_back(rng() % (size + 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// Lengths 0..300 cover every padding case over several 64-byte blocks; then each power of two from
// 512 to 131072 with its neighbours, e.g. k = 9 gives 511, 512, 513.
std::vector<size_t> TestLengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t k = 9; k <= 17; ++k)
    for (size_t n : {(size_t{1} << k) - 1, size_t{1} << k, (size_t{1} << k) + 1})
      lengths.push_back(n);
  return lengths;
}

struct OracleCase {
  const THashClass& cls;
  std::vector<Oracle> oracles;
};

TEST(HashOracle, AgainstReferenceLibraries) {
  const OracleCase cases[] = {
      {THash_MD4::Class(),
       {[](auto d) { return OpenSSL("MD4", d); }, [](auto d) { return Gcrypt(GCRY_MD_MD4, d); },
        [](auto d) { return CryptoPP<CryptoPP::Weak::MD4>(d); }}},
      {THash_MD5::Class(),
       {[](auto d) { return OpenSSL("MD5", d); }, [](auto d) { return Gcrypt(GCRY_MD_MD5, d); }}},
      {THash_SHA1::Class(),
       {[](auto d) { return OpenSSL("SHA1", d); }, [](auto d) { return Gcrypt(GCRY_MD_SHA1, d); }}},
      {THash_RipeMD160::Class(),
       {[](auto d) { return OpenSSL("RIPEMD160", d); },
        [](auto d) { return Gcrypt(GCRY_MD_RMD160, d); },
        [](auto d) { return CryptoPP<CryptoPP::RIPEMD160>(d); }}},
      {THash_RipeMD128::Class(), {[](auto d) { return CryptoPP<CryptoPP::RIPEMD128>(d); }}},
      {THash_RipeMD256::Class(), {[](auto d) { return CryptoPP<CryptoPP::RIPEMD256>(d); }}},
      {THash_RipeMD320::Class(), {[](auto d) { return CryptoPP<CryptoPP::RIPEMD320>(d); }}},
      {THash_CRC32::Class(),
       {[](std::string_view d) {
         // zlib's crc32 started from 0 is the standard CRC-32. Its four bytes are taken in host
         // order, so matching the class's little-endian digest bytes assumes a little-endian host.
         uint32_t crc = static_cast<uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
         return Raw(reinterpret_cast<const unsigned char*>(&crc), 4);
       }}},
  };
  // A fixed seed makes every data and cut choice, and so every failure, reproducible.
  std::mt19937 rng(42);
  for (const auto& c : cases) {
    for (size_t len : TestLengths()) {
      const std::string data = RandomBytes(rng, len);
      const std::string whole = Digest(c.cls, data);
      for (const auto& oracle : c.oracles)
        ASSERT_EQ(Hex(whole), Hex(oracle(data))) << c.cls.ClassName() << " length " << len;
      // Splitting the same data at random points must not change the digest.
      ASSERT_EQ(Hex(Digest(c.cls, data, RandomCuts(rng, len))), Hex(whole))
          << c.cls.ClassName() << " in pieces, length " << len;
    }
  }
}

TEST(HashOracle, PublishedVectors) {
  const struct {
    const THashClass& cls;
    std::string input;
    const char* hex;
  } vectors[] = {
      {THash_MD4::Class(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {THash_MD5::Class(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {THash_SHA::Class(), "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      {THash_SHA::Class(), "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
      {THash_SHA::Class(), std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
      {THash_SHA1::Class(), "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {THash_RipeMD128::Class(), "", "cdf26213a150dc3ecb610f18f6b38b46"},
      {THash_RipeMD128::Class(), "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {THash_RipeMD160::Class(), "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {THash_RipeMD256::Class(), "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {THash_RipeMD256::Class(), "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {THash_RipeMD320::Class(), "",
       "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
      {THash_RipeMD320::Class(), "abc",
       "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
      // Checksums: the digest bytes are the sum stored little-endian.
      {THash_CRC32::Class(), "abc", "c2412435"},
      {Thash_CRC16_Standard::Class(), "123456789", "3dbb"},
      {THash_CRC16_CCITT::Class(), "123456789", "9da6"},
      {THash_XOR16::Class(), "\x01", "0100"},
      {THash_XOR16::Class(), "\x01\x01", "2100"},
      {THash_XOR32::Class(), "\x05", "05000000"},
      {THash_XOR32::Class(), "\x05\x01\x02", "a1020000"},
  };
  // The message shows only the first 20 input bytes, since one input is a million bytes long.
  for (const auto& v : vectors)
    EXPECT_EQ(Hex(Digest(v.cls, v.input)), v.hex) << v.cls.ClassName() << " " << v.input.substr(0, 20);
}

// SHA (no schedule rotation) and the 16/32-bit checksums against small
// Python models.
TEST(HashOracle, PythonModels) {
  // The script reads one hex line per input and prints five space-separated hex digests per line,
  // in the order sha0, ccitt, arc, xor16, xor32.
  const std::string script = R"(
import sys, struct
def rol(x, n, w=32): return ((x << n) | (x >> (w - n))) & ((1 << w) - 1)
def sha0(m):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    l = len(m) * 8
    m = m + b'\x80' + b'\0' * ((55 - len(m)) % 64) + struct.pack('>Q', l)
    for i in range(0, len(m), 64):
        w = list(struct.unpack('>16I', m[i:i+64]))
        for t in range(16, 80): w.append(w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16])
        a, b, c, d, e = h
        for t in range(80):
            if t < 20: f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40: f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60: f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else: f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + f + e + k + w[t]) & 0xFFFFFFFF, a, rol(b, 30), c, d
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, [a, b, c, d, e])]
    return struct.pack('>5I', *h)
def ccitt(m):
    t = []
    for i in range(256):
        c = i << 8
        for _ in range(8): c = ((c << 1) ^ 0x1021) if c & 0x8000 else c << 1
        t.append(c & 0xFFFF)
    s = 0xFFFF
    for b in m: s = (((s << 8) & 0xFFFF) | b) ^ t[s >> 8]
    return struct.pack('<H', s)
def arc(m):
    s = 0
    for b in m:
        s ^= b
        for _ in range(8): s = (s >> 1) ^ 0xA001 if s & 1 else s >> 1
    return struct.pack('<H', s)
def xor16(m):
    s = 0
    for b in m: s = rol(s, 5, 16) ^ b
    return struct.pack('<H', s)
def xor32(m):
    s = 0
    if len(m) % 2: s, m = m[0], m[1:]
    for i in range(0, len(m), 2): s = rol(s, 5) ^ (m[i] | m[i+1] << 8)
    return struct.pack('<I', s)
for line in sys.stdin.read().split('\n')[:-1]:
    m = bytes.fromhex(line)
    print(' '.join(f(m).hex() for f in (sha0, ccitt, arc, xor16, xor32)))
)";
  std::mt19937 rng(7);
  std::vector<std::string> inputs;
  std::string lines;
  // Every length from 0 to 139, then steps of 7 from 140 to 294: 163 inputs in all.
  for (size_t len = 0; len <= 300; len += (len < 140 ? 1 : 7)) {
    inputs.push_back(RandomBytes(rng, len));
    lines += Hex(inputs.back()) + "\n";
  }
  // Tokens are read whitespace-separated, in the same order as the two loops below consume them.
  std::istringstream results(RunPython(script, lines));
  // This order must match the script's tuple: sha0 is SHA, ccitt is CRC-16 CCITT, arc is CRC-16
  // Standard.
  const THashClass* classes[] = {&THash_SHA::Class(), &THash_CRC16_CCITT::Class(),
                                 &Thash_CRC16_Standard::Class(), &THash_XOR16::Class(),
                                 &THash_XOR32::Class()};
  for (const auto& data : inputs) {
    for (const THashClass* cls : classes) {
      std::string expected;
      results >> expected;
      ASSERT_EQ(Hex(Digest(*cls, data)), expected) << cls->ClassName() << " length " << data.size();
      if (cls != &THash_XOR32::Class()) {  // its sum depends on the split
        ASSERT_EQ(Hex(Digest(*cls, data, RandomCuts(rng, data.size()))), expected)
            << cls->ClassName() << " in pieces, length " << data.size();
      }
    }
  }
}

// A 56-byte tail leaves no room for the length: Done compresses twice.
TEST(HashOracle, FrameBoundary) {
  // Counts the blocks handed to Transform while still hashing normally.
  struct Counting : THash_MD5 {
    using THash_MD5::THash_MD5;
    size_t blocks = 0;
    void Transform(const uint8_t* p, size_t count) override {
      blocks += count;
      THash_MD5::Transform(p, count);
    }
  };
  // Padding adds 0x80 and an 8-byte length: 55 + 1 + 8 = 64 fits one block, 56 needs two. 64 and
  // 119 are one full block plus a tail of 0 or 55, so two; 120 leaves a tail of 56, so three.
  for (const auto& [length, expected_blocks] : {std::pair{55, 1}, {56, 2}, {63, 2}, {64, 2}, {119, 2}, {120, 3}}) {
    Counting hash;
    hash.AddRef();
    const std::string data(static_cast<size_t>(length), 'q');
    hash.Init();
    hash.Calc(data.data(), data.size());
    hash.Done();
    EXPECT_EQ(hash.blocks, static_cast<size_t>(expected_blocks)) << length;
    // The digest is checked too, so the counting override is seen to leave the result unchanged.
    EXPECT_EQ(Raw(hash.DigestBytes(), 16), OpenSSL("MD5", data));
  }
}

// The 32-bit counter wraps: the length field then holds only the bytes past
// the wrap. OpenSSL's contexts, preset to a bit count whose high word carries
// into zero, give the same digest.
TEST(HashOracle, CounterWraps) {
  std::mt19937 rng(5);
  const std::string data = RandomBytes(rng, 64 + 3);
  // 0xFFFFFFC0 is 2^32 - 64; after the first 64 bytes the counter reads 0, and the last 3 bytes
  // leave it at 3.
  const uint32_t preset = 0xFFFFFFC0u;  // 64 bytes before the wrap, block aligned

  RefPtr<THash> md5 = THash_MD5::Class().Create();
  md5->Init();
  HashTestAccess::SetCount(static_cast<THash_MD4&>(*md5), preset);
  md5->Calc(data.data(), data.size());
  md5->Done();
  MD5_CTX mctx;
  MD5_Init(&mctx);
  // Nl and Nh are the low and high words of OpenSSL's bit count. preset * 8 truncates to
  // 0xFFFFFE00; adding 67 bytes (536 bits) gives Nl 24 and carries Nh into 0, so the length field
  // says 3 bytes, as the wrapped counter does.
  mctx.Nl = preset * 8u;
  mctx.Nh = 0xFFFFFFFFu;
  MD5_Update(&mctx, data.data(), data.size());
  // Twenty bytes serves both the 16-byte MD5 and the 20-byte SHA-1 result.
  unsigned char expected[20];
  MD5_Final(expected, &mctx);
  EXPECT_EQ(Hex(Raw(md5->DigestBytes(), 16)), Hex(Raw(expected, 16)));

  RefPtr<THash> sha1 = THash_SHA1::Class().Create();
  sha1->Init();
  // The cast needs THash_SHA1 to derive from THash_MD4, so SHA-1 shares the same counter.
  HashTestAccess::SetCount(static_cast<THash_MD4&>(*sha1), preset);
  sha1->Calc(data.data(), data.size());
  sha1->Done();
  SHA_CTX sctx;
  SHA1_Init(&sctx);
  sctx.Nl = preset * 8u;
  sctx.Nh = 0xFFFFFFFFu;
  SHA1_Update(&sctx, data.data(), data.size());
  SHA1_Final(expected, &sctx);
  EXPECT_EQ(Hex(Raw(sha1->DigestBytes(), 20)), Hex(Raw(expected, 20)));
}

TEST(HashOracle, SelfTestDataIsTheDigestOfTheReferenceBytes) {
  // The self-test digests must equal reference digests of the shared test input.
  const std::string input(reinterpret_cast<const char*>(TestInput()), kTestInputSize);
  EXPECT_EQ(Raw(THash_MD5::Class().SelfTestData(), 16), OpenSSL("MD5", input));
  EXPECT_EQ(Raw(THash_RipeMD320::Class().SelfTestData(), 40), CryptoPP<CryptoPP::RIPEMD320>(input));
}

}  // namespace
}  // namespace crypto
