"""Square: the S-box, the round diffusion and the key evolution derived
from the cipher's definition over GF(2^8), the cipher itself, and the Square
hash built on it (this system's compression: the state keys the cipher, and
the output xor the block is the new state).

Running this file prints the S-box and its inverse, 16 bytes a line."""
import struct

POLY = 0x1F5  # x^8+x^7+x^6+x^5+x^4+x^2+1


def mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= POLY
        b >>= 1
    return r


def inverse(a):
    if a == 0:
        return 0
    r = 1
    for _ in range(254):  # a^254 = a^-1 in GF(2^8)
        r = mul(r, a)
    return r


# The affine map after inversion: bit i of the input adds column i.
AFFINE_COLUMNS = [0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80]
AFFINE_CONSTANT = 0xB1


def _affine(x):
    r = AFFINE_CONSTANT
    for i in range(8):
        if x >> i & 1:
            r ^= AFFINE_COLUMNS[i]
    return r


SBOX = [_affine(inverse(x)) for x in range(256)]
SBOX_INVERSE = [SBOX.index(y) for y in range(256)]
C = [2, 1, 1, 3]    # theta: rows times 2 + x + x^2 + 3x^3 mod x^4 + 1
D = [14, 9, 13, 11]  # its inverse


def _rows(a, coeff):
    out = bytearray(16)
    for i in range(0, 16, 4):
        for j in range(4):
            v = 0
            for k in range(4):
                v ^= mul(coeff[(j - k) % 4], a[i + k])
            out[i + j] = v
    return out


def theta(a):
    return _rows(a, C)


def theta_inverse(a):
    return _rows(a, D)


def _sub_transpose(a, box):
    return bytearray(box[a[4 * j + i]] for i in range(4) for j in range(4))


def _xor(a, b):
    return bytearray(x ^ y for x, y in zip(a, b))


def key_schedule(key):
    keys = [bytearray(key)]
    c = 1
    for _ in range(8):
        p = keys[-1]
        k = bytearray(16)
        k[0:4] = bytes([p[0] ^ p[13] ^ c, p[1] ^ p[14], p[2] ^ p[15], p[3] ^ p[12]])
        for i in range(4, 16):
            k[i] = p[i] ^ k[i - 4]
        keys.append(k)
        c = mul(c, 2)
    return keys


def encrypt(key, block):
    k = key_schedule(key)
    a = _xor(block, theta(k[0]))
    for r in range(1, 8):
        a = _xor(theta(_sub_transpose(a, SBOX)), theta(k[r]))
    return bytes(_xor(_sub_transpose(a, SBOX), k[8]))


def hash_digest(data):
    state = struct.pack("<4I", 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)
    n = len(data)
    tail = data[n - n % 16:]
    blocks = [data[o:o + 16] for o in range(0, n - n % 16, 16)]
    tail += b"\x80"
    if len(tail) > 8:
        blocks.append(tail + b"\0" * (16 - len(tail)))
        tail = b""
    count = (8 * n) & 0xFFFFFFFF
    blocks.append(tail + b"\0" * (8 - len(tail))
                  + struct.pack("<q", count - (1 << 32) if count & 0x80000000 else count))
    for block in blocks:
        state = bytes(_xor(encrypt(state, block), block))
    return state


if __name__ == "__main__":
    for box in (SBOX, SBOX_INVERSE):
        for i in range(0, 256, 16):
            print(" ".join("%02X" % v for v in box[i:i + 16]))
