#!/usr/bin/env python3
"""Reads GUID texts (one a line, braces optional) from the file named first
and prints how many Python's uuid module accepts as random (version 4,
RFC 4122 variant) GUIDs whose text round-trips in upper case, and how many
distinct values there are."""
import sys
import uuid

good = 0
seen = set()
with open(sys.argv[1]) as f:
    for line in f:
        text = line.strip()
        u = uuid.UUID(text)
        bare = text.strip("{}")
        if u.version == 4 and u.variant == uuid.RFC_4122 and str(u).upper() == bare:
            good += 1
        seen.add(u)
print(good, len(seen))
