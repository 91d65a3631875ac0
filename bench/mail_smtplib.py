#!/usr/bin/python3
"""Sends a message file COUNT times to 127.0.0.1:PORT with Python's smtplib,
one session per message as the C++ side does (connect, EHLO, MAIL, RCPT,
DATA, QUIT). Prints "msgs_per_s X" and "cpu_us_per_msg Y" for the timed
loop only."""
import smtplib
import sys
import time


def main(port, path, count):
    port, count = int(port), int(count)
    message = open(path, "rb").read()
    wall, cpu = time.perf_counter(), time.process_time()
    for _ in range(count):
        with smtplib.SMTP("127.0.0.1", port, local_hostname="bench.test") as client:
            client.sendmail("a@bench.test", ["b@bench.test"], message)
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    print("msgs_per_s", count / wall)
    print("cpu_us_per_msg", cpu / count * 1e6)


if __name__ == "__main__":
    main(*sys.argv[1:])
