"""Snefru: the standard 256-bit hash (big-endian words, a separate length
block, feed-forward from the chaining input) and this system's variant
(little-endian words, the length in the last block when it fits, and a
feed-forward that folds the transformed block onto itself).

The S-boxes are read from the table compiled into the hash (hash/snefru.cc);
the standard form, checked against published values, vouches for them.
"""
import os
import re
import struct

M32 = 0xFFFFFFFF
_SOURCE = os.path.join(os.path.dirname(__file__), "..", "..", "hash", "snefru.cc")


def _load_boxes():
    text = open(_SOURCE).read()
    body = text[text.index("kSnefruBoxes[16][256] = {"):]
    words = [int(w, 16) for w in re.findall(r"0x([0-9A-Fa-f]{8})", body)[:4096]]
    return [words[256 * k:256 * (k + 1)] for k in range(16)]


BOXES = _load_boxes()


def encrypt(block):
    b = list(block)
    for p in range(8):
        for shift in (16, 8, 16, 24):
            for i in range(16):
                e = BOXES[2 * p + ((i >> 1) & 1)][b[i] & 0xFF]
                b[(i + 1) % 16] ^= e
                b[(i - 1) % 16] ^= e
            b = [((w >> shift) | (w << (32 - shift))) & M32 for w in b]
    return b


def standard(data):
    """Snefru-256 as published."""
    chain = [0] * 8
    padded = data + b"\0" * (-len(data) % 32)
    padded += b"\0" * 24 + struct.pack(">Q", 8 * len(data))
    for off in range(0, len(padded), 32):
        words = chain + list(struct.unpack(">8I", padded[off:off + 32]))
        out = encrypt(words)
        chain = [chain[i] ^ out[15 - i] for i in range(8)]
    return struct.pack(">8I", *chain)


def variant(data):
    """The hash class's Snefru."""
    chain = [0] * 8
    n = len(data)
    tail = data[len(data) - n % 32:] if n % 32 else b""
    blocks = [data[o:o + 32] for o in range(0, n - n % 32, 32)]
    if len(tail) >= 24:
        blocks.append(tail + b"\0" * (32 - len(tail)))
        tail = b""
    count = (8 * n) & M32
    blocks.append(tail + b"\0" * (24 - len(tail))
                  + struct.pack("<q", count - (1 << 32) if count & 0x80000000 else count))
    for block in blocks:
        out = encrypt(chain + list(struct.unpack("<8I", block)))
        chain = [out[i] ^ out[15 - i] for i in range(8)]
    return struct.pack("<8I", *chain)
