#!/usr/bin/env python3
"""Compiles every header of the program alone, with the flags its own folder's sources are
compiled with in a given build (the Release build of scripts/run.sh), and fails naming each header
that does not compile by itself.

A header that leans on an include some earlier header happened to bring in compiles today only
because of the order its users include things in; the next file that includes it first breaks
the build. The sources themselves are checked by building them, each alone, as scripts/run.sh does.

    check-headers.py BUILD_DIR [-j JOBS]
"""

import argparse
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The program's own code (the tests, simulators and benchmarks are not part of what the run
# command builds).
FOLDERS = ("src", "platform", "ziparchive", "gpuquery")


def compile_flags(entry):
    """The compiler and its flags from one compile_commands.json entry, without the input, the
    output and -c."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    flags = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        if os.path.normpath(os.path.join(entry["directory"], arg)) == source:
            continue
        flags.append(arg)
    return flags


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 2)
    options = parser.parse_args()

    database = os.path.join(options.build, "compile_commands.json")
    try:
        with open(database, encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        print(f"check-headers: cannot read {database}: {e}", file=sys.stderr)
        return 2

    # Flags by folder: a source of the header's own folder, else of the nearest folder above it.
    by_folder = {}
    for entry in entries:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not source.startswith(ROOT + os.sep) or "_autogen" in source:
            continue
        by_folder.setdefault(os.path.dirname(source), (entry["directory"], compile_flags(entry)))

    def flags_for(header):
        folder = os.path.dirname(header)
        while folder.startswith(ROOT):
            if folder in by_folder:
                return by_folder[folder]
            folder = os.path.dirname(folder)
        return None

    headers = []
    for top in FOLDERS:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            headers += [os.path.join(folder, name) for name in files if name.endswith(".h")]
    headers.sort()
    if not headers:
        print("check-headers: no headers found", file=sys.stderr)
        return 2

    def check(header):
        found = flags_for(header)
        if found is None:
            return header, "no source of its folder is compiled in this build"
        directory, flags = found
        command = flags + ["-fsyntax-only", "-x", "c++", header]
        run = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, errors="replace")
        return header, (run.stdout if run.returncode != 0 else None)

    failed = []
    with ThreadPoolExecutor(max_workers=max(1, options.j)) as pool:
        for header, problem in pool.map(check, headers):
            if problem is not None:
                failed.append(os.path.relpath(header, ROOT))
                print(f"--- {os.path.relpath(header, ROOT)} does not compile alone:\n{problem}")
    if failed:
        print(f"check-headers: {len(failed)} of {len(headers)} headers do not compile alone: {', '.join(failed)}")
        return 1
    print(f"check-headers: all {len(headers)} headers compile alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
