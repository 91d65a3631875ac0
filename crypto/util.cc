/*
 * Implements the byte helpers the header declares: CRC updates, wiping, comparison, buffer XOR,
 * the seeded scrambler, byte-order swaps, bit reversal and the CPU family query. The CRC tables
 * and the reference test bytes are built by constexpr functions at compile time, so nothing needs
 * initialising at run time, and no function keeps state between calls.
 */
#include "crypto/util.h"

#include <array>
#include <chrono>
#include <ctime>

#include <cpuid.h>
#include <strings.h>

namespace crypto {

namespace {

template <typename T, T kPoly>
constexpr std::array<T, 256> ReflectedTable() {
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    // Eight shift steps per index, xoring in the polynomial whenever a set low bit falls out:
    // index 128 moves its one bit down in seven steps and the eighth yields the polynomial itself;
    // index 0 stays 0.
    for (int k = 0; k < 8; ++k) c = static_cast<T>((c & 1) ? (c >> 1) ^ kPoly : c >> 1);
    table[i] = c;
  }
  return table;
}

constexpr auto kCRC32Table = ReflectedTable<uint32_t, 0xEDB88320u>();
constexpr auto kCRC16Table = ReflectedTable<uint16_t, 0xA001u>();

constexpr std::array<uint8_t, kTestInputSize> MakeTestInput() {
  std::array<uint8_t, kTestInputSize> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}
constexpr auto kTestInput = MakeTestInput();

}  // namespace

void Wipe(void* p, size_t size) noexcept {
  // Null or zero size does nothing; explicit_bzero is a store the compiler may not drop as dead.
  if (p != nullptr && size > 0) explicit_bzero(p, size);
}

void XorBuffers(const void* i1, const void* i2, size_t size, void* dest) noexcept {
  auto a = static_cast<const uint8_t*>(i1);
  auto b = static_cast<const uint8_t*>(i2);
  auto d = static_cast<uint8_t*>(dest);
  size_t i = 0;
  // 8-byte chunks through memcpy need no alignment, and each chunk is read before it is written,
  // so dest may alias an input. Size 13 is one chunk, then 5 single bytes.
  for (; i + 8 <= size; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < size; ++i) d[i] = a[i] ^ b[i];
}

int MemCompare(const void* p1, const void* p2, size_t size) noexcept {
  auto a = static_cast<const uint8_t*>(p1);
  auto b = static_cast<const uint8_t*>(p2);
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return int{a[i]} - int{b[i]};
  return 0;
}

uint32_t RandomXor(uint32_t seed, void* buffer, size_t size) noexcept {
  auto p = static_cast<uint8_t*>(buffer);
  if (p == nullptr) return seed;
  for (size_t i = 0; i < size; ++i) {
    // The byte is xored into the seed's low 8 bits only, then the seed steps and its top byte
    // replaces the byte; size 0 returns the seed unchanged.
    seed = (seed & ~0xFFu) | ((seed ^ p[i]) & 0xFFu);
    seed = seed * 134775813u + 1u;
    p[i] = static_cast<uint8_t>(seed >> 24);
  }
  return seed;
}

uint32_t TimeSeed() noexcept {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  // A day has 86,400,000 ms, which fits in 32 bits; the counter's two halves are folded so its
  // upper bits still count.
  const auto ms_of_day = duration_cast<milliseconds>(now).count() % (24 * 60 * 60 * 1000);
  const auto counter = static_cast<uint64_t>(steady_clock::now().time_since_epoch().count());
  return static_cast<uint32_t>(ms_of_day) ^ static_cast<uint32_t>(counter) ^
         static_cast<uint32_t>(counter >> 32);
}

void SwapBytes32Array(const void* source, void* dest, size_t count) noexcept {
  auto s = static_cast<const uint8_t*>(source);
  auto d = static_cast<uint8_t*>(dest);
  // Each word is read whole before being stored at the same offset, so bytes 01 02 03 04 become 04
  // 03 02 01 and dest may equal source.
  for (size_t i = 0; i < count; ++i) StoreBE32(d + 4 * i, LoadLE32(s + 4 * i));
}

uint32_t ReverseBits32(uint32_t v) noexcept {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  // Swapping bits, pairs and nibbles reverses the bits inside each byte; the byte swap then
  // reverses the bytes: 1 becomes 0x80000000.
  return __builtin_bswap32(v);
}

uint32_t CRC32Update(uint32_t crc, const void* data, size_t size) noexcept {
  auto p = static_cast<const uint8_t*>(data);
  if (p == nullptr) return crc;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kCRC32Table[(crc ^ p[i]) & 0xFF];
  return crc;
}

uint16_t CRC16Update(uint16_t crc, const void* data, size_t size) noexcept {
  auto p = static_cast<const uint8_t*>(data);
  if (p == nullptr) return crc;
  for (size_t i = 0; i < size; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ kCRC16Table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

int ProcessorClass() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Family 4 is reported when cpuid leaf 1 is unavailable; family 0xF adds the extended family
  // from bits 20-27, so extended 0x0A gives 25.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 4;
  unsigned family = (eax >> 8) & 0xF;
  if (family == 0xF) family += (eax >> 20) & 0xFF;
  return static_cast<int>(family);
}

std::string CoderEntryText(std::string_view name, std::string_view class_name,
                           std::string_view description) {
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
  if (name.empty()) {
    name = class_name;
    // Without a name, "THash_MD4" loses its "T", then everything through the first "_", giving
    // "MD4"; with no underscore only the "T" goes. Trimming drops any byte up to space, control
    // bytes included.
    if (!name.empty() && (name[0] == 'T' || name[0] == 't')) name.remove_prefix(1);
    if (const size_t u = name.find('_'); u != std::string_view::npos) name.remove_prefix(u + 1);
  }
  std::string text(name);
  text += '=';
  text += description;
  return text;
}

const uint8_t* TestInput() noexcept { return kTestInput.data(); }

}  // namespace crypto
