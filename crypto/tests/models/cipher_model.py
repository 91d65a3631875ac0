"""Models of the block ciphers whose behaviour is this system's own or has
no oracle for every key length: the TEA and extended-TEA variants, SCOP and
the SAFER family (including its 40-bit key expansion).

Reads lines "ALGORITHM PARAMETER KEYHEX BLOCKHEX..." and prints, a line
each, the enciphered blocks in hexadecimal separated by blanks:
  tea CYCLES, tean CYCLES, safer VARIANT:ROUNDS (one block each),
  scop - (the blocks in sequence: the state carries over).
"""
import struct
import sys

M32 = 0xFFFFFFFF
DELTA = 0x9E3779B9


# ---- TEA variants ------------------------------------------------------------

def tea(key, block, cycles, extended):
    k = struct.unpack("<4I", (key + b"\0" * 16)[:16])
    y, z = struct.unpack("<2I", block)
    cycles = min(max(cycles, 16), 32)
    s = 0
    for _ in range(cycles):
        if not extended:
            s = (s + DELTA) & M32
            y = (y + (((((z << 4) + k[0]) ^ z) + s) ^ ((z >> 5) + k[1]))) & M32
            z = (z + (((((y << 4) + k[2]) ^ y) + s) ^ ((y >> 5) + k[3]))) & M32
        else:
            y = (y + ((((z << 4) ^ (z >> 5)) + (s ^ z)) + k[s & 3])) & M32
            s = (s + DELTA) & M32
            z = (z + ((((y << 4) ^ (y >> 5)) + (s ^ y)) + k[(s >> 11) & 3])) & M32
        y &= M32
        z &= M32
    return struct.pack("<2I", y, z)


# ---- SCOP --------------------------------------------------------------------

class Scop:
    def __init__(self, key):
        key = key[:48]
        k = bytearray(48)
        k[:len(key)] = key
        if key:
            for n in range(len(key), 48):
                k[n] = (k[n - len(key)] + k[n - len(key) + 1]) & 255
        c = 1
        for n in range(32):
            if k[n] == 0:
                k[n] = c
                c += 1
        self.k = k
        g = None
        for _ in range(8):
            g = self._generate()
        v = [0] * 385
        for r in range(12):
            for q in range(8):
                v[32 * r + 4 * q:32 * r + 4 * q + 4] = self._generate()
            g = self._generate()
        g = self._generate()
        v[g[3] & 127] |= 1
        self.i0 = (g[3] >> 24) & 255
        self.j0 = (g[3] >> 16) & 255
        self.v = v

    def _generate(self):
        k = self.k
        state = struct.unpack("<4I", bytes(k[32:48]))
        out, t = [], []
        for m in range(4):
            x, y, b = state[m] >> 16, state[m] & 0xFFFF, 8 * m
            p = (k[b] * x ** 4 + k[b + 1] * x ** 3 + k[b + 2] * x ** 2 + k[b + 3] * x + 1) & M32
            q = (k[b + 4] * y ** 4 + k[b + 9] * y ** 3 + k[b + 14] * y ** 2 + k[b + 19] * y + 1) & M32
            out.append(((p << 16) | (q & 0xFFFF)) & M32)
            t.append((p & 0xFFFF0000) | (q >> 16))
        s = [((t[0] >> 16) | (t[3] << 16)) & M32, ((t[0] << 16) | (t[1] >> 16)) & M32,
             ((t[1] << 16) | (t[2] >> 16)) & M32, ((t[2] << 16) | (t[3] >> 16)) & M32]
        k[32:48] = struct.pack("<4I", *s)
        return out

    def code(self, block, sign):
        w = list(struct.unpack("<32I", block))
        v = self.v
        i, j, s = self.i0, self.j0, v[0]
        for n in range(32):
            t = v[129 + j]
            j = (j + s) & 255
            a = v[1 + i]
            b = v[129 + j]
            i = (i + 1) & 255
            s = (a + b) & M32
            v[129 + j] = s
            j = (j + b) & 255
            w[n] = (w[n] + sign * (b + t)) & M32
        return struct.pack("<32I", *w)


