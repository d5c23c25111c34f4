#!/usr/bin/env python3
"""Fails when a folder of the program includes a header of a folder above it.

The folders are layers, and includes run one way only, down this list:
    cmd/quenlow -> host -> login, pass -> fuzzy -> platform -> base
login and pass sit side by side and include neither each other. Tests (*_test.cpp) may include
tests/ too. Usage: check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

# Each folder with the folders it may include, its own included.
ALLOWED = {
    "base": {"base"},
    "platform": {"platform", "base"},
    "fuzzy": {"fuzzy", "base"},
    "pass": {"pass", "fuzzy", "platform", "base"},
    "login": {"login", "platform", "base"},
    "host": {"host", "login", "pass", "platform", "base"},
    "cmd/quenlow": {"cmd/quenlow", "host", "login", "pass", "fuzzy", "platform", "base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(header):
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if header.startswith(folder + "/"):
            return folder
    return os.path.dirname(header)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = []
    for folder, allowed in ALLOWED.items():
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".cpp", ".h", ".h.in")):
                continue
            test = name.endswith("_test.cpp")
            path = os.path.join(root, folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = folder_of(m.group(1))
                    if target in allowed or (test and target == "tests"):
                        continue
                    faults.append(f"{folder}/{name}:{number}: #include \"{m.group(1)}\": "
                                  f"{folder}/ may include only {', '.join(sorted(allowed))}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    print("every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
