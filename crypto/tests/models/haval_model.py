"""HAVAL as the hash classes give it: 3, 4 or 5 passes, digest lengths 128 to
256 bits, pad byte 0x01 and a bit count taken as a signed 32-bit number.

The constants are the fractional hexadecimal digits of pi; running this file
prints the 136 words (8 initial words, then 128 round constants) that
haval_tables_test compares with the table compiled into the hash.
"""
import struct
import sys

M32 = 0xFFFFFFFF


def pi_fraction_words(count):
    """The first count 32-bit words of the fractional part of pi (Machin)."""
    bits = 32 * count + 64
    one = 1 << bits

    def arctan_inv(x):
        total, term, n, sign = 0, one // x, 1, 1
        while term:
            total += sign * (term // n)
            term //= x * x
            n += 2
            sign = -sign
        return total

    pi = 4 * (4 * arctan_inv(5) - arctan_inv(239))
    frac = (pi - 3 * one) >> 64
    return [(frac >> (32 * (count - 1 - i))) & M32 for i in range(count)]


PI = pi_fraction_words(136)
INITIAL_STATE = PI[:8]
ROUND_CONSTANTS = PI[8:]

ORDER = [
    list(range(32)),
    [5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8,
     30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27],
    [19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2],
    [24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13],
    [27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10,
     5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15],
]


def f1(x6, x5, x4, x3, x2, x1, x0):
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0


def f2(x6, x5, x4, x3, x2, x1, x0):
    return ((x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0)


def f3(x6, x5, x4, x3, x2, x1, x0):
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0


def f4(x6, x5, x4, x3, x2, x1, x0):
    return ((x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0))
            ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0)


def f5(x6, x5, x4, x3, x2, x1, x0):
    return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6)


# For each pass count, the argument order (indices into x6..x0 written as
# 6..0) in which each pass feeds its boolean function.
PHI = {
    3: [(f1, (1, 0, 3, 5, 6, 2, 4)), (f2, (4, 2, 1, 0, 5, 3, 6)), (f3, (6, 1, 2, 3, 4, 5, 0))],
    4: [(f1, (2, 6, 1, 4, 5, 3, 0)), (f2, (3, 5, 2, 0, 1, 6, 4)), (f3, (1, 4, 3, 6, 0, 2, 5)),
        (f4, (6, 4, 0, 5, 2, 1, 3))],
    5: [(f1, (3, 4, 1, 0, 5, 2, 6)), (f2, (6, 2, 1, 0, 3, 4, 5)), (f3, (2, 6, 0, 4, 3, 1, 5)),
        (f4, (1, 5, 3, 2, 0, 4, 6)), (f5, (2, 5, 0, 6, 4, 3, 1))],
}


def ror(x, n):
    return ((x >> n) | (x << (32 - n))) & M32


def compress(state, block, passes):
    w = struct.unpack("<32I", block)
    t = list(state)
    for p, (f, args) in enumerate(PHI[passes]):
        for s in range(32):
            # registers x7..x0 rotate one place per step
            x = [t[(7 - k - s) % 8] for k in range(8)]  # x[0] is x7 ... x[7] is x0
            by_index = {7 - k: x[k] for k in range(8)}
            temp = f(*[by_index[a] for a in args]) & M32
            k = ROUND_CONSTANTS[32 * (p - 1) + s] if p else 0
            t[(7 - s) % 8] = (ror(temp, 7) + ror(by_index[7], 11) + w[ORDER[p][s]] + k) & M32
    return [(a + b) & M32 for a, b in zip(state, t)]


def tailor(s, bits):
    if bits == 128:
        s[0] += ror((s[7] & 0x000000FF) | (s[6] & 0xFF000000) | (s[5] & 0x00FF0000) | (s[4] & 0x0000FF00), 8)
        s[1] += ror((s[7] & 0x0000FF00) | (s[6] & 0x000000FF) | (s[5] & 0xFF000000) | (s[4] & 0x00FF0000), 16)
        s[2] += ror((s[7] & 0x00FF0000) | (s[6] & 0x0000FF00) | (s[5] & 0x000000FF) | (s[4] & 0xFF000000), 24)
        s[3] += (s[7] & 0xFF000000) | (s[6] & 0x00FF0000) | (s[5] & 0x0000FF00) | (s[4] & 0x000000FF)
    elif bits == 160:
        s[0] += ror((s[7] & 0x3F) | (s[6] & (0x7F << 25)) | (s[5] & (0x3F << 19)), 19)
        s[1] += ror((s[7] & (0x3F << 6)) | (s[6] & 0x3F) | (s[5] & (0x7F << 25)), 25)
        s[2] += (s[7] & (0x7F << 12)) | (s[6] & (0x3F << 6)) | (s[5] & 0x3F)
        s[3] += ((s[7] & (0x3F << 19)) | (s[6] & (0x7F << 12)) | (s[5] & (0x3F << 6))) >> 6
        s[4] += ((s[7] & (0x7F << 25)) | (s[6] & (0x3F << 19)) | (s[5] & (0x7F << 12))) >> 12
    elif bits == 192:
        s[0] += ror((s[7] & 0x1F) | (s[6] & (0x3F << 26)), 26)
        s[1] += (s[7] & (0x1F << 5)) | (s[6] & 0x1F)
        s[2] += ((s[7] & (0x3F << 10)) | (s[6] & (0x1F << 5))) >> 5
        s[3] += ((s[7] & (0x1F << 16)) | (s[6] & (0x3F << 10))) >> 10
        s[4] += ((s[7] & (0x1F << 21)) | (s[6] & (0x1F << 16))) >> 16
        s[5] += ((s[7] & (0x3F << 26)) | (s[6] & (0x1F << 21))) >> 21
    elif bits == 224:
        s[0] += (s[7] >> 27) & 0x1F
        s[1] += (s[7] >> 22) & 0x1F
        s[2] += (s[7] >> 18) & 0x0F
        s[3] += (s[7] >> 13) & 0x1F
        s[4] += (s[7] >> 9) & 0x0F
        s[5] += (s[7] >> 4) & 0x1F
        s[6] += s[7] & 0x0F
    return [v & M32 for v in s]


def digest(data, digest_bytes, passes=0):
    bits = 8 * digest_bytes
    if passes not in (3, 4, 5):
        passes = 3 if digest_bytes <= 20 else 4 if digest_bytes <= 28 else 5
    n = len(data)
    tail = bytearray(data + b"\x01")
    tail += b"\0" * ((118 - len(tail)) % 128)
    tail.append(((bits & 3) << 6) | (passes << 3) | 1)
    tail.append(bits >> 2)
    count = (n * 8) & M32
    tail += struct.pack("<q", count - (1 << 32) if count & 0x80000000 else count)
    state = INITIAL_STATE
    for off in range(0, len(tail), 128):
        state = compress(state, bytes(tail[off:off + 128]), passes)
    return struct.pack("<8I", *tailor(list(state), bits))[:digest_bytes]


if __name__ == "__main__":
    for w in PI:
        sys.stdout.write("%08X\n" % w)
