#!/usr/bin/env python3
"""Expected results of the math built-ins, from Python's math module.

Usage: math_oracle.py SEED COUNT
Each line: the function's name, its arguments and Python's result, each as
the 64 bits of a double in hex. Arguments where Python fails are skipped.
Python's tanh is itself up to 2 ulp off, and log(x, n) divides two rounded
logarithms, so those two come from 50-digit decimals, rounded once.
"""
import math
import random
import struct
import sys
from decimal import Decimal, getcontext

getcontext().prec = 50


def bits(x):
    return struct.pack(">d", x).hex()


def int32(i):
    if not -2**31 <= i < 2**31:
        raise OverflowError("Integer overflow")
    return i


def precise_tanh(a):
    if abs(a) > 20:
        return math.tanh(a)
    e = (2 * Decimal(a)).exp()
    return float((e - 1) / (e + 1))


def precise_log(n, x):
    return float(Decimal(x).ln() / Decimal(n).ln())


def spread(rng, low_exp, high_exp):
    return rng.choice((-1, 1)) * 10 ** rng.uniform(low_exp, high_exp)


def positive(rng, low_exp, high_exp):
    return 10 ** rng.uniform(low_exp, high_exp)


FUNCTIONS = {
    "Sin": (math.sin, lambda r: (spread(r, -5, 5),)),
    "Sinh": (math.sinh, lambda r: (r.uniform(-710, 710),)),
    "Cos": (math.cos, lambda r: (spread(r, -5, 5),)),
    "Cosh": (math.cosh, lambda r: (r.uniform(-710, 710),)),
    "Tan": (math.tan, lambda r: (spread(r, -5, 5),)),
    "Tanh": (precise_tanh, lambda r: (spread(r, -5, 2),)),
    "ArcSin": (math.asin, lambda r: (r.uniform(-1, 1),)),
    "ArcSinh": (math.asinh, lambda r: (spread(r, -5, 300),)),
    "ArcCos": (math.acos, lambda r: (r.uniform(-1, 1),)),
    "ArcCosh": (math.acosh, lambda r: (1 + positive(r, -5, 300),)),
    "ArcTan": (math.atan, lambda r: (spread(r, -5, 300),)),
    "ArcTanh": (math.atanh, lambda r: (r.uniform(-1, 1),)),
    "Cotan": (lambda a: 1 / math.tan(a), lambda r: (spread(r, -5, 5),)),
    "Hypot": (math.hypot, lambda r: (spread(r, -300, 300), spread(r, -300, 300))),
    "Abs": (math.fabs, lambda r: (spread(r, -300, 300),)),
    "Exp": (math.exp, lambda r: (r.uniform(-745, 709),)),
    "Ln": (math.log, lambda r: (positive(r, -300, 300),)),
    "Log2": (math.log2, lambda r: (positive(r, -300, 300),)),
    "Log10": (math.log10, lambda r: (positive(r, -300, 300),)),
    "LogN": (precise_log, lambda r: (positive(r, -20, 20), positive(r, -300, 300))),
    "Sqrt": (math.sqrt, lambda r: (positive(r, -300, 300),)),
    "Sqr": (lambda v: v * v, lambda r: (spread(r, -150, 150),)),
    "Int": (lambda v: float(math.trunc(v)), lambda r: (spread(r, -5, 20),)),
    "Frac": (lambda v: v - math.trunc(v), lambda r: (spread(r, -5, 20),)),
    "Trunc": (lambda v: float(int32(math.trunc(v))), lambda r: (spread(r, -2, 9.3),)),
    "Round": (lambda v: float(int32(round(v))), lambda r: (r.choice((0.5, 0)) + r.randint(-2**31, 2**31 - 1),)),
    "Power": (math.pow, lambda r: (positive(r, -3, 3), r.uniform(-100, 100))),
    "DegToRad": (math.radians, lambda r: (spread(r, -5, 300),)),
    "RadToDeg": (math.degrees, lambda r: (spread(r, -5, 300),)),
    "Max": (max, lambda r: (spread(r, -5, 5), spread(r, -5, 5))),
    "Min": (min, lambda r: (spread(r, -5, 5), spread(r, -5, 5))),
}


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    out = []
    for name, (function, arguments) in FUNCTIONS.items():
        for _ in range(count):
            args = arguments(rng)
            try:
                result = function(*args)
            except (ValueError, OverflowError):
                continue
            if math.isinf(result) or math.isnan(result):
                continue
            out.append(" ".join([name] + [bits(a) for a in args] + [bits(result)]))
    sys.stdout.write("\n".join(out) + "\n")


main()
