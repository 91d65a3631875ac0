#!/usr/bin/env python3
"""Where the Firebird server's processor time goes, from a perf recording.

    perf script -F tid,ip,sym,dso -i perf.data | db-split.py PID US-PER-PAGE

Reads the samples of the server process PID (recorded with call chains,
perf record -e cpu-clock -g -p PID) and splits US-PER-PAGE, the server's
processor time per page measured beside the recording, by thread and by
place: the main thread (it polls every attachment's socket, receives the
packet and hands it to a worker thread) and the worker threads (they run
the request and send the answer); within each, the engine's own work, the
remote protocol and y-valve code, the C library (locks, floating point
state), and the kernel by the system call it serves (futex: threads waiting
for and waking each other; the socket calls; poll; the rest is the way in
and out of the kernel and being scheduled off at that point). Prints one line per
part, largest first, in microseconds per page and percent.
"""
import collections
import sys

# System calls of the kernel part, found in a sample's call chain.
SYSCALLS = ("futex", "sendto", "recvfrom", "poll", "select", "read", "write", "sendmsg", "recvmsg")
PLACES = {
    "libEngine12.so": "engine",
    "firebird": "remote protocol",
    "libfbclient.so": "y-valve",
    "libc.so": "C library",
    "libm.so": "C library",
    "ld-linux": "C library",
}


def place_of(chain):
    """The part a sample belongs to: its leaf's library, or the system call
    its kernel chain serves."""
    leaf_dso = chain[0][1]
    if leaf_dso.startswith("[kernel"):
        for symbol, _ in chain:
            for call in SYSCALLS:
                if symbol.endswith("sys_" + call):
                    return "kernel: " + call
        return "kernel: entry, scheduling"
    name = leaf_dso.rsplit("/", 1)[-1]
    for prefix, place in PLACES.items():
        if name.startswith(prefix):
            return place
    return "other"


def samples(lines):
    """Yields (tid, chain) per sample; chain lists (symbol, dso), leaf first."""
    tid, chain = None, []
    for line in lines:
        fields = line.split()
        if not fields:
            if tid is not None and chain:
                yield tid, chain
            tid, chain = None, []
            continue
        if tid is None:
            tid, fields = fields[0], fields[1:]
            if not fields:
                continue
        dso = fields[-1].strip("()") if len(fields) >= 2 else "?"
        symbol = fields[1] if len(fields) >= 3 else "?"
        chain.append((symbol, dso))
    if tid is not None and chain:
        yield tid, chain


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: perf script -F tid,ip,sym,dso | db-split.py PID US-PER-PAGE")
    pid, per_page = sys.argv[1], float(sys.argv[2])
    parts = collections.Counter()
    for tid, chain in samples(sys.stdin):
        thread = "main thread" if tid == pid else "workers"
        parts[(thread, place_of(chain))] += 1
    total = sum(parts.values())
    if total == 0:
        sys.exit("no samples")
    for thread in ("main thread", "workers"):
        share = sum(n for (t, _), n in parts.items() if t == thread) / total
        print(f"{thread:12} {'(all)':26} {share * per_page:6.1f} us {share * 100:5.1f} %")
        for (t, place), n in parts.most_common():
            if t == thread and n / total >= 0.005:
                print(f"{'':12} {place:26} {n / total * per_page:6.1f} us {n / total * 100:5.1f} %")


if __name__ == "__main__":
    main()
