#!/usr/bin/env python3
"""Files questionnaires on the sample site from several connections at once.

    questionnaires.py PORT STOP-FILE ACKED-FILE [CONNECTIONS]

Each connection posts valid answers to /questionnaire.htm on 127.0.0.1:PORT
until STOP-FILE exists (or ten minutes have passed). A questionnaire counts
as acknowledged when the site answered 303 with its number in the
redirect's address: it was stored and calculated. The numbers go to
ACKED-FILE, one a line; the statuses seen go to standard output as
"status:count" pairs, 0 for no answer at all (a connection that was refused
or dropped).
"""
import http.client
import os
import re
import sys
import threading
import time

port, stop_file, acked_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
connections = int(sys.argv[4]) if len(sys.argv) > 4 else 16
deadline = time.monotonic() + 600
lock = threading.Lock()
acked = []
statuses = {}
answered_at = re.compile(r"questionnaire=(\d+)&")


def client(number):
    conn = None
    n = 0
    while not os.path.exists(stop_file) and time.monotonic() < deadline:
        n += 1
        body = (f"company=1&age={18 + (number * 7 + n) % 80}&power={50 + n % 150}&brand=3"
                f"&region=R{number}-{n}&sum=250000")
        status, ui = 0, None
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("POST", "/questionnaire.htm", body,
                         {"Content-Type": "application/x-www-form-urlencoded"})
            reply = conn.getresponse()
            reply.read()
            status = reply.status
            found = answered_at.search(reply.getheader("Location") or "")
            if status == 303 and found:
                ui = int(found.group(1))
        except (OSError, http.client.HTTPException):
            conn = None
            # A refused connection is tried again soon, not in a tight loop.
            time.sleep(0.05)
        with lock:
            statuses[status] = statuses.get(status, 0) + 1
            if ui is not None:
                acked.append(ui)


threads = [threading.Thread(target=client, args=(i,)) for i in range(connections)]
for t in threads:
    t.start()
for t in threads:
    t.join()
with open(acked_file, "w") as out:
    out.writelines(f"{ui}\n" for ui in acked)
print(" ".join(f"{s}:{c}" for s, c in sorted(statuses.items())))
