#!/usr/bin/env python3
"""Times Python's binascii on the benchmark's files: base 64 of random bytes,
quoted-printable of Russian text. Prints "name MiB/s" lines, counting the
plain (decoded) bytes as the C++ side does; start-up and file reading are
outside the timed loops."""
import binascii
import sys
import time


def rate(function, data, seconds, plain_size):
    rounds, start = 0, time.perf_counter()
    while True:
        function(data)
        rounds += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return rounds * plain_size / elapsed / 2**20


def main(random_path, text_path, seconds):
    seconds = float(seconds)
    random_bytes = open(random_path, "rb").read()
    text = open(text_path, "rb").read()
    b64 = binascii.b2a_base64(random_bytes, newline=False)
    qp = binascii.b2a_qp(text)
    n, m = len(random_bytes), len(text)
    print("b2a_base64", rate(lambda d: binascii.b2a_base64(d, newline=False), random_bytes,
                             seconds, n))
    print("a2b_base64", rate(binascii.a2b_base64, b64, seconds, n))
    print("b2a_qp", rate(binascii.b2a_qp, text, seconds, m))
    print("a2b_qp", rate(binascii.a2b_qp, qp, seconds, m))


if __name__ == "__main__":
    main(*sys.argv[1:])
