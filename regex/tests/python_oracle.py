"""Runs regular expressions with Python's re for the match table.

Each input line: pattern (hex), subject (hex), flags letters, 0-based
offset, mode ("bytes" or "text", the latter decoding cp1251). Each output
line: "start len" for the match and every group ("-1 0" when unset), "-"
for no match, "E" for an error.
"""
import re
import sys


def main():
    for line in sys.stdin.read().splitlines():
        pat_hex, subj_hex, letters, offset, mode = line.split(" ")
        pattern = bytes.fromhex(pat_hex)
        subject = bytes.fromhex(subj_hex)
        if mode == "text":
            pattern = pattern.decode("cp1251")
            subject = subject.decode("cp1251")
        flags = re.S if "s" in letters else 0
        if "i" in letters:
            flags |= re.I
        if "m" in letters:
            flags |= re.M
        if "x" in letters:
            flags |= re.X
        try:
            m = re.compile(pattern, flags).search(subject, int(offset))
        except re.error:
            print("E")
            continue
        if m is None:
            print("-")
            continue
        spans = []
        for g in range(0, (m.re.groups or 0) + 1):
            start, end = m.span(g)
            spans.append("-1 0" if start < 0 else "%d %d" % (start, end - start))
        print(" ".join(spans))


main()
