#!/usr/bin/env python3
"""pages.py PORT PATH COUNT [BODY]: COUNT requests of PATH on one connection;
a body makes them POSTs. Prints the statuses seen as status:count pairs."""
import http.client, sys
port, path, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
body = sys.argv[4] if len(sys.argv) > 4 else None
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
statuses = {}
for n in range(count):
    if body is None:
        conn.request("GET", path)
    else:
        conn.request("POST", path, body.replace("@N@", str(n)), {"Content-Type": "application/x-www-form-urlencoded"})
    r = conn.getresponse(); r.read()
    statuses[r.status] = statuses.get(r.status, 0) + 1
print(" ".join(f"{k}:{v}" for k, v in sorted(statuses.items())))
