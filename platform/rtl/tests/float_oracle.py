#!/usr/bin/env python3
"""Expected texts for random doubles, from Python's decimal module.

Usage: float_oracle.py SEED COUNT
Each line: the double's 64 bits in hex, the fixed text with two decimals,
the general text with 15 significant digits (both with "," as the point).
The rules: the exact binary value is first rounded to 18 significant digits
(ties to even, as any correct conversion does), then half away from zero at
the requested digit.
"""
import random
import struct
import sys
from decimal import ROUND_HALF_EVEN, ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 2000


def round_significant(d, digits, rounding):
    if d == 0:
        return d
    return d.quantize(Decimal(1).scaleb(d.adjusted() - digits + 1), rounding=rounding)


def digits18(x):
    return round_significant(Decimal(x), 18, ROUND_HALF_EVEN)


def fixed2(x):
    r = digits18(x).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)
    text = f"{abs(r):f}"
    if r != 0 and r < 0:
        text = "-" + text
    return text.replace(".", ",")


def general15(x):
    r = round_significant(digits18(x), 15, ROUND_HALF_UP)
    if r == 0:
        return "0"
    sign = "-" if r < 0 else ""
    r = abs(r).normalize()
    e = r.adjusted()
    digits = str(r.as_tuple().digits and "".join(map(str, r.as_tuple().digits)))
    if e >= 15 or e < -4:
        mantissa = digits[0] + ("," + digits[1:] if len(digits) > 1 else "")
        return f"{sign}{mantissa}E{e}"
    text = f"{r:f}"
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return sign + text.replace(".", ",")


def samples(rng, count):
    for i in range(count):
        kind = i % 4
        if kind == 0:
            while True:
                x = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
                if x == x and abs(x) != float("inf"):
                    break
        elif kind == 1:
            x = rng.uniform(-1e6, 1e6)
        elif kind == 2:
            # Near-ties at the third decimal: n.xy5 and its neighbours.
            x = rng.randint(-10**7, 10**7) / 1000 + rng.choice([0, 0.0005, -0.0005])
        else:
            x = rng.uniform(-1, 1) * 10.0 ** rng.randint(-8, 20)
        yield x


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for x in samples(rng, count):
        bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        fixed = fixed2(x) if abs(x) < 1e15 else "-"
        out.append(f"{bits:016x} {fixed} {general15(x)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
