#!/usr/bin/env python3
"""Fails when a file of the program includes a header of a folder it may not include.

The folders are layers, and includes run one way only, down this list:
    cmd/quenlow, cmd/quenlow-setup -> host -> login, pass -> fuzzy -> platform -> base
login and pass sit side by side and include neither each other. Above them all stand the
black-box tests (tests/), the benchmarks (bench/) and the fuzz targets (fuzz/), which may include
any library layer but no program's own folder. Every file of every folder is read, subfolders
included, and both kinds of include ("..." and <...>) that name a folder of the tree.

A unit test (name_test.cpp beside the code) may include the helpers of tests/ as well, and what
those helpers include counts as included by the test: a helper can't pull a layer above the test
into it.

Usage: check_layers.py [SOURCE_ROOT]      check the tree (default: this file's tree)
       check_layers.py --self-test        plant a bad include of each kind in a scratch tree and
                                          check that each is found and a clean tree passes
"""
import os
import re
import shutil
import sys
import tempfile

LIBRARIES = ["host", "login", "pass", "fuzzy", "platform", "base"]
# Each folder with the folders it may include, its own included.
ALLOWED = {
    "base": {"base"},
    "platform": {"platform", "base"},
    "fuzzy": {"fuzzy", "base"},
    "pass": {"pass", "fuzzy", "platform", "base"},
    "login": {"login", "platform", "base"},
    "host": {"host", "login", "pass", "fuzzy", "platform", "base"},
    "cmd/quenlow": {"cmd/quenlow", *LIBRARIES},
    "cmd/quenlow-setup": {"cmd/quenlow-setup", *LIBRARIES},
    "tests": {"tests", *LIBRARIES},
    "bench": {"bench", *LIBRARIES},
    "fuzz": {"fuzz", "tests", *LIBRARIES},
}
SOURCES = (".cpp", ".h", ".h.in", ".cc", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


def folder_of(header):
    """The folder of the tree a header names, or None for a system or library header."""
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if header.startswith(folder + "/"):
            return folder
    return None


def includes(path):
    """The (line number, header) of every include in the file at path."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(2)


def sources(root):
    """Every source file of every folder, as (folder, path relative to root)."""
    for folder in ALLOWED:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
            # A nested folder that is a layer of its own (cmd/quenlow in cmd) is checked as itself.
            dirnames[:] = sorted(d for d in dirnames
                                 if f"{rel_dir}/{d}" not in ALLOWED and not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCES):
                    yield folder, f"{rel_dir}/{name}"


def check(root):
    faults = []
    for folder, rel in sources(root):
        allowed = ALLOWED[folder]
        test = rel.endswith("_test.cpp") and folder in LIBRARIES + ["cmd/quenlow",
                                                                    "cmd/quenlow-setup"]
        # The file's own includes, and for a unit test those that its tests/ helpers bring in.
        pending = [(rel, number, header) for number, header in includes(os.path.join(root, rel))]
        seen = set()
        while pending:
            where, number, header = pending.pop(0)
            target = folder_of(header)
            if test and target == "tests":
                # A helper: what it includes counts as the test's own.
                helper = os.path.join(root, header)
                if header not in seen and os.path.exists(helper):
                    seen.add(header)
                    pending += [(header, n, h) for n, h in includes(helper)]
                continue
            if target is None or target in allowed:
                continue
            where_text = f"{rel}:{number}" if where == rel else f"{rel}: through {where}:{number}"
            faults.append(f"{where_text}: #include {header}: "
                          f"{folder}/ may include only {', '.join(sorted(allowed))}")
    return faults


def self_test():
    """Plants one bad include of each kind in a scratch tree; each must be found, and nothing in
    a clean tree."""
    scratch = tempfile.mkdtemp(prefix="quenlow-layers-")

    def write(rel, text):
        path = os.path.join(scratch, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    try:
        clean = {
            "base/error.h": "#include <string>\n",
            "platform/file.h": '#include "base/error.h"\n',
            "pass/disk.cpp": '#include "pass/disk.h"\n#include <re2/re2.h>\n',
            "pass/disk.h": '#include "platform/file.h"\n',
            "pass/disk_test.cpp": '#include "pass/disk.h"\n#include "tests/testing.h"\n',
            "tests/testing.h": '#include "base/error.h"\n',
            "tests/blackbox_test.cpp": '#include "host/run.h"\n#include "tests/testing.h"\n',
            "host/run.h": '#include "pass/disk.h"\n',
            "cmd/quenlow/main.cpp": '#include "host/run.h"\n',
            "bench/store_bench.cpp": '#include "host/run.h"\n',
            "fuzz/request_fuzz.cpp": '#include "host/run.h"\n#include "tests/testing.h"\n',
        }
        for rel, text in clean.items():
            write(rel, text)
        if check(scratch):
            print("self-test: a clean tree was reported:", *check(scratch), sep="\n  ")
            return 1
        planted = {
            "quoted include of a layer above": ("base/bad.cpp", '#include "platform/file.h"\n'),
            "angle-bracket include of a layer above": ("platform/bad.h", "#include <pass/disk.h>\n"),
            "side by side": ("login/bad.cpp", '#include "pass/disk.h"\n'),
            "in a subfolder": ("pass/walk/bad.cpp", '#include "host/run.h"\n'),
            "a benchmark reaching into a program": ("bench/bad.cpp",
                                                    '#include "cmd/quenlow/flags.h"\n'),
            "a black-box test reaching into a program": ("tests/windows/bad.cpp",
                                                         "#include <cmd/quenlow/log.h>\n"),
            "a fuzz target reaching into a program": ("fuzz/bad.cpp",
                                                      '#include "cmd/quenlow/flags.h"\n'),
            "a test helper pulling a layer above into a lower test": (
                "tests/pulls.h", '#include "host/run.h"\n'),
        }
        failed = 0
        for kind, (rel, text) in planted.items():
            write(rel, text)
            if kind.startswith("a test helper"):
                write("platform/file_test.cpp", '#include "tests/pulls.h"\n')
                culprit = "platform/file_test.cpp"
            else:
                culprit = rel
            found = [f for f in check(scratch) if f.startswith(culprit)]
            if not found:
                print(f"self-test: not found: {kind} ({rel})")
                failed += 1
            os.remove(os.path.join(scratch, rel))
            if culprit != rel:
                os.remove(os.path.join(scratch, culprit))
        if failed:
            return 1
        print(f"self-test: each of {len(planted)} kinds of bad include found, a clean tree passes")
        return 0
    finally:
        shutil.rmtree(scratch)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    print("every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
