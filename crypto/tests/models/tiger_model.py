"""Tiger: the compression function and the generator of its S-boxes.

The S-boxes are not random: they are produced by a pass of the compression
function over a fixed text, swapping bytes within each column. Running this
file prints the 1024 table words; tiger_tables_test compares them with the
table compiled into the hash.
"""
import struct
import sys

M64 = (1 << 64) - 1
SEED_TEXT = b"Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham"
INITIAL_STATE = (0x0123456789ABCDEF, 0xFEDCBA9876543210, 0xF096A5B4C3B2E187)


def _round(r, i, j, k, x, mul, t):
    """One round on registers r[i], r[j], r[k] (the a, b, c of the round)."""
    c = r[k] ^ x
    r[k] = c
    r[i] = (r[i] - (t[c & 255] ^ t[256 + ((c >> 16) & 255)] ^ t[512 + ((c >> 32) & 255)]
                    ^ t[768 + ((c >> 48) & 255)])) & M64
    r[j] = (r[j] + (t[768 + ((c >> 8) & 255)] ^ t[512 + ((c >> 24) & 255)]
                    ^ t[256 + ((c >> 40) & 255)] ^ t[(c >> 56) & 255])) & M64
    r[j] = (r[j] * mul) & M64


def _pass(r, order, x, mul, t):
    a, b, c = order
    seq = [(a, b, c), (b, c, a), (c, a, b)]
    for n in range(8):
        i, j, k = seq[n % 3]
        _round(r, i, j, k, x[n], mul, t)


def _key_schedule(x):
    x[0] = (x[0] - (x[7] ^ 0xA5A5A5A5A5A5A5A5)) & M64
    x[1] ^= x[0]
    x[2] = (x[2] + x[1]) & M64
    x[3] = (x[3] - (x[2] ^ ((~x[1] & M64) << 19 & M64))) & M64
    x[4] ^= x[3]
    x[5] = (x[5] + x[4]) & M64
    x[6] = (x[6] - (x[5] ^ ((~x[4] & M64) >> 23))) & M64
    x[7] ^= x[6]
    x[0] = (x[0] + x[7]) & M64
    x[1] = (x[1] - (x[0] ^ ((~x[7] & M64) << 19 & M64))) & M64
    x[2] ^= x[1]
    x[3] = (x[3] + x[2]) & M64
    x[4] = (x[4] - (x[3] ^ ((~x[2] & M64) >> 23))) & M64
    x[5] ^= x[4]
    x[6] = (x[6] + x[5]) & M64
    x[7] = (x[7] - (x[6] ^ 0x0123456789ABCDEF)) & M64


def compress(state, block, t, passes=3):
    """Returns the new (a, b, c) after compressing one 64-byte block."""
    x = list(struct.unpack("<8Q", block))
    r = list(state)
    _pass(r, (0, 1, 2), x, 5, t)
    _key_schedule(x)
    _pass(r, (2, 0, 1), x, 7, t)
    _key_schedule(x)
    _pass(r, (1, 2, 0), x, 9, t)
    # Further passes run on a, b, c and then rename them (a := c, c := b,
    # b := a), and the feed-forward takes the registers by their new names.
    for _ in range(3, passes):
        _key_schedule(x)
        _pass(r, (0, 1, 2), x, 9, t)
        r = [r[2], r[0], r[1]]
    return (r[0] ^ state[0], (r[1] - state[1]) & M64, (r[2] + state[2]) & M64)


def generate_sboxes(passes=5):
    cells = [[i & 255] * 8 for i in range(1024)]  # cells[word][byte column]
    state = INITIAL_STATE

    def table():
        return [int.from_bytes(bytes(c), "little") for c in cells]

    abc = 2
    for _ in range(passes):
        for i in range(256):
            for sb in range(0, 1024, 256):
                abc += 1
                if abc == 3:
                    abc = 0
                    state = compress(state, SEED_TEXT, table())
                word = state[abc].to_bytes(8, "little")
                for col in range(8):
                    other = sb + word[col]
                    cells[sb + i][col], cells[other][col] = cells[other][col], cells[sb + i][col]
    return table()


def digest(data, t, passes=3):
    """Tiger with pad byte 0x01 and a 32-bit bit count, as the hash class gives it."""
    n = len(data)
    tail = data + b"\x01"
    tail += b"\0" * ((56 - len(tail)) % 64)
    tail += struct.pack("<Q", (n * 8) & 0xFFFFFFFF)
    state = INITIAL_STATE
    for off in range(0, len(tail), 64):
        state = compress(state, tail[off:off + 64], t, passes)
    return struct.pack("<3Q", *state)


if __name__ == "__main__":
    for w in generate_sboxes():
        sys.stdout.write("%016X\n" % w)
