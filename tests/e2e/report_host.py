#!/usr/bin/env python3
"""A native-messaging host for the tests: writes the one message it gets to $QUENLOW_E2E_REPORT."""
import json
import os
import struct
import sys

n = struct.unpack("<I", sys.stdin.buffer.read(4))[0]
message = sys.stdin.buffer.read(n)
with open(os.environ["QUENLOW_E2E_REPORT"] + ".tmp", "wb") as f:
    f.write(message)
os.rename(os.environ["QUENLOW_E2E_REPORT"] + ".tmp", os.environ["QUENLOW_E2E_REPORT"])
reply = json.dumps({"ok": True}).encode()
sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
sys.stdout.buffer.flush()
