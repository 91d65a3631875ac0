#!/usr/bin/env python3
"""Expected texts for random doubles, from Python's decimal module.

Usage: float_oracle.py SEED COUNT
Each line: the double's 64 bits in hex, the fixed text with two decimals,
the general text with 15 significant digits (both with "," as the point).
Usage: float_oracle.py SEED COUNT amounts
Each line: the bits of an amount as pages show them (cents, eighths, ties
at some decimal and their neighbours), then its fixed texts with 0, 1, 2,
3, 4 and 9 decimals, then its number text with 2 decimals ("_" groups).
The rules: the exact binary value is first rounded to 18 significant digits
(ties to even, as any correct conversion does), then half away from zero at
the requested digit.
"""
import math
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


def fixed_text(x, decimals, group=""):
    r = digits18(x).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    integer, _, fraction = f"{abs(r):f}".partition(".")
    if group:
        integer = f"{int(integer):,}".replace(",", group)
    text = integer + ("," + fraction if fraction else "")
    if r != 0 and r < 0:
        text = "-" + text
    return text


def fixed2(x):
    return fixed_text(x, 2)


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


def amounts(rng, count):
    for i in range(count):
        kind = i % 5
        sign = rng.choice([1, -1])
        if kind == 0:
            x = rng.randint(0, 10**9) / 100
        elif kind == 1:
            x = rng.randint(0, 10**7) * 0.125
        elif kind == 2:
            # A tie at some decimal, as decimal text, and its neighbours.
            d = rng.randint(0, 9)
            x = float(Decimal(2 * rng.randint(0, 10**(9 - min(d, 8))) + 1) / Decimal(2 * 10**d))
            x = rng.choice([x, math.nextafter(x, 0), math.nextafter(x, math.inf)])
        elif kind == 3:
            x = rng.uniform(0, 1e9) / 10.0 ** rng.randint(0, 12)
        else:
            x = rng.choice([0.0, 5e-10, 0.005, 0.5, 999999999.995, 999999999.5, 1e9, 1e-300, 2.675])
        yield sign * x


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    if sys.argv[3:] == ["amounts"]:
        for x in amounts(rng, count):
            bits = struct.unpack("<Q", struct.pack("<d", x))[0]
            texts = [fixed_text(x, d) for d in (0, 1, 2, 3, 4, 9)] + [fixed_text(x, 2, "_")]
            out.append(f"{bits:016x} " + " ".join(texts))
        sys.stdout.write("\n".join(out) + "\n")
        return
    for x in samples(rng, count):
        bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        fixed = fixed2(x) if abs(x) < 1e15 else "-"
        out.append(f"{bits:016x} {fixed} {general15(x)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