# ---- SAFER -------------------------------------------------------------------

EXP = [pow(45, x, 257) % 256 for x in range(256)]
LOG = [0] * 256
for _x in range(256):
    LOG[EXP[_x]] = _x


def rol8(x, n):
    return ((x << n) | (x >> (8 - n))) & 255


def safer_schedule(key, variant, rounds):
    key = key[:16]
    if variant == 4:
        variant = 5 if len(key) <= 5 else 6 if len(key) <= 8 else 7
    if not 4 <= rounds <= 13:
        rounds = {1: 5, 5: 5, 2: 6, 6: 6}.get(variant, 10)
    ka = bytearray(9)
    ka[:min(len(key), 8)] = key[:8]
    if variant in (1, 5):
        ka[5] = ka[0] ^ ka[2] ^ 0x81
        ka[6] = ka[0] ^ ka[3] ^ ka[4] ^ 0x42
        ka[7] = ka[1] ^ ka[2] ^ ka[4] ^ 0x24
        ka[8] = ka[1] ^ ka[3] ^ 0x18
        kb = bytearray(ka)
    else:
        kb = bytearray(9)
        if len(key) > 8:
            kb[:len(key) - 8] = key[8:]
        else:
            kb[:8] = ka[:8]
        for j in range(8):
            ka[8] ^= ka[j]
            kb[8] ^= kb[j]
    sk = variant >= 5
    keys = [bytes(kb[:8])]
    ka = bytearray(rol8(b, 5) for b in ka)
    for i in range(1, rounds + 1):
        ka = bytearray(rol8(b, 6) for b in ka)
        kb = bytearray(rol8(b, 6) for b in kb)
        keys.append(bytes(((ka[(j + 2 * i - 1) % 9] if sk else ka[j]) + EXP[EXP[18 * i + j + 1]]) & 255
                          for j in range(8)))
        keys.append(bytes(((kb[(j + 2 * i) % 9] if sk else kb[j]) + EXP[EXP[18 * i + j + 10]]) & 255
                          for j in range(8)))
    return keys, rounds


def safer_encrypt(key, block, variant, rounds):
    keys, rounds = safer_schedule(key, variant, rounds)
    x = list(block)
    xor_add = [0, 1, 1, 0, 0, 1, 1, 0]  # 0: xor, 1: add

    def mix(k):
        for n in range(8):
            x[n] = (x[n] + k[n]) & 255 if xor_add[n] else x[n] ^ k[n]

    for r in range(rounds):
        mix(keys[2 * r])
        k = keys[2 * r + 1]
        for n in range(8):
            x[n] = (EXP[x[n]] + k[n]) & 255 if not xor_add[n] else LOG[x[n]] ^ k[n]
        for a, b in ((0, 1), (2, 3), (4, 5), (6, 7), (0, 2), (4, 6), (1, 3), (5, 7),
                     (0, 4), (1, 5), (2, 6), (3, 7)):
            x[b] = (x[b] + x[a]) & 255
            x[a] = (x[a] + x[b]) & 255
        x = [x[0], x[4], x[1], x[5], x[2], x[6], x[3], x[7]]
    mix(keys[2 * rounds])
    return bytes(x)


def main():
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        name, param = f[0], f[1]
        key = bytes.fromhex(f[2]) if f[2] != "-" else b""
        blocks = [bytes.fromhex(b) for b in f[3:]]
        if name in ("tea", "tean"):
            out = [tea(key, b, int(param), name == "tean") for b in blocks]
        elif name == "safer":
            variant, rounds = (int(v) for v in param.split(":"))
            out = [safer_encrypt(key, b, variant, rounds) for b in blocks]
        elif name == "scop":
            s = Scop(key)
            out = [s.code(b, 1) for b in blocks]
        else:
            raise SystemExit("unknown algorithm " + name)
        sys.stdout.write(" ".join(b.hex() for b in out) + "\n")


if __name__ == "__main__":
    main()
