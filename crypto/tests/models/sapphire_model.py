"""The Sapphire II state used as a hash, with this system's own finish:
256 stirring bytes from the digest length, then a 40-byte block naming the
algorithm and the bit count, whose cipher bytes form the digest."""
import struct


class Sapphire:
    def __init__(self):
        self.rotor, self.ratchet, self.avalanche = 1, 3, 5
        self.last_plain, self.last_cipher = 7, 11
        self.cards = [255 - i for i in range(256)]
        self.count = 0

    def step(self, b):
        c = self.cards
        self.ratchet = (self.ratchet + c[self.rotor]) & 255
        self.rotor = (self.rotor + 1) & 255
        swapped = c[self.last_cipher]
        c[self.last_cipher] = c[self.ratchet]
        c[self.ratchet] = c[self.last_plain]
        c[self.last_plain] = c[self.rotor]
        c[self.rotor] = swapped
        self.avalanche = (self.avalanche + c[swapped]) & 255
        out = (b ^ c[(c[self.ratchet] + c[self.rotor]) & 255]
               ^ c[c[(c[self.last_plain] + c[self.last_cipher] + c[self.avalanche]) & 255]])
        self.last_plain, self.last_cipher = b, out
        self.count += 1
        return out


def digest(data, size):
    s = Sapphire()
    for b in data:
        s.step(b)
    x = size
    for k in range(255, -1, -1):
        x ^= k
        s.step(x)
    block = bytearray(40)
    block[0:4] = bytes([0x80, 0x02, 0x00, size])
    block[4:9] = bytes([1, 3, 5, 7, 11])
    block[9:17] = struct.pack("<Q", (s.count * 8) & 0xFFFFFFFF)
    return bytes(s.step(block[j]) for j in range(size))
